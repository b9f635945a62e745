// Reads a scene builder document (".ccbi") into a tree of nodes: the header, the string
// cache, the timelines, and every node record through the loader its class names. Every
// read stays inside the document; a truncated or damaged document yields no node.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "talp/builder/TPBAnimationManager.h"
#include "talp/foundation/Data.h"
#include "talp/foundation/Map.h"
#include "talp/scene/Node.h"

namespace talp {
class SpriteFrame;
}

namespace builder {

class NodeLoader;
class NodeLoaderLibrary;
class NodeLoaderListener;
class TPBMemberVariableAssigner;
class TPBSelectorResolver;

// Stands for a nested document while it is read; replaced by the nested root.
class TPBFile : public talp::Node
{
public:
    static TPBFile* create();
    // A load that fails part-way drops the file node with the record.
    ~TPBFile() override;

    talp::Node* getFileNode() const { return _fileNode; }
    void setFileNode(talp::Node* node);

protected:
    TPBFile() = default;

    talp::Node* _fileNode = nullptr;
};

class TPBReader : public talp::Ref
{
public:
    enum class TargetType : int
    {
        NONE = 0,
        DOCUMENT_ROOT = 1,
        OWNER = 2,
    };

    // Documents nest at most this deep; a document that names itself on the way in is refused.
    static constexpr int kMaxNestingDepth = 16;
    // Node records nest at most this deep inside one load.
    static constexpr int kMaxNodeDepth = 256;

    TPBReader(NodeLoaderLibrary* library, TPBMemberVariableAssigner* memberVariableAssigner = nullptr,
              TPBSelectorResolver* selectorResolver = nullptr, NodeLoaderListener* nodeLoaderListener = nullptr);
    explicit TPBReader(TPBReader* parent);
    TPBReader();
    ~TPBReader() override;

    bool init();

    talp::Node* loadNodeGraphFromFile(const char* fileName);
    talp::Node* loadNodeGraphFromFile(const char* fileName, talp::Ref* owner);
    talp::Node* loadNodeGraphFromFile(const char* fileName, talp::Ref* owner, const talp::Size& parentSize);
    talp::Node* loadNodeGraphFromData(std::shared_ptr<talp::Data> data, talp::Ref* owner, const talp::Size& parentSize);
    talp::Node* readDocument(bool cleanUp, std::shared_ptr<talp::Map<talp::Node*, TPBAnimationManager*>> managers);

    // Primitives for the loaders. After a failed read isDamaged is true and every later
    // read returns zero or empty without touching the data.
    unsigned char readByte();
    bool readBool();
    int readInt(bool isSigned);
    float readFloat();
    std::string readUTF8();
    std::string readCachedString();
    TPBKeyframe* readKeyframe(int type);
    bool readCallbackKeyframesForSeq(TPBSequence* seq);
    bool readSoundKeyframesForSeq(TPBSequence* seq);
    bool isDamaged() const { return _damaged; }
    // Points the cursor at the start of data, for the primitives alone.
    void setData(std::shared_ptr<talp::Data> data);
    // Marks the document as unreadable from here on, with a log line naming why.
    void fail(const char* why);
    // A count read from the document, refused when the bytes left cannot hold that many
    // entries of at least minBytes each.
    int readCount(int minBytes);

    TPBAnimationManager* getAnimationManager() const { return _animationManager; }
    void setAnimationManager(TPBAnimationManager* manager);
    std::shared_ptr<talp::Map<talp::Node*, TPBAnimationManager*>> getAnimationManagerMap() const
    {
        return _animationManagerMap;
    }
    talp::Ref* getOwner() const { return _owner; }
    TPBSelectorResolver* getSelectorResolver() const { return _selectorResolver; }
    TPBMemberVariableAssigner* getMemberVariableAssigner() const { return _memberVariableAssigner; }
    std::set<std::string>* getAnimatedProperties() { return _animatedProperties.get(); }
    std::set<std::string>& getLoadedSpriteSheet() { return _loadedSpriteSheets; }
    bool isScriptControlled() const { return _scriptControlled; }
    void setTPBRootPath(const char* path) { _rootPath = path ? path : ""; }
    const std::string& getTPBRootPath() const { return _rootPath; }
    static float getResolutionScale();
    static void setResolutionScale(float scale);

    void addOwnerOutletName(const std::string& name);
    void addOwnerOutletNode(talp::Node* node);
    talp::ValueVector getOwnerOutletNames() const;
    talp::Vector<talp::Node*>& getOwnerOutletNodes() { return _ownerOutletNodes; }
    void addOwnerCallbackName(const std::string& name);
    void addOwnerCallbackNode(talp::Node* node);
    void addOwnerCallbackControlEvents(int type);
    talp::ValueVector getOwnerCallbackNames() const;
    talp::Vector<talp::Node*>& getOwnerCallbackNodes() { return _ownerCallbackNodes; }
    talp::ValueVector& getOwnerCallbackControlEvents() { return _ownerCallbackControlEvents; }
    talp::Vector<talp::Node*>& getNodesWithAnimationManagers() { return _nodesWithAnimationManagers; }
    talp::Vector<TPBAnimationManager*>& getAnimationManagersForNodes() { return _animationManagersForNodes; }
    void addDocumentCallbackName(const std::string& name);
    void addDocumentCallbackNode(talp::Node* node);
    void addDocumentCallbackControlEvents(int eventType);

    static bool hasSuffix(const std::string& text, const std::string& suffix);
    static std::string baseNameOfPath(const std::string& path);
    static std::string pathWithoutExtension(const std::string& path);

    // Nested documents: prepares this (child) reader to read the bytes of the document at
    // fullPath, refusing it when it is already open further out or nests too deep.
    bool beginNestedDocument(TPBReader* parent, std::shared_ptr<talp::Data> data, const std::string& fullPath);

private:
    bool readHeader();
    bool readStringCache();
    bool readSequences();
    talp::Node* readNode(talp::Node* parent);
    bool getBit();
    void alignBits();
    bool need(size_t bytes);
    size_t bytesLeft() const;
    void clearUserObjects(talp::Node* node);
    talp::SpriteFrame* frameFor(const std::string& sheet, const std::string& file);
    friend class NodeLoader;

    std::shared_ptr<talp::Data> _data;
    unsigned char* _bytes = nullptr;
    int _currentByte = -1;
    int _currentBit = -1;
    bool _damaged = false;
    bool _used = false;
    int _nodeDepth = 0;
    std::vector<std::string> _stringCache;
    std::set<std::string> _loadedSpriteSheets;
    talp::Ref* _owner = nullptr;
    TPBAnimationManager* _animationManager = nullptr;
    std::shared_ptr<talp::Map<talp::Node*, TPBAnimationManager*>> _animationManagerMap;
    std::unique_ptr<std::set<std::string>> _animatedProperties;
    NodeLoaderLibrary* _nodeLoaderLibrary = nullptr;
    NodeLoaderListener* _nodeLoaderListener = nullptr;
    TPBMemberVariableAssigner* _memberVariableAssigner = nullptr;
    TPBSelectorResolver* _selectorResolver = nullptr;
    std::vector<std::string> _ownerOutletNames;
    talp::Vector<talp::Node*> _ownerOutletNodes;
    talp::Vector<talp::Node*> _nodesWithAnimationManagers;
    talp::Vector<TPBAnimationManager*> _animationManagersForNodes;
    std::vector<std::string> _ownerCallbackNames;
    talp::Vector<talp::Node*> _ownerCallbackNodes;
    talp::ValueVector _ownerCallbackControlEvents;
    std::string _rootPath;
    bool _scriptControlled = false;
    // The documents open from the outermost load down to this one (full paths).
    std::vector<std::string> _openDocuments;
};

} // namespace builder
