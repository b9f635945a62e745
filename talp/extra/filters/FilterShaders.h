// Shader sources of the built-in filters. The program's common header (precision
// defaults and the TP_ uniforms) is put in front of each when it is compiled.
#pragma once

namespace talp {
namespace extension {
namespace filter_shaders {

// Sprite quads reach the renderer already moved by their model-view matrix, so
// every filter vertex stage applies the projection only.
extern const char* const positionTextureColorVert;
extern const char* const sharpenVert;
extern const char* const hBlurVert;
extern const char* const vBlurVert;
extern const char* const motionBlurVert;

extern const char* const brightnessFrag;
extern const char* const gammaFrag;
extern const char* const contrastFrag;
extern const char* const exposureFrag;
extern const char* const saturationFrag;
extern const char* const hueFrag;
extern const char* const rgbFrag;
extern const char* const hazeFrag;
extern const char* const grayFrag;
extern const char* const sepiaFrag;
extern const char* const sharpenFrag;
extern const char* const testFrag;
extern const char* const blurFrag;
extern const char* const gaussianHBlurFrag;
extern const char* const gaussianVBlurFrag;
extern const char* const zoomBlurFrag;
extern const char* const motionBlurFrag;
extern const char* const dropShadowFrag;

} // namespace filter_shaders
} // namespace extension
} // namespace talp
