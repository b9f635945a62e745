/*
 * Collects facts about the build and the GL driver into one shared dictionary of named values.
 * getInstance creates the object on first use and init adds the build entries; the GL entries
 * appear once gatherGPUInfo has run with a current context. Its results are stored twice, in plain
 * members for the inline getters and in the dictionary for getValue and getInfo. Before that the
 * capability flags are false and the GL limits 0.
 */
#include "talp/platform/Configuration.h"

#include <GLES2/gl2.h>

#include <new>

namespace talp {

namespace {
Configuration* s_sharedConfiguration = nullptr;
// GL_MAX_SAMPLES of the multisample extensions (APPLE, EXT and ES 3 share the value).
constexpr GLenum kMaxSamples = 0x8D57;
} // namespace

Configuration::Configuration() = default;
Configuration::~Configuration() = default;

Configuration* Configuration::getInstance()
{
    // A failed allocation leaves the pointer null, so callers can receive null and the next call
    // tries again.
    if (!s_sharedConfiguration) {
        s_sharedConfiguration = new (std::nothrow) Configuration();
        if (s_sharedConfiguration) s_sharedConfiguration->init();
    }
    return s_sharedConfiguration;
}

void Configuration::destroyInstance()
{
    if (s_sharedConfiguration) {
        s_sharedConfiguration->release();
        // Cleared so that the next getInstance builds a new object, whose GL entries must be
        // gathered again.
        s_sharedConfiguration = nullptr;
    }
}

bool Configuration::init()
{
    _valueDict["talp.version"] = Value("Fernwick 3.6.5 Release");
    _valueDict["talp.compiled_with_profiler"] = Value(false);
    _valueDict["talp.compiled_with_gl_state_cache"] = Value(true);
    _valueDict["talp.build_type"] = Value("RELEASE");
    return true;
}

void Configuration::gatherGPUInfo()
{
    auto glText = [](GLenum name) {
        // glGetString gives null on failure, and a std::string cannot be built from null.
        const char* s = reinterpret_cast<const char*>(glGetString(name));
        return std::string(s ? s : "");
    };
    _valueDict["gl.vendor"] = Value(glText(GL_VENDOR));
    _valueDict["gl.renderer"] = Value(glText(GL_RENDERER));
    _valueDict["gl.version"] = Value(glText(GL_VERSION));

    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Must be set before the hasGLExtension calls below, which answer false while it is false.
    _extensionsGathered = ext != nullptr;
    _glExtensions = ext ? ext : "";

    _maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &_maxTextureSize);
    _valueDict["gl.max_texture_size"] = Value(_maxTextureSize);

    _maxTextureUnits = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &_maxTextureUnits);
    _valueDict["gl.max_texture_units"] = Value(_maxTextureUnits);

    // Drivers without a multisample extension reject the query; keep 0 then
    // and leave no error behind for the next caller of glGetError.
    _maxSamplesAllowed = 0;
    // Older errors are drained first, so that the check after the query sees the error of that
    // query alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGetIntegerv(kMaxSamples, &_maxSamplesAllowed);
    if (glGetError() != GL_NO_ERROR) _maxSamplesAllowed = 0;
    _valueDict["gl.max_samples_allowed"] = Value(_maxSamplesAllowed);

    _supportsETC1 = hasGLExtension("GL_OES_compressed_ETC1_RGB8_texture");
    _valueDict["gl.supports_ETC1"] = Value(_supportsETC1);
    _supportsS3TC = hasGLExtension("GL_EXT_texture_compression_s3tc");
    _valueDict["gl.supports_S3TC"] = Value(_supportsS3TC);
    _supportsATITC = hasGLExtension("GL_AMD_compressed_ATC_texture");
    _valueDict["gl.supports_ATITC"] = Value(_supportsATITC);
    _supportsPVRTC = hasGLExtension("GL_IMG_texture_compression_pvrtc");
    _valueDict["gl.supports_PVRTC"] = Value(_supportsPVRTC);
    _supportsNPOT = true;
    _valueDict["gl.supports_NPOT"] = Value(true);
    _supportsBGRA8888 = hasGLExtension("GL_IMG_texture_format_BGRA888");
    _valueDict["gl.supports_BGRA8888"] = Value(_supportsBGRA8888);
    _supportsDiscardFramebuffer = hasGLExtension("GL_EXT_discard_framebuffer");
    _valueDict["gl.supports_discard_framebuffer"] = Value(_supportsDiscardFramebuffer);
    // Written without a vendor prefix: the substring search then matches
    // GL_OES_vertex_array_object and other vendors' names alike.
    _supportsVertexArrayObject = hasGLExtension("vertex_array_object");
    _valueDict["gl.supports_vertex_array_object"] = Value(_supportsVertexArrayObject);
}

const Value& Configuration::getValue(const std::string& key, const Value& defaultValue) const
{
    // The result refers to the stored entry or to the caller's own default, so a temporary passed
    // as the default must not be used after the calling expression ends.
    auto it = _valueDict.find(key);
    return it != _valueDict.end() ? it->second : defaultValue;
}

std::string Configuration::getInfo() const
{
    return Value(_valueDict).getDescription();
}

bool Configuration::hasGLExtension(const std::string& name) const
{
    return _extensionsGathered && _glExtensions.find(name) != std::string::npos;
}

} // namespace talp
