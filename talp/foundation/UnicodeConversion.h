// Strict UTF-8 <-> UTF-16 conversion: ill-formed input (overlong forms, encoded or
// unpaired surrogates, code points above U+10FFFF) is refused, never repaired.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talp {

enum class ConversionResult
{
    Ok,              // conversion successful
    SourceExhausted, // a sequence is cut off by the end of the input
    TargetExhausted, // no room in the target for the conversion
    SourceIllegal,   // an ill-formed sequence in the source
};

// Number of continuation bytes announced by a UTF-8 lead byte (0 … 5).
int utf8TrailingBytes(uint8_t lead);

// Whether the `length` bytes at `source` form one legal UTF-8 sequence (1 … 4 bytes).
bool isLegalUtf8Sequence(const uint8_t* source, int length);

// Both advance *sourceStart and *targetStart past what was converted.
ConversionResult convertUtf8ToUtf16(const uint8_t** sourceStart, const uint8_t* sourceEnd, char16_t** targetStart,
                                    char16_t* targetEnd);
ConversionResult convertUtf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd, uint8_t** targetStart,
                                    uint8_t* targetEnd);

} // namespace talp
