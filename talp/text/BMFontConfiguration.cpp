/*
 * Parses a bitmap-font description into character, kerning, padding and page-image fields, and
 * keeps the parsed object for reuse under its file name. load() looks in the cache first and
 * otherwise goes through create() to initWithFNTfile(), which reads the bytes and picks
 * parseBinary() or parseText() by the leading "BMF". Both parsers fill the same members, using
 * addDefinition() for characters and kerningKey() for pairs, so lookups work alike for either
 * form. The cache holds its own reference to each object until purgeCache() releases it.
 */
#include "talp/text/BMFontConfiguration.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "talp/foundation/Data.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/Utils.h"
#include "talp/platform/FileUtils.h"
#include "talp/text/TextDirectorHost.h"

namespace talp {

namespace {

// Kept for the life of the process unless purged. Never destroyed: a map torn down at exit
// would drop the configurations it retains without releasing them, and releasing them
// then could reach engine singletons already gone.
std::map<std::string, BMFontConfiguration*>& configurationCache()
{
    static auto* cache = new std::map<std::string, BMFontConfiguration*>();
    return *cache;
}

// The text from the first occurrence of the key up to the next space.
bool valueOf(const std::string& line, const char* key, std::string& out)
{
    size_t at = line.find(key);
    if (at == std::string::npos) return false;
    size_t end = line.find(' ', at);
    out = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return true;
}

// A missing key or a failed scan leaves *out as it was, so callers set the default beforehand.
// valueOf() returns the key together with the number, such as "x=10" from "char id=65 x=10 y=4",
// which is why each format repeats the key.
template <typename T> void scanValue(const std::string& line, const char* key, const char* format, T* out)
{
    std::string v;
    // A script may have set a locale with a decimal comma; the files always use a point.
    utils::CLocaleScope cLocale;
    if (valueOf(line, key, v)) std::sscanf(v.c_str(), format, out);
}

bool startsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const unsigned char* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

} // namespace

BMFontConfiguration* BMFontConfiguration::create(const std::string& fntFile)
{
    auto* config = new BMFontConfiguration();
    if (config->initWithFNTfile(fntFile)) {
        config->autorelease();
        return config;
    }
    delete config;
    return nullptr;
}

BMFontConfiguration* BMFontConfiguration::load(const std::string& fntFile)
{
    auto& cache = configurationCache();
    auto it = cache.find(fntFile);
    if (it != cache.end()) return it->second;
    BMFontConfiguration* config = create(fntFile);
    if (!config) return nullptr;
    // create() returns an autoreleased object, so this retain is the cache's own reference;
    // without it the stored pointer would dangle once the pool drains. Callers are given no
    // reference of their own and must retain what they keep past a purge.
    config->retain();
    reportMissingTextDirectorHost("BMFontConfiguration");
    // The key is the name as passed in, not the resolved path, so two spellings of one file are
    // parsed and cached separately.
    cache[fntFile] = config;
    return config;
}

void BMFontConfiguration::purgeCache()
{
    auto& cache = configurationCache();
    for (auto& p : cache)
        p.second->release();
    cache.clear();
}

bool BMFontConfiguration::initWithFNTfile(const std::string& fntFile)
{
    FileUtils* files = FileUtils::getInstance();
    std::string fullPath = files->fullPathForFilename(fntFile);
    Data data = fullPath.empty() ? Data() : files->getDataFromFile(fullPath);
    if (data.isNull()) {
        logError("BMFontConfiguration: cannot read %s", fntFile.c_str());
        return false;
    }
    const unsigned char* bytes = data.getBytes();
    size_t size = size_t(data.getSize());
    if (size >= 3 && std::memcmp(bytes, "BMF", 3) == 0) return parseBinary(bytes, size, fullPath);
    std::string text(reinterpret_cast<const char*>(bytes), size);
    // Text ends at the first zero byte, so padding after the description is not parsed; a file
    // that starts with one counts as empty.
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    if (text.empty()) {
        return refuse("BMFontConfiguration: %s is empty", fntFile.c_str());
    }
    return parseText(text, fullPath);
}

// Handles one line at a time and skips those with an unknown start, so it succeeds even when
// nothing matched. The "chars c" test has to precede "char": a "chars count=95" line also matches
// the shorter prefix and would be stored as character 0.
bool BMFontConfiguration::parseText(const std::string& text, const std::string& fntFile)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (startsWith(line, "info face")) {
            parseInfo(line);
        } else if (startsWith(line, "common lineHeight")) {
            parseCommon(line);
        } else if (startsWith(line, "page id")) {
            parseImageName(line, fntFile);
        } else if (startsWith(line, "chars c")) {
            // the character count is not needed
        } else if (startsWith(line, "char")) {
            parseCharacter(line);
        } else if (startsWith(line, "kerning first")) {
            parseKerning(line);
        }
    }
    return true;
}

void BMFontConfiguration::parseInfo(const std::string& line)
{
    std::string v;
    // The four numbers come in the order top, right, bottom, left, which differs from the field
    // order of BMFontPadding.
    if (valueOf(line, "padding=", v))
        std::sscanf(v.c_str(), "padding=%d,%d,%d,%d", &_padding.top, &_padding.right, &_padding.bottom, &_padding.left);
}

void BMFontConfiguration::parseCommon(const std::string& line)
{
    scanValue(line, "lineHeight=", "lineHeight=%d", &_commonHeight);
}

void BMFontConfiguration::parseImageName(const std::string& line, const std::string& fntFile)
{
    size_t q1 = line.find('"');
    // A missing first quote is carried over into q2, so the one test below covers both a missing
    // and an unclosed name; the atlas name then stays unchanged.
    size_t q2 = q1 == std::string::npos ? q1 : line.find('"', q1 + 1);
    if (q2 == std::string::npos) return;
    _atlasName = FileUtils::getInstance()->fullPathFromRelativeFile(line.substr(q1 + 1, q2 - q1 - 1), fntFile);
}

void BMFontConfiguration::addDefinition(const BMFontDef& def)
{
    // The dictionary and the set must hold the same ids, so both are filled here. A repeated id
    // replaces the earlier definition.
    _fontDefDictionary[def.charID] = def;
    _characterSet.insert(def.charID);
}

void BMFontConfiguration::parseCharacter(const std::string& line)
{
    BMFontDef def;
    scanValue(line, "id=", "id=%u", &def.charID);
    scanValue(line, "x=", "x=%f", &def.rect.origin.x);
    scanValue(line, "y=", "y=%f", &def.rect.origin.y);
    scanValue(line, "width=", "width=%f", &def.rect.size.width);
    scanValue(line, "height=", "height=%f", &def.rect.size.height);
    scanValue(line, "xoffset=", "xoffset=%hd", &def.xOffset);
    scanValue(line, "yoffset=", "yoffset=%hd", &def.yOffset);
    scanValue(line, "xadvance=", "xadvance=%hd", &def.xAdvance);
    addDefinition(def);
}

void BMFontConfiguration::parseKerning(const std::string& line)
{
    int first = 0, second = 0, amount = 0;
    scanValue(line, "first=", "first=%d", &first);
    scanValue(line, "second=", "second=%d", &second);
    scanValue(line, "amount=", "amount=%d", &amount);
    // The pair is packed into one key: first 65 and second 86 give (65 << 16) | 86 = 4259926.
    _kerningDictionary[kerningKey(unsigned(first), unsigned(second))] = amount;
}

bool BMFontConfiguration::parseBinary(const unsigned char* data, size_t size, const std::string& fntFile)
{
    // Skips the three signature bytes and the one after them. Each block then has a five-byte
    // header: a type byte and a little-endian length.
    size_t pos = 4;
    while (size >= pos + 5) {
        unsigned char type = data[pos];
        uint32_t blockSize = le32(data + pos + 1);
        pos += 5;
        // The loop condition guarantees pos <= size here, so the subtraction cannot wrap. A block
        // that claims more bytes than remain ends parsing, and what earlier blocks supplied is
        // kept.
        if (blockSize > size - pos) break;
        const unsigned char* b = data + pos;
        switch (type) {
        case 1:
            // The last padding byte read is b[10], so a shorter block is passed over whole.
            if (blockSize >= 11) {
                _padding.top = b[7];
                _padding.right = b[8];
                _padding.bottom = b[9];
                _padding.left = b[10];
            }
            break;
        case 2:
            if (blockSize >= 2) _commonHeight = le16(b);
            break;
        case 3: {
            // The length is bounded by the block because the name may lack a terminator; only the
            // first name in the block is taken.
            size_t len = strnlen(reinterpret_cast<const char*>(b), blockSize);
            std::string name(reinterpret_cast<const char*>(b), len);
            _atlasName = FileUtils::getInstance()->fullPathFromRelativeFile(name, fntFile);
            break;
        }
        case 4:
            // Records are 20 bytes, and a partial one at the end is ignored: a block of 50 bytes
            // yields two characters.
            for (uint32_t r = 0; r + 20 <= blockSize; r += 20) {
                const unsigned char* c = b + r;
                BMFontDef def;
                def.charID = le32(c);
                def.rect = Rect(le16(c + 4), le16(c + 6), le16(c + 8), le16(c + 10));
                // Offsets and advance are signed 16-bit values, so 0xFFFE has to become -2 rather
                // than 65534.
                def.xOffset = short(le16(c + 12));
                def.yOffset = short(le16(c + 14));
                def.xAdvance = short(le16(c + 16));
                addDefinition(def);
            }
            break;
        case 5:
            for (uint32_t r = 0; r + 10 <= blockSize; r += 10) {
                const unsigned char* k = b + r;
                _kerningDictionary[kerningKey(le32(k), le32(k + 4))] = short(le16(k + 8));
            }
            break;
        default:
            break;
        }
        pos += blockSize;
    }
    return true;
}

int BMFontConfiguration::kerningAmount(unsigned int first, unsigned int second) const
{
    auto it = _kerningDictionary.find(kerningKey(first, second));
    return it == _kerningDictionary.end() ? 0 : it->second;
}

} // namespace talp
