// Anything of the older audio layer that can be muted and switched off as one:
// the sound engine, its source objects, the long-audio channels and groups of them.
#pragma once

#include "talp/foundation/Ref.h"

namespace talp {

class CDAudioInterruptTarget : public Ref
{
public:
    virtual bool mute() const = 0;
    virtual void setMute(bool mute) = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

} // namespace talp
