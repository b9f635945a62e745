// How every JSON text from files and peers is parsed: rapidjson's iterative parser, so deep
// nesting never grows the stack, and a nesting bound checked first, so that the readers,
// which walk the document recursively, never meet a deeper one. The one-pass in-place form
// checks the bound as it parses, which stops the recursive parser before it goes deeper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>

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

inline void logTooDeep(int maxNesting)
{
    log("JSON: a text nests deeper than %d levels; refused", maxNesting);
}

// A leading UTF-8 byte-order mark, which some editors save, is skipped by every form below:
// the whole mark or nothing, so a damaged one (one or two of its bytes) is refused alike.
inline bool startsWithByteOrderMark(const char* text, size_t length)
{
    const auto* u = reinterpret_cast<const unsigned char*>(text);
    return u && length >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF;
}

inline char* skipByteOrderMark(char* text)
{
    // The zero byte ends the comparison before the end of a shorter text.
    const auto* u = reinterpret_cast<const unsigned char*>(text);
    return u && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF ? text + 3 : text;
}

// Whether text nests no deeper than maxNesting; logs "JSON: ... deeper than" when not.
inline bool nestsWithin(const char* text, size_t length, int maxNesting)
{
    if (!text) return false;
    if (nestingDepth(text, length, maxNesting) <= maxNesting) return true;
    logTooDeep(maxNesting);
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
    // Straight from memory: the document's own Parse (text, length) drops each byte of the mark
    // on its own, and so would take a damaged one. Error offsets still count the mark.
    rapidjson::MemoryStream stream(text, length);
    if (startsWithByteOrderMark(text, length)) stream.Take(), stream.Take(), stream.Take();
    doc.template ParseStream<extraFlags | rapidjson::kParseIterativeFlag, typename Document::EncodingType>(stream);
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
    text = skipByteOrderMark(text);
    if (!text || !nestsWithin(text, std::char_traits<char>::length(text), maxNesting)) {
        doc.SetNull();
        return false;
    }
    doc.template ParseInsitu<rapidjson::kParseIterativeFlag>(text);
    return !doc.HasParseError();
}

// Hands a parse's events on to a document, stopping the parse once arrays and objects nest
// deeper than the bound.
template <class Handler> struct NestingBound
{
    using Ch = typename Handler::Ch;
    Handler& to;
    int maxNesting;
    int depth = 0;
    bool tooDeep = false;

    bool Null() { return to.Null(); }
    bool Bool(bool b) { return to.Bool(b); }
    bool Int(int i) { return to.Int(i); }
    bool Uint(unsigned u) { return to.Uint(u); }
    bool Int64(int64_t i) { return to.Int64(i); }
    bool Uint64(uint64_t u) { return to.Uint64(u); }
    bool Double(double d) { return to.Double(d); }
    bool RawNumber(const Ch* s, rapidjson::SizeType n, bool copy) { return to.RawNumber(s, n, copy); }
    bool String(const Ch* s, rapidjson::SizeType n, bool copy) { return to.String(s, n, copy); }
    bool Key(const Ch* s, rapidjson::SizeType n, bool copy) { return to.Key(s, n, copy); }
    bool StartObject() { return enter() && to.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { return --depth, to.EndObject(n); }
    bool StartArray() { return enter() && to.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { return --depth, to.EndArray(n); }

    bool enter()
    {
        if (++depth <= maxNesting) return true;
        tooDeep = true;
        return false;
    }
};

// The in-place form in one pass: the nesting is bounded while the text parses instead of by a
// scan before it, for large files read once. False when it is no JSON text or nests deeper
// than maxNesting (logged as parse does); doc then holds null. The document's own parse
// result is left alone: the text was changed in place, so no error offset would point at it.
// The bound stops the parse before it goes deeper, so this one may use rapidjson's recursive
// parser, which is faster than its iterative one: its stack then holds two frames a level, as
// the readers' walks over the document do.
template <class Document> bool parseInsituOnePass(Document& doc, char* text, int maxNesting = kMaxNesting)
{
    using Encoding = typename Document::EncodingType;
    bool parsed = false, tooDeep = false;
    text = skipByteOrderMark(text);
    if (text) {
        auto generate = [&](Document& handler) {
            NestingBound<Document> bound{handler, maxNesting};
            rapidjson::GenericInsituStringStream<Encoding> stream(text);
            rapidjson::GenericReader<Encoding, Encoding> reader;
            parsed = !reader.template Parse<rapidjson::kParseInsituFlag>(stream, bound).IsError();
            tooDeep = bound.tooDeep;
            return parsed;
        };
        doc.Populate(generate);
    }
    if (tooDeep) logTooDeep(maxNesting);
    if (!parsed) doc.SetNull();
    return parsed;
}

} // namespace json
} // namespace talp
