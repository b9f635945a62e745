// One published state of the updatable content: versions, remote locations and
// every asset with its content tag. Read from the manifest or the version file.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/network/Downloader.h"

#include <rapidjson/document.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace talp {

class FileUtils;

namespace extension {

class Manifest : public Ref
{
public:
    enum class AssetState : int32_t
    {
        NOT_STARTED = 0,
        IN_PROGRESS = 1,
        DONE = 2,
    };

    enum class ChangeKind
    {
        NEW = 0,
        REMOVED = 1,
        CHANGED = 2,
    };

    struct AssetEntry
    {
        std::string md5;
        std::string path;
        bool compressed = false;
        float size = 0;
        AssetState state = AssetState::NOT_STARTED;
    };

    struct AssetChange
    {
        AssetEntry entry;
        ChangeKind kind;
    };

    explicit Manifest(const std::string& manifestPath = "");
    ~Manifest() override;

    void loadFromFile(const std::string& path);
    void loadVersionFromFile(const std::string& path);

    bool isVersionLoaded() const { return _versionLoaded; }
    bool isLoaded() const { return _loaded; }

    const std::string& getVersion() const { return _version; }
    const std::string& getPackageUrl() const { return _packageUrl; }
    const std::string& getManifestFileUrl() const { return _remoteManifestUrl; }
    const std::string& getVersionFileUrl() const { return _remoteVersionUrl; }
    const std::string& getEngineVersion() const { return _engineVersion; }
    const std::string& getManifestRoot() const { return _manifestRoot; }
    const std::vector<std::string>& getGroups() const { return _groups; }
    const std::vector<std::string>& getSearchPaths() const { return _searchPaths; }

    const std::unordered_map<std::string, AssetEntry>& getAssetMap() const { return _assets; }
    float getAssetSize(const std::string& key) const;

    bool sameVersionAs(const Manifest* other) const;
    std::unordered_map<std::string, AssetChange> diffAgainst(const Manifest* other) const;
    void collectResumeUnits(Downloader::DownloadUnits& units) const;
    void applySearchPaths() const;
    void setAssetState(const std::string& key, AssetState state);

    // Orders versions as dot-separated numbers ("1.10" after "1.9", "1.0" equal to
    // "1"): negative, 0 or positive as a is older, the same or newer than b.
    static int compareVersions(const std::string& a, const std::string& b);
    // A relative path that stays below the folder it is joined to: not empty, not
    // absolute and without a ".." segment.
    static bool isSafeRelativePath(const std::string& path);
    // Only http and https are fetched.
    static bool isHttpUrl(const std::string& url);

private:
    void read(const std::string& path, bool full);
    void clear();
    void readVersionKeys(const rapidjson::Value& root);
    void readManifestKeys(const rapidjson::Value& root);
    bool checkPaths(const rapidjson::Value& root) const;

    bool _versionLoaded = false;
    bool _loaded = false;
    FileUtils* _fileUtils;
    std::string _manifestRoot;
    std::string _packageUrl;
    std::string _remoteManifestUrl;
    std::string _remoteVersionUrl;
    std::string _version;
    std::vector<std::string> _groups;
    std::unordered_map<std::string, std::string> _groupVersions;
    std::string _engineVersion;
    std::unordered_map<std::string, AssetEntry> _assets;
    std::vector<std::string> _searchPaths;
    rapidjson::Document _json;
};

} // namespace extension
} // namespace talp
