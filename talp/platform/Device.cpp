/*
 * Keeps process-wide device settings and turns injected motion samples into acceleration events.
 * The setters store into one shared dispatcher, and each injected sample is handled by the switch
 * and orientation found there at that moment, so both must be set before it arrives. The interval
 * is only stored and handed back; it does not thin out samples. The state has no lock, so the
 * calls belong on one thread.
 */
#include "talp/platform/Device.h"

#include <cstdlib>

#include "talp/platform/InputHost.h"

namespace talp {

namespace {
// Stands in for the motion service: one reused sample, switched on and off.
struct AccelerometerSample
{
    double x = 0;
    double y = 0;
    double z = 0;
    double timestamp = 0;
};

struct AccelerometerDispatcher
{
    AccelerometerSample sample;
    bool enabled = false;
    float interval = 0.0f;
    // Until an orientation is set, samples are turned as for LandscapeRight, not passed through
    // unturned.
    Device::InterfaceOrientation orientation = Device::InterfaceOrientation::LandscapeRight;
};

AccelerometerDispatcher& accelerometer()
{
    static AccelerometerDispatcher dispatcher;
    return dispatcher;
}

bool s_keepScreenOn = false;
} // namespace

int Device::dpiFor(float screenScale, int idiom)
{
    // The cast drops the fraction: scale 1.5 on idiom 0 is 244.5 and gives 244.
    const int base = idiom == 1 ? 132 : ((idiom == 0 || idiom == -1) ? 163 : 160);
    return static_cast<int>(screenScale * base);
}

int Device::getDPI()
{
    // -1 marks a density not worked out yet; afterwards a changed TALP_DPI has no effect.
    static int dpi = -1;
    if (dpi < 0) {
        const char* setting = std::getenv("TALP_DPI");
        // strtol reads leading digits, so "320dpi" counts as 320, while text without a number
        // gives 0 and falls back to 163.
        const long value = setting ? std::strtol(setting, nullptr, 10) : 0;
        dpi = (value > 0 && value < 100000) ? static_cast<int>(value) : dpiFor(1.0f, 0);
    }
    return dpi;
}

void Device::setAccelerometerEnabled(bool isEnabled)
{
    accelerometer().enabled = isEnabled;
}

void Device::setAccelerometerInterval(float interval)
{
    accelerometer().interval = interval;
}

bool Device::isAccelerometerEnabled()
{
    return accelerometer().enabled;
}

float Device::getAccelerometerInterval()
{
    return accelerometer().interval;
}

void Device::setInterfaceOrientation(InterfaceOrientation orientation)
{
    accelerometer().orientation = orientation;
}

Device::InterfaceOrientation Device::getInterfaceOrientation()
{
    return accelerometer().orientation;
}

void Device::injectAccelerometerSample(double x, double y, double z, double timestamp)
{
    AccelerometerDispatcher& acc = accelerometer();
    if (!acc.enabled) return;
    acc.sample.x = x;
    acc.sample.y = y;
    acc.sample.z = z;
    acc.sample.timestamp = timestamp;

    // The turns read the parameters, not the stored fields, so swapping the axes needs no
    // temporary. A sample of x 0.2, y 0.5 becomes -0.5, 0.2 for LandscapeRight and 0.5, -0.2 for
    // LandscapeLeft; z stays as it is.
    switch (acc.orientation) {
    case InterfaceOrientation::LandscapeRight:
        acc.sample.x = -y;
        acc.sample.y = x;
        break;
    case InterfaceOrientation::LandscapeLeft:
        acc.sample.x = y;
        acc.sample.y = -x;
        break;
    case InterfaceOrientation::PortraitUpsideDown:
        // Half a turn, by the same rule as the two quarter turns.
        acc.sample.x = -x;
        acc.sample.y = -y;
        break;
    case InterfaceOrientation::Portrait:
        break;
    }

    if (InputHost* host = InputHost::get())
        host->handleAcceleration(acc.sample.x, acc.sample.y, acc.sample.z, acc.sample.timestamp);
}

void Device::setKeepScreenOn(bool keepScreenOn)
{
    s_keepScreenOn = keepScreenOn;
}

bool Device::isKeepScreenOn()
{
    return s_keepScreenOn;
}

} // namespace talp
