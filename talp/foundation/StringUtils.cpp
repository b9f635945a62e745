/*
 * Formats text, converts it between UTF-8 and UTF-16, and classifies or trims characters, with no
 * shared state. Both converters size a buffer for the worst case, let the strict routines of
 * UnicodeConversion fill it, and keep only the text written. Counting applies the same lead-byte
 * and legality checks as the conversion from UTF-8.
 */
#include "talp/foundation/StringUtils.h"

#include "talp/foundation/UnicodeConversion.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace talp {
namespace StringUtils {

namespace {
constexpr size_t kFormatBufferSize = 100 * 1024;
}

std::string format(const char* format, ...)
{
    std::string ret;
    char* buf = static_cast<char*>(malloc(kFormatBufferSize));
    if (buf != nullptr) {
        va_list ap;
        va_start(ap, format);
        const int n = vsnprintf(buf, kFormatBufferSize, format, ap);
        va_end(ap);
        // When the text is cut, vsnprintf still ends the buffer with a zero and returns the full
        // length; a negative result means an error and leaves the string empty.
        if (n >= 0) ret = buf;
        free(buf);
    }
    return ret;
}

bool utf8ToUtf16(const std::string& utf8, std::u16string& outUtf16)
{
    if (utf8.empty()) {
        outUtf16.clear();
        return true;
    }
    // One unit per byte is always enough; the extra zero unit ends the text.
    std::unique_ptr<char16_t[]> buffer(new char16_t[utf8.size() + 1]());
    const auto* source = reinterpret_cast<const uint8_t*>(utf8.data());
    char16_t* target = buffer.get();
    const ConversionResult result =
        convertUtf8ToUtf16(&source, source + utf8.size(), &target, buffer.get() + utf8.size() + 1);
    if (result != ConversionResult::Ok) return false;
    outUtf16.assign(buffer.get()); // stops at the first zero unit
    return true;
}

bool utf16ToUtf8(const std::u16string& utf16, std::string& outUtf8)
{
    if (utf16.empty()) {
        outUtf8.clear();
        return true;
    }
    std::u16string swapped;
    const char16_t* begin = utf16.data();
    const char16_t* end = begin + utf16.size();
    // A byte-order mark read in the wrong order shows as 0xFFFE. Swapping every unit turns it into
    // 0xFEFF, which the check below drops, and turns 0x4100 into 0x0041.
    if (*begin == 0xFFFE) {
        swapped.resize(utf16.size());
        for (size_t i = 0; i < utf16.size(); ++i) {
            swapped[i] = static_cast<char16_t>(((utf16[i] & 0xFF) << 8) | (utf16[i] >> 8));
        }
        begin = swapped.data();
        end = begin + swapped.size();
    }
    if (*begin == 0xFEFF) ++begin;

    // A single unit needs at most three bytes and a surrogate pair four, so the target cannot run
    // out; the surplus is cut off below.
    outUtf8.assign(static_cast<size_t>(end - begin) * 4 + 1, '\0');
    auto* const targetStart = reinterpret_cast<uint8_t*>(&outUtf8[0]);
    uint8_t* target = targetStart;
    const ConversionResult result = convertUtf16ToUtf8(&begin, end, &target, targetStart + outUtf8.size());
    if (result != ConversionResult::Ok) {
        outUtf8.clear();
        return false;
    }
    outUtf8.resize(static_cast<size_t>(target - targetStart));
    return true;
}

int32_t countUTF8Characters(const std::string& utf8)
{
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const uint8_t* const end = p + utf8.size();
    int32_t count = 0;
    while (p < end) {
        const int length = utf8TrailingBytes(*p) + 1;
        // The length test must come first, since the legality check reads all `length` bytes.
        // Empty text also gives 0, so that result alone proves no error.
        if (length > end - p || !isLegalUtf8Sequence(p, length)) return 0;
        p += length;
        ++count;
    }
    return count;
}

bool isUnicodeSpace(char16_t ch)
{
    return (ch >= 0x0009 && ch <= 0x000D) || ch == 0x0020 || ch == 0x0085 || ch == 0x00A0 || ch == 0x1680 ||
           (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F ||
           ch == 0x3000;
}

// Takes one UTF-16 unit, so an ideograph outside the BMP, which arrives as two surrogates, gives
// false. U+3000 counts both here and as a Unicode space.
bool isCJKUnicode(char16_t ch)
{
    return (ch >= 0x2E80 && ch <= 0x2FDF)     // CJK radicals, Kangxi radicals
           || (ch >= 0x2FF0 && ch <= 0x31BF)  // description characters, symbols, kana, bopomofo, jamo
           || (ch >= 0x31C0 && ch <= 0x4DFF)  // strokes, kana extensions, enclosed, extension A, hexagrams
           || (ch >= 0x4E00 && ch <= 0x9FBF)  // unified ideographs
           || (ch >= 0xAC00 && ch <= 0xD7AF)  // Hangul syllables
           || (ch >= 0xF900 && ch <= 0xFAFF)  // compatibility ideographs
           || (ch >= 0xFE30 && ch <= 0xFE4F); // compatibility forms
}

void trimTrailingSpaces(std::vector<char16_t>& str)
{
    while (!str.empty() && isUnicodeSpace(str.back()))
        str.pop_back();
}

void trimTrailingSpaces(std::string& str)
{
    // Bytes of multi-byte UTF-8 characters match neither test, whether char is signed or not, so
    // no character is cut in half.
    while (!str.empty() && (str.back() == ' ' || (str.back() >= '\t' && str.back() <= '\r')))
        str.pop_back();
}

int32_t lastIndexNotEqual(const std::vector<char16_t>& str, char16_t ch)
{
    // The cast comes before the subtraction, so an empty array starts at -1 and skips the loop.
    for (int32_t i = static_cast<int32_t>(str.size()) - 1; i >= 0; --i) {
        if (str[i] != ch) return i;
    }
    return -1;
}

} // namespace StringUtils
} // namespace talp
