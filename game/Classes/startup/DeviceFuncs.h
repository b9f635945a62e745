// The device services scripts reach through the platform class bridge as class
// "iosFuncs": getBattery (percent, -1 unknown) and devicesInfo (JSON text).
#pragma once

#include <string>

namespace DeviceFuncs {

// Enters "iosFuncs" into the platform class registry.
void registerPlatformClass();
// A level of 0.0 to 1.0 (negative: unknown) as the answer of getBattery.
int batteryPercent(float level);
// The battery level from the power-supply class of sysfs; negative when none.
float readBatteryLevel(const std::string& powerSupplyRoot = "/sys/class/power_supply");
std::string devicesInfo();
std::string jsonEscape(const std::string& text);

} // namespace DeviceFuncs
