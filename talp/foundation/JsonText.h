// How every JSON text from files and peers is parsed: rapidjson's iterative parser, so deep
// nesting never grows the stack, and a nesting bound checked first, so that the readers,
// which walk the document recursively, never meet a deeper one.
#pragma once

#include <cstddef>
#include <string>

#include <rapidjson/document.h>

#include "talp/foundation/Log.h"

namespace talp {
namespace json {

// Far deeper than any file the editors and servers write, and shallow enough for the readers,
// which recurse once or twice per level, on any thread's stack.
constexpr int kMaxNesting = 1000;

// How deep the arrays and objects of text[0, length) nest (strings skipped), stopping early
// once past limit.
inline int nestingDepth(const char* text, size_t length, int limit = kMaxNesting)
{
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < length && text[i]; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest && (deepest = depth) > limit) break;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Whether text nests no deeper than maxNesting; logs "JSON: ... deeper than" when not.
inline bool nestsWithin(const char* text, size_t length, int maxNesting)
{
    if (!text) return false;
    if (nestingDepth(text, length, maxNesting) <= maxNesting) return true;
    log("JSON: a text nests deeper than %d levels; refused", maxNesting);
    return false;
}

// Parses text[0, length) (up to a zero byte) into doc. False when it is no JSON text or nests
// deeper than maxNesting; doc then holds null and, for a parse failure, the error.
template <unsigned extraFlags = rapidjson::kParseDefaultFlags, class Document>
bool parse(Document& doc, const char* text, size_t length, int maxNesting = kMaxNesting)
{
    if (!nestsWithin(text, length, maxNesting)) {
        doc.SetNull();
        return false;
    }
    doc.template Parse<extraFlags | rapidjson::kParseIterativeFlag>(text, length);
    return !doc.HasParseError();
}

// Parses a text that ends at its zero byte.
template <unsigned extraFlags = rapidjson::kParseDefaultFlags, class Document>
bool parse(Document& doc, const char* text, int maxNesting = kMaxNesting)
{
    return parse<extraFlags>(doc, text, text ? std::char_traits<char>::length(text) : 0, maxNesting);
}

// The in-place form, for a buffer the reader owns and lets the document keep.
template <class Document> bool parseInsitu(Document& doc, char* text, int maxNesting = kMaxNesting)
{
    if (!text || !nestsWithin(text, std::char_traits<char>::length(text), maxNesting)) {
        doc.SetNull();
        return false;
    }
    doc.template ParseInsitu<rapidjson::kParseIterativeFlag>(text);
    return !doc.HasParseError();
}

} // namespace json
} // namespace talp
