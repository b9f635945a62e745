// A per-node store of named values, backed by a JSON file that answers the keys it lacks.
#pragma once

#include <string>

#include <rapidjson/document.h>

#include "talp/foundation/Macros.h"
#include "talp/foundation/Value.h"
#include "talp/scene/Component.h"

namespace studio {

// Keeps set values and file values apart, so that a setter can override a key without altering the
// parsed document. The getters consult both, and their default argument counts only for a key that
// neither holds.
class ComAttribute : public talp::Component
{
public:
    TP_CREATE_FUNC(ComAttribute);
    static talp::Ref* createInstance();

    ~ComAttribute() override;

    bool init() override;
    bool serialize(void* r) override;

    void setInt(const std::string& key, int value);
    void setFloat(const std::string& key, float value);
    void setBool(const std::string& key, bool value);
    void setString(const std::string& key, const std::string& value);
    int getInt(const std::string& key, int def = 0) const;
    float getFloat(const std::string& key, float def = 0.0f) const;
    bool getBool(const std::string& key, bool def = false) const;
    std::string getString(const std::string& key, const std::string& def = "") const;
    bool parse(const std::string& jsonFile);

protected:
    ComAttribute();

private:
    // The result points into the document, so it must not be kept across another parse.
    const rapidjson::Value* documentMember(const std::string& key) const;

    // Searched first by the getters.
    talp::ValueMap _dict;
    // Replaced by parse; null until then, which documentMember treats as having no keys.
    rapidjson::Document _doc;
};

} // namespace studio
