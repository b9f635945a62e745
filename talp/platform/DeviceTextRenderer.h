// Lays out and draws one text in a system font into premultiplied RGBA bytes;
// the platform back end of the device's text bitmaps (Pango and Cairo on fontconfig).
#pragma once

#include <string>

namespace talp {

class DeviceTextRenderer
{
public:
    enum class Align
    {
        Left,
        Right,
        Centre,
    };

    struct Pen
    {
        unsigned char r = 255, g = 255, b = 255;
    };

    DeviceTextRenderer();
    ~DeviceTextRenderer();
    DeviceTextRenderer(const DeviceTextRenderer&) = delete;
    DeviceTextRenderer& operator=(const DeviceTextRenderer&) = delete;

    // Whether a renderer may be used now: the font library starts threads of its own (at its
    // first use, and to sort the fonts of a new description, two at a time at most) and ends the
    // process when one cannot start (a thread limit). Asked before each text.
    static bool canStart(std::string* why);

    // The installed face a name stands for (a PostScript name, a full name or a
    // family, compared without case), as "Family Style"; empty when none is installed.
    static std::string findInstalledFont(const std::string& name);

    // The named face at a size in pixels, else the system font; false when the
    // machine has no font at all or the size is not positive.
    bool setFont(const std::string& name, int pixelSize);
    // False for invalid UTF-8.
    bool setText(const char* utf8);

    // Extent of the text wrapped at word boundaries within maxWidth and cut to the
    // lines that fit maxHeight (0 leaves a direction unconstrained); never larger
    // than a constraint.
    void measure(unsigned maxWidth, unsigned maxHeight, double* width, double* height);
    // The lines the last measure laid out: the text's own lines, each wrapped as it is drawn.
    int measuredLines() const;

    // Draws into zeroed bytes of width * height pixels (R, G, B, A, premultiplied):
    // lines wrapped within the full width, aligned in it, the first line's top at
    // `top`; the outline first when strokeWidth > 0, then the fill.
    bool draw(unsigned char* rgba, int width, int height, double top, Align align, const Pen& fill, double strokeWidth,
              const Pen& stroke);

private:
    struct Impl;
    Impl* _impl;
};

} // namespace talp
