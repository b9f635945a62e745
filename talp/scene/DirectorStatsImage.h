// The character image the director's statistics labels draw with: a PNG of
// 999 x 54 RGBA pixels, white glyphs "." to "~" in 12 x 32 cells along the top row.
#pragma once

namespace talp {

extern const unsigned char kDirectorStatsImage[];
extern const unsigned long kDirectorStatsImageSize;

} // namespace talp
