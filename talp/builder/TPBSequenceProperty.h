// One animated property of one node in one sequence (or a sequence's callback or sound
// channel): its keyframes in time order.
#pragma once

#include <string>

#include "talp/builder/TPBKeyframe.h"
#include "talp/foundation/Vector.h"

namespace builder {

class TPBSequenceProperty : public talp::Ref
{
public:
    TPBSequenceProperty() { init(); }

    virtual bool init() { return true; }

    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    int getType() const { return _type; }
    void setType(int type) { _type = type; }
    talp::Vector<TPBKeyframe*>& getKeyframes() { return _keyframes; }

private:
    std::string _name;
    int _type = 0;
    talp::Vector<TPBKeyframe*> _keyframes;
};

} // namespace builder
