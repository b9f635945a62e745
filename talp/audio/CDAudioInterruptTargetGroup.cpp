/*
 * Forwards mute and enable to its children and holds one reference to each of them. A child takes
 * the group's values when added, and later changes reach it through the setters.
 */
#include "talp/audio/CDAudioInterruptTargetGroup.h"

#include <algorithm>
#include <new>

namespace talp {

CDAudioInterruptTargetGroup* CDAudioInterruptTargetGroup::create()
{
    // The group is autoreleased, so a caller that keeps it has to retain it.
    auto* group = new (std::nothrow) CDAudioInterruptTargetGroup();
    if (group) group->autorelease();
    return group;
}

CDAudioInterruptTargetGroup::~CDAudioInterruptTargetGroup()
{
    for (auto* child : _children)
        child->release();
}

void CDAudioInterruptTargetGroup::addAudioInterruptTarget(CDAudioInterruptTarget* target)
{
    if (!target) return;
    target->setMute(_mute);
    target->setEnabled(_enabled);
    target->retain();
    // Duplicates are not filtered: a target added twice is retained twice, and one removal drops
    // one entry.
    _children.push_back(target);
}

void CDAudioInterruptTargetGroup::removeAudioInterruptTarget(CDAudioInterruptTarget* target)
{
    auto it = std::find(_children.begin(), _children.end(), target);
    if (it == _children.end()) return;
    _children.erase(it);
    target->release();
}

void CDAudioInterruptTargetGroup::setMute(bool muteValue)
{
    // Repeating the current value does nothing, so a child changed on its own is not brought back
    // in line.
    if (muteValue == _mute) return;
    _mute = muteValue;
    for (auto* child : _children)
        child->setMute(muteValue);
}

void CDAudioInterruptTargetGroup::setEnabled(bool enabledValue)
{
    if (enabledValue == _enabled) return;
    _enabled = enabledValue;
    for (auto* child : _children)
        child->setEnabled(enabledValue);
}

} // namespace talp
