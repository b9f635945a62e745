// One named timeline of a builder document, with its optional callback and sound channels.
#pragma once

#include <string>

#include "talp/builder/TPBSequenceProperty.h"

namespace builder {

// The plain values are stored as given, with no range check; the two channels are
// reference-counted and go through setters in the source file.
class TPBSequence : public talp::Ref
{
public:
    TPBSequence() = default;
    ~TPBSequence() override;

    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    int getSequenceId() const { return _sequenceId; }
    void setSequenceId(int id) { _sequenceId = id; }
    int getChainedSequenceId() const { return _chainedSequenceId; }
    void setChainedSequenceId(int id) { _chainedSequenceId = id; }
    // Borrowed pointer, null until a channel is set; a caller that keeps it past the next set or
    // the sequence's end must retain it.
    TPBSequenceProperty* getCallbackChannel() const { return _callbackChannel; }
    void setCallbackChannel(TPBSequenceProperty* channel);
    TPBSequenceProperty* getSoundChannel() const { return _soundChannel; }
    void setSoundChannel(TPBSequenceProperty* channel);

private:
    float _duration = 0.0f;
    std::string _name;
    int _sequenceId = 0;
    int _chainedSequenceId = 0;
    // Each non-null channel pointer stands for one reference held here, so assign it through its
    // setter.
    TPBSequenceProperty* _callbackChannel = nullptr;
    TPBSequenceProperty* _soundChannel = nullptr;
};

} // namespace builder
