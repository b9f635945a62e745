// The engine's application object: a process-wide singleton that the shell
// subclasses with its delegate. It starts the frame loop, sets its rate and
// answers the device language, the device kind and URL opening.
#pragma once

#include "talp/platform/ApplicationProtocol.h"

namespace talp {

// The engine's version text.
const char* engineVersionText();

class Application : public ApplicationProtocol
{
public:
    Application();
    ~Application() override;

    // Null before the shell constructs its application.
    static Application* getInstance();

    // Runs applicationDidFinishLaunching and, when it succeeds, starts the
    // display-link caller. Answers 0 either way.
    int run();

    void setAnimationInterval(double interval) override;
    LanguageKind getCurrentLanguage() override;
    // At most two letters, from the first preferred language of the process
    // environment; the buffer is overwritten by the next call.
    const char* getCurrentLanguageCode() override;
    PlatformKind getTargetPlatform() override;
    bool openURL(const std::string& url) override;
    virtual void applicationScreenSizeChanged(int newWidth, int newHeight);

    // The language code of a locale text such as "zh_CN.UTF-8" or "nb"; empty
    // when there is none of at most two letters.
    static std::string languageCodeOfLocale(const std::string& locale);
    static LanguageKind languageKindOfCode(const std::string& code);
};

} // namespace talp
