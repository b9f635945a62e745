/*
 * Wraps one std::string in a reference-counted object and parses it afresh on each numeric call.
 * Empty text gives zero or false without reaching the parsers.
 */
#include "talp/foundation/__String.h"

#include "talp/foundation/Utils.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace talp {

__String::__String(const char* str) : _string(str ? str : "") {}

__String::__String(const std::string& str) : _string(str) {}

__String::~__String() = default;

__String* __String::create(const std::string& str)
{
    __String* ret = new (std::nothrow) __String(str);
    if (ret) ret->autorelease();
    return ret;
}

__String* __String::createWithData(const unsigned char* data, size_t length)
{
    if (data == nullptr) return nullptr;
    char* buf = static_cast<char*>(malloc(length + 1));
    if (buf == nullptr) return nullptr;
    memcpy(buf, data, length);
    // create() takes a std::string, built here from a bare char pointer by reading up to a zero
    // byte, so the copy needs its own terminator.
    buf[length] = '\0';
    // The text ends at the first zero byte among the copied ones.
    __String* ret = create(buf);
    free(buf);
    return ret;
}

// Null counts as empty text. strcmp stops at a zero byte, whereas isEqual compares the whole
// strings.
int __String::compare(const char* str) const
{
    return strcmp(getCString(), str ? str : "");
}

int __String::intValue() const
{
    if (_string.empty()) return 0;
    return atoi(_string.c_str());
}

unsigned int __String::uintValue() const
{
    // Goes through the signed parse, so "-1" gives 4294967295 with a 32-bit int.
    return static_cast<unsigned int>(intValue());
}

float __String::floatValue() const
{
    if (_string.empty()) return 0.0f;
    return static_cast<float>(utils::atof(_string.c_str()));
}

double __String::doubleValue() const
{
    if (_string.empty()) return 0.0;
    return utils::atof(_string.c_str());
}

bool __String::boolValue() const
{
    if (_string.empty()) return false;
    // Only these exact spellings are false: "False" and "0.0" count as true.
    return _string != "0" && _string != "false";
}

bool __String::isEqual(const Ref* object)
{
    const auto* other = dynamic_cast<const __String*>(object);
    return other != nullptr && other->_string == _string;
}

__String* __String::clone() const
{
    return create(_string);
}

} // namespace talp
