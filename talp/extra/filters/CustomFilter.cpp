/*
 * Turns a JSON text into a shader program and its uniform values. setParameter parses the text,
 * picks out the shader file names and the cache key, and has the base class build the program
 * state, which comes back to loadShader when the cache holds no program under that key. The parsed
 * document stays in _json, and setUniforms walks it again whenever the uniforms are written.
 */
#include "talp/extra/filters/CustomFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

#include <cstring>

namespace talp {
namespace extension {

namespace {

// These members steer the building of the program, so setUniforms passes over them whatever type
// their values have.
bool isReservedKey(const char* key)
{
    return std::strcmp(key, "vert") == 0 || std::strcmp(key, "frag") == 0 || std::strcmp(key, "shaderName") == 0;
}

// An empty name or an absent FileUtils gives an empty string, which loadShader takes as a failure.
std::string readShaderFile(const std::string& name)
{
    FileUtils* files = FileUtils::getInstance();
    if (!files || name.empty()) return std::string();
    return files->getStringFromFile(files->fullPathForFilename(name));
}

} // namespace

CustomFilter* CustomFilter::create()
{
    auto* filter = new CustomFilter();
    filter->autorelease();
    return filter;
}

CustomFilter* CustomFilter::create(const std::string& paramsStr)
{
    CustomFilter* filter = create();
    filter->setParameter(paramsStr.c_str());
    return filter;
}

CustomFilter::CustomFilter() = default;

void CustomFilter::setParameter(const char* paramsStr)
{
    if (!paramsStr) return;
    rapidjson::Document parsed(nullptr, 1024);
    if (!json::parse(parsed, paramsStr)) {
        logError("CustomFilter: the description does not parse (error %d at offset %zu)", int(parsed.GetParseError()),
                 parsed.GetErrorOffset());
        return;
    }
    // Swapping only after a successful parse keeps the earlier description, and the uniforms it
    // holds, when the new text is malformed.
    _json.Swap(parsed);
    if (_json.IsObject()) {
        for (auto it = _json.MemberBegin(); it != _json.MemberEnd(); ++it) {
            const char* key = it->name.GetString();
            if (!it->value.IsString()) continue;
            if (std::strcmp(key, "vert") == 0) {
                _vertFile = it->value.GetString();
            } else if (std::strcmp(key, "frag") == 0) {
                _fragFile = it->value.GetString();
            } else if (std::strcmp(key, "shaderName") == 0) {
                // The key must stay valid while the program state exists, so the
                // text is not replaced once the program is built.
                if (!_glProgramState) {
                    _shaderNameText = it->value.GetString();
                    _shaderName = _shaderNameText.empty() ? nullptr : _shaderNameText.c_str();
                }
            }
        }
    }
    // Returns at once if a state exists, so a second description replaces the uniform values but
    // not the program already built.
    buildProgramState();
}

GLProgram* CustomFilter::loadShader()
{
    // The vertex file is optional and falls back to the built-in stage; the fragment file has no
    // fallback.
    const std::string vert =
        _vertFile.empty() ? std::string(filter_shaders::positionTextureColorVert) : readShaderFile(_vertFile);
    const std::string frag = readShaderFile(_fragFile);
    if (vert.empty() || frag.empty()) {
        logError("CustomFilter: shader source missing (vert \"%s\", frag \"%s\")", _vertFile.c_str(),
                 _fragFile.c_str());
        return nullptr;
    }
    return GLProgram::createWithByteArrays(vert.c_str(), frag.c_str());
}

void CustomFilter::setUniforms(GLProgram*)
{
    if (!_glProgramState || !_json.IsObject()) return;
    for (auto it = _json.MemberBegin(); it != _json.MemberEnd(); ++it) {
        const char* key = it->name.GetString();
        if (isReservedKey(key)) continue;
        const rapidjson::Value& v = it->value;
        if (v.IsNumber()) {
            _glProgramState->setUniformFloat(key, float(v.GetDouble()));
            continue;
        }
        if (!v.IsArray()) continue;
        const rapidjson::SizeType n = v.Size();
        // The length picks the uniform type: [0.5, 1] becomes a vec2, while arrays of one or five
        // numbers are skipped.
        if (n < 2 || n > 4) continue;
        float c[4] = {0, 0, 0, 0};
        bool numbers = true;
        for (rapidjson::SizeType i = 0; i < n; ++i) {
            if (!v[i].IsNumber()) {
                numbers = false;
                break;
            }
            c[i] = float(v[i].GetDouble());
        }
        // One element that is not a number drops the whole array, so no half-filled vector is
        // sent.
        if (!numbers) continue;
        if (n == 2)
            _glProgramState->setUniformVec2(key, Vec2(c[0], c[1]));
        else if (n == 3)
            _glProgramState->setUniformVec3(key, Vec3(c[0], c[1], c[2]));
        else
            _glProgramState->setUniformVec4(key, Vec4(c[0], c[1], c[2], c[3]));
    }
}

} // namespace extension
} // namespace talp
