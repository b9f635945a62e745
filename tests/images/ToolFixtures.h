// Fixtures made at test time by third-party image tools, and the pixels those
// tools report for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talp {
namespace test {

// A scratch folder for this test program, created on first use.
std::string scratchDir();
// Runs a shell command; true when it exits 0.
bool run(const std::string& command);
std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A w x h RGBA pattern with gradients and a few translucent pixels.
std::vector<uint8_t> patternRgba(int w, int h, bool translucent);
// Writes the pattern as a PNG through ImageMagick; answers its path.
std::string patternPng(const std::string& name, int w, int h, bool translucent);
// The pixels ImageMagick reads from a file, as 8-bit "rgba", "rgb" or "gray".
std::vector<uint8_t> magickPixels(const std::string& path, const std::string& map);

// Largest per-byte difference; a size mismatch answers 256.
int maxDifference(const std::vector<uint8_t>& a, const uint8_t* b, size_t bLength);

} // namespace test
} // namespace talp
