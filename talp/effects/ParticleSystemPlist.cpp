// Loading a particle system from a particle property list: every emitter parameter,
// and a texture named by file or embedded as base64 of gzip/zlib image bytes.
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "talp/effects/ParticleSystem.h"
#include "talp/foundation/Base64.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ZipUtils.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/Image.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"

namespace talp {

namespace {

// Truncates toward zero into an unsigned GL enum; out-of-range values give 0.
uint32_t truncatedToUnsigned(float value)
{
    // The negated test also catches NaN, which fails each comparison and would otherwise reach the
    // cast; converting a float that does not fit the target type is undefined. The upper bound is
    // 2^32, the first value too large for 32 bits.
    if (!(value > -1.0f) || value >= 4294967296.0f) return 0;
    // A fraction above -1 counts as 0, so -0.5 gives 0 and 771.9 gives 771.
    return value < 0.0f ? 0u : static_cast<uint32_t>(value);
}

// Texture name of the list, placed in the list's folder.
std::string textureNameInFolder(std::string name, const std::string& dirname)
{
    // A folder inside the name is replaced, not extended: "old/spark.png" with the folder "fx/"
    // becomes "fx/spark.png". With an empty dirname the name stays as written.
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        const std::string textureDir = name.substr(0, slash + 1);
        if (!dirname.empty() && textureDir != dirname) name = dirname + name.substr(slash + 1);
    } else if (!dirname.empty() && !name.empty()) {
        // An empty name stays empty, because initWithDictionary takes emptiness to mean that no
        // file is named; a bare folder would be looked up as a texture.
        name = dirname + name;
    }
    return name;
}

} // namespace

bool ParticleSystem::initWithFile(const std::string& plistFile)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(plistFile);
    ValueMap dict = files->getValueMapFromFile(fullPath);
    // An unreadable list makes no system: an idle empty one would pass for a loaded effect.
    if (dict.empty()) {
        logError("ParticleSystem: cannot read the description '%s'", plistFile.c_str());
        return false;
    }

    // The texture folder comes from the name as given, not from the resolved path.
    std::string dirname;
    // The slash is kept because textureNameInFolder joins by plain concatenation: "fx/fire.plist"
    // gives "fx/". A name without a slash leaves the folder empty.
    const size_t slash = plistFile.rfind('/');
    if (slash != std::string::npos) dirname = plistFile.substr(0, slash + 1);
    return initWithDictionary(dict, dirname);
}

bool ParticleSystem::initWithDictionary(ValueMap& dictionary)
{
    // With no folder known, texture names are used exactly as the dictionary holds them.
    return initWithDictionary(dictionary, "");
}

// Fills the emitter from the dictionary, then finds its texture, first by file name and then from
// embedded data. Each failure leaves the loop by break, so the release code at the bottom runs on
// every path. A false result does not roll back: fields assigned before the failure keep their new
// values, so the object should be discarded.
bool ParticleSystem::initWithDictionary(ValueMap& dict, const std::string& dirname)
{
    bool ret = false;
    // These three are declared before the loop and start as null, so the cleanup can release them
    // wherever the loop was left.
    unsigned char* decoded = nullptr;
    unsigned char* inflated = nullptr;
    Image* image = nullptr;

    do {
        const int maxParticles = dict["maxParticles"].asInt();
        // This has to come first. The call is virtual, so a quad system allocates its quads here,
        // and the later setTexture writes texture coordinates into them; the emission rate below
        // needs _totalParticles as well.
        if (!initWithTotalParticles(maxParticles)) break;

        _configName = dict["configName"].asString();
        // A non-empty configName switches how some numbers are read: maxRadius, minRadius and
        // rotatePerSecond are taken as integers, and the blend source is taken as a float and then
        // truncated.
        const bool integerRadii = !_configName.empty();

        _angle = dict["angle"].asFloat();
        _angleVar = dict["angleVariance"].asFloat();
        _duration = dict["duration"].asFloat();
        if (integerRadii) {
            _blendFunc.src = truncatedToUnsigned(dict["blendFuncSource"].asFloat());
        } else {
            _blendFunc.src = static_cast<uint32_t>(dict["blendFuncSource"].asInt());
        }
        _blendFunc.dst = static_cast<uint32_t>(dict["blendFuncDestination"].asInt());

        _startColor.r = dict["startColorRed"].asFloat();
        _startColor.g = dict["startColorGreen"].asFloat();
        _startColor.b = dict["startColorBlue"].asFloat();
        _startColor.a = dict["startColorAlpha"].asFloat();
        _startColorVar.r = dict["startColorVarianceRed"].asFloat();
        _startColorVar.g = dict["startColorVarianceGreen"].asFloat();
        _startColorVar.b = dict["startColorVarianceBlue"].asFloat();
        _startColorVar.a = dict["startColorVarianceAlpha"].asFloat();
        _endColor.r = dict["finishColorRed"].asFloat();
        _endColor.g = dict["finishColorGreen"].asFloat();
        _endColor.b = dict["finishColorBlue"].asFloat();
        _endColor.a = dict["finishColorAlpha"].asFloat();
        _endColorVar.r = dict["finishColorVarianceRed"].asFloat();
        _endColorVar.g = dict["finishColorVarianceGreen"].asFloat();
        _endColorVar.b = dict["finishColorVarianceBlue"].asFloat();
        _endColorVar.a = dict["finishColorVarianceAlpha"].asFloat();

        _startSize = dict["startParticleSize"].asFloat();
        _startSizeVar = dict["startParticleSizeVariance"].asFloat();
        _endSize = dict["finishParticleSize"].asFloat();
        _endSizeVar = dict["finishParticleSizeVariance"].asFloat();

        const float x = dict["sourcePositionx"].asFloat();
        const float y = dict["sourcePositiony"].asFloat();
        setPosition(x, y);
        _posVar.x = dict["sourcePositionVariancex"].asFloat();
        _posVar.y = dict["sourcePositionVariancey"].asFloat();

        _startSpin = dict["rotationStart"].asFloat();
        _startSpinVar = dict["rotationStartVariance"].asFloat();
        _endSpin = dict["rotationEnd"].asFloat();
        _endSpinVar = dict["rotationEndVariance"].asFloat();

        const int emitterType = dict["emitterType"].asInt();
        // Just the fields of the chosen mode are assigned; those of the other mode keep what they
        // held. Any other number fails the whole load.
        if (emitterType == static_cast<int>(Mode::GRAVITY)) {
            _emitterMode = Mode::GRAVITY;
            _gravity.x = dict["gravityx"].asFloat();
            _gravity.y = dict["gravityy"].asFloat();
            _speed = dict["speed"].asFloat();
            _speedVar = dict["speedVariance"].asFloat();
            _radialAccel = dict["radialAcceleration"].asFloat();
            _radialAccelVar = dict["radialAccelVariance"].asFloat();
            _tangentialAccel = dict["tangentialAcceleration"].asFloat();
            _tangentialAccelVar = dict["tangentialAccelVariance"].asFloat();
            _rotationIsDir = dict["rotationIsDir"].asBool();
        } else if (emitterType == static_cast<int>(Mode::RADIUS)) {
            _emitterMode = Mode::RADIUS;
            if (integerRadii) {
                // The list's maximum radius becomes the start radius and its minimum the end
                // radius, so particles move inward when the maximum is the larger.
                _startRadius = static_cast<float>(dict["maxRadius"].asInt());
            } else {
                _startRadius = dict["maxRadius"].asFloat();
            }
            _startRadiusVar = dict["maxRadiusVariance"].asFloat();
            if (integerRadii) {
                _endRadius = static_cast<float>(dict["minRadius"].asInt());
            } else {
                _endRadius = dict["minRadius"].asFloat();
            }
            // This key may be absent, in which case the end radius does not vary.
            auto minRadiusVar = dict.find("minRadiusVariance");
            _endRadiusVar = minRadiusVar != dict.end() ? minRadiusVar->second.asFloat() : 0.0f;
            if (integerRadii) {
                _rotatePerSecond = static_cast<float>(dict["rotatePerSecond"].asInt());
            } else {
                _rotatePerSecond = dict["rotatePerSecond"].asFloat();
            }
            _rotatePerSecondVar = dict["rotatePerSecondVariance"].asFloat();
        } else {
            logError("ParticleSystem: invalid emitterType %d in particle config", emitterType);
            break;
        }

        _life = dict["particleLifespan"].asFloat();
        _lifeVar = dict["particleLifespanVariance"].asFloat();
        // The rate that replaces particles as fast as they expire: 200 particles living 2 seconds
        // each give 100 per second.
        _emissionRate = static_cast<float>(_totalParticles) / _life;

        // A batched system draws with its batch node's texture.
        if (_batchNode) {
            // Leaving here counts as success, and _opacityModifyRGB and _yCoordFlipped keep their
            // earlier values.
            ret = true;
            break;
        }

        _opacityModifyRGB = false;
        const std::string textureName = textureNameInFolder(dict["textureFileName"].asString(), dirname);

        Texture2D* texture = nullptr;
        if (!textureName.empty()) {
            FileUtils* files = FileUtils::getInstance();
            // A missing file is no error yet, since embedded data may still supply the texture, so
            // the popup is silenced for this one lookup. The previous setting is put back
            // afterwards instead of assuming it was on.
            const bool notify = files->isPopupNotify();
            files->setPopupNotify(false);
            texture = Director::getInstance()->getTextureCache()->addImage(textureName);
            files->setPopupNotify(notify);
        }

        if (texture) {
            setTexture(texture);
        } else {
            // Reached when no file name was given or the file gave no texture. If the key is
            // missing or its string is empty, loading still succeeds and no texture is set; data
            // that is present but unusable makes it fail.
            auto embedded = dict.find("textureImageData");
            if (embedded != dict.end()) {
                const std::string textureData = embedded->second.asString();
                if (!textureData.empty()) {
                    const int decodedLen = base64Decode(reinterpret_cast<const unsigned char*>(textureData.data()),
                                                        static_cast<unsigned int>(textureData.size()), &decoded);
                    // Success is judged by the output pointer, not by the returned length. The
                    // buffer belongs to this method from here on.
                    if (!decoded) {
                        log("ParticleSystem: textureImageData is not valid base64");
                        break;
                    }
                    const ssize_t inflatedLen = inflateBuffer(decoded, decodedLen, &inflated);
                    if (!inflated) {
                        logError("ParticleSystem: textureImageData cannot be inflated");
                        break;
                    }
                    image = new (std::nothrow) Image();
                    if (!image || !image->initWithImageData(inflated, inflatedLen)) {
                        log("ParticleSystem: textureImageData is not a decodable image");
                        break;
                    }
                    // Nameless embedded images must not share one cache entry.
                    const std::string key =
                        textureName.empty()
                            ? "/__particleImageData-" + std::to_string(std::hash<std::string>()(textureData))
                            : textureName;
                    // The key is the folder-adjusted file name if there is one, otherwise a hash
                    // of the base64 text, so equal embedded data leads to the same key.
                    Texture2D* created = Director::getInstance()->getTextureCache()->addImage(image, key);
                    if (!created) {
                        log("ParticleSystem: no texture for textureImageData");
                        break;
                    }
                    setTexture(created);
                }
            }
        }

        auto flipped = dict.find("yCoordFlipped");
        // A list without this key gets 1.
        _yCoordFlipped = flipped != dict.end() ? flipped->second.asInt() : 1;
        ret = true;
    } while (false);

    // free accepts null, so buffers that were never filled need no test. The image is reference
    // counted and is given up with release, not delete.
    std::free(decoded);
    std::free(inflated);
    if (image) image->release();
    return ret;
}

} // namespace talp
