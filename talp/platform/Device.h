// The engine's small window onto the device: screen density, accelerometer,
// keeping the screen awake and text in a system font as RGBA bitmaps. On Linux the
// density comes from a setting and the accelerometer samples are injected (by a
// sensor layer or a test driver).
#pragma once

#include <cstdint>

#include "talp/foundation/Data.h"

namespace talp {

struct FontDefinition;

class Device
{
public:
    enum class InterfaceOrientation
    {
        Portrait = 1,
        PortraitUpsideDown = 2,
        LandscapeRight = 3,
        LandscapeLeft = 4,
    };

    // Computed once: TALP_DPI from the environment when it is a positive
    // number, else a phone screen of scale 1.
    static int getDPI();
    // Density of a screen: integer part of scale × 132 for a pad (idiom 1),
    // × 163 for a phone (idiom 0, or -1 when the device cannot tell), × 160 otherwise.
    static int dpiFor(float screenScale, int idiom);

    static void setAccelerometerEnabled(bool isEnabled);
    static void setAccelerometerInterval(float interval);
    static bool isAccelerometerEnabled();
    static float getAccelerometerInterval();

    // A motion sample in device axes; while the accelerometer is on it is turned
    // to the interface orientation and dispatched as an acceleration event.
    static void injectAccelerometerSample(double x, double y, double z, double timestamp);
    static void setInterfaceOrientation(InterfaceOrientation orientation);
    static InterfaceOrientation getInterfaceOrientation();

    // High nibble vertical (1 top, 2 bottom, 3 centre), low nibble horizontal
    // (1 left, 2 right, 3 centre).
    enum class TextAlign : uint8_t
    {
        CENTER = 0x33,
        TOP = 0x13,
        TOP_RIGHT = 0x12,
        RIGHT = 0x32,
        BOTTOM_RIGHT = 0x22,
        BOTTOM = 0x23,
        BOTTOM_LEFT = 0x21,
        LEFT = 0x31,
        TOP_LEFT = 0x11,
    };

    // The text drawn in the definition's font (a face name, or a font file path
    // whose file name without extension names the face; the system font when it
    // is not installed) as R, G, B, A bytes with premultiplied alpha. Reads the
    // font name and size (pixels), dimensions (0 unconstrained), fill colour and
    // stroke. Empty for a null or invalid text, a missing system font, and a
    // bitmap wider or higher than the largest texture; the out values are then
    // left as they were. lines, when given, gets the number of lines drawn (the text's own,
    // each wrapped within the width).
    static Data getTextureDataForText(const char* text, const FontDefinition& textDefinition, TextAlign align,
                                      int& width, int& height, bool& hasPremultipliedAlpha, int* lines = nullptr);
    // The largest bitmap side getTextureDataForText makes: the GL driver's maximum
    // texture size once gathered, else 16384.
    static int getMaxTextBitmapSize();

    // No idle timer on this platform: the value is only kept.
    static void setKeepScreenOn(bool keepScreenOn);
    static bool isKeepScreenOn();

private:
    Device() = delete;
};

} // namespace talp
