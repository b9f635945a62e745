// Reference-counted box of one float, for the older container interface and scripts.
#pragma once

#include "talp/foundation/Clonable.h"
#include "talp/foundation/DataVisitor.h"
#include "talp/foundation/Ref.h"

#include <new>

namespace talp {

class __Float : public Ref, public Clonable
{
public:
    explicit __Float(float v) : _value(v) {}

    static __Float* create(float v)
    {
        __Float* ret = new (std::nothrow) __Float(v);
        if (ret) ret->autorelease();
        return ret;
    }

    float getValue() const { return _value; }

    virtual void acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }
    __Float* clone() const override { return __Float::create(_value); }

private:
    float _value;
};

} // namespace talp
