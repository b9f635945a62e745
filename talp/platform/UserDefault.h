// Typed, persistent key/value settings for scripts and engine code. Keys still held in the
// XML file of the earlier storage scheme move over one at a time as they are touched.
#pragma once

#include "talp/foundation/Value.h"

#include <memory>
#include <string>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

namespace talp {

class UserDefault
{
public:
    static UserDefault* getInstance();
    // Writes pending values, then deletes the singleton.
    static void destroyInstance();

    bool getBoolForKey(const char* key);
    bool getBoolForKey(const char* key, bool defaultValue);
    int getIntegerForKey(const char* key);
    int getIntegerForKey(const char* key, int defaultValue);
    float getFloatForKey(const char* key);
    float getFloatForKey(const char* key, float defaultValue);
    double getDoubleForKey(const char* key);
    double getDoubleForKey(const char* key, double defaultValue);
    std::string getStringForKey(const char* key);
    std::string getStringForKey(const char* key, const std::string& defaultValue);

    void setBoolForKey(const char* key, bool value);
    void setIntegerForKey(const char* key, int value);
    void setFloatForKey(const char* key, float value);
    void setDoubleForKey(const char* key, double value);
    void setStringForKey(const char* key, const std::string& value);

    // Writes the store now (temporary file, then rename over the settings file).
    void flush();

    // The old scheme's file: the caches folder followed by "/UserDefault.xml".
    static const std::string& getXMLFilePath();
    static bool isXMLFileExist();
    // The store's own file: "UserDefault.plist" in the writable folder.
    std::string getStorePath();

private:
    UserDefault();
    ~UserDefault();

    struct OldStoreNode
    {
        std::unique_ptr<tinyxml2::XMLDocument> document;
        tinyxml2::XMLElement* element = nullptr;
    };
    static OldStoreNode findOldStoreNode(const char* key);
    static void dropOldStoreNode(OldStoreNode& node);
    // The text of the key's old element, moved out of the old file; false when there is none.
    bool takeOldValue(const char* key, std::string& text);

    const Value* storedValue(const char* key);
    void store(const char* key, Value value);
    void loadStore();

    ValueMap _values;
    std::string _storePath;
    bool _loaded;
    bool _dirty;
};

} // namespace talp
