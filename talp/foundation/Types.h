// Small value records shared by rendering and the scene graph: colours, blend
// factor pairs, texture coordinates, GPU vertex/quad layouts, text alignment and
// the description of system-font text.
#pragma once

#include <cstdint>
#include <string>

#include "talp/foundation/Size.h"
#include "talp/foundation/Vec2.h"
#include "talp/foundation/Vec3.h"

namespace talp {

struct Color4B;
struct Color4F;

struct Color3B
{
    uint8_t r;
    uint8_t g;
    uint8_t b;

    constexpr Color3B() : r(0), g(0), b(0) {}
    constexpr Color3B(uint8_t red, uint8_t green, uint8_t blue) : r(red), g(green), b(blue) {}
    // Drops alpha.
    explicit Color3B(const Color4B& color);
    // Each channel through the Color4B rule.
    explicit Color3B(const Color4F& color);

    bool operator==(const Color3B& right) const { return r == right.r && g == right.g && b == right.b; }
    bool operator!=(const Color3B& right) const { return !(*this == right); }
    bool operator==(const Color4B& right) const;
    bool operator!=(const Color4B& right) const { return !(*this == right); }
    bool operator==(const Color4F& right) const;
    bool operator!=(const Color4F& right) const { return !(*this == right); }

    bool equals(const Color3B& other) const { return *this == other; }

    static const Color3B WHITE;
    static const Color3B YELLOW;
    static const Color3B GREEN;
    static const Color3B BLUE;
    static const Color3B RED;
    static const Color3B MAGENTA;
    static const Color3B BLACK;
    static const Color3B ORANGE;
    static const Color3B GRAY;
};

struct Color4B
{
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t a;

    // Fully transparent black.
    constexpr Color4B() : r(0), g(0), b(0), a(0) {}
    constexpr Color4B(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) : r(red), g(green), b(blue), a(alpha) {}
    // Opaque.
    explicit constexpr Color4B(const Color3B& color) : r(color.r), g(color.g), b(color.b), a(255) {}
    // Each channel: (int32)(value * 255) toward zero, low 8 bits kept.
    explicit Color4B(const Color4F& color);

    bool operator==(const Color4B& right) const { return r == right.r && g == right.g && b == right.b && a == right.a; }
    bool operator!=(const Color4B& right) const { return !(*this == right); }
    bool operator==(const Color3B& right) const { return r == right.r && g == right.g && b == right.b && a == 255; }
    bool operator!=(const Color3B& right) const { return !(*this == right); }
    bool operator==(const Color4F& right) const;
    bool operator!=(const Color4F& right) const { return !(*this == right); }

    static const Color4B WHITE;
    static const Color4B YELLOW;
    static const Color4B GREEN;
    static const Color4B BLUE;
    static const Color4B RED;
    static const Color4B MAGENTA;
    static const Color4B BLACK;
    static const Color4B ORANGE;
    static const Color4B GRAY;
};

struct Color4F
{
    float r;
    float g;
    float b;
    float a;

    constexpr Color4F() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr Color4F(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}
    // Channels divided by 255, alpha 1.
    explicit constexpr Color4F(const Color3B& color)
        : r(color.r / 255.0f), g(color.g / 255.0f), b(color.b / 255.0f), a(1.0f)
    {
    }
    // Channels divided by 255.
    explicit constexpr Color4F(const Color4B& color)
        : r(color.r / 255.0f), g(color.g / 255.0f), b(color.b / 255.0f), a(color.a / 255.0f)
    {
    }

    bool operator==(const Color4F& right) const { return r == right.r && g == right.g && b == right.b && a == right.a; }
    bool operator!=(const Color4F& right) const { return !(*this == right); }
    bool operator==(const Color3B& right) const { return *this == Color4F(right); }
    bool operator!=(const Color3B& right) const { return !(*this == right); }
    bool operator==(const Color4B& right) const { return *this == Color4F(right); }
    bool operator!=(const Color4B& right) const { return !(*this == right); }

    static const Color4F WHITE;
    static const Color4F YELLOW;
    static const Color4F GREEN;
    static const Color4F BLUE;
    static const Color4F RED;
    static const Color4F MAGENTA;
    static const Color4F BLACK;
    static const Color4F ORANGE;
    static const Color4F GRAY;
};

// Texture coordinates; v grows downwards.
struct Tex2F
{
    float u;
    float v;

    constexpr Tex2F() : u(0.0f), v(0.0f) {}
    constexpr Tex2F(float left, float top) : u(left), v(top) {}
    bool operator==(const Tex2F& o) const { return u == o.u && v == o.v; }
    bool operator!=(const Tex2F& o) const { return !(*this == o); }
};

// GPU vertex formats: strides and offsets are handed to GL, so the layouts are fixed.
struct V3F_C4B_T2F
{
    Vec3 vertices;
    Color4B colors;
    Tex2F texCoords;
};

// Corners in the order top left, bottom left, top right, bottom right.
struct V3F_C4B_T2F_Quad
{
    V3F_C4B_T2F tl;
    V3F_C4B_T2F bl;
    V3F_C4B_T2F tr;
    V3F_C4B_T2F br;
};

struct V2F_C4B_T2F
{
    Vec2 vertices;
    Color4B colors;
    Tex2F texCoords;
};

struct V2F_C4B_T2F_Triangle
{
    V2F_C4B_T2F a;
    V2F_C4B_T2F b;
    V2F_C4B_T2F c;
};

static_assert(sizeof(V3F_C4B_T2F) == 24, "vertex layout");
static_assert(sizeof(V3F_C4B_T2F_Quad) == 96, "quad layout");
static_assert(sizeof(V2F_C4B_T2F) == 20, "vertex layout");
static_assert(sizeof(V2F_C4B_T2F_Triangle) == 60, "triangle layout");

// GL source and destination blend factors (GL enumerants).
struct BlendFunc
{
    uint32_t src;
    uint32_t dst;

    bool operator==(const BlendFunc& a) const { return src == a.src && dst == a.dst; }
    bool operator!=(const BlendFunc& a) const { return src != a.src || dst != a.dst; }
    bool operator<(const BlendFunc& a) const { return src < a.src || (src == a.src && dst < a.dst); }

    // GL_ONE, GL_ZERO: blending off.
    static const BlendFunc DISABLE;
    // GL_ONE, GL_ONE_MINUS_SRC_ALPHA
    static const BlendFunc ALPHA_PREMULTIPLIED;
    // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
    static const BlendFunc ALPHA_NON_PREMULTIPLIED;
    // GL_SRC_ALPHA, GL_ONE
    static const BlendFunc ADDITIVE;
};

enum class TextHAlignment : int32_t
{
    LEFT = 0,
    CENTER = 1,
    RIGHT = 2
};

enum class TextVAlignment : int32_t
{
    TOP = 0,
    CENTER = 1,
    BOTTOM = 2
};

struct FontShadow
{
    bool _shadowEnabled = false;
    Size _shadowOffset;
    float _shadowBlur = 0.0f;
    float _shadowOpacity = 0.0f;
};

struct FontStroke
{
    bool _strokeEnabled = false;
    Color3B _strokeColor = Color3B::BLACK;
    float _strokeSize = 0.0f;
};

// How system-font text is to be drawn.
struct FontDefinition
{
    std::string _fontName;
    int32_t _fontSize = 0;
    TextHAlignment _alignment = TextHAlignment::CENTER;
    TextVAlignment _vertAlignment = TextVAlignment::TOP;
    Size _dimensions;
    Color3B _fontFillColor = Color3B::WHITE;
    FontShadow _shadow;
    FontStroke _stroke;
};

// Returned by functions answering a string reference when there is no name.
extern const std::string EMPTY_TEXT;

} // namespace talp
