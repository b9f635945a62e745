/*
 * Builds one bounded text from an error and the lines logged before it. The error comes first, cut
 * to its share of the limits, then a heading with the earlier lines that fit, then a count of
 * those left out. Text is made valid UTF-8 before it is measured or cut, so limits apply to the
 * repaired bytes and cuts fall between characters.
 */
#include "ErrorLines.h"

#include <algorithm>
#include <cstdint>

#include "talp/foundation/UnicodeConversion.h"

namespace talp {
namespace ErrorLines {

const char* const kEarlierHeading = "Logged before it:";

std::string leftOut(size_t lines)
{
    return "and " + std::to_string(lines) + (lines == 1 ? " more line" : " more lines") + " in the log";
}

std::string validUtf8(const std::string& text)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t length = size_t(utf8TrailingBytes(bytes[i])) + 1;
        // The length test comes first, so a sequence truncated by the end of the text is never
        // read past it.
        if (length <= text.size() - i && isLegalUtf8Sequence(bytes + i, int(length))) {
            out.append(text, i, length);
            i += length;
        } else {
            out += kReplacement;
            // Only one byte is skipped, so a valid character right after a bad byte survives.
            ++i;
        }
    }
    return out;
}

namespace {

// A long line wraps over several lines of the screen.
constexpr size_t kMaxLineBytes = 200;

// Never in the middle of a UTF-8 sequence.
size_t backToCharStart(const std::string& text, size_t cut)
{
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace

std::string compose(const std::string& error, const std::vector<std::string>& earlier, const Limits& limits,
                    size_t earlierNotKept)
{
    // The error first, within what the earlier lines leave it.
    const size_t kept = std::min(earlier.size(), limits.earlierLines);
    // With maxLines 16, earlierLines 4 and ten earlier lines, the error gets 12 lines; at least
    // one is granted.
    const size_t errorLines = limits.maxLines > kept ? limits.maxLines - kept : 1;
    const size_t errorBytes = kept ? limits.maxBytes * 3 / 4 : limits.maxBytes;
    std::string text = validUtf8(error);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    size_t cut = 0;
    size_t lines = 1;
    for (; cut < text.size() && cut < errorBytes; ++cut) {
        if (text[cut] == '\n' && ++lines > errorLines) break;
    }
    if (cut < text.size()) {
        text = text.substr(0, backToCharStart(text, cut));
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        text += std::string("\n") + limits.cutMark;
        // The loop leaves lines one too high when it stops at a newline; the added one is the cut
        // mark's line.
        lines = std::min(lines, errorLines) + 1;
    }
    if (earlier.empty() && earlierNotKept == 0) return text;

    // Then the earlier lines, in the order they came, in what is left.
    size_t bytes = text.size();
    const size_t roomLines = limits.maxLines > lines ? limits.maxLines - lines : 0;
    size_t shown = 0;
    std::string after;
    for (const std::string& line : earlier) {
        std::string one = validUtf8(line);
        if (one.size() > kMaxLineBytes) one = one.substr(0, backToCharStart(one, kMaxLineBytes)) + "...";
        // The first kept lines are shown even past maxBytes; further ones need both line and byte
        // room.
        if (shown >= std::max(roomLines, kept) || (shown >= kept && bytes + one.size() > limits.maxBytes)) break;
        after += "\n" + one;
        bytes += one.size() + 1;
        ++shown;
    }
    text += std::string("\n") + kEarlierHeading + after;
    const size_t left = earlier.size() - shown + earlierNotKept;
    if (left > 0) text += "\n" + leftOut(left);
    return text;
}

} // namespace ErrorLines
} // namespace talp
