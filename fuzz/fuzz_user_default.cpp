// UserDefault's files as it finds them at start: its own property list in the writable folder
// and the XML file of the earlier scheme, whose keys move over as they are read. The first byte
// picks: 0 the property list, 1 the XML file, 2 both (split at the first zero byte). Each key
// is then read as every type, written, and the store written and read again.
#include "FuzzSupport.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/UserDefault.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string s_writable;

void writeFile(const std::string& path, const std::string& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = getenv("TMPDIR");
    const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/talp-fuzz-ud-" + std::to_string(getpid());
    mkdir(base.c_str(), 0700);
    mkdir((base + "/cache").c_str(), 0700);
    mkdir((base + "/data").c_str(), 0700);
    // The earlier scheme's file lives in the caches folder.
    setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
    s_writable = base + "/data/";
    talp::FileUtils::getInstance()->setWritablePath(s_writable.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const std::string store = s_writable + "UserDefault.plist";
    const std::string old = talp::UserDefault::getXMLFilePath();
    std::remove(store.c_str());
    std::remove(old.c_str());
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 3 == 0) writeFile(store, rest);
    if (data[0] % 3 == 1) writeFile(old, rest);
    if (data[0] % 3 == 2) {
        const std::vector<std::string> parts = fuzz::splitInput(data + 1, size - 1, 2);
        writeFile(store, parts[0]);
        writeFile(old, parts[1]);
    }
    talp::UserDefault::destroyInstance();
    talp::UserDefault* ud = talp::UserDefault::getInstance();
    for (const char* key : {"a", "key", "n", "s", "b", "d", "f", "", "userDefaultRoot"}) {
        ud->getBoolForKey(key);
        ud->getIntegerForKey(key, 7);
        ud->getFloatForKey(key);
        ud->getDoubleForKey(key, -1.0);
        ud->getStringForKey(key);
    }
    ud->setIntegerForKey("n", 5);
    ud->setStringForKey("s", rest.substr(0, 64));
    ud->flush();
    talp::UserDefault::destroyInstance();
    ud = talp::UserDefault::getInstance();
    if (ud->getIntegerForKey("n") != 5) __builtin_trap();
    talp::UserDefault::destroyInstance();
    return 0;
}
