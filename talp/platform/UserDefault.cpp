/*
 * Keeps settings in a map that is loaded from a property list on first use and written back by
 * flush. A getter first looks for the key in the older XML file; if it has a value there, the
 * value is converted to the requested type, removed from that file, stored in the map and flushed
 * at once. Otherwise the map answers, then the caller's default. Setters also drop the key from
 * the old file but leave the property list unwritten until a flush. The map, its loaded and dirty
 * flags and the singleton are shared without locking.
 */
#include "talp/platform/UserDefault.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/Utils.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/FileUtilsLinux.h"
#include "talp/platform/PropertyList.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tinyxml2.h>

namespace talp {

namespace {

UserDefault* s_userDefault = nullptr;
std::string s_xmlFilePath;

std::string formatNumber(double v)
{
    char buf[64];
    // Writes the shortest text that reads back as the same double, whatever the locale: 0.1 gives
    // "0.1".
    auto res = std::to_chars(buf, buf + sizeof(buf), v);
    return std::string(buf, res.ptr);
}

// What the store answers when a typed get finds a value of another kind.
std::string valueAsText(const Value& v)
{
    switch (v.getType()) {
    case Value::Type::BOOLEAN:
        return v.asBool() ? "1" : "0";
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
        return formatNumber(v.asDouble());
    default:
        return v.asString();
    }
}

} // namespace

UserDefault::UserDefault() : _loaded(false), _dirty(false) {}

UserDefault::~UserDefault() {}

UserDefault* UserDefault::getInstance()
{
    getXMLFilePath();
    // Allocation does not throw, so the result can be null.
    if (!s_userDefault) s_userDefault = new (std::nothrow) UserDefault();
    return s_userDefault;
}

void UserDefault::destroyInstance()
{
    // Values set since the last flush exist in memory alone and would be lost with the object. A
    // later getInstance starts afresh and reads the file again.
    if (s_userDefault) s_userDefault->flush();
    delete s_userDefault;
    s_userDefault = nullptr;
}

const std::string& UserDefault::getXMLFilePath()
{
    if (s_xmlFilePath.empty()) s_xmlFilePath = FileUtilsLinux::getCachesDirectory() + "/UserDefault.xml";
    return s_xmlFilePath;
}

bool UserDefault::isXMLFileExist()
{
    // Tests by opening, so a file that cannot be read counts as absent.
    FILE* fp = fopen(getXMLFilePath().c_str(), "r");
    if (!fp) return false;
    fclose(fp);
    return true;
}

// Reads and parses the old file anew on each call, so the result reflects earlier removals. A null
// element means the key was not found, the file is gone or it could not be read.
UserDefault::OldStoreNode UserDefault::findOldStoreNode(const char* key)
{
    OldStoreNode node;
    if (!key || !isXMLFileExist()) return node;
    FileUtils* fileUtils = FileUtils::getInstance();
    std::string text = fileUtils ? fileUtils->getStringFromFile(getXMLFilePath()) : "";
    if (text.empty()) {
        refuse("can not read xml file");
        return node;
    }
    auto document = std::make_unique<tinyxml2::XMLDocument>();
    document->Parse(text.c_str(), text.size());
    tinyxml2::XMLElement* root = document->RootElement();
    if (!root) {
        logError("read root node error");
        return node;
    }
    tinyxml2::XMLElement* child = root->FirstChildElement();
    if (!child) {
        // Every key has moved over: the old file has served its purpose.
        remove(getXMLFilePath().c_str());
        return node;
    }
    for (; child; child = child->NextSiblingElement()) {
        if (strcmp(child->Name(), key) == 0) {
            // The element lives inside the document, so the node must own both. Moving the pointer
            // does not move the document, and child stays valid.
            node.document = std::move(document);
            node.element = child;
            break;
        }
    }
    return node;
}

void UserDefault::dropOldStoreNode(OldStoreNode& node)
{
    if (!node.element) return;
    // DeleteChild frees the element, so the pointer is cleared before anything can use it again.
    node.element->Parent()->DeleteChild(node.element);
    node.element = nullptr;
    tinyxml2::XMLPrinter printer;
    node.document->Print(&printer);
    // The old file still holds the keys not yet moved: replace it whole or not at all.
    if (!PropertyList::writeFileAtomically(getXMLFilePath(), std::string(printer.CStr()))) {
        logError("UserDefault: cannot rewrite %s", getXMLFilePath().c_str());
    }
    node.document.reset();
}

// An element without content is removed from the old file as well but returns false, so the getter
// goes on to the store and then to the default.
bool UserDefault::takeOldValue(const char* key, std::string& text)
{
    OldStoreNode node = findOldStoreNode(key);
    if (!node.element) return false;
    const tinyxml2::XMLNode* first = node.element->FirstChild();
    bool found = false;
    if (first) {
        const char* value = first->Value();
        text = value ? value : "";
        found = true;
    }
    dropOldStoreNode(node);
    return found;
}

std::string UserDefault::getStorePath()
{
    if (_storePath.empty()) {
        // Without file utilities the path stays empty and is tried again on the next call; callers
        // treat an empty path as no file.
        FileUtils* fileUtils = FileUtils::getInstance();
        if (fileUtils) _storePath = fileUtils->getWritablePath() + "UserDefault.plist";
    }
    return _storePath;
}

void UserDefault::loadStore()
{
    if (_loaded) return;
    // Set before reading, so a missing or unreadable file is tried once and the map simply starts
    // empty.
    _loaded = true;
    std::string path = getStorePath();
    FILE* fp = path.empty() ? nullptr : fopen(path.c_str(), "rb");
    if (!fp) return;
    std::string bytes;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0)
        bytes.append(buf, n);
    fclose(fp);
    Value root;
    if (!PropertyList::parse(bytes.data(), bytes.size(), root) || root.getType() != Value::Type::MAP) {
        logError("UserDefault: cannot read %s", path.c_str());
        return;
    }
    // Replaces the whole map, so loading has to come before any value is inserted.
    _values = std::move(root.asValueMap());
}

const Value* UserDefault::storedValue(const char* key)
{
    loadStore();
    auto it = _values.find(key);
    return it == _values.end() ? nullptr : &it->second;
}

void UserDefault::store(const char* key, Value value)
{
    // A null key is ignored here, which covers all the setters.
    if (!key) return;
    // A value set now must never be shadowed by an old one.
    OldStoreNode node = findOldStoreNode(key);
    dropOldStoreNode(node);
    // Loading first matters: a load after the insert would overwrite the new value, and a flush
    // without it would drop the settings already on disk.
    loadStore();
    _values[key] = std::move(value);
    _dirty = true;
}

void UserDefault::flush()
{
    // Nothing is written unless a value was set since the last successful write.
    if (!_dirty) return;
    std::string path = getStorePath();
    if (path.empty() || !PropertyList::writeToFile(Value(_values), path, PropertyList::Format::XML)) {
        logError("UserDefault: cannot write %s", path.c_str());
        // The dirty flag stays set, so the next flush tries again.
        return;
    }
    _dirty = false;
}

bool UserDefault::getBoolForKey(const char* key)
{
    return getBoolForKey(key, false);
}

bool UserDefault::getBoolForKey(const char* key, bool defaultValue)
{
    if (!key) return defaultValue;
    std::string text;
    if (takeOldValue(key, text)) {
        // Only the exact text "true" counts; "1" or "True" in the old file reads as false.
        bool value = text == "true";
        setBoolForKey(key, value);
        // The key has just left the old file, so the value is written out now rather than at the
        // next flush. The other getters do the same.
        flush();
        return value;
    }
    const Value* v = storedValue(key);
    // The default applies when neither store has a value. A stored value of another kind is
    // converted instead of being rejected.
    return v ? v->asBool() : defaultValue;
}

int UserDefault::getIntegerForKey(const char* key)
{
    return getIntegerForKey(key, 0);
}

int UserDefault::getIntegerForKey(const char* key, int defaultValue)
{
    if (!key) return defaultValue;
    std::string text;
    if (takeOldValue(key, text)) {
        // Leading digits are used and the rest is ignored: "12abc" gives 12, and text without a
        // number gives 0.
        int value = atoi(text.c_str());
        setIntegerForKey(key, value);
        flush();
        return value;
    }
    const Value* v = storedValue(key);
    return v ? v->asInt() : defaultValue;
}

float UserDefault::getFloatForKey(const char* key)
{
    return getFloatForKey(key, 0.0f);
}

float UserDefault::getFloatForKey(const char* key, float defaultValue)
{
    if (!key) return defaultValue;
    std::string text;
    if (takeOldValue(key, text)) {
        // Parsed as a double and then narrowed, so the stored value has float precision.
        float value = static_cast<float>(utils::strtodC(text.c_str()));
        setFloatForKey(key, value);
        flush();
        return value;
    }
    const Value* v = storedValue(key);
    return v ? v->asFloat() : defaultValue;
}

double UserDefault::getDoubleForKey(const char* key)
{
    return getDoubleForKey(key, 0.0);
}

double UserDefault::getDoubleForKey(const char* key, double defaultValue)
{
    if (!key) return defaultValue;
    std::string text;
    if (takeOldValue(key, text)) {
        double value = utils::strtodC(text.c_str());
        setDoubleForKey(key, value);
        flush();
        return value;
    }
    const Value* v = storedValue(key);
    return v ? v->asDouble() : defaultValue;
}

std::string UserDefault::getStringForKey(const char* key)
{
    return getStringForKey(key, "");
}

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue)
{
    if (!key) return defaultValue;
    std::string text;
    if (takeOldValue(key, text)) {
        // The first getter to touch an old key fixes its stored type: old text "true" read here
        // stays a string, while getBoolForKey would have stored a boolean.
        setStringForKey(key, text);
        flush();
        return text;
    }
    const Value* v = storedValue(key);
    // A stored boolean comes back as "1" or "0", not as "true" or "false".
    return v ? valueAsText(*v) : defaultValue;
}

void UserDefault::setBoolForKey(const char* key, bool value)
{
    // The new value stays in memory until flush or destroyInstance writes it; the same holds for
    // the setters below.
    store(key, Value(value));
}

void UserDefault::setIntegerForKey(const char* key, int value)
{
    store(key, Value(value));
}

void UserDefault::setFloatForKey(const char* key, float value)
{
    store(key, Value(value));
}

void UserDefault::setDoubleForKey(const char* key, double value)
{
    store(key, Value(value));
}

void UserDefault::setStringForKey(const char* key, const std::string& value)
{
    store(key, Value(value));
}

} // namespace talp
