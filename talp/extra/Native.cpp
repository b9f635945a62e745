/*
 * Passes indicator and alert calls on to the shared NativePlatform object with null strings
 * replaced, and does the other services here through process and file calls. An alert is built by
 * createAlert, then addAlertButton, then showAlert; the platform object does nothing for the later
 * calls while no alert exists. A URL must pass isValidURL before the installed opener or a child
 * process gets it. The opener and the identifier cache are function-local statics that last as
 * long as the process.
 */
#include "talp/extra/Native.h"

#include "talp/extra/NativePlatform.h"
#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace talp {
namespace extra {

namespace {

const char kDeviceIdFile[] = ".device_identifier";

Native::URLOpener& openerSlot()
{
    static Native::URLOpener opener;
    return opener;
}

// Forty digits are 20 bytes at two digits each; upper case passes too. A cut or edited file fails
// here, and getOpenUDID then makes a new identifier.
bool isHexId(const std::string& text)
{
    if (text.size() != 40) return false;
    for (char c : text)
        if (!std::isxdigit((unsigned char)c)) return false;
    return true;
}

// The URL travels as one argument vector entry, never through a shell.
bool openWithDesktop(const std::string& url)
{
    char program[] = "xdg-open";
    std::string argument = url;
    // The spawn call wants writable char pointers and a closing null, hence the local copies.
    char* argv[] = {program, &argument[0], nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    // Waiting reaps the child, and it blocks the caller until xdg-open exits.
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

void Native::showActivityIndicator()
{
    NativePlatform::sharedInstance()->showActivityIndicator(0);
}

void Native::hideActivityIndicator()
{
    NativePlatform::sharedInstance()->hideActivityIndicator();
}

void Native::createAlert(const char* title, const char* message, const char* cancelButtonTitle)
{
    NativePlatform::sharedInstance()->createAlertView(title ? title : "", message ? message : "",
                                                      cancelButtonTitle ? cancelButtonTitle : "");
}

int Native::addAlertButton(const char* buttonTitle)
{
    return NativePlatform::sharedInstance()->addAlertButton(buttonTitle ? buttonTitle : "Button");
}

void Native::showAlert(NativePlatform::AlertListener listener)
{
    NativePlatform::sharedInstance()->showAlertViewWithListener(std::move(listener));
}

void Native::cancelAlert()
{
    NativePlatform::sharedInstance()->cancelAlertView();
}

// "mailto:a" passes; "http:" fails because nothing follows the colon, and "1a:b" fails on its
// first character. The leading letter also keeps xdg-open from reading the text as an option.
bool Native::isValidURL(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= url.size()) return false;
    if (!std::isalpha((unsigned char)url[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        unsigned char c = (unsigned char)url[i];
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    // Read as unsigned, so UTF-8 bytes from 0x80 up pass instead of comparing as negative numbers.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

void Native::openURL(const char* url)
{
    if (!url || !isValidURL(url)) return;
    // A copy is called, so an opener that itself calls setURLOpener is not destroyed while it
    // runs.
    URLOpener opener = openerSlot();
    bool opened = opener ? opener(url) : openWithDesktop(url);
    if (!opened) logError("Native::openURL: no application opened the URL");
}

void Native::setURLOpener(URLOpener opener)
{
    openerSlot() = std::move(opener);
}

std::string Native::getInputText(const char*, const char*, const char*)
{
    return "";
}

std::string Native::getOpenUDID()
{
    static std::string cached;
    if (!cached.empty()) return cached;
    FileUtils* files = FileUtils::getInstance();
    std::string path = files ? files->getWritablePath() + kDeviceIdFile : std::string();
    if (!path.empty()) {
        std::ifstream in(path);
        std::string stored;
        // Only a well-formed first line is accepted and cached; anything else falls through to a
        // new identifier.
        if (in && std::getline(in, stored) && isHexId(stored)) return cached = stored;
    }
    unsigned char bytes[20];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        logError("Native::getOpenUDID: no random source");
        // Nothing is cached on this path, so the next call tries again.
        return "";
    }
    static const char digits[] = "0123456789abcdef";
    std::string id;
    // High half first: the byte 0xA7 becomes "a7".
    for (unsigned char b : bytes) {
        id += digits[b >> 4];
        id += digits[b & 15];
    }
    if (!path.empty()) {
        // Written beside and renamed, so a cut-off write never leaves half an identifier.
        std::string temp = path + ".tmp";
        std::ofstream out(temp, std::ios::trunc);
        out << id << "\n";
        // Closing flushes the text, so the stream test below also sees late write errors before
        // the rename.
        out.close();
        if (!out || std::rename(temp.c_str(), path.c_str()) != 0) {
            std::remove(temp.c_str());
            logError("Native::getOpenUDID: cannot store the identifier in the writable folder");
        }
    }
    // Cached even when storing failed: the answer then stays the same for this process only.
    return cached = id;
}

std::string Native::getDeviceName()
{
    char name[256] = {0};
    // One byte less than the buffer is offered, so a truncated name still ends in a zero.
    if (gethostname(name, sizeof(name) - 1) != 0 || !name[0]) return "Linux";
    return name;
}

void Native::vibrate()
{
    log("[native] vibrate");
}

} // namespace extra
} // namespace talp
