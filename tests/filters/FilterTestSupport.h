// What the filter tests share: a headless view, small textures made in memory,
// sprites drawn through a filter and uniform values read back from GL.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "talp/foundation/Types.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
class Texture2D;
class GLProgram;
namespace extension {
class Filter;
class FilteredSpriteWithOne;
} // namespace extension
namespace test {

constexpr int kViewWidth = 160;
constexpr int kViewHeight = 128;

// Attaches the view once; false (and the test skipped by the caller) without GL.
bool filterViewReady();

// An RGBA texture of w x h texels, colour per texel; retained by the autorelease pool only.
Texture2D* makeTexture(int w, int h, const std::function<Color4B(int x, int y)>& texel);
Texture2D* solidTexture(int w, int h, Color4B colour);

// A sprite of the texture at the origin (anchor 0, 0), given the filter.
extension::FilteredSpriteWithOne* spriteWith(Texture2D* texture, extension::Filter* filter);

// Value of the program's float uniform(s) after its program state is applied.
std::vector<float> uniformValues(extension::Filter* filter, const char* name, int count);

// A file under this test program's binary folder, written with the text; its full path.
std::string writeFile(const std::string& name, const std::string& text);

} // namespace test
} // namespace talp
