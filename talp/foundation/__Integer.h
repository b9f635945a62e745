// Reference-counted box of one 32-bit integer, for the older container interface and scripts.
#pragma once

#include "talp/foundation/Clonable.h"
#include "talp/foundation/DataVisitor.h"
#include "talp/foundation/Ref.h"

#include <cstdint>
#include <new>

namespace talp {

class __Integer : public Ref, public Clonable
{
public:
    explicit __Integer(int32_t v) : _value(v) {}

    static __Integer* create(int32_t v)
    {
        __Integer* ret = new (std::nothrow) __Integer(v);
        if (ret) ret->autorelease();
        return ret;
    }

    int32_t getValue() const { return _value; }

    virtual void acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }
    __Integer* clone() const override { return __Integer::create(_value); }

private:
    int32_t _value;
};

} // namespace talp
