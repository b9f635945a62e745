/*
 * Turns stored keyframes into scene actions, using per-node tables of tracks, base values and
 * objects. A caller sets the root and the sequences, fills the tables, then starts a sequence by
 * id or name. Starting one resets properties, runs the tracks and puts a completion callback on
 * the root, which leads to finishRunningSequence() and possibly to a chained start. The tables are
 * keyed by raw node pointers, so watch() enters the manager in a process-wide map, and the node
 * destruction hook uses that map to have forgetNode() drop a dying node's entries.
 */
#include "talp/builder/TPBAnimationManager.h"

#include <algorithm>
#include <vector>

#include "talp/actions/ActionEase.h"
#include "talp/actions/ActionInstant.h"
#include "talp/actions/ActionInterval.h"
#include "talp/builder/NodeLoader.h"
#include "talp/builder/TPBActions.h"
#include "talp/builder/TPBReader.h"
#include "talp/builder/TPBSelectorResolver.h"
#include "talp/foundation/Log.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrame.h"

using namespace talp;

namespace builder {

namespace {

// Which managers key which node: the destruction hook tells them when it goes.
std::unordered_map<Node*, std::vector<TPBAnimationManager*>>& watchers()
{
    // A function-local static is built on first use, so the map exists by the time a manager first
    // needs it, whatever the order of static initialisation.
    static std::unordered_map<Node*, std::vector<TPBAnimationManager*>> map;
    return map;
}

void nodeDestroyed(Node* node)
{
    auto& map = watchers();
    auto it = map.find(node);
    if (it == map.end()) return;
    // The list is moved out and its entry erased before the managers are told. forgetNode() can
    // release held objects, which may destroy further nodes and re-enter this hook while the loop
    // runs. A repeated call for the same node finds no entry and returns.
    std::vector<TPBAnimationManager*> managers = std::move(it->second);
    map.erase(it);
    for (TPBAnimationManager* manager : managers)
        manager->forgetNode(node);
}

void unwatch(Node* node, TPBAnimationManager* manager)
{
    auto& map = watchers();
    auto it = map.find(node);
    if (it == map.end()) return;
    auto& list = it->second;
    // One removal is enough: watch() adds a manager at most once per node.
    for (auto i = list.begin(); i != list.end(); ++i)
        if (*i == manager) {
            list.erase(i);
            break;
        }
    // Empty lists are dropped so that the map holds only nodes some manager still keys.
    if (list.empty()) map.erase(it);
}

const Value& noValue()
{
    static const Value none;
    return none;
}

// The two floats of a keyframe or base value; missing elements read as 0.
float element(const Value& value, size_t index)
{
    if (value.getType() != Value::Type::VECTOR) return 0.0f;
    const ValueVector& v = value.asValueVector();
    return index < v.size() ? v[index].asFloat() : 0.0f;
}

// Builds a colour from the "r", "g" and "b" entries of a map. A missing channel reads as 0, so a
// map with only "r" = 255 gives (255, 0, 0).
Color3B colourOf(const Value& value)
{
    if (value.getType() != Value::Type::MAP) return Color3B();
    const ValueMap& m = value.asValueMap();
    auto channel = [&m](const char* key) -> uint8_t {
        auto it = m.find(key);
        return it == m.end() ? 0 : it->second.asByte();
    };
    return Color3B(channel("r"), channel("g"), channel("b"));
}

} // namespace

TPBAnimationManager::TPBAnimationManager()
{
    Node::addDestructionHook(nodeDestroyed);
    // Inside a constructor a virtual call resolves to this class, so an override of init() in a
    // derived class is not reached from here.
    init();
}

TPBAnimationManager::~TPBAnimationManager()
{
    // The completion action on the root captures this manager as a raw pointer. It has to be
    // stopped before the manager goes, or it would later call into freed memory.
    if (_rootNode) _rootNode->stopAllActions();
    // Unwatching comes before the releases below. Those can destroy listed nodes, and the hook
    // must no longer find this half-destroyed manager in the map.
    for (Node* node : _watched)
        unwatch(node, this);
    releaseRunning();
    releaseListed(_documentOutletNodes);
    releaseListed(_documentCallbackNodes);
}

void TPBAnimationManager::addListed(std::vector<Listed>& list, Node* node)
{
    if (!node) return;
    // The root is recognised by comparison at the moment of adding, so setRootNode() has to be
    // called first; a root listed earlier would be retained like other nodes. The unretained root
    // is watched instead, which lets forgetNode() remove its entry when it is destroyed.
    const bool retained = node != _rootNode;
    if (retained)
        node->retain();
    else
        watch(node);
    list.push_back({node, retained});
}

Vector<Node*> TPBAnimationManager::listed(const std::vector<Listed>& list)
{
    Vector<Node*> nodes;
    for (const Listed& entry : list)
        nodes.pushBack(entry.node);
    return nodes;
}

void TPBAnimationManager::releaseListed(std::vector<Listed>& list)
{
    // The stored flag decides, not a fresh comparison with the root: the root may have changed or
    // been cleared since the node was listed, and releases must match the retains that were made.
    for (const Listed& entry : list)
        if (entry.retained) entry.node->release();
    list.clear();
}

bool TPBAnimationManager::init()
{
    return true;
}

void TPBAnimationManager::watch(Node* node)
{
    // The set doubles as a guard: a node already in it is not registered again, which keeps the
    // process-wide list free of duplicates.
    if (!node || !_watched.insert(node).second) return;
    watchers()[node].push_back(this);
}

// Drops what is keyed by a node that is being destroyed. It leaves the process-wide map alone,
// because nodeDestroyed() has already taken the node's entry out of it. The pointer serves only as
// a key here and is not dereferenced.
void TPBAnimationManager::forgetNode(Node* node)
{
    _watched.erase(node);
    _nodeSequences.erase(node);
    _baseValues.erase(node);
    _objects.erase(node);
    // Only unretained entries can outlive their node.
    for (auto* list : {&_documentOutletNodes, &_documentCallbackNodes})
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [node](const Listed& e) { return e.node == node && !e.retained; }),
                    list->end());
    // The running sequence's tracks went with its root.
    if (_rootNode == node) {
        _rootNode = nullptr;
        // With the root gone the completion callback cannot fire, so the retained sequence is let
        // go here instead of in finishRunningSequence().
        releaseRunning();
    }
}

void TPBAnimationManager::releaseRunning()
{
    if (_runningSequence) _runningSequence->release();
    _runningSequence = nullptr;
}

// ---------------------------------------------------------------- registry

void TPBAnimationManager::addNode(Node* node, const SequenceMap& sequences)
{
    if (!node) return;
    watch(node);
    // Replaces any sequences stored for the node before; nothing is merged. Only nodes entered in
    // this table are visited when a sequence starts, so base values or objects alone do not get a
    // node reset.
    _nodeSequences[node] = sequences;
}

void TPBAnimationManager::setBaseValue(const Value& value, Node* node, const std::string& propName)
{
    if (!node) return;
    watch(node);
    _baseValues[node][propName] = value;
}

// Unknown nodes yield a shared null value, so callers can test the type without a separate check
// for presence. The reference points into the table and ends with the node's entry; copy the value
// if it must outlive that.
const Value& TPBAnimationManager::getBaseValue(Node* node, const std::string& propName)
{
    auto it = _baseValues.find(node);
    if (it == _baseValues.end()) return noValue();
    return it->second[propName];
}

void TPBAnimationManager::setObject(Ref* obj, Node* node, const std::string& propName)
{
    if (!node) return;
    watch(node);
    auto& props = _objects[node];
    // The old object is removed first, so passing null simply clears the property.
    props.erase(propName);
    if (obj) props.insert(propName, obj);
}

Ref* TPBAnimationManager::getObject(Node* node, const std::string& propName) const
{
    auto it = _objects.find(node);
    return it == _objects.end() ? nullptr : it->second.at(propName);
}

// Hands the node's three tables to another node, for cases where one node takes the place of
// another. Each table that exists for the source replaces the target's table whole, while one that
// the source lacks leaves the target's as it was. Running actions are not moved.
void TPBAnimationManager::moveAnimationsFromNode(Node* fromNode, Node* toNode)
{
    if (!fromNode || !toNode || fromNode == toNode) return;
    bool moved = false;
    auto base = _baseValues.find(fromNode);
    if (base != _baseValues.end()) {
        _baseValues[toNode] = std::move(base->second);
        // Erased by key, because inserting the target above may have rehashed the table and
        // invalidated the iterator.
        _baseValues.erase(fromNode);
        moved = true;
    }
    auto objects = _objects.find(fromNode);
    if (objects != _objects.end()) {
        _objects[toNode] = std::move(objects->second);
        _objects.erase(fromNode);
        moved = true;
    }
    auto seqs = _nodeSequences.find(fromNode);
    if (seqs != _nodeSequences.end()) {
        _nodeSequences[toNode] = std::move(seqs->second);
        _nodeSequences.erase(fromNode);
        moved = true;
    }
    // The source stays watched, which costs only a lookup when it is destroyed. The target needs
    // watching because it is now a key.
    if (moved) watch(toNode);
}

Size TPBAnimationManager::getContainerSize(Node* node) const
{
    // Callers pass a node's parent, so a node without one is measured against the root container
    // size.
    return node ? node->getContentSize() : _rootContainerSize;
}

void TPBAnimationManager::setRootNode(Node* node)
{
    _rootNode = node;
    watch(node);
}

void TPBAnimationManager::setSequences(const Vector<TPBSequence*>& sequences)
{
    _sequences = sequences;
}

const char* TPBAnimationManager::getRunningSequenceName() const
{
    return _runningSequence ? _runningSequence->getName().c_str() : nullptr;
}

void TPBAnimationManager::addDocumentOutletName(const std::string& name)
{
    _documentOutletNames.push_back(Value(name));
}

void TPBAnimationManager::addDocumentOutletNode(Node* node)
{
    addListed(_documentOutletNodes, node);
}

void TPBAnimationManager::addDocumentCallbackName(const std::string& name)
{
    _documentCallbackNames.push_back(Value(name));
}

void TPBAnimationManager::addDocumentCallbackNode(Node* node)
{
    addListed(_documentCallbackNodes, node);
}

void TPBAnimationManager::addDocumentCallbackControlEvents(int eventType)
{
    _documentCallbackControlEvents.push_back(Value(eventType));
}

void TPBAnimationManager::setKeyframeCallFunc(CallFunc* callFunc, const std::string& callbackNamed)
{
    // The name is the key that actionForCallbackChannel() builds, target type and callback name
    // joined by a colon, such as "1:onHit". Registration must precede the start of the sequence,
    // since the lookup happens when the track is built. Null removes the entry.
    _keyframeCallFuncs.erase(callbackNamed);
    if (callFunc) _keyframeCallFuncs.insert(callbackNamed, callFunc);
}

// ---------------------------------------------------------------- lookups

TPBSequence* TPBAnimationManager::findSequence(int sequenceId) const
{
    for (TPBSequence* seq : _sequences)
        if (seq->getSequenceId() == sequenceId) return seq;
    return nullptr;
}

int TPBAnimationManager::getSequenceId(const char* sequenceName) const
{
    // A null or unknown name gives -1, which callers treat as no sequence. If two sequences share
    // a name, the first in the list wins.
    if (!sequenceName) return -1;
    for (TPBSequence* seq : _sequences)
        if (seq->getName() == sequenceName) return seq->getSequenceId();
    return -1;
}

float TPBAnimationManager::getSequenceDuration(const char* sequenceName) const
{
    int id = getSequenceId(sequenceName);
    if (id == -1) return 0.0f;
    TPBSequence* seq = findSequence(id);
    return seq ? seq->getDuration() : 0.0f;
}

// ---------------------------------------------------------------- playing

void TPBAnimationManager::runAnimationsForSequenceNamedTweenDuration(const char* name, float tweenDuration)
{
    runAnimationsForSequenceIdTweenDuration(getSequenceId(name), tweenDuration);
}

void TPBAnimationManager::runAnimationsForSequenceNamed(const char* name)
{
    runAnimationsForSequenceNamedTweenDuration(name, 0.0f);
}

// Starts a sequence, blending into its first frame over tweenDuration seconds, or jumping there
// when that is 0. It works in three steps: stop what runs, bring the nodes to their starting
// values with their tracks queued, then start the root's tracks. The sequence becomes the running
// one only at the end.
void TPBAnimationManager::runAnimationsForSequenceIdTweenDuration(int sequenceId, float tweenDuration)
{
    // Without its sequence or root the completion and the root tracks cannot run: refuse
    // before touching any node.
    TPBSequence* seq = findSequence(sequenceId);
    if (!seq || !_rootNode) {
        refuse("TPBAnimationManager: no sequence %d to run, or no root node", sequenceId);
        return;
    }
    // This also cancels the completion of a sequence still in progress, so an interrupted sequence
    // is not recorded as completed and does not chain.
    _rootNode->stopAllActions();

    // A snapshot: applying values must not be disturbed by the maps changing under it.
    std::vector<Node*> nodes;
    nodes.reserve(_nodeSequences.size());
    for (auto& entry : _nodeSequences)
        nodes.push_back(entry.first);
    for (Node* node : nodes) {
        auto found = _nodeSequences.find(node);
        // The snapshot holds unretained pointers. A node destroyed since it was taken has been
        // erased by forgetNode(), so the lookup decides whether it may still be touched.
        if (found == _nodeSequences.end()) continue;
        node->stopAllActions();
        // Collects the properties this sequence animates. Others fall back to their base value or
        // object below, which undoes what an earlier sequence left behind, even on a node with no
        // track in this sequence.
        std::unordered_set<std::string> seen;
        auto props = found->second.find(sequenceId);
        if (props != found->second.end()) {
            PropertyMap copy = props->second;
            for (auto& prop : copy) {
                seen.insert(prop.first);
                applyFirstFrame(node, prop.second, tweenDuration);
                runPropertyTrack(node, prop.second, tweenDuration);
            }
        }
        auto base = _baseValues.find(node);
        if (base != _baseValues.end()) {
            // A copy is needed: applying a position or scale reads its base type through
            // getBaseValue(), which can insert into this same inner map during the loop.
            auto values = base->second;
            for (auto& value : values)
                if (!seen.count(value.first))
                    applyPropertyValue(value.first, node, value.second, nullptr, tweenDuration);
        }
        auto objects = _objects.find(node);
        if (objects != _objects.end()) {
            auto held = objects->second;
            for (auto& object : held)
                if (!seen.count(object.first))
                    applyPropertyValue(object.first, node, Value(), object.second, tweenDuration);
        }
    }
    // Applying values may have led to the root's destruction, in which case forgetNode() has
    // cleared the pointer.
    if (!_rootNode) return;

    // The tween comes on top of the sequence's length: 2 s with a tween of 0.5 s completes after
    // 2.5 s. The root's actions start after the loop because the root may itself be an animated
    // node, and the loop stops the actions of the nodes it visits.
    auto* completion = Sequence::createWithTwoActions(DelayTime::create(seq->getDuration() + tweenDuration),
                                                      CallFunc::create([this] { finishRunningSequence(); }));
    _rootNode->runAction(completion);
    if (seq->getCallbackChannel())
        if (Action* action = actionForCallbackChannel(seq->getCallbackChannel())) _rootNode->runAction(action);
    if (seq->getSoundChannel())
        if (Action* action = actionForSoundChannel(seq->getSoundChannel())) _rootNode->runAction(action);

    // Retained before the old one is released, because both may be the same sequence when it is
    // restarted.
    seq->retain();
    releaseRunning();
    _runningSequence = seq;
}

void TPBAnimationManager::applyFirstFrame(Node* node, TPBSequenceProperty* property, float tweenDuration)
{
    auto& keyframes = property->getKeyframes();
    const std::string& name = property->getName();
    if (keyframes.empty()) {
        Value base = getBaseValue(node, name);
        applyPropertyValue(name, node, base, getObject(node, name), tweenDuration);
    } else {
        // The first keyframe's value holds from the start, even if its time is later than 0; the
        // track waits until then before it moves. A track without keyframes uses the base value
        // and object instead.
        TPBKeyframe* first = keyframes.at(0);
        applyPropertyValue(name, node, first->getValue(), first->getObject(), tweenDuration);
    }
}

void TPBAnimationManager::runPropertyTrack(Node* node, TPBSequenceProperty* property, float tweenDuration)
{
    auto& keyframes = property->getKeyframes();
    if (keyframes.size() < 2) return;
    Vector<FiniteTimeAction*> actions;
    // A first keyframe at 0.5 s with a tween of 0.25 s makes the track wait 0.75 s, so the blend
    // into the first frame is over before the first segment begins.
    float delay = keyframes.at(0)->getTime() + tweenDuration;
    if (delay > 0.0f) actions.pushBack(DelayTime::create(delay));
    // Each neighbouring pair makes one segment, eased by the settings of its starting keyframe.
    // Keyframes at 0.5, 1 and 2 s give a wait of 0.5 s, then segments of 0.5 s and 1 s. The last
    // keyframe's easing is unused.
    for (ssize_t i = 0; i + 1 < keyframes.size(); ++i) {
        TPBKeyframe* k0 = keyframes.at(i);
        TPBKeyframe* k1 = keyframes.at(i + 1);
        ActionInterval* action = actionForKeyframes(k0, k1, property->getName(), node);
        if (!action) continue;
        action = easeAction(action, int(k0->getEasingType()), k0->getEasingOpt());
        if (action) actions.pushBack(action);
    }
    if (!actions.empty()) node->runAction(Sequence::create(actions));
}

// Keyframes carry only two numbers for a position or scale. How to read them is stored as the
// third element of the base value, so base values must be set before a sequence starts. Without
// that element the type is 0.
int TPBAnimationManager::baseType(Node* node, const std::string& propName)
{
    const Value& base = getBaseValue(node, propName);
    if (base.getType() != Value::Type::VECTOR) return 0;
    const ValueVector& v = base.asValueVector();
    return v.size() > 2 ? v[2].asInt() : 0;
}

ActionInterval* TPBAnimationManager::actionForKeyframes(TPBKeyframe* first, TPBKeyframe* second,
                                                        const std::string& propName, Node* node)
{
    // Keyframe times of 0.5 and 1.25 give 0.75 s. A null first keyframe counts as time 0, so the
    // duration is then the second keyframe's own time, which is how applyPropertyValue() gets its
    // tween.
    float duration = second->getTime() - (first ? first->getTime() : 0.0f);
    const Value& value = second->getValue();
    if (propName == "rotation") return TPBRotateTo::create(duration, value.asFloat());
    if (propName == "rotationX") return TPBRotateXTo::create(duration, value.asFloat());
    if (propName == "rotationY") return TPBRotateYTo::create(duration, value.asFloat());
    if (propName == "opacity") return FadeTo::create(duration, value.asByte());
    if (propName == "color") {
        Color3B c = colourOf(value);
        return TintTo::create(duration, c.r, c.g, c.b);
    }
    if (propName == "visible") {
        // Visibility and sprite frames have no values in between, so the segment waits its whole
        // length and then switches to the second keyframe's state.
        FiniteTimeAction* flip = value.asBool() ? static_cast<FiniteTimeAction*>(Show::create()) : Hide::create();
        return Sequence::createWithTwoActions(DelayTime::create(duration), flip);
    }
    if (propName == "displayFrame") {
        auto* frame = dynamic_cast<SpriteFrame*>(second->getObject());
        return Sequence::createWithTwoActions(DelayTime::create(duration), TPBSetSpriteFrame::create(frame));
    }
    if (propName == "position") {
        // The target is worked out when the action is built. A parent resized while the track runs
        // does not shift it.
        Vec2 p = resolveRelativePosition(Vec2(element(value, 0), element(value, 1)), baseType(node, propName),
                                         getContainerSize(node->getParent()), propName);
        return MoveTo::create(duration, p);
    }
    if (propName == "scale") {
        float x = element(value, 0), y = element(value, 1);
        // Base type 1 multiplies both axes by the resolution scale: a keyframe scale of 2 at a
        // factor of 0.5 ends at 1.
        if (baseType(node, propName) == 1) {
            float s = TPBReader::getResolutionScale();
            x *= s;
            y *= s;
        }
        return ScaleTo::create(duration, x, y);
    }
    if (propName == "skew") return SkewTo::create(duration, element(value, 0), element(value, 1));
    logError("TPBReader: Failed to create animation for property: %s", propName.c_str());
    return nullptr;
}

ActionInterval* TPBAnimationManager::easeAction(ActionInterval* action, int easingType, float easingOpt)
{
    // Sequences here are the wait-then-switch pairs. They are returned uneased, so the switch
    // stays at the end of the wait.
    if (dynamic_cast<Sequence*>(action)) return action;
    // The case numbers follow the order of TPBKeyframe::EasingType. The cubic and elastic kinds
    // take easingOpt, while bounce and back ignore it. An unknown type is logged and the action
    // runs linearly.
    switch (easingType) {
    case 0:
        return TPBEaseInstant::create(action);
    case 1:
        return action;
    case 2:
        return EaseIn::create(action, easingOpt);
    case 3:
        return EaseOut::create(action, easingOpt);
    case 4:
        return EaseInOut::create(action, easingOpt);
    case 5:
        return EaseElasticIn::create(action, easingOpt);
    case 6:
        return EaseElasticOut::create(action, easingOpt);
    case 7:
        return EaseElasticInOut::create(action, easingOpt);
    case 8:
        return EaseBounceIn::create(action);
    case 9:
        return EaseBounceOut::create(action);
    case 10:
        return EaseBounceInOut::create(action);
    case 11:
        return EaseBackIn::create(action);
    case 12:
        return EaseBackOut::create(action);
    case 13:
        return EaseBackInOut::create(action);
    default:
        log("TPBReader: Unkown easing type %d", easingType);
        return action;
    }
}

void TPBAnimationManager::applyPropertyValue(const std::string& propName, Node* node, const Value& value, Ref* object,
                                             float tweenDuration)
{
    if (tweenDuration > 0.0f) {
        // A temporary keyframe placed at tweenDuration lets the tween reuse actionForKeyframes(),
        // including its handling of base types. The blend is not passed through easeAction().
        // Visibility and sprite frames therefore change at the end of the tween, not at its start.
        auto* keyframe = new TPBKeyframe();
        keyframe->autorelease();
        keyframe->setObject(object);
        keyframe->setValue(value);
        keyframe->setTime(tweenDuration);
        keyframe->setEasingType(TPBKeyframe::EasingType::LINEAR);
        if (ActionInterval* action = actionForKeyframes(nullptr, keyframe, propName, node)) node->runAction(action);
        return;
    }
    if (propName == "position") {
        node->setPosition(resolveRelativePosition(Vec2(element(value, 0), element(value, 1)), baseType(node, propName),
                                                  getContainerSize(node->getParent()), propName));
    } else if (propName == "scale") {
        applyRelativeScale(node, element(value, 0), element(value, 1), baseType(node, propName), propName);
    } else if (propName == "skew") {
        node->setSkewX(element(value, 0));
        node->setSkewY(element(value, 1));
    } else if (propName == "rotation") {
        node->setRotation(value.asFloat());
    } else if (propName == "rotationX") {
        node->setRotationSkewX(value.asFloat());
    } else if (propName == "rotationY") {
        node->setRotationSkewY(value.asFloat());
    } else if (propName == "opacity") {
        node->setOpacity(value.asByte());
    } else if (propName == "displayFrame") {
        // Nodes that are not sprites ignore a display frame.
        if (auto* sprite = dynamic_cast<Sprite*>(node)) sprite->setSpriteFrame(dynamic_cast<SpriteFrame*>(object));
    } else if (propName == "color") {
        node->setColor(colourOf(value));
    } else if (propName == "visible") {
        node->setVisible(value.asBool());
    } else {
        log("unsupported property name is %s", propName.c_str());
    }
}

// ---------------------------------------------------------------- root tracks

namespace {

// The channel's keyframes in time order, each after a delay for the gap before it; the
// action for a keyframe (or none) comes from make.
template <class Make> Sequence* channelTrack(TPBSequenceProperty* channel, Make make)
{
    if (!channel) return nullptr;
    Vector<FiniteTimeAction*> actions;
    float lastTime = 0.0f;
    for (TPBKeyframe* keyframe : channel->getKeyframes()) {
        float gap = keyframe->getTime() - lastTime;
        // Advanced even when the keyframe yields no action, so that later ones keep their time.
        // Keyframes at 0.5, 0.5 and 2 s give a 0.5 s wait, two actions back to back, then a 1.5 s
        // wait.
        lastTime = keyframe->getTime();
        if (gap > 0.0f) actions.pushBack(DelayTime::create(gap));
        const Value& value = keyframe->getValue();
        // A value that is not a list is passed on as an empty one. Being static, it can be handed
        // over by reference without a copy.
        static const ValueVector empty;
        if (FiniteTimeAction* action = make(value.getType() == Value::Type::VECTOR ? value.asValueVector() : empty))
            actions.pushBack(action);
    }
    return actions.empty() ? nullptr : Sequence::create(actions);
}

} // namespace

Sequence* TPBAnimationManager::actionForCallbackChannel(TPBSequenceProperty* channel)
{
    return channelTrack(channel, [this](const ValueVector& value) -> FiniteTimeAction* {
        // The value holds a callback name and a target type. A keyframe that has too few elements
        // or whose callback cannot be resolved adds no action, but its delay stays in the track.
        if (value.size() < 2) return nullptr;
        std::string name = value[0].asString();
        int targetType = value[1].asInt();
        if (_scriptControlled) {
            CallFunc* registered = _keyframeCallFuncs.at(std::to_string(targetType) + ":" + name);
            // A clone is used because several keyframes, or repeated runs, can refer to the same
            // registered callback and each needs its own action.
            return registered ? registered->clone() : nullptr;
        }
        // Type 1 addresses the root node and type 2 the owner; other types have no target and are
        // skipped. The target is looked up when the track is built, so a later setOwner() does not
        // affect a track already running.
        Ref* target = targetType == 1 ? static_cast<Ref*>(_rootNode) : targetType == 2 ? _owner : nullptr;
        auto* resolver = dynamic_cast<TPBSelectorResolver*>(target);
        if (!resolver || name.empty()) return nullptr;
        SEL_CallFuncN selector = resolver->onResolveCallFuncSelector(target, name.c_str());
        if (!selector) return nullptr;
        // The callback keeps its target alive as long as any copy of it exists.
        auto held = std::make_shared<Vector<Ref*>>();
        held->pushBack(target);
        return CallFuncN::create([held, selector](Node* sender) { (held->at(0)->*selector)(sender); });
    });
}

Sequence* TPBAnimationManager::actionForSoundChannel(TPBSequenceProperty* channel)
{
    return channelTrack(channel, [](const ValueVector& value) -> FiniteTimeAction* {
        // The first element names the sound. An empty value still makes an action, with an empty
        // name.
        return TPBSoundEffect::create(value.empty() ? std::string() : value[0].asString());
    });
}

// Runs from the completion action on the root, once the sequence's length and any tween have
// passed.
void TPBAnimationManager::finishRunningSequence()
{
    if (!_runningSequence) return;
    TPBSequence* finished = _runningSequence;
    // Cleared before anything else starts, so that the chained start finds no running sequence and
    // cannot release this one a second time.
    _runningSequence = nullptr;
    _lastCompletedSequenceName = finished->getName();
    // Name and chained id are read before the release, which may free the sequence if the list no
    // longer holds it.
    int chained = finished->getChainedSequenceId();
    finished->release();
    // An id of -1 ends the chain. A sequence that names its own id loops, and chained starts jump
    // to the first frame without a tween.
    if (chained != -1) runAnimationsForSequenceIdTweenDuration(chained, 0.0f);
}

} // namespace builder
