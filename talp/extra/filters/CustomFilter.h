// A filter whose program and uniforms come from a JSON description: "vert" and
// "frag" name the shader files, "shaderName" the program cache key, and every
// other member a float or vector uniform.
#pragma once

#include "talp/extra/filters/Filter.h"

#include <rapidjson/document.h>

#include <string>

namespace talp {
namespace extension {

class CustomFilter : public Filter
{
public:
    static CustomFilter* create();
    static CustomFilter* create(const std::string& paramsStr);

    CustomFilter();

    // Parses the description and builds the program; a text that does not
    // parse changes nothing.
    void setParameter(const char* paramsStr);
    GLProgram* loadShader() override;
    void setUniforms(GLProgram* program) override;

protected:
    std::string _vertFile;
    std::string _fragFile;
    std::string _shaderNameText;
    rapidjson::Document _json{nullptr, 1024};
};

} // namespace extension
} // namespace talp
