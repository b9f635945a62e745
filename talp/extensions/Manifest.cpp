/*
 * Loads a JSON manifest, compares it with another one, and turns its assets into download units
 * and search paths. Both load methods go through read, which clears earlier data and takes the
 * version keys; a full load also checks the paths first and then reads assets and search paths.
 * The asset key ties the parts together: it indexes the asset table and the diff, and is the
 * customId of a download unit. Resume units and search paths are built on the package URL and root
 * folder, so they need a full load first.
 */
#include "talp/extensions/Manifest.h"

#include "talp/foundation/JsonText.h"
#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"

#include <cctype>
#include <cstring>

namespace talp {
namespace extension {

namespace {

// A missing key and a value of the wrong type both give the fallback. The returned pointer belongs
// to the JSON value or is the fallback itself, so callers copy it into a string.
const char* stringOr(const rapidjson::Value& obj, const char* key, const char* fallback)
{
    auto it = obj.FindMember(key);
    if (it != obj.MemberEnd() && it->value.IsString()) return it->value.GetString();
    return fallback;
}

// Compares two runs of decimal digits by value, whatever their length.
int compareDigits(const std::string& a, const std::string& b)
{
    // Without leading zeros the longer run is the larger number, and runs of equal length compare
    // as text. "007" against "10" becomes "7" against "10", which gives -1. Nothing is converted
    // to an integer, so long runs cannot overflow.
    size_t i = a.find_first_not_of('0');
    size_t j = b.find_first_not_of('0');
    const std::string x = i == std::string::npos ? "" : a.substr(i);
    const std::string y = j == std::string::npos ? "" : b.substr(j);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    const int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Keeps empty parts and returns at least one: "1..2" gives "1", "" and "2". compareVersions ranks
// an empty part equal to "0".
std::vector<std::string> splitVersion(const std::string& v)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = v.find('.', start);
        parts.push_back(v.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

} // namespace

Manifest::Manifest(const std::string& manifestPath) : _fileUtils(FileUtils::getInstance())
{
    if (!manifestPath.empty()) loadFromFile(manifestPath);
}

Manifest::~Manifest() = default;

// Returns -1, 0 or 1, decided by the first part that differs. "1.10" is above "1.9" because 10 and
// 9 compare as numbers.
int Manifest::compareVersions(const std::string& a, const std::string& b)
{
    const std::vector<std::string> pa = splitVersion(a);
    const std::vector<std::string> pb = splitVersion(b);
    const size_t n = std::max(pa.size(), pb.size());
    for (size_t i = 0; i < n; ++i) {
        // The shorter version is filled up with zeros, so "1.2" equals "1.2.0".
        const std::string x = i < pa.size() ? pa[i] : "0";
        const std::string y = i < pb.size() ? pb[i] : "0";
        // dx and dy end up as the count of leading digits, which splits a part such as "2b" into
        // "2" and "b". The cast is needed because isdigit is undefined for negative char values.
        size_t dx = 0, dy = 0;
        while (dx < x.size() && isdigit(static_cast<unsigned char>(x[dx])))
            ++dx;
        while (dy < y.size() && isdigit(static_cast<unsigned char>(y[dy])))
            ++dy;
        int c = compareDigits(x.substr(0, dx), y.substr(0, dy));
        if (c == 0) {
            // A tail such as "1.2b": the number decides first, then the text.
            const int t = x.substr(dx).compare(y.substr(dy));
            c = t < 0 ? -1 : (t > 0 ? 1 : 0);
        }
        if (c != 0) return c;
    }
    return 0;
}

// Refuses an empty path, a leading slash or backslash, a ".." segment and an embedded NUL. Only a
// whole segment counts: "a/../b" is refused, while "a..b" passes.
bool Manifest::isSafeRelativePath(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
    size_t start = 0;
    while (start <= path.size()) {
        // Both slash kinds separate segments, so "a\\..\\b" is refused on every platform.
        const size_t sep = path.find_first_of("/\\", start);
        const std::string segment = path.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        if (segment == "..") return false;
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    return path.find('\0') == std::string::npos;
}

// The scheme may be in any letter case, and at least one character must follow it.
bool Manifest::isHttpUrl(const std::string& url)
{
    auto startsWith = [&url](const char* scheme) {
        const size_t n = strlen(scheme);
        if (url.size() <= n) return false;
        for (size_t i = 0; i < n; ++i) {
            if (tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

void Manifest::loadFromFile(const std::string& path)
{
    read(path, true);
}

void Manifest::loadVersionFromFile(const std::string& path)
{
    read(path, false);
}

// The version fields are filled by either kind of load, assets and search paths only by a full
// one, hence the two flags.
void Manifest::clear()
{
    if (_versionLoaded || _loaded) {
        _groups.clear();
        _groupVersions.clear();
        _remoteManifestUrl.clear();
        _remoteVersionUrl.clear();
        _version.clear();
        _engineVersion.clear();
        _versionLoaded = false;
    }
    if (_loaded) {
        _assets.clear();
        _searchPaths.clear();
        _loaded = false;
    }
}

// Paths from a downloaded manifest become files under the storage folder and
// entries of the search paths, so none may point outside it.
bool Manifest::checkPaths(const rapidjson::Value& root) const
{
    auto assets = root.FindMember("assets");
    if (assets != root.MemberEnd() && assets->value.IsObject()) {
        for (auto it = assets->value.MemberBegin(); it != assets->value.MemberEnd(); ++it) {
            std::string p = it->name.GetString();
            // Uses the same fallback as readManifestKeys, the key when there is no path, so the
            // path checked is the one stored later.
            if (it->value.IsObject()) p = stringOr(it->value, "path", p.c_str());
            if (!isSafeRelativePath(p)) {
                logError("Manifest: refused asset path \"%s\"", p.c_str());
                return false;
            }
        }
    }
    auto paths = root.FindMember("searchPaths");
    if (paths != root.MemberEnd() && paths->value.IsArray()) {
        for (auto& e : paths->value.GetArray()) {
            if (!e.IsString()) continue;
            const std::string p = e.GetString();
            // An empty entry is allowed: applySearchPaths turns it into the manifest's root
            // folder.
            if (!p.empty() && !isSafeRelativePath(p)) {
                logError("Manifest: refused search path \"%s\"", p.c_str());
                return false;
            }
        }
    }
    auto url = root.FindMember("packageUrl");
    if (url != root.MemberEnd() && url->value.IsString()) {
        const std::string u = url->value.GetString();
        if (!u.empty() && !isHttpUrl(u)) {
            logError("Manifest: refused package URL \"%s\"", u.c_str());
            return false;
        }
    }
    return true;
}

// Reports failure only through the flags: a missing, empty, unparsable or refused file leaves both
// false, because clear has already reset them.
void Manifest::read(const std::string& path, bool full)
{
    clear();
    _json.SetObject();
    _json.RemoveAllMembers();
    if (!_fileUtils->isFileExist(path)) return;
    const std::string text = _fileUtils->getStringFromFile(path);
    if (text.empty()) return;
    if (!json::parse(_json, text.c_str(), text.size())) {
        log("Manifest: %s does not parse (offset %u)", path.c_str(), unsigned(_json.GetErrorOffset()));
        // Puts an empty object back, so _json is not left holding the result of a failed parse.
        _json.SetObject();
        return;
    }
    if (!_json.IsObject()) return;
    if (full) {
        // Must come before the keys are read, so that a refused manifest fills none of the fields.
        // The version-only branch skips it because it stores no asset or search paths.
        if (!checkPaths(_json)) return;
        const size_t sep = path.find_last_of("/\\");
        // Keeps the trailing separator, so asset paths can be appended directly:
        // "a/b/project.manifest" gives "a/b/".
        if (sep != std::string::npos) _manifestRoot = path.substr(0, sep + 1);
        readVersionKeys(_json);
        readManifestKeys(_json);
        _loaded = true;
    } else {
        readVersionKeys(_json);
    }
}

void Manifest::readVersionKeys(const rapidjson::Value& root)
{
    _remoteManifestUrl = stringOr(root, "remoteManifestUrl", "");
    _remoteVersionUrl = stringOr(root, "remoteVersionUrl", "");
    _version = stringOr(root, "version", "");
    auto groups = root.FindMember("groupVersions");
    if (groups != root.MemberEnd() && groups->value.IsObject()) {
        // Groups keep the order they have in the document, which sameVersionAs relies on. A
        // version that is not a string counts as "0".
        for (auto it = groups->value.MemberBegin(); it != groups->value.MemberEnd(); ++it) {
            const std::string id = it->name.GetString();
            _groups.push_back(id);
            _groupVersions.emplace(id, it->value.IsString() ? it->value.GetString() : "0");
        }
    }
    _engineVersion = stringOr(root, "engineVersion", "");
    _versionLoaded = true;
}

void Manifest::readManifestKeys(const rapidjson::Value& root)
{
    auto url = root.FindMember("packageUrl");
    if (url != root.MemberEnd() && url->value.IsString()) {
        _packageUrl = url->value.GetString();
        // collectResumeUnits joins URL and asset path without adding a separator, so the slash is
        // ensured here.
        if (!_packageUrl.empty() && _packageUrl.back() != '/') _packageUrl += "/";
    }
    auto assets = root.FindMember("assets");
    if (assets != root.MemberEnd() && assets->value.IsObject()) {
        for (auto it = assets->value.MemberBegin(); it != assets->value.MemberEnd(); ++it) {
            const std::string key = it->name.GetString();
            // An asset whose value is not an object is skipped, and the rest still load.
            if (!it->value.IsObject()) continue;
            const rapidjson::Value& a = it->value;
            AssetEntry entry;
            entry.md5 = stringOr(a, "md5", "");
            entry.path = stringOr(a, "path", key.c_str());
            auto size = a.FindMember("size");
            if (size != a.MemberEnd() && size->value.IsInt()) entry.size = float(size->value.GetInt());
            auto compressed = a.FindMember("compressed");
            // Only a JSON true counts; a number or the string "true" leaves the asset
            // uncompressed.
            entry.compressed = compressed != a.MemberEnd() && compressed->value.IsTrue();
            auto state = a.FindMember("downloadState");
            if (state != a.MemberEnd() && state->value.IsInt()) entry.state = AssetState(state->value.GetInt());
            _assets.emplace(key, entry);
        }
    }
    auto paths = root.FindMember("searchPaths");
    if (paths != root.MemberEnd() && paths->value.IsArray()) {
        for (auto& e : paths->value.GetArray()) {
            if (e.IsString()) _searchPaths.push_back(e.GetString());
        }
    }
}

// An unknown key gives 0, the same as an asset listed with size 0.
float Manifest::getAssetSize(const std::string& key) const
{
    auto it = _assets.find(key);
    return it == _assets.end() ? 0.0f : it->second.size;
}

// Compares strings for equality, not by rank: "1.2" and "1.2.0" differ here although
// compareVersions calls them equal. The same groups in another order also count as different.
// other must not be null.
bool Manifest::sameVersionAs(const Manifest* other) const
{
    if (_version != other->_version || _groups != other->_groups) return false;
    for (const auto& id : _groups) {
        auto a = _groupVersions.find(id);
        auto b = other->_groupVersions.find(id);
        const std::string va = a == _groupVersions.end() ? "" : a->second;
        const std::string vb = b == other->_groupVersions.end() ? "" : b->second;
        if (va != vb) return false;
    }
    return true;
}

// Describes how to get from this manifest to other. REMOVED carries this manifest's entry, CHANGED
// and NEW carry the other's, so the entry to download is at hand. Only md5 decides a change: a new
// path or size with the same md5 is not reported.
std::unordered_map<std::string, Manifest::AssetChange> Manifest::diffAgainst(const Manifest* other) const
{
    std::unordered_map<std::string, AssetChange> changes;
    const auto& theirs = other->_assets;
    for (const auto& mine : _assets) {
        auto it = theirs.find(mine.first);
        if (it == theirs.end())
            changes.emplace(mine.first, AssetChange{mine.second, ChangeKind::REMOVED});
        else if (it->second.md5 != mine.second.md5)
            changes.emplace(mine.first, AssetChange{it->second, ChangeKind::CHANGED});
    }
    // The first pass sees only keys of this manifest, so keys found only in other need this second
    // one.
    for (const auto& entry : theirs) {
        if (_assets.find(entry.first) == _assets.end())
            changes.emplace(entry.first, AssetChange{entry.second, ChangeKind::NEW});
    }
    return changes;
}

void Manifest::collectResumeUnits(Downloader::DownloadUnits& units) const
{
    for (const auto& entry : _assets) {
        // Every state but DONE gives a unit, but only IN_PROGRESS asks the downloader to continue
        // a partial file; the others start from the beginning.
        if (entry.second.state == AssetState::DONE) continue;
        Downloader::DownloadUnit unit;
        unit.srcUrl = _packageUrl + entry.second.path;
        unit.storagePath = _manifestRoot + entry.second.path;
        // The asset key goes along as the id, so a finished download can be matched to its asset
        // and passed to setAssetState.
        unit.customId = entry.first;
        unit.resumeDownload = entry.second.state == AssetState::IN_PROGRESS;
        units.emplace(unit.customId, unit);
    }
}

// Puts the manifest's folders ahead of the existing search paths. With root "s/" and the entry
// "res", the list becomes "s/res/", "s/", then the earlier paths in their old order.
void Manifest::applySearchPaths() const
{
    std::vector<std::string> paths;
    for (std::string p : _searchPaths) {
        if (!p.empty() && p.back() != '/') p += "/";
        paths.push_back(_manifestRoot + p);
    }
    paths.push_back(_manifestRoot);
    for (const auto& p : _fileUtils->getSearchPaths())
        paths.push_back(p);
    _fileUtils->setSearchPaths(paths);
}

// Changes only the entry in memory, not _json or the file. An unknown key is ignored.
void Manifest::setAssetState(const std::string& key, AssetState state)
{
    auto it = _assets.find(key);
    if (it != _assets.end()) it->second.state = state;
}

} // namespace extension
} // namespace talp
