// Text helpers: bounded printf-style formatting, strict UTF-8 <-> UTF-16 conversion
// and the character classes line breaking needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talp {
namespace StringUtils {

// Formats through a 102400-byte buffer, so the result holds at most 102399 characters;
// empty when the buffer cannot be allocated.
std::string format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// On failure `outUtf16` keeps its previous content. An embedded U+0000 ends the text.
bool utf8ToUtf16(const std::string& utf8, std::u16string& outUtf16);

// A leading 0xFFFE marks byte-swapped input; a leading byte-order mark is dropped.
// On failure `outUtf8` is emptied.
bool utf16ToUtf8(const std::u16string& utf16, std::string& outUtf8);

// Number of UTF-8 characters; 0 as soon as a sequence is cut off or ill-formed.
int32_t countUTF8Characters(const std::string& utf8);

bool isUnicodeSpace(char16_t ch);
bool isCJKUnicode(char16_t ch);

// Removes the whole run of Unicode spaces at the end of the array.
void trimTrailingSpaces(std::vector<char16_t>& str);
// Removes the ASCII blanks and line ends at the end of the text.
void trimTrailingSpaces(std::string& str);

// Index of the last element different from `ch`; -1 when there is none.
int32_t lastIndexNotEqual(const std::vector<char16_t>& str, char16_t ch);

} // namespace StringUtils
} // namespace talp
