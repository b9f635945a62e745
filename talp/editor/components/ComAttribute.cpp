/*
 * Answers typed queries by key from two layers: values set at run time and a parsed JSON file. The
 * getters look in the run-time map first, then in the document through documentMember, and use the
 * caller's default when neither has the key. serialize fills the document from a scene record by
 * way of parse, while the setters touch only the map, so the file's values are never changed.
 */
#include "talp/editor/components/ComAttribute.h"

#include <new>

#include "talp/editor/components/ComponentRecord.h"
#include "talp/editor/components/SerializeRecord.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/platform/FileUtils.h"

using talp::Value;

namespace studio {

// Built during static initialisation, it pairs the class name with the creator for the object
// factory.
static talp::ObjectFactory::TypeInfo s_ComAttributeType("ComAttribute", &ComAttribute::createInstance);

namespace {
const BinaryLayout kAttributeLayout = {3, -1, -1};
}

ComAttribute::ComAttribute()
{
    _name = "TPComAttribute";
}

ComAttribute::~ComAttribute() = default;

talp::Ref* ComAttribute::createInstance()
{
    return ComAttribute::create();
}

bool ComAttribute::init()
{
    return true;
}

// A key holds one value whatever its type, so a later setFloat on the same key replaces the
// integer. It also hides the file's value: with 10 in the file, getInt returns 5 after setInt with
// 5.
void ComAttribute::setInt(const std::string& key, int value)
{
    _dict[key] = Value(value);
}

void ComAttribute::setFloat(const std::string& key, float value)
{
    _dict[key] = Value(value);
}

void ComAttribute::setBool(const std::string& key, bool value)
{
    _dict[key] = Value(value);
}

void ComAttribute::setString(const std::string& key, const std::string& value)
{
    _dict[key] = Value(value);
}

const rapidjson::Value* ComAttribute::documentMember(const std::string& key) const
{
    // Before a successful parse, or with a file whose root is an array, there are no members to
    // search.
    if (!_doc.IsObject()) return nullptr;
    auto it = _doc.FindMember(key.c_str());
    return it == _doc.MemberEnd() ? nullptr : &it->value;
}

int ComAttribute::getInt(const std::string& key, int def) const
{
    auto it = _dict.find(key);
    if (it != _dict.end()) return it->second.asInt();
    // The key exists here, so the caller's default no longer applies; the helper gets 0 as its
    // fallback.
    if (documentMember(key)) return JsonDictHelper::getInstance()->getIntValue(_doc, key.c_str(), 0);
    return def;
}

float ComAttribute::getFloat(const std::string& key, float def) const
{
    auto it = _dict.find(key);
    if (it != _dict.end()) return it->second.asFloat();
    if (documentMember(key)) return JsonDictHelper::getInstance()->getFloatValue(_doc, key.c_str(), 0.0f);
    return def;
}

bool ComAttribute::getBool(const std::string& key, bool def) const
{
    auto it = _dict.find(key);
    if (it != _dict.end()) return it->second.asBool();
    if (documentMember(key)) return JsonDictHelper::getInstance()->getBooleanValue(_doc, key.c_str(), false);
    return def;
}

std::string ComAttribute::getString(const std::string& key, const std::string& def) const
{
    auto it = _dict.find(key);
    if (it != _dict.end()) return it->second.asString();
    if (documentMember(key)) {
        // The null fallback marks a member without text, which becomes an empty string, as a
        // std::string must not be built from null.
        const char* text = JsonDictHelper::getInstance()->getStringValue(_doc, key.c_str(), nullptr);
        return text ? text : "";
    }
    return def;
}

// Leaves the run-time map alone, so values set earlier still win over the new file.
bool ComAttribute::parse(const std::string& jsonFile)
{
    std::string text = talp::FileUtils::getInstance()->getStringFromFile(jsonFile);
    return talp::json::parse(_doc, text.c_str(), text.size());
}

// Reads from the record, in spite of its name. The record must have a class name, file data, a
// path and resource type 0. The component takes the class name when the record has no name, and
// keeps it even if the parse then fails.
bool ComAttribute::serialize(void* r)
{
    ComponentRecord entries;
    if (!readComponentRecord(static_cast<SerializeRecord*>(r), kAttributeLayout, entries)) return false;
    if (!entries.hasClassName || !entries.hasFileData || !entries.hasPath || entries.resourceType != 0) return false;
    setName(entries.hasName ? entries.name : entries.className);
    return parse(talp::FileUtils::getInstance()->fullPathForFilename(entries.path));
}

} // namespace studio
