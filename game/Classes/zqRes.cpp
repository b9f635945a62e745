/*
 * Reads the entries of one resource pack as bytes, images or textures, and writes updated copies
 * of the pack. Image ids become entry names, the pack returns a new buffer, and the decoding
 * helper consumes that buffer whether or not decoding works. A texture wanted later goes to the
 * installed loader instead, which calls back into makeImage. An object ends through release, which
 * gives it to the loader when there is one, because queued requests hold plain pointers to it.
 */
#include "game/Classes/zqRes.h"

#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/Image.h"
#include "talp/render/Texture2D.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

zqRes::Loader* s_loader = nullptr;

// Recursively gathers the names of the directory's files relative to base.
void collectFiles(const std::string& base, const std::string& dir, std::set<std::string>& out)
{
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // Following "." or ".." would make the recursion run in circles or leave the directory.
        if (name == "." || name == ".." || name == ".svn") continue;
        std::string full = dir + "/" + name;
        struct stat st;
        if (stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            collectFiles(base, full, out);
            continue;
        }
        if (name == "Thumbs.db" || name == ".DS_Store") continue;
        std::string rel = full;
        // With base "/a/up", the file "/a/up/img/7.png" is stored as "img/7.png". A base ending in
        // a slash gives the same name, since the doubled slash leaves one at the front and that
        // one is erased.
        if (rel.compare(0, base.size(), base) == 0) {
            rel = rel.substr(base.size());
            if (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
        }
        out.insert(rel);
    }
    closedir(d);
}

bool readWholeFile(const std::string& path, std::vector<unsigned char>& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = false;
    struct stat st;
    // The size has to fit the int32_t length that is later passed to addEntry. An empty regular
    // file passes and counts as read.
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 0x7FFFFFFF) {
        out.resize(size_t(st.st_size));
        ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    return ok;
}

bool sameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    struct stat sa, sb;
    // Device and inode numbers show that two spellings, or a link and its target, are one file. A
    // path that does not exist yet fails stat and so counts as different.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Takes over bytes, which must come from new[], and frees them on success and failure alike. Null
// bytes or a length of 0 give null; otherwise the caller owns one reference to the decoded image.
talp::Image* decodeImage(unsigned char* bytes, int32_t length)
{
    auto* image = new talp::Image();
    bool ok = bytes && length > 0 && image->initWithImageData(bytes, length);
    delete[] bytes;
    if (!ok) {
        image->release();
        return nullptr;
    }
    return image;
}

// Texture in the image's own pixel format; null when the upload fails.
talp::Texture2D* textureFromImage(talp::Image* image)
{
    auto* texture = new talp::Texture2D();
    if (!texture->initWithImage(image, image->getRenderFormat())) {
        texture->release();
        return nullptr;
    }
    return texture;
}

} // namespace

void zqRes::setLoader(Loader* loader)
{
    s_loader = loader;
}

zqRes::Loader* zqRes::getLoader()
{
    return s_loader;
}

std::string zqRes::entryNameForId(int id)
{
    char name[32];
    std::snprintf(name, sizeof(name), "%d.png", id);
    return name;
}

zqRes::zqRes(int mode, const std::string& key, const std::string& packName) : _key(key), _mode(mode)
{
    if (mode != 1) return;
    _pack = std::make_unique<zqResPack>();
    talp::FileUtils* files = talp::FileUtils::getInstance();
    std::string full = files ? files->fullPathForFilename(packName) : packName;
    _sourcePath = full;
    // An absolute path is opened as a file. Other results, such as assets inside an Android
    // package, have no plain file behind them, so the whole pack is loaded into memory.
    if (!full.empty() && full[0] == '/') {
        _pack->open(zqResPack::kReadFile, full);
        return;
    }
    ssize_t size = 0;
    unsigned char* bytes = files ? files->getFileData(packName, "rb", &size) : nullptr;
    if (bytes && size > 0)
        _pack->open(zqResPack::kReadMemory, "", bytes, size_t(size));
    else
        std::free(bytes);
}

zqRes::~zqRes() = default;

talp::Texture2D* zqRes::getTex(int id, int asyncType, int16_t* info1, int16_t* info2, int16_t* info3, int16_t* info4)
{
    // Stands in for each out parameter that is null, so the code below can store the four values
    // without checks.
    int16_t zero = 0;
    int16_t& i1 = info1 ? *info1 : zero;
    int16_t& i2 = info2 ? *info2 : zero;
    int16_t& i3 = info3 ? *info3 : zero;
    int16_t& i4 = info4 ? *info4 : zero;
    // Cleared before the first return, so a missing pack or entry leaves zeros and not the
    // caller's old values.
    i1 = i2 = i3 = i4 = 0;
    if (!_pack) return nullptr;
    const zqResPackEntry* entry = _pack->findEntry(entryNameForId(id));
    if (!entry) return nullptr;
    i1 = entry->info1;
    i2 = entry->info2;
    i3 = entry->info3;
    i4 = entry->info4;
    // The four values are stored by now, so the caller has them at once even though the texture
    // comes later.
    if (asyncType >= 1) {
        if (s_loader) {
            s_loader->addRequest(this, id, asyncType);
        } else {
            static bool reported = false;
            if (!reported) talp::log("zqRes: no asynchronous loader is installed: image %d is not loaded", id);
            reported = true;
        }
        return nullptr;
    }
    int32_t length = 0;
    int status = 0;
    unsigned char* bytes = _pack->read(entry->name, entry, false, &length, &status);
    talp::Image* image = decodeImage(bytes, length);
    if (!image) return nullptr;
    talp::Texture2D* texture = textureFromImage(image);
    image->release();
    return texture;
}

talp::Texture2D* zqRes::getTexWithFilename(const std::string& name)
{
    talp::Image* image = makeImageWithFilename(name);
    if (!image) return nullptr;
    talp::Texture2D* texture = textureFromImage(image);
    image->release();
    return texture;
}

talp::Image* zqRes::makeImageWithFilename(const std::string& name)
{
    int32_t length = 0;
    unsigned char* bytes = getFileData(name, &length);
    return decodeImage(bytes, length);
}

unsigned char* zqRes::getFileData(const std::string& name, int32_t* length)
{
    if (length) *length = 0;
    if (!_pack) return nullptr;
    int status = 0;
    return _pack->read(name, nullptr, false, length, &status);
}

talp::Image* zqRes::makeImage(int id, bool ownHandle)
{
    if (!_pack) return nullptr;
    int32_t length = 0;
    int status = 0;
    // A queued request carries only the id, so the entry is looked up again by name. The loader
    // thread passes true for ownHandle, which keeps its reads apart from those of getTex and
    // getFileData, which pass false.
    unsigned char* bytes = _pack->read(entryNameForId(id), nullptr, ownHandle, &length, &status);
    if (!bytes || length <= 0) {
        delete[] bytes;
        return nullptr;
    }
    return decodeImage(bytes, length);
}

int zqRes::release()
{
    // The caller must not use the object after this call: the loader may destroy it at any moment,
    // and without a loader it is already gone on return.
    if (s_loader)
        s_loader->releaseRes(this);
    else
        delete this;
    return 0;
}

int zqRes::addFiles2NewPack(const std::string& directory, const std::string& newPackPath,
                            const std::string& versionText)
{
    if (_mode != 1 || !_pack) return 0;
    if (sameFile(newPackPath, _sourcePath) || sameFile(newPackPath, _pack->getPath())) {
        talp::refuse("zqRes: refusing to write a new pack over its source %s", newPackPath.c_str());
        return 0;
    }

    // Built beside the target and renamed over it only when complete.
    std::vector<char> tmpl(newPackPath.begin(), newPackPath.end());
    const char suffix[] = ".tmp.XXXXXX";
    // sizeof counts the terminating null, so the template is a complete C string: "/d/a.pack"
    // becomes "/d/a.pack.tmp.XXXXXX", and mkstemp replaces the X characters. Staying in the
    // target's directory keeps the later rename within one file system.
    tmpl.insert(tmpl.end(), suffix, suffix + sizeof(suffix));
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        talp::logError("zqRes: cannot create a new pack beside %s: %s", newPackPath.c_str(), std::strerror(errno));
        return 0;
    }
    // mkstemp gives access to the owner only, and the rename keeps the mode, so the finished pack
    // gets its read permission for others here.
    fchmod(fd, 0644);
    ::close(fd);
    std::string tempPath = tmpl.data();

    zqResPack writer;
    bool ok = writer.open(zqResPack::kWrite, tempPath) == zqResPack::kDone;

    std::set<std::string> files;
    if (ok) collectFiles(directory, directory, files);

    const std::map<std::string, zqResPackEntry> index = _pack->getIndex();
    for (auto it = index.begin(); ok && it != index.end(); ++it) {
        const zqResPackEntry& e = it->second;
        // The directory's file of the same relative name is written below in place of this entry.
        // A file "img/7.png" therefore replaces only an entry of exactly that name, not "7.png".
        if (files.count(e.name)) continue;
        int32_t length = 0;
        int status = 0;
        std::unique_ptr<unsigned char[]> bytes(_pack->read(e.name, &e, false, &length, &status));
        if (!bytes) continue;
        ok = writer.addEntry(e.name, bytes.get(), length, e.info1, e.info2, e.info3, e.info4, e.flag) ==
             zqResPack::kDone;
    }
    std::vector<unsigned char> content;
    for (auto it = files.begin(); ok && it != files.end(); ++it) {
        if (!readWholeFile(directory + "/" + *it, content)) continue;
        // Files from the directory carry zeros for the four values, so getTex reports 0 for an
        // image replaced this way.
        ok = writer.addEntry(*it, content.data(), int32_t(content.size()), 0, 0, 0, 0, 0) == zqResPack::kDone;
    }
    if (ok) {
        const char* version = versionText.c_str();
        // The length comes from strlen, so the stored text has no terminating null.
        ok = writer.addEntry("VERSION", reinterpret_cast<const unsigned char*>(version), int32_t(std::strlen(version)),
                             0, 0, 0, 0, 0) == zqResPack::kDone;
    }
    if (ok) ok = writer.finish() == zqResPack::kDone;
    writer.close();
    // The writer has finished and closed the file by now, so the target path changes from the old
    // pack to the complete new one in a single step.
    if (ok && std::rename(tempPath.c_str(), newPackPath.c_str()) != 0) {
        talp::logError("zqRes: cannot move the new pack to %s: %s", newPackPath.c_str(), std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        // Failures after mkstemp end here, so no partial file stays beside the target and an
        // existing target keeps its content.
        std::remove(tempPath.c_str());
        return 0;
    }
    return 1;
}
