/*
 * Manages reference counts for the object a keyframe carries and for the two channels of a
 * sequence. Setters swap the counted pointer, and the destructors give back whatever is still
 * held.
 */
#include "talp/builder/TPBSequence.h"

namespace builder {

namespace {

// Retain first so that setting the held channel again keeps it alive.
void replaceChannel(TPBSequenceProperty*& slot, TPBSequenceProperty* channel)
{
    if (channel) channel->retain();
    if (slot) slot->release();
    slot = channel;
}

} // namespace

TPBKeyframe::~TPBKeyframe()
{
    if (_object) _object->release();
}

void TPBKeyframe::setObject(talp::Ref* object)
{
    if (object) object->retain();
    if (_object) _object->release();
    _object = object;
}

TPBSequence::~TPBSequence()
{
    if (_callbackChannel) _callbackChannel->release();
    if (_soundChannel) _soundChannel->release();
}

// Null empties the slot and drops the reference held on the old channel.
void TPBSequence::setCallbackChannel(TPBSequenceProperty* channel)
{
    replaceChannel(_callbackChannel, channel);
}

void TPBSequence::setSoundChannel(TPBSequenceProperty* channel)
{
    replaceChannel(_soundChannel, channel);
}

} // namespace builder
