/*
 * Answers two script calls, one for the battery percentage and one for a JSON description of the
 * machine, reading the system afresh each time. The battery path turns a capacity file into a
 * fraction and then back into a percentage, with a negative value meaning unknown in both steps.
 * The JSON is joined by hand, so the system's strings pass through jsonEscape first.
 */
#include "game/Classes/startup/DeviceFuncs.h"

#include "talp/scripting/lua_extensions/PlatformClassRegistry.h"

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace DeviceFuncs {

int batteryPercent(float level)
{
    // Tested before the cast, which would turn -0.001 into 0, an empty battery instead of an
    // unknown one.
    if (level < 0) return -1;
    // The cast drops the fraction and the next line caps the result: 0.559 gives 55, 1.2 gives
    // 100.
    int p = static_cast<int>(level * 100.f);
    return p < 0 ? 0 : (p > 100 ? 100 : p);
}

float readBatteryLevel(const std::string& root)
{
    DIR* d = opendir(root.c_str());
    if (!d) return -1.f;
    float level = -1.f;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, 3, "BAT") != 0) continue;
        std::ifstream in(root + "/" + name + "/capacity");
        int cap = -1;
        // An unreadable or negative capacity moves on to the next entry; the first good one wins,
        // so 87 gives 0.87.
        if (in >> cap && cap >= 0) {
            level = static_cast<float>(cap) / 100.f;
            break;
        }
    }
    closedir(d);
    return level;
}

std::string jsonEscape(const std::string& text)
{
    std::string out;
    // Unsigned, because a signed char would make UTF-8 bytes negative and send them into the
    // control character branch.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                out += buf;
            } else
                out += static_cast<char>(c);
        }
    }
    return out;
}

std::string devicesInfo()
{
    struct utsname u = {};
    std::string machine, release;
    // On failure both strings stay empty, but their keys still appear in the JSON.
    if (uname(&u) == 0) {
        machine = u.machine;
        release = u.release;
    }
    char host[256] = {0};
    // The last byte is held back and stays zero, so a cut-off name is still terminated.
    if (gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
    std::string json = "{";
    json += "\"model\":\"" + jsonEscape(machine) + "\",";
    json += "\"systemVersion\":\"" + jsonEscape(release) + "\",";
    json += "\"deviceName\":\"" + jsonEscape(host) + "\",";
    json += "\"deviceType\":\"Linux\",";
    json += "\"identifierForVendor\":\"\",";
    json += "\"screenWidth\":0,\"screenHeight\":0,\"screenScale\":1}";
    return json;
}

void registerPlatformClass()
{
    auto* r = talp::PlatformClassRegistry::getInstance();
    r->addClassMethod("iosFuncs", "getBattery",
                      {"i", [](const talp::PlatformDict*) {
                           return talp::PlatformValue::integer(batteryPercent(readBatteryLevel()));
                       }});
    r->addClassMethod("iosFuncs", "devicesInfo",
                      {"@", [](const talp::PlatformDict*) { return talp::PlatformValue::string(devicesInfo()); }});
}

} // namespace DeviceFuncs
