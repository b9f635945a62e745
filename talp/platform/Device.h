// The engine's small window onto the device: screen density, accelerometer and
// keeping the screen awake. On Linux the density comes from a setting and the
// accelerometer samples are injected (by a sensor layer or a test driver).
#pragma once

namespace talp {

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

    // No idle timer on this platform: the value is only kept.
    static void setKeepScreenOn(bool keepScreenOn);
    static bool isKeepScreenOn();

private:
    Device() = delete;
};

} // namespace talp
