/*
 * Converts between UTF-8 and UTF-16 one code point at a time, through a 32-bit value. Each loop
 * checks that the sequence is complete and legal, then that the target has room, and only then
 * writes. On the first failure it stops with both pointers at the end of the last whole character
 * converted, so a caller can see how far it came. The lead-byte and legality helpers also serve
 * callers that only examine text.
 */
#include "talp/foundation/UnicodeConversion.h"

namespace talp {

namespace {

constexpr char32_t kMaxBmp = 0xFFFF;
constexpr char32_t kMaxUtf16 = 0x10FFFF;
constexpr char32_t kSurHighStart = 0xD800;
constexpr char32_t kSurHighEnd = 0xDBFF;
constexpr char32_t kSurLowStart = 0xDC00;
constexpr char32_t kSurLowEnd = 0xDFFF;
// A surrogate pair carries the code point minus kHalfBase as two halves of ten bits, the high half
// first.
constexpr int kHalfShift = 10;
constexpr char32_t kHalfBase = 0x10000;
constexpr char32_t kHalfMask = 0x3FF;

// Subtracted after summing a sequence's bytes, to strip the lead and continuation markers.
constexpr char32_t kUtf8Offsets[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                      0x03C82080UL, 0xFA082080UL, 0x82082080UL};
// Indexed by the total number of bytes, unlike kUtf8Offsets, which is indexed by the number of
// bytes after the lead.
constexpr uint8_t kLeadByteMarks[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

} // namespace

// Looks only at the size of the lead and does not validate it: a stray continuation byte gives 0
// and 0xFF gives 5. isLegalUtf8Sequence has to reject those.
int utf8TrailingBytes(uint8_t lead)
{
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    return 5;
}

// The caller must make sure that `length` bytes are readable and take `length` from
// utf8TrailingBytes plus one, because a mismatch between lead and length is not checked here.
bool isLegalUtf8Sequence(const uint8_t* source, int length)
{
    if (length < 1 || length > 4) return false;
    // Every continuation byte lies in 0x80 … 0xBF.
    for (int i = 1; i < length; ++i) {
        if (source[i] < 0x80 || source[i] > 0xBF) return false;
    }
    const uint8_t lead = source[0];
    if (length > 1) {
        const uint8_t second = source[1];
        // These leads narrow the range of the second byte. For example, E0 A0 80 is U+0800, the
        // first code point that needs three bytes, and F4 8F BF BF is U+10FFFF, the last one
        // allowed.
        switch (lead) {
        case 0xE0: // overlong three-byte forms
            if (second < 0xA0) return false;
            break;
        case 0xED: // encoded surrogates
            if (second > 0x9F) return false;
            break;
        case 0xF0: // overlong four-byte forms
            if (second < 0x90) return false;
            break;
        case 0xF4: // above U+10FFFF
            if (second > 0x8F) return false;
            break;
        default:
            break;
        }
    }
    if (lead >= 0x80 && lead < 0xC2) return false; // continuation bytes and overlong two-byte forms
    if (lead > 0xF4) return false;
    return true;
}

ConversionResult convertUtf8ToUtf16(const uint8_t** sourceStart, const uint8_t* sourceEnd, char16_t** targetStart,
                                    char16_t* targetEnd)
{
    ConversionResult result = ConversionResult::Ok;
    const uint8_t* source = *sourceStart;
    char16_t* target = *targetStart;
    while (source < sourceEnd) {
        const int extra = utf8TrailingBytes(*source);
        // Must precede the legality check, which reads the whole sequence. `extra` leaves out the
        // lead, so equality already means a missing byte. A bad lead such as 0xFF near the end is
        // therefore reported as SourceExhausted.
        if (extra >= sourceEnd - source) {
            result = ConversionResult::SourceExhausted;
            break;
        }
        if (!isLegalUtf8Sequence(source, extra + 1)) {
            result = ConversionResult::SourceIllegal;
            break;
        }
        char32_t ch = 0;
        // Adds the bytes with their marker bits still in place and removes these in one
        // subtraction: C3 A9 gives 0x30C0 + 0xA9 = 0x3169, less 0x3080 is 0xE9.
        for (int i = 0; i <= extra; ++i) {
            ch += *source++;
            if (i < extra) ch <<= 6;
        }
        ch -= kUtf8Offsets[extra];

        if (target >= targetEnd) {
            // The loop above has already passed the sequence, so step back to its lead byte; a
            // caller can then resume there with more room.
            source -= extra + 1;
            result = ConversionResult::TargetExhausted;
            break;
        }
        if (ch <= kMaxBmp) {
            if (ch >= kSurHighStart && ch <= kSurLowEnd) {
                source -= extra + 1;
                result = ConversionResult::SourceIllegal;
                break;
            }
            *target++ = static_cast<char16_t>(ch);
        } else if (ch > kMaxUtf16) {
            source -= extra + 1;
            result = ConversionResult::SourceIllegal;
            break;
        } else {
            // Both units must fit before either is written, or the target would end in half a
            // pair.
            if (target + 1 >= targetEnd) {
                source -= extra + 1;
                result = ConversionResult::TargetExhausted;
                break;
            }
            // U+1F600 leaves 0xF600, whose halves 0x3D and 0x200 give D83D DE00.
            ch -= kHalfBase;
            *target++ = static_cast<char16_t>((ch >> kHalfShift) + kSurHighStart);
            *target++ = static_cast<char16_t>((ch & kHalfMask) + kSurLowStart);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult convertUtf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd, uint8_t** targetStart,
                                    uint8_t* targetEnd)
{
    ConversionResult result = ConversionResult::Ok;
    const char16_t* source = *sourceStart;
    uint8_t* target = *targetStart;
    while (source < sourceEnd) {
        const char16_t* const oldSource = source;
        char32_t ch = *source++;
        if (ch >= kSurHighStart && ch <= kSurHighEnd) {
            if (source >= sourceEnd) {
                source = oldSource;
                result = ConversionResult::SourceExhausted;
                break;
            }
            // Only peeked at: the source moves past the second unit once it is known to be a low
            // surrogate.
            const char32_t ch2 = *source;
            if (ch2 < kSurLowStart || ch2 > kSurLowEnd) {
                source = oldSource;
                result = ConversionResult::SourceIllegal;
                break;
            }
            ch = ((ch - kSurHighStart) << kHalfShift) + (ch2 - kSurLowStart) + kHalfBase;
            ++source;
        } else if (ch >= kSurLowStart && ch <= kSurLowEnd) {
            source = oldSource;
            result = ConversionResult::SourceIllegal;
            break;
        }

        int bytesToWrite = 0;
        if (ch < 0x80) {
            bytesToWrite = 1;
        } else if (ch < 0x800) {
            bytesToWrite = 2;
        } else if (ch < 0x10000) {
            bytesToWrite = 3;
        } else {
            bytesToWrite = 4;
        }
        if (targetEnd - target < bytesToWrite) {
            source = oldSource;
            result = ConversionResult::TargetExhausted;
            break;
        }
        // Moves past the whole sequence first and then fills it backwards, since the lowest six
        // bits belong in the last byte. U+20AC yields AC, then 82, and the remaining 2 joins the
        // mark 0xE0 as E2.
        target += bytesToWrite;
        uint8_t* out = target;
        for (int i = bytesToWrite; i > 1; --i) {
            *--out = static_cast<uint8_t>((ch | 0x80) & 0xBF);
            ch >>= 6;
        }
        *--out = static_cast<uint8_t>(ch | kLeadByteMarks[bytesToWrite]);
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

} // namespace talp
