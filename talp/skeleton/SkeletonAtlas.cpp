/*
 * Reads a text atlas into pages and regions, loads the page images and works out the texture
 * coordinates of each region. Both factories hand the text to parse, which goes through it line by
 * line, then loads the textures, then checks the regions against the final page sizes. Regions
 * refer to their page by index. The atlas retains each texture it loads and releases it in the
 * destructor, which also cleans up when parse gives up halfway.
 */
#include "talp/skeleton/SkeletonAtlas.h"

#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"

#include <cerrno>
#include <cstdlib>

namespace spine {

namespace {

// Carriage returns are stripped too, so files with Windows line ends parse like the others.
std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        --b;
    return s.substr(a, b - a);
}

// A list of integers separated by commas, exactly count of them.
bool readInts(const std::string& value, int count, int* out)
{
    // For count 2, "12, 34" gives 12 and 34, while "12" and "12,34,56" are both refused. On
    // failure out may already hold the leading numbers, so callers must look at the result first.
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        const size_t comma = value.find(',', at);
        const std::string part = trim(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (part.empty()) return false;
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(part.c_str(), &end, 10);
        // Text left after the number, as in "12px", is refused. The range limit keeps later sums
        // such as x + width far from int overflow.
        if (errno != 0 || *end != 0 || v < -1000000 || v > 1000000) return false;
        out[i] = int(v);
        if (i + 1 < count) {
            if (comma == std::string::npos) return false;
            at = comma + 1;
        } else if (comma != std::string::npos) {
            return false;
        }
    }
    return true;
}

talp::Texture2D* cacheLoader(const std::string& path)
{
    // Without a director or its cache the answer is null, which parse reports as a page image that
    // did not load.
    talp::Director* director = talp::Director::getInstanceIfExists();
    if (!director || !director->getTextureCache()) return nullptr;
    return director->getTextureCache()->addImage(path);
}

} // namespace

std::unique_ptr<Atlas> Atlas::createFromFile(const std::string& path, const TextureLoader& loader)
{
    talp::FileUtils* files = talp::FileUtils::getInstance();
    const std::string full = files->fullPathForFilename(path);
    if (full.empty() || !files->isFileExist(full)) {
        talp::logError("skeleton atlas: cannot read %s", path.c_str());
        return nullptr;
    }
    const talp::Data bytes = files->getDataFromFile(full);
    const std::string text(reinterpret_cast<const char*>(bytes.getBytes()), size_t(bytes.getSize()));
    const size_t slash = full.find_last_of('/');
    // The trailing slash stays, since parse simply joins dir and page name: "ui/hero.atlas" gives
    // "ui/". Callers of createFromText must pass dir in the same form.
    const std::string dir = slash == std::string::npos ? "" : full.substr(0, slash + 1);
    std::unique_ptr<Atlas> atlas(new Atlas());
    std::string error;
    if (!atlas->parse(text, dir, loader, error)) {
        talp::logError("skeleton atlas: %s refused: %s", path.c_str(), error.c_str());
        return nullptr;
    }
    return atlas;
}

std::unique_ptr<Atlas> Atlas::createFromText(const std::string& text, const std::string& dir,
                                             const TextureLoader& loader)
{
    std::unique_ptr<Atlas> atlas(new Atlas());
    std::string error;
    if (!atlas->parse(text, dir, loader, error)) {
        talp::logError("skeleton atlas: refused: %s", error.c_str());
        return nullptr;
    }
    return atlas;
}

Atlas::~Atlas()
{
    // After a failed parse some pages have no texture yet, so null has to be skipped.
    for (AtlasPage& p : _pages)
        if (p.texture) p.texture->release();
}

const AtlasRegion* Atlas::findRegion(const std::string& name) const
{
    // With duplicate names the first region in the file wins. The pointer goes into _regions and
    // stays valid as long as the atlas lives.
    for (const AtlasRegion& r : _regions)
        if (r.name == name) return &r;
    return nullptr;
}

bool Atlas::parse(const std::string& text, const std::string& dir, const TextureLoader& loader, std::string& error)
{
    if (text.find('\0') != std::string::npos) {
        error = "binary data";
        return false;
    }
    // Two variables steer the parser. expectPage is set at the start and after a blank line, when
    // the next text must be a page name. region is the index of the open region, or -1 while key
    // lines still belong to the page.
    bool expectPage = true;
    int region = -1;
    bool regionHasXY = false, regionHasSize = false;
    size_t lineNo = 0;
    // Closes the open region, if there is one. It has to run wherever a region can end: at a blank
    // line, at the next region name and at the end of the text.
    auto finishRegion = [&]() -> bool {
        if (region < 0) return true;
        AtlasRegion& r = _regions[size_t(region)];
        if (!regionHasXY || !regionHasSize) {
            error = "region '" + r.name + "' without xy or size";
            return false;
        }
        const AtlasPage& p = _pages[size_t(r.page)];
        // Width and height describe the upright image, so a rotated region swaps them on the page:
        // 100 by 40 covers 40 across and 100 down. A page without a size line still has width 0
        // here, and its upper bounds are checked after the texture is loaded.
        const int w = r.rotate ? r.height : r.width, h = r.rotate ? r.width : r.height;
        if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0 || (p.width > 0 && r.x + w > p.width) ||
            (p.height > 0 && r.y + h > p.height)) {
            error = "region '" + r.name + "' lies outside its page";
            return false;
        }
        // Without an orig line the image counts as untrimmed, so its original size is the packed
        // size.
        if (r.originalWidth == 0 && r.originalHeight == 0) {
            r.originalWidth = r.width;
            r.originalHeight = r.height;
        }
        region = -1;
        return true;
    };

    size_t at = 0;
    // The <= lets the last line through when no newline follows it. After that line, at is size +
    // 1 and the loop ends.
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = trim(text.substr(at, nl - at));
        at = nl + 1;
        ++lineNo;
        const std::string where = " (line " + std::to_string(lineNo) + ")";
        if (line.empty()) {
            if (!finishRegion()) return false;
            expectPage = true;
            continue;
        }
        const size_t colon = line.find(':');
        if (expectPage) {
            if (colon != std::string::npos) {
                error = "page name expected" + where;
                return false;
            }
            AtlasPage page;
            page.name = line;
            _pages.push_back(page);
            expectPage = false;
            continue;
        }
        if (colon == std::string::npos) {
            if (!finishRegion()) return false;
            AtlasRegion r;
            r.name = line;
            r.page = int(_pages.size()) - 1;
            _regions.push_back(r);
            // An index is kept instead of a pointer because the next push_back may move the
            // regions.
            region = int(_regions.size()) - 1;
            regionHasXY = regionHasSize = false;
            continue;
        }
        const std::string key = trim(line.substr(0, colon));
        const std::string value = trim(line.substr(colon + 1));
        int v[2] = {0, 0};
        // Before the first region name, key lines describe the page. Only size is read; other keys
        // are skipped without an error.
        if (region < 0) {
            AtlasPage& p = _pages.back();
            if (key == "size") {
                if (!readInts(value, 2, v) || v[0] <= 0 || v[1] <= 0) {
                    error = "bad page size" + where;
                    return false;
                }
                p.width = v[0];
                p.height = v[1];
            }
            // format, filter and repeat take the texture's own settings here.
            continue;
        }
        AtlasRegion& r = _regions[size_t(region)];
        bool ok = true;
        if (key == "rotate") {
            if (value == "true" || value == "90")
                r.rotate = true;
            else if (value == "false" || value == "0")
                r.rotate = false;
            else
                ok = false;
        } else if (key == "xy") {
            ok = readInts(value, 2, v);
            r.x = v[0];
            r.y = v[1];
            regionHasXY = ok;
        } else if (key == "size") {
            ok = readInts(value, 2, v);
            r.width = v[0];
            r.height = v[1];
            regionHasSize = ok;
        } else if (key == "orig") {
            ok = readInts(value, 2, v);
            r.originalWidth = v[0];
            r.originalHeight = v[1];
        } else if (key == "offset") {
            ok = readInts(value, 2, v);
            r.offsetX = v[0];
            r.offsetY = v[1];
        } else if (key == "index") {
            ok = readInts(value, 1, v);
            r.index = v[0];
        }
        // Keys that match no branch leave ok true, so unknown region settings are ignored while a
        // malformed known one refuses the whole atlas.
        if (!ok) {
            error = "bad value of '" + key + "'" + where;
            return false;
        }
    }
    if (!finishRegion()) return false;
    if (_pages.empty()) {
        error = "no pages";
        return false;
    }
    // The choice makes a temporary function object, and binding it to the reference keeps it alive
    // until parse returns.
    const TextureLoader& load = loader ? loader : TextureLoader(cacheLoader);
    for (AtlasPage& p : _pages) {
        // Page images must lie at or below dir. Any name containing ".." is refused, even
        // "a..b.png". The name has a first character, because blank lines never become pages.
        if (p.name.find("..") != std::string::npos || p.name[0] == '/') {
            error = "page image outside the atlas folder: " + p.name;
            return false;
        }
        p.texture = load(dir + p.name);
        if (!p.texture) {
            error = "page image not loaded: " + p.name;
            return false;
        }
        // Retained at once, before the next page is loaded, and balanced by the release in the
        // destructor.
        p.texture->retain();
        if (p.width <= 0 || p.height <= 0) {
            p.width = p.texture->getPixelsWide();
            p.height = p.texture->getPixelsHigh();
        }
    }
    // A second pass is needed because pages without a size line got their size from the texture
    // only just now.
    for (AtlasRegion& r : _regions) {
        const AtlasPage& p = _pages[size_t(r.page)];
        const int w = r.rotate ? r.height : r.width, h = r.rotate ? r.width : r.height;
        if (p.width <= 0 || p.height <= 0 || r.x + w > p.width || r.y + h > p.height) {
            error = "region '" + r.name + "' lies outside its page";
            return false;
        }
        // Coordinates are fractions of the page size: x 64 and width 32 on a page 256 wide give u
        // 0.25 and u2 0.375. A size given in the file takes precedence over the texture's own
        // pixels.
        r.u = float(r.x) / float(p.width);
        r.v = float(r.y) / float(p.height);
        r.u2 = float(r.x + w) / float(p.width);
        r.v2 = float(r.y + h) / float(p.height);
    }
    return true;
}

} // namespace spine
