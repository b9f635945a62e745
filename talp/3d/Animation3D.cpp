/*
 * Builds skeletal animations from model files and shares them by file and name. create asks the
 * cache first; on a miss Bundle3D fills an Animation3DData, which init turns into curves per bone.
 * The cache holds its own reference to what it stores and offers no removal, so a cached animation
 * stays alive. The curves belong to the animation and go with it.
 */
#include "talp/3d/Animation3D.h"

#include "talp/3d/Bundle3D.h"
#include "talp/platform/FileUtils.h"

#include <vector>

namespace talp {

Animation3D::Curve::~Curve()
{
    if (translationCurve) translationCurve->release();
    if (rotationCurve) rotationCurve->release();
    if (scaleCurve) scaleCurve->release();
}

Animation3D* Animation3D::create(const std::string& filename, const std::string& animationName)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(filename);
    // The name is part of the key, so two animations of one file are cached apart, as in
    // hero.c3b#walk and hero.c3b#run.
    const std::string key = fullPath + "#" + animationName;
    if (Animation3D* cached = Animation3DCache::getInstance()->getAnimation(key)) return cached;

    auto* animation = new (std::nothrow) Animation3D();
    if (!animation) return nullptr;
    Animation3DData data;
    Bundle3D* bundle = Bundle3D::getInstance();
    if (bundle && bundle->load(fullPath) && bundle->loadAnimationData(animationName, &data)) {
        animation->init(data);
        // The cache takes its reference before autorelease gives up the creator's.
        Animation3DCache::getInstance()->addAnimation(key, animation);
        animation->autorelease();
        return animation;
    }
    delete animation;
    return nullptr;
}

Animation3D::~Animation3D()
{
    // Deleting a Curve releases the up to three key curves it retains.
    for (auto& entry : _boneCurves)
        delete entry.second;
}

Animation3D::Curve* Animation3D::getBoneCurve(const std::string& name) const
{
    auto it = _boneCurves.find(name);
    return it == _boneCurves.end() ? nullptr : it->second;
}

namespace {

// Flattens the keys into a time array and a value array. put must append exactly N floats per key:
// two Vec3 keys give 2 times and 6 values.
template <int N, typename Key, typename Put> AnimationCurve<N>* makeCurve(const std::vector<Key>& keys, Put&& put)
{
    std::vector<float> times, values;
    times.reserve(keys.size());
    values.reserve(keys.size() * N);
    for (const Key& k : keys) {
        times.push_back(k.time);
        put(k, values);
    }
    AnimationCurve<N>* curve = AnimationCurve<N>::create(times.data(), values.data(), int(keys.size()));
    // create returns an autoreleased curve, so the caller's Curve needs a reference of its own.
    if (curve) curve->retain();
    return curve;
}

} // namespace

bool Animation3D::init(const Animation3DData& data)
{
    _duration = data.totalTime;
    _boneCurves.max_load_factor(1.0f);
    auto curveOf = [this](const std::string& name) {
        // The three loops below share one Curve per bone name; a bone with rotation keys alone
        // keeps null translation and scale pointers.
        Curve*& c = _boneCurves[name];
        if (!c) c = new Curve();
        return c;
    };
    auto putVec3 = [](const Vec3Key& k, std::vector<float>& v) { v.insert(v.end(), {k.key.x, k.key.y, k.key.z}); };
    for (const auto& entry : data.translationKeys) {
        Curve* c = curveOf(entry.first);
        if (entry.second.empty()) continue;
        // Drops the earlier curve's reference before the pointer is overwritten.
        if (c->translationCurve) c->translationCurve->release();
        c->translationCurve = makeCurve<3>(entry.second, putVec3);
    }
    for (const auto& entry : data.rotationKeys) {
        Curve* c = curveOf(entry.first);
        if (entry.second.empty()) continue;
        if (c->rotationCurve) c->rotationCurve->release();
        c->rotationCurve = makeCurve<4>(entry.second, [](const QuatKey& k, std::vector<float>& v) {
            v.insert(v.end(), {k.key.x, k.key.y, k.key.z, k.key.w});
        });
    }
    for (const auto& entry : data.scaleKeys) {
        Curve* c = curveOf(entry.first);
        if (entry.second.empty()) continue;
        if (c->scaleCurve) c->scaleCurve->release();
        c->scaleCurve = makeCurve<3>(entry.second, putVec3);
    }
    return true;
}

Animation3DCache* Animation3DCache::getInstance()
{
    static Animation3DCache* cache = new Animation3DCache();
    return cache;
}

Animation3D* Animation3DCache::getAnimation(const std::string& key) const
{
    auto it = _animations.find(key);
    return it == _animations.end() ? nullptr : it->second;
}

void Animation3DCache::addAnimation(const std::string& key, Animation3D* animation)
{
    if (!animation || _animations.count(key)) return;
    animation->retain();
    _animations.emplace(key, animation);
}

} // namespace talp
