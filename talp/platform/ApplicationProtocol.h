// What every application object offers the engine: the lifecycle calls the
// shell makes, the frame rate, the GL context attributes, and device answers.
#pragma once

#include <string>

namespace talp {

enum class LanguageKind
{
    ENGLISH = 0,
    CHINESE = 1,
    FRENCH = 2,
    ITALIAN = 3,
    GERMAN = 4,
    SPANISH = 5,
    DUTCH = 6,
    RUSSIAN = 7,
    KOREAN = 8,
    JAPANESE = 9,
    HUNGARIAN = 10,
    PORTUGUESE = 11,
    ARABIC = 12,
    NORWEGIAN = 13,
    POLISH = 14,
};

enum class PlatformKind
{
    OS_IPHONE = 4,
    OS_IPAD = 5,
};

class ApplicationProtocol
{
public:
    // Tears down the script engine manager, then the release pool stack.
    virtual ~ApplicationProtocol();

    // True when start-up completed; only then does the frame loop start.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    virtual void setAnimationInterval(double interval) = 0;
    // The shell sets the GL context attributes here, before the surface exists.
    virtual void initGLContextAttrs() {}
    virtual LanguageKind getCurrentLanguage() = 0;
    virtual const char* getCurrentLanguageCode() = 0;
    virtual PlatformKind getTargetPlatform() = 0;
    virtual bool openURL(const std::string& url) = 0;
};

} // namespace talp
