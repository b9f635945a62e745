// Process-wide dictionary of engine facts and of the capabilities of the GL
// driver, gathered once a context is current.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/foundation/Value.h"

#include <string>

namespace talp {

class Configuration : public Ref
{
public:
    static Configuration* getInstance();
    static void destroyInstance();

    virtual ~Configuration();

    bool init();
    // Reads vendor, renderer, version, limits and extension flags from the current context.
    void gatherGPUInfo();

    const Value& getValue(const std::string& key, const Value& defaultValue = Value::Null) const;
    std::string getInfo() const;
    bool hasGLExtension(const std::string& name) const;

    bool supportsPVRTC() const { return _supportsPVRTC; }
    bool supportsETC1() const { return _supportsETC1; }
    bool supportsS3TC() const { return _supportsS3TC; }
    bool supportsATITC() const { return _supportsATITC; }
    bool supportsNPOT() const { return _supportsNPOT; }
    bool supportsBGRA8888() const { return _supportsBGRA8888; }
    bool supportsDiscardFramebuffer() const { return _supportsDiscardFramebuffer; }
    bool supportsVertexArrayObject() const { return _supportsVertexArrayObject; }
    int getMaxTextureSize() const { return _maxTextureSize; }
    int getMaxTextureUnits() const { return _maxTextureUnits; }
    int getMaxSamplesAllowed() const { return _maxSamplesAllowed; }
    int getMaxDirLightsInShader() const { return _maxDirLightInShader; }
    int getMaxPointLightsInShader() const { return _maxPointLightInShader; }
    int getMaxSpotLightsInShader() const { return _maxSpotLightInShader; }

protected:
    Configuration();

    int _maxTextureSize = 0;
    bool _supportsPVRTC = false;
    bool _supportsETC1 = false;
    bool _supportsS3TC = false;
    bool _supportsATITC = false;
    bool _supportsNPOT = false;
    bool _supportsBGRA8888 = false;
    bool _supportsDiscardFramebuffer = false;
    bool _supportsVertexArrayObject = false;
    int _maxSamplesAllowed = 0;
    int _maxTextureUnits = 0;
    // Kept as the driver's copy would be: empty until gathered.
    std::string _glExtensions;
    bool _extensionsGathered = false;
    int _maxDirLightInShader = 1;
    int _maxPointLightInShader = 1;
    int _maxSpotLightInShader = 1;
    ValueMap _valueDict;
};

} // namespace talp
