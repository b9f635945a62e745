/*
 * Holds the GLSL text of the filters as constant strings, assembled at compile time from macros
 * and raw literals. A vertex stage and a fragment stage work together only if their varyings agree
 * in name and type, so a change to one side must be carried to the other. Most colour effects need
 * just the plain vertex stage, while the sharpen, fifteen-tap and motion blurs have their sample
 * positions worked out per vertex. Including the header matters here: its extern declarations give
 * these const pointers external linkage, without which other files could not link to them.
 */
#include "talp/extra/filters/FilterShaders.h"

namespace talp {
namespace extension {
namespace filter_shaders {

// Shared varyings, joined to the neighbouring literals by the compiler. Each line needs its own \n
// because GLSL preprocessor directives end at the line break. The precision qualifiers are kept to
// the GL_ES branch, so desktop compilers do not see them.
#define TP_FILTER_VARYINGS                                                                                             \
    "#ifdef GL_ES\n"                                                                                                   \
    "varying lowp vec4 v_fragmentColor;\n"                                                                             \
    "varying mediump vec2 v_texCoord;\n"                                                                               \
    "#else\n"                                                                                                          \
    "varying vec4 v_fragmentColor;\n"                                                                                  \
    "varying vec2 v_texCoord;\n"                                                                                       \
    "#endif\n"

// Passes colour and texture coordinate through unchanged, which suits fragment stages that declare
// TP_FILTER_VARYINGS.
const char* const positionTextureColorVert = "attribute vec4 a_position;\n"
                                             "attribute vec2 a_texCoord;\n"
                                             "attribute vec4 a_color;\n" TP_FILTER_VARYINGS R"(
void main()
{
    gl_Position = TP_PMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// Works out the four neighbour positions for sharpenFrag. The width and height factors are
// distances in texture coordinates, so one texel of a 200-pixel-wide texture is 0.005. The two
// multipliers depend on uniforms alone and so are equal at every vertex, which leaves them
// constant across the quad. With a sharpness of 0.5 the centre gets 3.0 and each neighbour 0.5.
const char* const sharpenVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
uniform float u_sharpness;
uniform float u_widthFactor;
uniform float u_heightFactor;
varying vec2 v_texCoord;
varying vec2 v_leftTexCoord;
varying vec2 v_rightTexCoord;
varying vec2 v_topTexCoord;
varying vec2 v_bottomTexCoord;
varying float v_centerMultiplier;
varying float v_edgeMultiplier;
void main()
{
    gl_Position = TP_PMatrix * a_position;
    vec2 widthStep = vec2(u_widthFactor, 0.0);
    vec2 heightStep = vec2(0.0, u_heightFactor);
    v_texCoord = a_texCoord;
    v_leftTexCoord = a_texCoord - widthStep;
    v_rightTexCoord = a_texCoord + widthStep;
    v_topTexCoord = a_texCoord + heightStep;
    v_bottomTexCoord = a_texCoord - heightStep;
    v_centerMultiplier = 1.0 + 4.0 * u_sharpness;
    v_edgeMultiplier = u_sharpness;
}
)";

// Places fourteen samples around the centre for blurFrag. AXIS is a string holding a GLSL vec2
// expression and may use c, the distance declared just before it. Slots i and 13 - i mirror each
// other: with u_radius 0.07, slots 0 and 13 lie 0.07 away and slots 6 and 7 only 0.01. blurFrag
// ties its weights to this order, so the slots cannot be renumbered on one side alone. The radius
// is in texture coordinates, not pixels.
#define TP_FIFTEEN_TAP_VERT(AXIS)                                                                                      \
    "attribute vec4 a_position;\n"                                                                                     \
    "attribute vec2 a_texCoord;\n"                                                                                     \
    "attribute vec4 a_color;\n"                                                                                        \
    "uniform float u_radius;\n"                                                                                        \
    "varying vec4 v_fragmentColor;\n"                                                                                  \
    "varying vec2 v_texCoord;\n"                                                                                       \
    "varying vec2 v_blurTexCoords[14];\n"                                                                              \
    "void main()\n"                                                                                                    \
    "{\n"                                                                                                              \
    "    gl_Position = TP_PMatrix * a_position;\n"                                                                     \
    "    v_fragmentColor = a_color;\n"                                                                                 \
    "    v_texCoord = a_texCoord;\n"                                                                                   \
    "    for (int i = 0; i < 7; ++i) {\n"                                                                              \
    "        float c = u_radius / 7.0 * float(7 - i);\n"                                                               \
    "        vec2 d = " AXIS ";\n"                                                                                     \
    "        v_blurTexCoords[i] = a_texCoord - d;\n"                                                                   \
    "        v_blurTexCoords[13 - i] = a_texCoord + d;\n"                                                              \
    "    }\n"                                                                                                          \
    "}\n"

// Spreads the samples along x only; a blur in both directions takes a second pass with vBlurVert.
const char* const hBlurVert = TP_FIFTEEN_TAP_VERT("vec2(c, 0.0)");
// The same spacing along y, so an equal radius covers more pixels on a texture that is taller than
// it is wide.
const char* const vBlurVert = TP_FIFTEEN_TAP_VERT("vec2(0.0, c)");

// Lays four samples on each side of the texel along one direction. The step carries both angle and
// length in texture coordinates, so a step of (0.01, 0) reaches 0.04 to the left and right. The
// names and types must match the varyings of motionBlurFrag.
const char* const motionBlurVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
uniform highp vec2 u_directionalTexelStep;
varying highp vec2 v_texCoord;
varying highp vec2 v_oneStepBack;
varying highp vec2 v_twoStepsBack;
varying highp vec2 v_threeStepsBack;
varying highp vec2 v_fourStepsBack;
varying highp vec2 v_oneStepForward;
varying highp vec2 v_twoStepsForward;
varying highp vec2 v_threeStepsForward;
varying highp vec2 v_fourStepsForward;
void main()
{
    gl_Position = TP_PMatrix * a_position;
    v_texCoord = a_texCoord;
    v_oneStepBack = a_texCoord - u_directionalTexelStep;
    v_twoStepsBack = a_texCoord - 2.0 * u_directionalTexelStep;
    v_threeStepsBack = a_texCoord - 3.0 * u_directionalTexelStep;
    v_fourStepsBack = a_texCoord - 4.0 * u_directionalTexelStep;
    v_oneStepForward = a_texCoord + u_directionalTexelStep;
    v_twoStepsForward = a_texCoord + 2.0 * u_directionalTexelStep;
    v_threeStepsForward = a_texCoord + 3.0 * u_directionalTexelStep;
    v_fourStepsForward = a_texCoord + 4.0 * u_directionalTexelStep;
}
)";

// Adds the same amount to each colour channel and leaves alpha alone: 0.2 lifts 0.5 to 0.7, and a
// negative value darkens.
const char* const brightnessFrag = TP_FILTER_VARYINGS R"(
uniform float u_brightness;
void main()
{
    vec4 c = texture2D(TP_Texture0, v_texCoord);
    gl_FragColor = vec4(c.rgb + vec3(u_brightness), c.a);
}
)";

const char* const gammaFrag = TP_FILTER_VARYINGS R"(
uniform float u_gamma;
void main()
{
    vec4 c = texture2D(TP_Texture0, v_texCoord);
    gl_FragColor = vec4(pow(c.rgb, vec3(u_gamma)), c.a);
}
)";

// Scales the distance of each channel from mid grey. A contrast of 1 changes nothing, 0 flattens
// the picture to grey, and 2 moves 0.6 to 0.7 and 0.4 to 0.3.
const char* const contrastFrag = TP_FILTER_VARYINGS R"(
uniform float u_contrast;
void main()
{
    vec4 c = texture2D(TP_Texture0, v_texCoord);
    gl_FragColor = vec4((c.rgb - vec3(0.5)) * u_contrast + vec3(0.5), c.a);
}
)";

// An exposure of 0 multiplies by 1 and keeps the picture, 1 doubles the channels and -1 halves
// them.
const char* const exposureFrag = TP_FILTER_VARYINGS R"(
uniform highp float u_exposure;
void main()
{
    highp vec4 c = texture2D(TP_Texture0, v_texCoord);
    gl_FragColor = vec4(c.rgb * pow(2.0, u_exposure), c.a);
}
)";

// Blends between the texel's grey level and its own colour: 0 gives grey, 1 the unchanged colour,
// and values above 1 push the channels further from grey. The luminance weights add up to 1, so a
// texel that is already grey keeps its level.
const char* const saturationFrag = R"(
varying lowp vec4 v_fragmentColor;
varying highp vec2 v_texCoord;
uniform lowp float u_saturation;
const mediump vec3 luminanceWeighting = vec3(0.2125, 0.7154, 0.0721);
void main()
{
    lowp vec4 c = texture2D(TP_Texture0, v_texCoord);
    lowp float luminance = dot(c.rgb, luminanceWeighting);
    lowp vec3 greyScaleColor = vec3(luminance);
    gl_FragColor = vec4(mix(greyScaleColor, c.rgb, u_saturation), c.a);
}
)";

const char* const hueFrag = TP_FILTER_VARYINGS R"(
uniform highp float u_hueAdjust;
const highp vec4 kRGBToYPrime = vec4(0.299, 0.587, 0.114, 0.0);
const highp vec4 kRGBToI = vec4(0.595716, -0.274453, -0.321263, 0.0);
const highp vec4 kRGBToQ = vec4(0.211456, -0.522591, 0.31135, 0.0);
const highp vec4 kYIQToR = vec4(1.0, 0.9563, 0.6210, 0.0);
const highp vec4 kYIQToG = vec4(1.0, -0.2721, -0.6474, 0.0);
const highp vec4 kYIQToB = vec4(1.0, -1.1070, 1.7046, 0.0);
void main()
{
    highp vec4 c = texture2D(TP_Texture0, v_texCoord);
    highp float YPrime = dot(c, kRGBToYPrime);
    highp float I = dot(c, kRGBToI);
    highp float Q = dot(c, kRGBToQ);
    highp float hue = atan(Q, I);
    highp float chroma = sqrt(I * I + Q * Q);
    hue -= u_hueAdjust;
    Q = chroma * sin(hue);
    I = chroma * cos(hue);
    highp vec4 yIQ = vec4(YPrime, I, Q, 0.0);
    gl_FragColor = vec4(dot(yIQ, kYIQToR), dot(yIQ, kYIQToG), dot(yIQ, kYIQToB), c.a);
}
)";

// Scales the channels independently: 1 keeps a channel, 0 removes it, and alpha is not touched.
const char* const rgbFrag = TP_FILTER_VARYINGS R"(
uniform float u_redAdj;
uniform float u_greenAdj;
uniform float u_blueAdj;
void main()
{
    vec4 c = texture2D(TP_Texture0, v_texCoord);
    gl_FragColor = vec4(c.r * u_redAdj, c.g * u_greenAdj, c.b * u_blueAdj, c.a);
}
)";

// Takes away a white veil of strength d and stretches what remains back to full range. With d at
// 0.2, a channel of 0.6 becomes (0.6 - 0.2) / 0.8 = 0.5, while 1.0 stays 1.0. The slope makes d
// change along the texture's y coordinate, and a slope of 0 gives an even haze. The formula works
// on all four components, so alpha is altered as well.
const char* const hazeFrag = TP_FILTER_VARYINGS R"(
#ifdef GL_ES
uniform lowp float u_hazeDistance;
#else
uniform float u_hazeDistance;
#endif
uniform highp float u_slope;
void main()
{
    highp vec4 color = vec4(1.0);
    highp float d = v_texCoord.y * u_slope + u_hazeDistance;
    highp vec4 c = texture2D(TP_Texture0, v_texCoord);
    c = (c - d * color) / (1.0 - d);
    gl_FragColor = c;
}
)";

// The weights form a vec4, so the fourth one mixes the texel's alpha into the grey level; set it
// to 0 to use colour alone. The result is multiplied by the vertex colour, which lets a tint still
// show.
const char* const grayFrag = TP_FILTER_VARYINGS R"(
uniform vec4 u_grayParam;
void main()
{
    vec4 c = texture2D(TP_Texture0, v_texCoord);
    float gray = dot(c, u_grayParam);
    gl_FragColor = v_fragmentColor * vec4(gray, gray, gray, c.a);
}
)";

// Mixes three parts of toned grey with one part of the texel's colour. The factors 1.2, 1.0 and
// 0.8 warm the grey by raising red and lowering blue. The texel's alpha is not used: the output
// alpha is that of the vertex colour.
const char* const sepiaFrag = TP_FILTER_VARYINGS R"(
void main()
{
    vec4 c = texture2D(TP_Texture0, v_texCoord);
    float gray = dot(c.rgb, vec3(0.299, 0.587, 0.144));
    vec3 sepia = vec3(gray) * vec3(1.2, 1.0, 0.8);
    vec3 rgb = mix(c.rgb, sepia, 0.75);
    gl_FragColor = v_fragmentColor * vec4(rgb, 1.0);
}
)";

// Subtracts the four neighbours from a strengthened centre. The multipliers from sharpenVert
// cancel out on flat areas, (1 + 4s) - 4s = 1, so only differences are amplified: at a sharpness
// of 0.5, a centre of 0.6 among neighbours of 0.4 becomes 1.8 - 0.8 = 1.0.
const char* const sharpenFrag = R"(
varying highp vec2 v_texCoord;
varying highp vec2 v_leftTexCoord;
varying highp vec2 v_rightTexCoord;
varying highp vec2 v_topTexCoord;
varying highp vec2 v_bottomTexCoord;
varying highp float v_centerMultiplier;
varying highp float v_edgeMultiplier;
void main()
{
    mediump vec3 textureColor = texture2D(TP_Texture0, v_texCoord).rgb;
    mediump vec3 leftTextureColor = texture2D(TP_Texture0, v_leftTexCoord).rgb;
    mediump vec3 rightTextureColor = texture2D(TP_Texture0, v_rightTexCoord).rgb;
    mediump vec3 topTextureColor = texture2D(TP_Texture0, v_topTexCoord).rgb;
    mediump vec3 bottomTextureColor = texture2D(TP_Texture0, v_bottomTexCoord).rgb;
    gl_FragColor = vec4(textureColor * v_centerMultiplier -
                            (leftTextureColor + rightTextureColor + topTextureColor + bottomTextureColor) *
                                v_edgeMultiplier,
                        texture2D(TP_Texture0, v_bottomTexCoord).a);
}
)";

// Blends two pictures by the alpha of a mask: 0 shows the sprite's texture, 1 shows u_texture1,
// and values between mix them. One coordinate serves all three samplers, so each image is
// stretched over the same quad.
const char* const testFrag = TP_FILTER_VARYINGS R"(
uniform sampler2D u_texture1;
uniform sampler2D u_mask;
void main()
{
    vec4 texColor = texture2D(TP_Texture0, v_texCoord);
    vec4 texColor1 = texture2D(u_texture1, v_texCoord);
    float maskAlpha = texture2D(u_mask, v_texCoord).a;
    gl_FragColor = mix(texColor, texColor1, maskAlpha);
}
)";

// Weighted sum of the centre and the fourteen positions from hBlurVert or vBlurVert. The weights
// rise from slot 0 to slot 6 and fall again from 7 to 13, following the distances set there.
// Together they add up to about 1, which keeps the overall brightness; changing one calls for
// adjusting the others.
const char* const blurFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
varying vec2 v_blurTexCoords[14];
void main()
{
    gl_FragColor = vec4(0.0);
    gl_FragColor += texture2D(TP_Texture0, v_blurTexCoords[0]) * 0.0044299121055113265;
    gl_FragColor += texture2D(TP_Texture0, v_blurTexCoords[1]) * 0.00895781211794;
    gl_FragColor += texture2D(TP_Texture0, v_blurTexCoords[2]) * 0.0215963866053;
    gl_FragColor += texture2D(TP_Texture0, v_blurTexCoords[3]) * 0.0443683338718;
    gl_FragColor += texture2D(TP_Texture0, v_blurTexCoords[4]) * 0.0776744219933;
    gl_FragColor += texture2D(TP_Texture0, v_blurTexCoords[5]) * 0.115876621105;
    gl_FragColor += texture2D(TP_Texture0, v_blurTexCoords[6]) * 0.147308056121;
    gl_FragColor += texture2D(TP_Texture0, v_texCoord) * 0.159576912161;
    gl_FragColor += texture2D(TP_Texture0, v_blurTexCoords[7]) * 0.147308056121;
    gl_FragColor += texture2D(TP_Texture0, v_blurTexCoords[8]) * 0.115876621105;
    gl_FragColor += texture2D(TP_Texture0, v_blurTexCoords[9]) * 0.0776744219933;
    gl_FragColor += texture2D(TP_Texture0, v_blurTexCoords[10]) * 0.0443683338718;
    gl_FragColor += texture2D(TP_Texture0, v_blurTexCoords[11]) * 0.0215963866053;
    gl_FragColor += texture2D(TP_Texture0, v_blurTexCoords[12]) * 0.00895781211794;
    gl_FragColor += texture2D(TP_Texture0, v_blurTexCoords[13]) * 0.0044299121055113265;
}
)";

// Blurs along one axis with nine samples whose positions are computed per fragment, so the plain
// vertex stage is enough. u_radius divided by u_resolution is the gap between samples, not the
// full reach: a radius of 2 at a resolution of 200 gives steps of 0.01 and a reach of 0.04 each
// way. STEP is a string with a GLSL vec2 expression and may use blur. The sum is tinted by the
// vertex colour.
#define TP_NINE_TAP_FRAG(STEP)                                                                                         \
    TP_FILTER_VARYINGS                                                                                                 \
    "uniform float u_radius;\n"                                                                                        \
    "uniform float u_resolution;\n"                                                                                    \
    "void main()\n"                                                                                                    \
    "{\n"                                                                                                              \
    "    float blur = u_radius / u_resolution;\n"                                                                      \
    "    vec2 d = " STEP ";\n"                                                                                         \
    "    vec4 sum = vec4(0.0);\n"                                                                                      \
    "    sum += texture2D(TP_Texture0, v_texCoord - 4.0 * d) * 0.05;\n"                                                \
    "    sum += texture2D(TP_Texture0, v_texCoord - 3.0 * d) * 0.09;\n"                                                \
    "    sum += texture2D(TP_Texture0, v_texCoord - 2.0 * d) * 0.12;\n"                                                \
    "    sum += texture2D(TP_Texture0, v_texCoord - d) * 0.15;\n"                                                      \
    "    sum += texture2D(TP_Texture0, v_texCoord) * 0.16;\n"                                                          \
    "    sum += texture2D(TP_Texture0, v_texCoord + d) * 0.15;\n"                                                      \
    "    sum += texture2D(TP_Texture0, v_texCoord + 2.0 * d) * 0.12;\n"                                                \
    "    sum += texture2D(TP_Texture0, v_texCoord + 3.0 * d) * 0.09;\n"                                                \
    "    sum += texture2D(TP_Texture0, v_texCoord + 4.0 * d) * 0.05;\n"                                                \
    "    gl_FragColor = sum * v_fragmentColor;\n"                                                                      \
    "}\n"

// Steps along x, so u_resolution has to be the width for the radius to count in pixels.
const char* const gaussianHBlurFrag = TP_NINE_TAP_FRAG("vec2(blur, 0.0)");
// Steps along y, where the height is the matching u_resolution.
const char* const gaussianVBlurFrag = TP_NINE_TAP_FRAG("vec2(0.0, blur)");

// Samples along the line through the texel and u_blurCenter. The offset grows with the distance
// from that centre, so the centre stays sharp and the borders streak. At a blur size of 1, a texel
// 0.5 away steps by 0.005 and reaches 0.02 each way. The nine weights add up to 1.
const char* const zoomBlurFrag = R"(
varying highp vec2 v_texCoord;
uniform highp vec2 u_blurCenter;
uniform highp float u_blurSize;
void main()
{
    highp vec2 offset = (u_blurCenter - v_texCoord) * u_blurSize / 100.0;
    lowp vec4 c = texture2D(TP_Texture0, v_texCoord) * 0.18;
    c += texture2D(TP_Texture0, v_texCoord + offset) * 0.15;
    c += texture2D(TP_Texture0, v_texCoord + 2.0 * offset) * 0.12;
    c += texture2D(TP_Texture0, v_texCoord + 3.0 * offset) * 0.09;
    c += texture2D(TP_Texture0, v_texCoord + 4.0 * offset) * 0.05;
    c += texture2D(TP_Texture0, v_texCoord - offset) * 0.15;
    c += texture2D(TP_Texture0, v_texCoord - 2.0 * offset) * 0.12;
    c += texture2D(TP_Texture0, v_texCoord - 3.0 * offset) * 0.09;
    c += texture2D(TP_Texture0, v_texCoord - 4.0 * offset) * 0.05;
    gl_FragColor = c;
}
)";

// Uses the positions prepared by motionBlurVert, with weights that fall off evenly on both sides
// and add up to 1. A zero step makes all nine samples coincide and returns the original texel.
const char* const motionBlurFrag = R"(
varying highp vec2 v_texCoord;
varying highp vec2 v_oneStepBack;
varying highp vec2 v_twoStepsBack;
varying highp vec2 v_threeStepsBack;
varying highp vec2 v_fourStepsBack;
varying highp vec2 v_oneStepForward;
varying highp vec2 v_twoStepsForward;
varying highp vec2 v_threeStepsForward;
varying highp vec2 v_fourStepsForward;
void main()
{
    lowp vec4 c = texture2D(TP_Texture0, v_texCoord) * 0.18;
    c += texture2D(TP_Texture0, v_oneStepBack) * 0.15;
    c += texture2D(TP_Texture0, v_twoStepsBack) * 0.12;
    c += texture2D(TP_Texture0, v_threeStepsBack) * 0.09;
    c += texture2D(TP_Texture0, v_fourStepsBack) * 0.05;
    c += texture2D(TP_Texture0, v_oneStepForward) * 0.15;
    c += texture2D(TP_Texture0, v_twoStepsForward) * 0.12;
    c += texture2D(TP_Texture0, v_threeStepsForward) * 0.09;
    c += texture2D(TP_Texture0, v_fourStepsForward) * 0.05;
    gl_FragColor = c;
}
)";

// Measures the distance from the middle of the window with gl_FragCoord, so the shading depends on
// where a fragment lands on screen and not on its place in the sprite. Scaling x by the aspect
// ratio keeps the shape round: at 480 x 320 the middle of the right edge lies at 0.5 * 1.5 = 0.75.
// The vignette is mixed in at half strength, so it takes away at most half the colour before the
// sepia tone is applied. The output alpha is fixed at 1.
const char* const dropShadowFrag = TP_FILTER_VARYINGS R"(
uniform vec2 u_resolution;
const float kRadius = 0.75;
const float kSoftness = 0.45;
const float kSepiaOpacity = 0.75;
void main()
{
    vec4 texColor = texture2D(TP_Texture0, v_texCoord);
    vec2 position = (gl_FragCoord.xy / u_resolution.xy) - vec2(0.5);
    position.x *= u_resolution.x / u_resolution.y;
    float len = length(position);
    float vignette = smoothstep(kRadius, kRadius - kSoftness, len);
    texColor.rgb = mix(texColor.rgb, texColor.rgb * vignette, 0.5);
    float gray = dot(texColor.rgb, vec3(0.299, 0.587, 0.144));
    vec3 sepiaColor = vec3(gray) * vec3(1.2, 1.0, 0.8);
    texColor.rgb = mix(texColor.rgb, sepiaColor, kSepiaOpacity);
    gl_FragColor = vec4(texColor.rgb, 1.0);
}
)";

} // namespace filter_shaders
} // namespace extension
} // namespace talp
