// Plays the timelines of one builder document: resets the animated nodes to a sequence's
// first frame, runs one action track per animated property plus the callback and sound
// tracks on the root, and chains sequences when they complete.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "talp/builder/TPBSequence.h"
#include "talp/foundation/Map.h"
#include "talp/foundation/Size.h"
#include "talp/foundation/Value.h"
#include "talp/foundation/Vector.h"

namespace talp {
class ActionInterval;
class CallFunc;
class Node;
class Sequence;
} // namespace talp

namespace builder {

class TPBAnimationManager : public talp::Ref
{
public:
    using PropertyMap = talp::Map<std::string, TPBSequenceProperty*>;
    using SequenceMap = std::unordered_map<int, PropertyMap>;

    TPBAnimationManager();
    ~TPBAnimationManager() override;

    virtual bool init();

    bool isScriptControlled() const { return _scriptControlled; }
    void setScriptControlled(bool value) { _scriptControlled = value; }
    talp::Ref* getOwner() const { return _owner; }
    void setOwner(talp::Ref* owner) { _owner = owner; }

    // Registry: nodes are keyed without retaining them; a node that is destroyed drops
    // out of every manager that knows it.
    void addNode(talp::Node* node, const SequenceMap& sequences);
    void setBaseValue(const talp::Value& value, talp::Node* node, const std::string& propName);
    const talp::Value& getBaseValue(talp::Node* node, const std::string& propName);
    void setObject(talp::Ref* obj, talp::Node* node, const std::string& propName);
    talp::Ref* getObject(talp::Node* node, const std::string& propName) const;
    void moveAnimationsFromNode(talp::Node* fromNode, talp::Node* toNode);

    talp::Size getContainerSize(talp::Node* node) const;
    const talp::Size& getRootContainerSize() const { return _rootContainerSize; }
    void setRootContainerSize(const talp::Size& size) { _rootContainerSize = size; }
    talp::Node* getRootNode() const { return _rootNode; }
    void setRootNode(talp::Node* node);
    int getAutoPlaySequenceId() const { return _autoPlaySequenceId; }
    void setAutoPlaySequenceId(int id) { _autoPlaySequenceId = id; }
    talp::Vector<TPBSequence*>& getSequences() { return _sequences; }
    void setSequences(const talp::Vector<TPBSequence*>& sequences);

    void setDocumentControllerName(const std::string& name) { _documentControllerName = name; }
    std::string getDocumentControllerName() const { return _documentControllerName; }
    std::string getLastCompletedSequenceName() const { return _lastCompletedSequenceName; }
    // Null while no sequence runs.
    const char* getRunningSequenceName() const;

    void addDocumentOutletName(const std::string& name);
    void addDocumentOutletNode(talp::Node* node);
    void addDocumentCallbackName(const std::string& name);
    void addDocumentCallbackNode(talp::Node* node);
    void addDocumentCallbackControlEvents(int eventType);
    talp::ValueVector& getDocumentOutletNames() { return _documentOutletNames; }
    talp::Vector<talp::Node*> getDocumentOutletNodes() const { return listed(_documentOutletNodes); }
    talp::ValueVector& getDocumentCallbackNames() { return _documentCallbackNames; }
    talp::Vector<talp::Node*> getDocumentCallbackNodes() const { return listed(_documentCallbackNodes); }
    talp::ValueVector& getDocumentCallbackControlEvents() { return _documentCallbackControlEvents; }
    talp::ValueVector& getKeyframeCallbacks() { return _keyframeCallbacks; }
    void setKeyframeCallFunc(talp::CallFunc* callFunc, const std::string& callbackNamed);
    void debug() {}

    void runAnimationsForSequenceIdTweenDuration(int sequenceId, float tweenDuration);
    void runAnimationsForSequenceNamedTweenDuration(const char* name, float tweenDuration);
    void runAnimationsForSequenceNamed(const char* name);
    int getSequenceId(const char* sequenceName) const;
    float getSequenceDuration(const char* sequenceName) const;

    talp::Sequence* actionForCallbackChannel(TPBSequenceProperty* channel);
    talp::Sequence* actionForSoundChannel(TPBSequenceProperty* channel);

    // Called by the node destruction hook.
    void forgetNode(talp::Node* node);

private:
    TPBSequence* findSequence(int sequenceId) const;
    void applyFirstFrame(talp::Node* node, TPBSequenceProperty* property, float tweenDuration);
    void runPropertyTrack(talp::Node* node, TPBSequenceProperty* property, float tweenDuration);
    talp::ActionInterval* actionForKeyframes(TPBKeyframe* first, TPBKeyframe* second, const std::string& propName,
                                             talp::Node* node);
    talp::ActionInterval* easeAction(talp::ActionInterval* action, int easingType, float easingOpt);
    void applyPropertyValue(const std::string& propName, talp::Node* node, const talp::Value& value, talp::Ref* object,
                            float tweenDuration);
    void finishRunningSequence();
    void watch(talp::Node* node);
    void releaseRunning();
    int baseType(talp::Node* node, const std::string& propName);

    // A listed node and whether the list holds a reference on it. The document's own root
    // is listed without one: it holds this manager, so a reference would keep both alive.
    struct Listed
    {
        talp::Node* node;
        bool retained;
    };
    void addListed(std::vector<Listed>& list, talp::Node* node);
    static talp::Vector<talp::Node*> listed(const std::vector<Listed>& list);
    static void releaseListed(std::vector<Listed>& list);

    bool _scriptControlled = false;
    talp::Ref* _owner = nullptr;
    talp::Vector<TPBSequence*> _sequences;
    std::unordered_map<talp::Node*, SequenceMap> _nodeSequences;
    std::unordered_map<talp::Node*, std::unordered_map<std::string, talp::Value>> _baseValues;
    std::unordered_map<talp::Node*, talp::Map<std::string, talp::Ref*>> _objects;
    // Every node this manager keys, so that the destruction hook can tell it.
    std::unordered_set<talp::Node*> _watched;
    int _autoPlaySequenceId = 0;
    talp::Node* _rootNode = nullptr;
    talp::Size _rootContainerSize;
    // Retained: replacing the sequence list must not leave it dangling.
    TPBSequence* _runningSequence = nullptr;
    talp::ValueVector _documentOutletNames;
    std::vector<Listed> _documentOutletNodes;
    talp::ValueVector _documentCallbackNames;
    std::vector<Listed> _documentCallbackNodes;
    talp::ValueVector _documentCallbackControlEvents;
    talp::ValueVector _keyframeCallbacks;
    talp::Map<std::string, talp::CallFunc*> _keyframeCallFuncs;
    std::string _documentControllerName;
    std::string _lastCompletedSequenceName;
};

} // namespace builder
