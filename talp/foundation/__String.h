// Reference-counted text object of the older interface, with number conversions.
#pragma once

#include "talp/foundation/Clonable.h"
#include "talp/foundation/DataVisitor.h"
#include "talp/foundation/Ref.h"

#include <string>

namespace talp {

class __String : public Ref, public Clonable
{
public:
    __String() = default;
    explicit __String(const char* str);
    explicit __String(const std::string& str);
    ~__String() override;

    static __String* create(const std::string& str);
    // The first `length` bytes; null for null bytes.
    static __String* createWithData(const unsigned char* data, size_t length);
    // Reading one from a file: talp/platform/ContentsOfFile.h.

    const char* getCString() const { return _string.c_str(); }
    // In bytes.
    int length() const { return static_cast<int>(_string.length()); }
    int compare(const char* str) const;

    int intValue() const;
    unsigned int uintValue() const;
    float floatValue() const;
    double doubleValue() const;
    // False for empty text, "0" and "false".
    bool boolValue() const;

    virtual bool isEqual(const Ref* object);
    virtual void acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }
    __String* clone() const override;

    std::string _string;
};

} // namespace talp
