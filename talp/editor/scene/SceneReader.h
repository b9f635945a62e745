// Reads the editor's scene files (JSON and binary) into node trees with their components,
// reads their triggers and finds nodes of the last scene by tag.
#pragma once

#include <functional>
#include <string>

#include <rapidjson/document.h>

#include "talp/foundation/Vector.h"

namespace talp {
class Component;
class Node;
class Ref;
} // namespace talp

namespace studio {

class StudioLoader;
struct stExpStudioNode;

class SceneReader
{
public:
    enum class AttachComponentType
    {
        // Every game object is a plain node carrying its render component.
        EMPTY_NODE = 0,
        // A game object with a render component is that component's own node.
        RENDER_NODE = 1,
        DEFAULT = EMPTY_NODE,
    };

    static SceneReader* getInstance();
    static void destroyInstance();
    static const char* sceneReaderVersion() { return "1.0.0.0"; }

    virtual ~SceneReader();

    talp::Node* createNodeWithSceneFile(const std::string& fileName,
                                        AttachComponentType attachComponent = AttachComponentType::EMPTY_NODE);
    void setTarget(const std::function<void(talp::Ref*, void*)>& selector) { _fnSelector = selector; }
    talp::Node* getNodeByTag(int nTag);
    AttachComponentType getAttachComponentType() const { return _attachComponentType; }

private:
    SceneReader();

    talp::Node* createObject(const rapidjson::Value& dict, talp::Node* parent, AttachComponentType attachComponent);
    talp::Node* createBinaryRoot(StudioLoader* loader, stExpStudioNode* root, AttachComponentType attachComponent);
    talp::Node* createBinaryObject(StudioLoader* loader, stExpStudioNode* object, talp::Node* parent,
                                   AttachComponentType attachComponent);
    // Reads the entries of a binary components list; the render component read last, when asked.
    void readBinaryComponents(StudioLoader* loader, stExpStudioNode* list, talp::Vector<talp::Component*>& components,
                              talp::Component** render);
    talp::Node* placeNode(talp::Node* parent, talp::Component* render, talp::Vector<talp::Component*>& components,
                          AttachComponentType attachComponent);
    void setPropertyFromJsonDict(const rapidjson::Value& root, talp::Node* node);
    void setPropertyFromBinary(StudioLoader* loader, stExpStudioNode* object, talp::Node* node);
    talp::Node* nodeByTag(talp::Node* parent, int tag);

    std::function<void(talp::Ref*, void*)> _fnSelector;
    talp::Node* _node = nullptr;
    AttachComponentType _attachComponentType = AttachComponentType::DEFAULT;
};

} // namespace studio
