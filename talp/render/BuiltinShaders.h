// Sources of the engine's built-in shaders, compiled into the program. The
// common header of GLProgram is put in front of each when it is compiled.
#pragma once

namespace talp {
namespace shaders {

extern const char* const positionTextureColorVert;      // VPTC
extern const char* const positionTextureColorNoMVPVert; // VPTCP
extern const char* const positionTextureNoMVPVert;      // VPTP
extern const char* const positionColorVert;             // VPC
extern const char* const positionTextureVert;           // VPT
extern const char* const positionUColorVert;            // VPU
extern const char* const positionLengthColorVert;       // VPL
extern const char* const position3DTextureVert;         // V3T
extern const char* const skin3DTextureVert;             // V3Skin
extern const char* const position3DLitVert;             // V3Lit
extern const char* const skin3DLitVert;                 // V3SkinLit

extern const char* const positionTextureColorFrag; // FPTC
extern const char* const alphaTestFrag;            // FAlpha
extern const char* const colorFrag;                // FColor
extern const char* const textureFrag;              // FTex
extern const char* const textureUColorFrag;        // FTexU
extern const char* const textureA8ColorFrag;       // FA8
extern const char* const textureA8UColorFrag;      // FA8, the colour a uniform
extern const char* const lengthColorFrag;          // FPL
extern const char* const labelDistanceFieldFrag;   // FDF
extern const char* const labelDFBatchFrag;         // FDF, colour per vertex
extern const char* const labelDistanceGlowFrag;    // FDFGlow
extern const char* const labelNormalFrag;          // FLabel
extern const char* const labelOutlineFrag;         // FOutline
extern const char* const color3DFrag;              // F3Color
extern const char* const texture3DFrag;            // F3Tex
extern const char* const lit3DFrag;                // F3Lit
extern const char* const litTexture3DFrag;         // F3LitTex

} // namespace shaders
} // namespace talp
