// Reference-counted box of one double, for the older container interface and scripts.
#pragma once

#include "talp/foundation/Clonable.h"
#include "talp/foundation/DataVisitor.h"
#include "talp/foundation/Ref.h"

#include <new>

namespace talp {

class __Double : public Ref, public Clonable
{
public:
    explicit __Double(double v) : _value(v) {}

    static __Double* create(double v)
    {
        __Double* ret = new (std::nothrow) __Double(v);
        if (ret) ret->autorelease();
        return ret;
    }

    double getValue() const { return _value; }

    virtual void acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }
    __Double* clone() const override { return __Double::create(_value); }

private:
    double _value;
};

} // namespace talp
