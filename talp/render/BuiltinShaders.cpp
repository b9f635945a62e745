/*
 * Holds the GLSL sources of the built-in 2D, label and 3D shaders. A vertex and a fragment shader
 * fit together when the vertex shader writes each varying the fragment shader reads. The TP_
 * matrices, TP_Texture0 and the MAX_ light counts are used but not declared here, so text put in
 * front must supply them. Sources joined from shared blocks are built at static initialization in
 * the order they stand, so a block must come before its users, and their pointers must not be read
 * by earlier initializers.
 */
#include "talp/render/BuiltinShaders.h"

#include <string>

namespace talp {
namespace shaders {

// clang-format off

const char* const positionTextureColorVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif
void main()
{
    gl_Position = TP_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// The renderer has already moved these vertices by their model-view matrix.
const char* const positionTextureColorNoMVPVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif
void main()
{
    gl_Position = TP_PMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// The same without a colour per vertex.
const char* const positionTextureNoMVPVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
#ifdef GL_ES
varying mediump vec2 v_texCoord;
#else
varying vec2 v_texCoord;
#endif
void main()
{
    gl_Position = TP_PMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

// Writes no texture coordinate, so it suits colorFrag. On ES lowp is enough for the colour, which
// runs from 0 to 1.
const char* const positionColorVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
#else
varying vec4 v_fragmentColor;
#endif
void main()
{
    gl_Position = TP_MVPMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

// Writes no v_fragmentColor: it fits textureFrag and the fragment shaders that take u_color, while
// one that reads the vertex colour would not link with it.
const char* const positionTextureVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
#ifdef GL_ES
varying mediump vec2 v_texCoord;
#else
varying vec2 v_texCoord;
#endif
void main()
{
    gl_Position = TP_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

// Passes the uniform colour on as a varying, so colorFrag serves it as well as positionColorVert.
// Uniforms start at 0 after linking and GL leaves a point size of 0 undefined, so u_pointSize must
// be set before points are drawn.
const char* const positionUColorVert = R"(
attribute vec4 a_position;
uniform vec4 u_color;
uniform float u_pointSize;
#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
#else
varying vec4 v_fragmentColor;
#endif
void main()
{
    gl_Position = TP_MVPMatrix * a_position;
    gl_PointSize = u_pointSize;
    v_fragmentColor = u_color;
}
)";

// Multiplies the colour by its alpha: (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5), so the blend
// function must expect premultiplied colour. The attribute is spelled a_texcoord, unlike
// a_texCoord in the other shaders, which matters when attributes are bound by name.
const char* const positionLengthColorVert = R"(
#ifdef GL_ES
attribute mediump vec4 a_position;
attribute mediump vec2 a_texcoord;
attribute mediump vec4 a_color;
varying mediump vec4 v_color;
varying mediump vec2 v_texcoord;
#else
attribute vec4 a_position;
attribute vec2 a_texcoord;
attribute vec4 a_color;
varying vec4 v_color;
varying vec2 v_texcoord;
#endif
void main()
{
    v_color = vec4(a_color.rgb * a_color.a, a_color.a);
    v_texcoord = a_texcoord;
    gl_Position = TP_MVPMatrix * a_position;
}
)";

// Turns the texture upside down: a v of 0.25 becomes 0.75.
const char* const position3DTextureVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
varying vec2 TextureCoordOut;
void main(void)
{
    gl_Position = TP_MVPMatrix * a_position;
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
}
)";

// Blends up to four joints per vertex. Each joint takes three vec4 rows of the palette, the fourth
// being (0, 0, 0, 1): joint 2 uses rows 6, 7 and 8. Indices must lie in 0 to 59. Adding stops at
// the first zero weight after the first, so used weights must come first: (0.5, 0, 0.5, 0) would
// count joint one alone. Weights are not normalized and must add up to 1. skin() fills the globals
// that skinnedPosition() reads, so it must run first.
const std::string kSkinPalette = R"(
attribute vec3 a_position;
attribute vec4 a_blendWeight;
attribute vec4 a_blendIndex;
attribute vec2 a_texCoord;
const int SKINNING_JOINT_COUNT = 60;
uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];
varying vec2 TextureCoordOut;
vec4 palette0;
vec4 palette1;
vec4 palette2;
void addJoint(float index, float weight)
{
    int row = int(index) * 3;
    palette0 += u_matrixPalette[row] * weight;
    palette1 += u_matrixPalette[row + 1] * weight;
    palette2 += u_matrixPalette[row + 2] * weight;
}
void skin()
{
    palette0 = vec4(0.0);
    palette1 = vec4(0.0);
    palette2 = vec4(0.0);
    addJoint(a_blendIndex[0], a_blendWeight[0]);
    if (a_blendWeight[1] > 0.0) {
        addJoint(a_blendIndex[1], a_blendWeight[1]);
        if (a_blendWeight[2] > 0.0) {
            addJoint(a_blendIndex[2], a_blendWeight[2]);
            if (a_blendWeight[3] > 0.0) {
                addJoint(a_blendIndex[3], a_blendWeight[3]);
            }
        }
    }
}
vec4 skinnedPosition()
{
    vec4 p = vec4(a_position, 1.0);
    return vec4(dot(p, palette0), dot(p, palette1), dot(p, palette2), 1.0);
}
)";

const std::string skin3DTextureVertSource = kSkinPalette + R"(
void main()
{
    skin();
    gl_Position = TP_MVPMatrix * skinnedPosition();
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
}
)";
const char* const skin3DTextureVert = skin3DTextureVertSource.c_str();

// Hands on the vectors from vertex to light in eye space, so light positions must be given in eye
// space too. They keep their length, because the fragment shader derives the falloff from it. The
// #if guards are needed because GLSL has no arrays of size 0.
const std::string kLitVertexDeclarations = R"(
#if (MAX_POINT_LIGHT_NUM > 0)
uniform vec3 u_PointLightSourcePosition[MAX_POINT_LIGHT_NUM];
varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
uniform vec3 u_SpotLightSourcePosition[MAX_SPOT_LIGHT_NUM];
varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];
#endif
#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
varying vec3 v_normal;
#endif
void passLighting(vec4 ePosition, vec3 normal)
{
#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i) {
        v_vertexToPointLightDirection[i] = u_PointLightSourcePosition[i] - ePosition.xyz;
    }
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i) {
        v_vertexToSpotLightDirection[i] = u_SpotLightSourcePosition[i] - ePosition.xyz;
    }
#endif
#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
    v_normal = TP_NormalMatrix * normal;
#endif
}
)";

// The eye-space position serves both the lighting and, through the projection matrix, gl_Position.
const std::string position3DLitVertSource = std::string() + R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec3 a_normal;
varying vec2 TextureCoordOut;
)" + kLitVertexDeclarations + R"(
void main(void)
{
    vec4 ePosition = TP_MVMatrix * a_position;
    passLighting(ePosition, a_normal);
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
    gl_Position = TP_PMatrix * ePosition;
}
)";
const char* const position3DLitVert = position3DLitVertSource.c_str();

// The normal gets w = 0, so the joints' translation drops out, while the position has w = 1 and
// keeps it. Blending can change the normal's length; the fragment shader normalizes it.
const std::string skin3DLitVertSource = kSkinPalette + R"(
attribute vec3 a_normal;
)" + kLitVertexDeclarations + R"(
void main()
{
    skin();
    vec4 ePosition = TP_MVMatrix * skinnedPosition();
    vec4 n = vec4(a_normal, 0.0);
    vec3 skinnedNormal = vec3(dot(n, palette0), dot(n, palette1), dot(n, palette2));
    passLighting(ePosition, skinnedNormal);
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
    gl_Position = TP_PMatrix * ePosition;
}
)";
const char* const skin3DLitVert = skin3DLitVertSource.c_str();

// ES fragment shaders have no default float precision, so it must be set before the varyings. Each
// shader built on this block reads both varyings, so its vertex shader must write both.
const std::string k2DFragmentInputs = R"(
#ifdef GL_ES
precision lowp float;
#endif
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
)";

const std::string positionTextureColorFragSource = k2DFragmentInputs + R"(
void main()
{
    gl_FragColor = v_fragmentColor * texture2D(TP_Texture0, v_texCoord);
}
)";
const char* const positionTextureColorFrag = positionTextureColorFragSource.c_str();

// Tests the texture's alpha before the vertex colour is applied, so fading a sprite does not
// change its cut-out: at a threshold of 0.5 a texel of 0.6 stays even with a vertex alpha of 0.1.
// Discarded pixels write no depth or stencil.
const std::string alphaTestFragSource = k2DFragmentInputs + R"(
uniform float TP_alpha_value;
void main()
{
    vec4 texColor = texture2D(TP_Texture0, v_texCoord);
    // Equal to the threshold counts as transparent.
    if (texColor.a <= TP_alpha_value)
        discard;
    gl_FragColor = texColor * v_fragmentColor;
}
)";
const char* const alphaTestFrag = alphaTestFragSource.c_str();

const char* const colorFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif
varying vec4 v_fragmentColor;
void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

const char* const textureFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif
varying vec2 v_texCoord;
void main()
{
    gl_FragColor = texture2D(TP_Texture0, v_texCoord);
}
)";

const char* const textureUColorFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif
uniform vec4 u_color;
varying vec2 v_texCoord;
void main()
{
    gl_FragColor = texture2D(TP_Texture0, v_texCoord) * u_color;
}
)";

// An alpha-only texture reads as (0, 0, 0, a), so multiplying by the whole texel would give black.
// Colour comes from the vertex and alpha from both: 0.5 and 0.5 give 0.25. The result is not
// premultiplied.
const std::string textureA8ColorFragSource = k2DFragmentInputs + R"(
void main()
{
    gl_FragColor = vec4(v_fragmentColor.rgb, v_fragmentColor.a * texture2D(TP_Texture0, v_texCoord).a);
}
)";
const char* const textureA8ColorFrag = textureA8ColorFragSource.c_str();

// The same with one colour for the whole draw, so positionTextureVert is enough.
const char* const textureA8UColorFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif
uniform vec4 u_color;
varying vec2 v_texCoord;
void main()
{
    gl_FragColor = vec4(u_color.rgb, u_color.a * texture2D(TP_Texture0, v_texCoord).a);
}
)";

// Cuts a disc of radius 1 in texture coordinates with a hard edge: length 0.8 or exactly 1 is
// drawn, 1.2 gives all zeros. Outside pixels are not discarded; premultiplied blending leaves the
// colour beneath them as it is.
const char* const lengthColorFrag = R"(
#ifdef GL_ES
precision lowp float;
varying mediump vec4 v_color;
varying mediump vec2 v_texcoord;
#else
varying vec4 v_color;
varying vec2 v_texcoord;
#endif
void main()
{
    gl_FragColor = v_color * step(0.0, 1.0 - length(v_texcoord));
}
)";

// The texture's alpha is a distance with the glyph's edge at 0.5. It is smoothed from 0.46, fully
// clear, to 0.54, fully opaque, with 0.5 giving half. The vertex colour then scales colour and
// alpha again.
const std::string labelDistanceFieldFragSource = k2DFragmentInputs + R"(
uniform vec4 u_textColor;
void main()
{
    float dist = texture2D(TP_Texture0, v_texCoord).a;
    float width = 0.04;
    float alpha = smoothstep(0.5 - width, 0.5 + width, dist) * u_textColor.a;
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, alpha);
}
)";
const char* const labelDistanceFieldFrag = labelDistanceFieldFragSource.c_str();

// The label's text colour comes with each vertex (the quad batch carries one colour per vertex).
const std::string labelDFBatchFragSource = k2DFragmentInputs + R"(
void main()
{
    float dist = texture2D(TP_Texture0, v_texCoord).a;
    float width = 0.04;
    float alpha = smoothstep(0.5 - width, 0.5 + width, dist) * v_fragmentColor.a;
    gl_FragColor = vec4(v_fragmentColor.rgb, alpha);
}
)";
const char* const labelDFBatchFrag = labelDFBatchFragSource.c_str();

// Text covers the inside as in the plain distance field; outside, the glow fades with the square
// root of the distance value and ends at 0.25. At 0.4 the text's share is 0 and the glow's
// strength about 0.17.
const std::string labelDistanceGlowFragSource = k2DFragmentInputs + R"(
uniform vec4 u_effectColor;
uniform vec4 u_textColor;
void main()
{
    float dist = texture2D(TP_Texture0, v_texCoord).a;
    float alpha = smoothstep(0.46, 0.54, dist);
    float mu = smoothstep(0.5, 1.0, sqrt(dist));
    vec4 color = u_effectColor * (1.0 - alpha) + u_textColor * alpha;
    gl_FragColor = v_fragmentColor * vec4(color.rgb, max(alpha, mu) * color.a);
}
)";
const char* const labelDistanceGlowFrag = labelDistanceGlowFragSource.c_str();

// Takes coverage from the texture's alpha alone; text colour and vertex colour multiply.
const std::string labelNormalFragSource = k2DFragmentInputs + R"(
uniform vec4 u_textColor;
void main()
{
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, u_textColor.a * texture2D(TP_Texture0, v_texCoord).a);
}
)";
const char* const labelNormalFrag = labelNormalFragSource.c_str();

// Alpha holds the glyph and red the glyph with its outline. An alpha of 0.25 with red 1 mixes a
// quarter text colour with three quarters effect colour at full coverage. Red must cover the glyph
// as well, since a pixel with red 0 is discarded whatever its alpha.
const std::string labelOutlineFragSource = k2DFragmentInputs + R"(
uniform vec4 u_effectColor;
uniform vec4 u_textColor;
void main()
{
    vec4 texel = texture2D(TP_Texture0, v_texCoord);
    float fontAlpha = texel.a;
    float outlineAlpha = texel.r;
    if (outlineAlpha > 0.0) {
        vec4 color = u_textColor * fontAlpha + u_effectColor * (1.0 - fontAlpha);
        gl_FragColor = v_fragmentColor * vec4(color.rgb, max(fontAlpha, outlineAlpha) * color.a);
    } else {
        discard;
    }
}
)";
const char* const labelOutlineFrag = labelOutlineFragSource.c_str();

// This and the other 3D fragment shaders set no default float precision. ES demands one for
// u_color, so the text in front must set it.
const char* const color3DFrag = R"(
#ifdef GL_ES
varying mediump vec2 TextureCoordOut;
#else
varying vec2 TextureCoordOut;
#endif
uniform vec4 u_color;
void main(void)
{
    gl_FragColor = u_color;
}
)";

const char* const texture3DFrag = R"(
#ifdef GL_ES
varying mediump vec2 TextureCoordOut;
#else
varying vec2 TextureCoordOut;
#endif
uniform vec4 u_color;
void main(void)
{
    gl_FragColor = texture2D(TP_Texture0, TextureCoordOut) * u_color;
}
)";

// Adds diffuse light to the ambient colour; with no lights of any kind it answers white and
// ignores the ambient. Directional lights point from the light to the surface, hence the minus
// sign. Point and spot lights fall off as 1 - (distance / range)²: at distance 5 of range 10 that
// is 0.75, from 10 on it is 0. Spots also fade between the cone angles; cosines shrink as angles
// grow, so the outer cosine must be the smaller, for example 0.87 for 30 degrees against 0.94 for
// 20. The sum may exceed 1.
const std::string kLitFragment = R"(
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
uniform vec3 u_DirLightSourceColor[MAX_DIRECTIONAL_LIGHT_NUM];
uniform vec3 u_DirLightSourceDirection[MAX_DIRECTIONAL_LIGHT_NUM];
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
uniform vec3 u_PointLightSourceColor[MAX_POINT_LIGHT_NUM];
uniform float u_PointLightSourceRangeInverse[MAX_POINT_LIGHT_NUM];
varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
uniform vec3 u_SpotLightSourceColor[MAX_SPOT_LIGHT_NUM];
uniform vec3 u_SpotLightSourceDirection[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceInnerAngleCos[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceOuterAngleCos[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceRangeInverse[MAX_SPOT_LIGHT_NUM];
varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];
#endif
#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
#define TP_HAS_LIGHTS 1
varying vec3 v_normal;
#endif
uniform vec3 u_AmbientLightSourceColor;
uniform vec4 u_color;
varying vec2 TextureCoordOut;

vec3 computeLighting(vec3 normalVector, vec3 lightDirection, vec3 lightColor, float attenuation)
{
    float diffuse = max(dot(normalVector, lightDirection), 0.0);
    return lightColor * diffuse * attenuation;
}

vec4 lightColor()
{
#ifdef TP_HAS_LIGHTS
    vec3 normal = normalize(v_normal);
    vec4 combined = vec4(u_AmbientLightSourceColor, 1.0);
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_DIRECTIONAL_LIGHT_NUM; ++i) {
        vec3 lightDirection = normalize(u_DirLightSourceDirection[i] * 2.0);
        combined.xyz += computeLighting(normal, -lightDirection, u_DirLightSourceColor[i], 1.0);
    }
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i) {
        vec3 dir = v_vertexToPointLightDirection[i] * u_PointLightSourceRangeInverse[i];
        float attenuation = clamp(1.0 - dot(dir, dir), 0.0, 1.0);
        combined.xyz += computeLighting(normal, normalize(v_vertexToPointLightDirection[i]),
                                        u_PointLightSourceColor[i], attenuation);
    }
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i) {
        vec3 dir = v_vertexToSpotLightDirection[i] * u_SpotLightSourceRangeInverse[i];
        float attenuation = clamp(1.0 - dot(dir, dir), 0.0, 1.0);
        vec3 toLight = normalize(v_vertexToSpotLightDirection[i]);
        vec3 spotDirection = normalize(u_SpotLightSourceDirection[i] * 2.0);
        float angleCos = dot(spotDirection, -toLight);
        attenuation = smoothstep(u_SpotLightSourceOuterAngleCos[i], u_SpotLightSourceInnerAngleCos[i], angleCos) *
                      attenuation;
        combined.xyz += computeLighting(normal, toLight, u_SpotLightSourceColor[i], attenuation);
    }
#endif
    return combined;
#else
    return vec4(1.0);
#endif
}
)";

// The light's alpha is 1, so u_color alone sets the transparency.
const std::string lit3DFragSource = kLitFragment + R"(
void main(void)
{
    gl_FragColor = u_color * lightColor();
}
)";
const char* const lit3DFrag = lit3DFragSource.c_str();

// Texture and u_color both scale the light, and their alphas multiply.
const std::string litTexture3DFragSource = kLitFragment + R"(
void main(void)
{
    gl_FragColor = texture2D(TP_Texture0, TextureCoordOut) * u_color * lightColor();
}
)";
const char* const litTexture3DFrag = litTexture3DFragSource.c_str();

// clang-format on

} // namespace shaders
} // namespace talp
