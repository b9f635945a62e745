// Reading the server's JSON values, shared by the parameter parser and the transports.
#pragma once

#include "talp/foundation/NumberCast.h"

#include <rapidjson/document.h>

#include <charconv>
#include <string>

namespace talp {
namespace sfu {
namespace wire {

// A string member, or an integer one as its digits; `fallback` otherwise.
inline std::string member(const rapidjson::Value& v, const char* key, const std::string& fallback = "")
{
    if (!v.IsObject()) return fallback;
    auto it = v.FindMember(key);
    if (it == v.MemberEnd()) return fallback;
    if (it->value.IsString()) return it->value.GetString();
    if (it->value.IsInt64()) return std::to_string(it->value.GetInt64());
    return fallback;
}

// Text read as a number in the C locale whatever the process locale is (this code is also
// built into a module that links no engine library); no number gives `fallback`.
inline double numberOfText(const char* text, double fallback = 0)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '+') ++text;
    double value = fallback;
    std::from_chars(text, text + std::char_traits<char>::length(text), value);
    return value;
}

// A numeric member, or a string one read as a number; `fallback` otherwise.
inline long long number(const rapidjson::Value& v, const char* key, long long fallback)
{
    if (!v.IsObject()) return fallback;
    auto it = v.FindMember(key);
    if (it == v.MemberEnd()) return fallback;
    if (it->value.IsInt64()) return it->value.GetInt64();
    if (it->value.IsUint64()) return (long long)it->value.GetUint64();
    if (it->value.IsDouble()) return talp::toIntegerClamped<long long>(it->value.GetDouble(), fallback);
    if (it->value.IsString()) return talp::toIntegerClamped<long long>(numberOfText(it->value.GetString()), fallback);
    return fallback;
}

} // namespace wire
} // namespace sfu
} // namespace talp
