// Update packages of the zip updater installed over a storage that already holds files: odd
// folder trees (empty and nested folders, "..", absolute names, duplicates, a file turned into
// a folder or the reverse, the updater's own names) and a move that fails at a chosen rename.
// A refused package must leave the storage exactly as it was, an accepted one must be there
// whole, and nothing may land outside the storage. Any other outcome aborts.
//
// The first byte picks the form. Even: text lines, the storage's entries, a line "--", then
// the package's, which the target packs itself; a line is "name" or "name=bytes", a name
// ending in "/" a folder, and a line "!N" makes the Nth rename under the storage fail. Odd:
// a byte N for the failing rename, the storage's lines up to a zero byte, then the package's
// raw zip bytes.
#include "FuzzSupport.h"
#include "talp/extensions/AssetsManager.h"
#include "talp/extensions/Manifest.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using talp::extension::AssetsManager;
using talp::extension::Manifest;

namespace {

std::string g_faultFolder;
int g_faultAt = 0;
int g_renames = 0;

struct Entry
{
    std::string name;
    std::string bytes;
};

typedef std::map<std::string, std::string> Tree;

[[noreturn]] void fault(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "fuzz_update_package: %s: %s\n", what, detail.c_str());
    std::abort();
}

Tree treeOf(const std::string& root)
{
    namespace fs = std::filesystem;
    Tree tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = it->path().string().substr(root.size());
        if (it->is_symlink(ec)) {
            tree[rel] = "link";
        } else if (it->is_directory(ec)) {
            tree[rel] = "folder";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            tree[rel] = "file:" + bytes.str();
        }
    }
    if (ec) fault("cannot read the storage", ec.message());
    return tree;
}

std::string describe(const Tree& tree)
{
    std::string out;
    for (const auto& e : tree)
        out += "\n  " + e.first + " " + (e.second.size() > 40 ? e.second.substr(0, 40) + "..." : e.second);
    return out;
}

// The path a name stands for, as the updater reads it: "." and empty segments dropped; false
// for a name that leaves the storage.
bool normalName(const std::string& name, std::string* out)
{
    out->clear();
    if (!Manifest::isSafeRelativePath(name)) return false;
    std::stringstream parts(name);
    for (std::string segment; std::getline(parts, segment, '/');) {
        if (segment.empty() || segment == ".") continue;
        *out += (out->empty() ? "" : "/") + segment;
    }
    return true;
}

bool ownName(const std::string& rel)
{
    return rel == AssetsManager::TEMP_PACKAGE_FILE_NAME || rel == ".unpack" || rel.rfind(".unpack/", 0) == 0;
}

std::string parentOf(const std::string& rel)
{
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

bool segmentsFit(const std::string& rel)
{
    std::stringstream parts(rel);
    for (std::string segment; std::getline(parts, segment, '/');)
        if (segment.size() > 255) return false;
    return true;
}

// What the package makes of the storage: false when it must be refused, else the tree after.
bool expectedTree(const std::vector<Entry>& entries, const Tree& before, Tree* after)
{
    Tree unpacked;
    for (const auto& e : entries) {
        if (e.name.size() > 512 || e.name.find('\0') != std::string::npos) return false;
        const bool folder = !e.name.empty() && e.name.back() == '/';
        std::string rel;
        if (!normalName(folder ? e.name.substr(0, e.name.size() - 1) : e.name, &rel)) return false;
        if (rel.empty()) {
            if (folder) continue;
            return false;
        }
        if (ownName(rel) || !segmentsFit(rel)) return false;
        auto found = unpacked.find(rel);
        if (folder) {
            // A folder entry makes that folder only; its parent came before it.
            const std::string parent = parentOf(rel);
            if (!parent.empty() && unpacked.count(parent) == 0) return false;
            if (!parent.empty() && unpacked[parent] != "folder") return false;
            if (found != unpacked.end() && found->second != "folder") return false;
            unpacked[rel] = "folder";
        } else {
            for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
                auto p = unpacked.find(rel.substr(0, slash));
                if (p != unpacked.end() && p->second != "folder") return false;
                unpacked[rel.substr(0, slash)] = "folder";
            }
            if (found != unpacked.end() && found->second == "folder") return false;
            unpacked[rel] = "file:" + e.bytes;
        }
    }
    *after = before;
    for (const auto& u : unpacked) {
        auto old = before.find(u.first);
        if (old != before.end() && (old->second == "folder") != (u.second == "folder")) return false;
        (*after)[u.first] = u.second;
    }
    return true;
}

// The storage's own entries, made where they fit (the updater's own names are left out).
void makeStorage(const std::string& root, const std::vector<Entry>& entries)
{
    namespace fs = std::filesystem;
    for (const auto& e : entries) {
        std::string rel;
        const bool folder = !e.name.empty() && e.name.back() == '/';
        if (!normalName(e.name, &rel) || rel.empty() || ownName(rel) || rel.size() > 512 || !segmentsFit(rel)) continue;
        std::error_code ec;
        if (folder) {
            fs::create_directories(root + rel, ec);
            continue;
        }
        const std::string parent = parentOf(rel);
        if (!parent.empty()) fs::create_directories(root + parent, ec);
        if (ec || fs::is_directory(root + rel, ec)) continue;
        std::ofstream(root + rel, std::ios::binary) << e.bytes;
    }
}

std::vector<Entry> linesOf(const std::string& text)
{
    std::vector<Entry> entries;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line) && entries.size() < 64;) {
        const size_t eq = line.find('=');
        entries.push_back({line.substr(0, eq), eq == std::string::npos ? std::string() : line.substr(eq + 1)});
    }
    return entries;
}

// Packs the entries; those the packer does not take are dropped from the list.
bool writeZip(const std::string& path, std::vector<Entry>* entries)
{
    zipFile z = zipOpen64(path.c_str(), 0);
    if (!z) return false;
    std::vector<Entry> written;
    for (const auto& e : *entries) {
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(z, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0) !=
            ZIP_OK)
            continue;
        const bool whole =
            e.bytes.empty() || zipWriteInFileInZip(z, e.bytes.data(), unsigned(e.bytes.size())) == ZIP_OK;
        if (zipCloseFileInZip(z) != ZIP_OK || !whole) return false;
        written.push_back(e);
    }
    entries->swap(written);
    return zipClose(z, nullptr) == ZIP_OK;
}

// The entries of a zip as the updater's reader sees them; false when one cannot be read whole.
bool readZip(const std::string& path, std::vector<Entry>* entries)
{
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) return false;
    unz_global_info64 info;
    bool ok = unzGetGlobalInfo64(zip, &info) == UNZ_OK;
    for (uLong i = 0; ok && i < info.number_entry; ++i) {
        unz_file_info64 fileInfo;
        char name[513];
        ok = unzGetCurrentFileInfo64(zip, &fileInfo, name, 512, nullptr, 0, nullptr, 0) == UNZ_OK;
        if (!ok) break;
        name[512] = '\0';
        Entry e;
        e.name = name;
        // A cut name is refused; its length is what the model goes by.
        if (fileInfo.size_filename != e.name.size()) e.name.append(513, 'x');
        if (!e.name.empty() && e.name.back() != '/') {
            ok = unzOpenCurrentFile(zip) == UNZ_OK;
            char buf[8192];
            int n = 0;
            while (ok && (n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0)
                e.bytes.append(buf, size_t(n));
            if (ok) ok = n == 0 && unzCloseCurrentFile(zip) == UNZ_OK;
        }
        entries->push_back(e);
        if (ok && i + 1 < info.number_entry) ok = unzGoToNextFile(zip) == UNZ_OK;
    }
    unzClose(zip);
    return ok;
}

} // namespace

// Stands in for the C library's rename in this program, so a move can be made to fail.
extern "C" int rename(const char* from, const char* to) noexcept
{
    const auto under = [](const char* path) {
        return !g_faultFolder.empty() && std::strncmp(path, g_faultFolder.c_str(), g_faultFolder.size()) == 0;
    };
    if ((under(from) || under(to)) && ++g_renames == g_faultAt) {
        errno = EIO;
        return -1;
    }
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const char* tmp = getenv("TMPDIR");
    const std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/talp-fuzz-update-" + std::to_string(getpid());
    const std::string storage = root + "/store/";
    const std::string package = storage + AssetsManager::TEMP_PACKAGE_FILE_NAME;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directories(storage, ec);

    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<Entry> stored, entries;
    int failAt = 0;
    bool readable = true;
    if (data[0] % 2 == 0) {
        std::vector<Entry>* into = &stored;
        for (auto& e : linesOf(input)) {
            if (e.name == "--" && into == &stored) {
                into = &entries;
            } else if (e.name.size() > 1 && e.name[0] == '!') {
                failAt = std::atoi(e.name.c_str() + 1);
            } else {
                // The packer takes names as C strings.
                e.name = e.name.substr(0, e.name.find('\0'));
                into->push_back(e);
            }
        }
        makeStorage(storage, stored);
        if (!writeZip(package, &entries)) return 0;
        // The reader takes no archive without entries: such a package is refused.
        std::vector<Entry> readBack;
        readable = readZip(package, &readBack);
    } else {
        if (input.empty()) return 0;
        failAt = static_cast<unsigned char>(input[0]);
        const size_t zero = input.find('\0', 1);
        makeStorage(storage, linesOf(input.substr(1, zero == std::string::npos ? std::string::npos : zero - 1)));
        const std::string zip = zero == std::string::npos ? std::string() : input.substr(zero + 1);
        std::ofstream(package, std::ios::binary) << zip;
        readable = readZip(package, &entries);
    }

    const Tree before = treeOf(storage);
    Tree after;
    const bool fits = readable && expectedTree(entries, before, &after);
    g_faultFolder = storage;
    g_faultAt = failAt;
    g_renames = 0;
    const bool installed = AssetsManager::installPackage(storage);
    const bool failedRename = failAt > 0 && g_renames >= failAt;
    g_faultFolder.clear();

    const Tree now = treeOf(storage);
    if (installed && (!fits || failedRename)) fault("a package that must be refused was installed", describe(now));
    if (!installed && fits && !failedRename) fault("a package that fits was refused", describe(after));
    if (installed && now != after)
        fault("the package is not there whole", describe(now) + "\nexpected" + describe(after));
    if (!installed && now != before)
        fault("a refused package changed the storage", describe(now) + "\nwas" + describe(before));
    for (const auto& e : std::filesystem::directory_iterator(root, ec))
        if (e.path().filename() != "store") fault("the package wrote outside the storage", e.path().string());

    std::filesystem::remove_all(root, ec);
    return 0;
}
