// Reference-counted box of one boolean, for the older container interface and scripts.
#pragma once

#include "talp/foundation/Clonable.h"
#include "talp/foundation/DataVisitor.h"
#include "talp/foundation/Ref.h"

#include <new>

namespace talp {

class __Bool : public Ref, public Clonable
{
public:
    explicit __Bool(bool v) : _value(v) {}

    static __Bool* create(bool v)
    {
        __Bool* ret = new (std::nothrow) __Bool(v);
        if (ret) ret->autorelease();
        return ret;
    }

    bool getValue() const { return _value; }

    virtual void acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }
    __Bool* clone() const override { return __Bool::create(_value); }

private:
    bool _value;
};

} // namespace talp
