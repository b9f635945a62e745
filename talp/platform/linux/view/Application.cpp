// The Linux implementation of the application object: its frame rate goes to
// the steady-clock display link, the language comes from the locale environment.
#include "talp/platform/Application.h"

#include <spawn.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "talp/foundation/Log.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/platform/FrameHost.h"
#include "talp/platform/linux/view/DirectorCaller.h"

extern char** environ;

namespace talp {

namespace {
Application* s_sharedApplication = nullptr;
char s_languageCode[3] = {0};

// The director sets its frame rate through the platform's frame driver: while an application
// lives, that is the application's own setAnimationInterval (a subclass may override it).
class ApplicationFrameDriver : public FrameDriver
{
public:
    void setAnimationInterval(double seconds) override
    {
        if (s_sharedApplication) s_sharedApplication->setAnimationInterval(seconds);
    }
};
ApplicationFrameDriver s_frameDriver;

// The first preferred language: LANGUAGE lists several, the others name one.
std::string preferredLocale()
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string text(value);
        const size_t colon = text.find(':');
        if (colon != std::string::npos) text.resize(colon);
        if (!text.empty()) return text;
    }
    return "en";
}
} // namespace

ApplicationProtocol::~ApplicationProtocol()
{
    ScriptEngineManager::destroyInstance();
    ReleasePoolStack::destroyInstance();
}

Application::Application()
{
    s_sharedApplication = this;
    FrameDriver::set(&s_frameDriver);
}

Application::~Application()
{
    if (s_sharedApplication != this) return;
    s_sharedApplication = nullptr;
    if (FrameDriver::get() == &s_frameDriver) FrameDriver::set(nullptr);
}

Application* Application::getInstance()
{
    return s_sharedApplication;
}

int Application::run()
{
    if (applicationDidFinishLaunching()) DirectorCaller::sharedDirectorCaller()->startMainLoop();
    return 0;
}

void Application::setAnimationInterval(double interval)
{
    DirectorCaller::sharedDirectorCaller()->setAnimationInterval(interval);
}

std::string Application::languageCodeOfLocale(const std::string& locale)
{
    // "C" and "POSIX" name no language: the default one is English.
    if (locale == "C" || locale == "POSIX" || locale.compare(0, 2, "C.") == 0) return "en";
    size_t n = 0;
    while (n < locale.size() && std::isalpha(static_cast<unsigned char>(locale[n])))
        ++n;
    // A longer code cannot be told apart from a two-letter one after cutting it.
    if (n == 0 || n > 2) return std::string();
    std::string code = locale.substr(0, n);
    for (char& c : code)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return code;
}

LanguageKind Application::languageKindOfCode(const std::string& code)
{
    static const struct
    {
        const char* code;
        LanguageKind kind;
    } table[] = {{"zh", LanguageKind::CHINESE},  {"en", LanguageKind::ENGLISH},   {"fr", LanguageKind::FRENCH},
                 {"it", LanguageKind::ITALIAN},  {"de", LanguageKind::GERMAN},    {"es", LanguageKind::SPANISH},
                 {"nl", LanguageKind::DUTCH},    {"ru", LanguageKind::RUSSIAN},   {"ko", LanguageKind::KOREAN},
                 {"ja", LanguageKind::JAPANESE}, {"hu", LanguageKind::HUNGARIAN}, {"pt", LanguageKind::PORTUGUESE},
                 {"ar", LanguageKind::ARABIC},   {"nb", LanguageKind::NORWEGIAN}, {"pl", LanguageKind::POLISH}};
    for (const auto& entry : table) {
        if (code == entry.code) return entry.kind;
    }
    return LanguageKind::ENGLISH;
}

const char* Application::getCurrentLanguageCode()
{
    const std::string code = languageCodeOfLocale(preferredLocale());
    std::memset(s_languageCode, 0, sizeof(s_languageCode));
    std::strncpy(s_languageCode, code.c_str(), sizeof(s_languageCode) - 1);
    return s_languageCode;
}

LanguageKind Application::getCurrentLanguage()
{
    return languageKindOfCode(getCurrentLanguageCode());
}

PlatformKind Application::getTargetPlatform()
{
    return PlatformKind::OS_IPHONE;
}

bool Application::openURL(const std::string& url)
{
    if (url.empty()) return false;
    // Only a URL with a scheme goes to the desktop's opener, and never through a shell.
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || url[0] == '-') {
        talp::logError("Application::openURL: not a URL: %s", url.c_str());
        return false;
    }
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            talp::logError("Application::openURL: not a URL: %s", url.c_str());
            return false;
        }
    }
    std::string arg = url;
    char program[] = "xdg-open";
    char* argv[] = {program, arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        talp::logError("Application::openURL: xdg-open could not be started");
        return false;
    }
    return true;
}

void Application::applicationScreenSizeChanged(int /*newWidth*/, int /*newHeight*/) {}

} // namespace talp
