// The text a failed run shows: the error that stopped the scripts first, then the error lines
// logged before it (often its cause: an image that is not there), each part cut to what the
// screen holds; what is left out is counted, so the reader knows the log has more.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace talp {
namespace ErrorLines {

struct Limits
{
    // Lines and bytes of the error and the earlier lines together (the heading before the
    // earlier lines and the count after them are not counted).
    size_t maxLines;
    size_t maxBytes;
    // Lines the earlier lines keep however long the error is, when there are that many.
    size_t earlierLines;
    // Put after an error that was cut.
    const char* cutMark;
};

// The heading before the earlier lines and the count of those left out.
extern const char* const kEarlierHeading;
std::string leftOut(size_t lines);

// The text with each byte that starts no valid UTF-8 sequence replaced by U+FFFD: a log line
// may name a file in a legacy encoding, and a label refuses the whole of a text it cannot read.
std::string validUtf8(const std::string& text);

// earlierNotKept: the earlier lines the log had beyond those given, counted with those left out.
std::string compose(const std::string& error, const std::vector<std::string>& earlier, const Limits& limits,
                    size_t earlierNotKept = 0);

} // namespace ErrorLines
} // namespace talp
