// Passes mute and enable on to a set of audio objects.
#pragma once

#include "talp/audio/CDAudioInterruptTarget.h"

#include <vector>

namespace talp {

class CDAudioInterruptTargetGroup : public CDAudioInterruptTarget
{
public:
    static CDAudioInterruptTargetGroup* create();
    ~CDAudioInterruptTargetGroup() override;

    // The target takes the group's current values; the group retains it.
    void addAudioInterruptTarget(CDAudioInterruptTarget* target);
    void removeAudioInterruptTarget(CDAudioInterruptTarget* target);

    bool mute() const override { return _mute; }
    void setMute(bool muteValue) override;
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabledValue) override;

private:
    CDAudioInterruptTargetGroup() { _children.reserve(32); }

    bool _mute = false;
    bool _enabled = true;
    std::vector<CDAudioInterruptTarget*> _children;
};

} // namespace talp
