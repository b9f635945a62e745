#include "talp/scripting/lua-bindings/manual/ScriptNativeWeight.h"

#include "talp/foundation/Ref.h"
#include "talp/platform/Image.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/RenderTexture.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteBatchNode.h"

#include <algorithm>
#include <cstdint>
#include <typeinfo>

namespace talp {

namespace {

size_t textureBytes(const Texture2D* texture)
{
    if (!texture || texture->getPixelsWide() <= 0 || texture->getPixelsHigh() <= 0) return 0;
    return size_t(texture->getPixelsWide()) * size_t(texture->getPixelsHigh()) * texture->getBitsPerPixelForFormat() /
           8;
}

size_t atlasBytes(const TextureAtlas* atlas)
{
    // A quad and its six indices, in memory and again in the driver's buffers.
    constexpr size_t kQuadBytes = 2 * (sizeof(V3F_C4B_T2F_Quad) + 6 * sizeof(uint16_t));
    return atlas && atlas->getCapacity() > 0 ? size_t(atlas->getCapacity()) * kQuadBytes : 0;
}

bool weighTexture(Ref* object, size_t* bytes)
{
    auto* texture = dynamic_cast<Texture2D*>(object);
    if (texture) *bytes = textureBytes(texture);
    return texture != nullptr;
}

bool weighRenderTexture(Ref* object, size_t* bytes)
{
    auto* target = dynamic_cast<RenderTexture*>(object);
    if (target) *bytes = target->getSprite() ? textureBytes(target->getSprite()->getTexture()) : 0;
    return target != nullptr;
}

bool weighAtlas(Ref* object, size_t* bytes)
{
    auto* atlas = dynamic_cast<TextureAtlas*>(object);
    if (atlas) *bytes = atlasBytes(atlas);
    return atlas != nullptr;
}

// Its texture is most often shared (a sheet from the cache): only the atlas is its own.
bool weighBatch(Ref* object, size_t* bytes)
{
    auto* batch = dynamic_cast<SpriteBatchNode*>(object);
    if (batch) *bytes = atlasBytes(batch->getTextureAtlas());
    return batch != nullptr;
}

bool weighImage(Ref* object, size_t* bytes)
{
    auto* image = dynamic_cast<Image*>(object);
    if (image) *bytes = image->getDataLen() > 0 ? size_t(image->getDataLen()) : 0;
    return image != nullptr;
}

ScriptNativeWeigher s_weighers[kMostScriptNativeWeighers] = {weighTexture, weighRenderTexture, weighAtlas, weighBatch,
                                                             weighImage};
size_t s_weigherCount = 5;

// The weigher found for a class (null: none knows it); emptied when one is added.
struct WeigherCacheEntry
{
    const std::type_info* type = nullptr;
    ScriptNativeWeigher weigher = nullptr;
};
WeigherCacheEntry s_weigherCache[64];

} // namespace

bool addScriptNativeWeigher(ScriptNativeWeigher weigher)
{
    if (!weigher) return false;
    // Each new state installs its modules again.
    if (std::find(s_weighers, s_weighers + s_weigherCount, weigher) != s_weighers + s_weigherCount) return true;
    if (s_weigherCount == kMostScriptNativeWeighers) return false;
    s_weighers[s_weigherCount++] = weigher;
    for (auto& e : s_weigherCache)
        e = WeigherCacheEntry();
    return true;
}

size_t scriptNativeBytes(Ref* object)
{
    if (!object) return 0;
    const std::type_info& type = typeid(*object);
    WeigherCacheEntry& e = s_weigherCache[(reinterpret_cast<uintptr_t>(&type) >> 4) & 63];
    size_t bytes = 0;
    if (e.type == &type) return e.weigher && e.weigher(object, &bytes) ? bytes : 0;
    // A kind test holds for the whole class: the first weigher that knows the object is the class's.
    e.type = &type;
    e.weigher = nullptr;
    for (size_t i = 0; i < s_weigherCount; ++i) {
        if (s_weighers[i](object, &bytes)) {
            e.weigher = s_weighers[i];
            return bytes;
        }
    }
    return 0;
}

} // namespace talp
