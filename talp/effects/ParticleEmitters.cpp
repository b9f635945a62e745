/*
 * Makes ready-to-use particle emitters, from fire to rain, out of a table of constant presets. A
 * factory passes a new object to makeEmitter, whose init call sets up the quad system for the
 * wanted number of particles and then lets applyPreset copy one table row onto it. That order is
 * needed, because most rates are worked out from the particle total. The emitters share one small
 * built-in picture, made on first use and found in the texture cache afterwards.
 */
#include "talp/effects/ParticleEmitters.h"

#include "talp/platform/Image.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"

namespace talp {

// The texture cache key of the built-in spot, used both to look the picture up and to store it.
const char* const kDefaultParticleTextureKey = "/__firePngData";

namespace {

// 32 x 32 RGBA PNG: white, with a soft round alpha spot centred on pixel (15, 15).
const unsigned char kSpotPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x20, 0x00, 0x00, 0x00, 0x20, 0x08, 0x06, 0x00, 0x00, 0x00, 0x73, 0x7a, 0x7a, 0xf4, 0x00, 0x00, 0x02, 0x45, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xda, 0xcd, 0x97, 0x31, 0x48, 0x02, 0x61, 0x14, 0xc7, 0x53, 0x0e, 0xa3, 0x02, 0x3b, 0x42,
    0xf0, 0xd2, 0xe9, 0x26, 0x09, 0x84, 0x1a, 0x12, 0x5a, 0x04, 0xc1, 0xc1, 0x23, 0x5a, 0xa3, 0xc5, 0xa5, 0x70, 0x2d,
    0x9a, 0x5c, 0xc4, 0xa5, 0xa5, 0x35, 0x84, 0x68, 0x74, 0x13, 0xa7, 0x70, 0x70, 0x68, 0x72, 0x13, 0xe7, 0x5b, 0x22,
    0xdc, 0xda, 0x22, 0xda, 0x02, 0x87, 0x20, 0xec, 0x7f, 0xf0, 0x0b, 0x42, 0x4b, 0x2b, 0x8a, 0xfb, 0x86, 0x1f, 0x4f,
    0x1e, 0xef, 0xfd, 0xdf, 0xfb, 0xde, 0x7d, 0xdf, 0xe7, 0xdd, 0xc2, 0x78, 0x3c, 0x5e, 0x08, 0x93, 0xdf, 0x26, 0x46,
    0x20, 0xfa, 0xe1, 0xf7, 0xbf, 0x37, 0x10, 0x14, 0xb3, 0xc4, 0xa2, 0x58, 0x12, 0xcb, 0x62, 0x05, 0xbb, 0x84, 0xdf,
    0x22, 0xee, 0x4f, 0x1b, 0x08, 0x04, 0x63, 0x14, 0xb3, 0x45, 0x42, 0x38, 0x22, 0x25, 0xd2, 0x58, 0x07, 0xbf, 0x4d,
    0x5c, 0xec, 0xbb, 0x8d, 0xcc, 0x1b, 0xb3, 0xc5, 0x0a, 0xd7, 0xc4, 0xba, 0x70, 0x45, 0x46, 0x64, 0xc5, 0xa6, 0xd8,
    0xc2, 0x66, 0xf1, 0xbb, 0xc4, 0xad, 0x91, 0x67, 0xcd, 0x7b, 0x3c, 0xb3, 0x8a, 0x07, 0xab, 0x88, 0x8b, 0x24, 0xc2,
    0x41, 0x91, 0x9c, 0xc8, 0x8b, 0xa2, 0x28, 0x09, 0x0f, 0x5b, 0xc4, 0x9f, 0x23, 0xce, 0x25, 0x2f, 0x8e, 0x4e, 0xe4,
    0x27, 0x0d, 0xbc, 0x17, 0x5f, 0x65, 0xbc, 0xc1, 0xca, 0xb6, 0x45, 0x41, 0xec, 0x89, 0x7d, 0x51, 0x16, 0x87, 0xe2,
    0x08, 0x5b, 0xc6, 0xbf, 0x47, 0xdc, 0x36, 0x79, 0x29, 0x74, 0xbe, 0x6c, 0xe2, 0xb3, 0x06, 0x2c, 0x3a, 0x0f, 0x92,
    0x37, 0xc4, 0x0e, 0x2b, 0x3d, 0x10, 0x15, 0x71, 0x22, 0xaa, 0xa2, 0x26, 0xea, 0xd8, 0x2a, 0xfe, 0x0a, 0x71, 0x1e,
    0x79, 0x1b, 0xe8, 0xc4, 0xd1, 0x9d, 0xdb, 0x40, 0x94, 0x67, 0x97, 0x64, 0x05, 0x81, 0xc8, 0x2e, 0x2b, 0x3c, 0xa6,
    0xd8, 0xb9, 0xb8, 0x10, 0x97, 0xe2, 0x0a, 0x7b, 0x81, 0xbf, 0x46, 0x5c, 0x99, 0xbc, 0x1d, 0x74, 0x92, 0xe8, 0x46,
    0xe7, 0x35, 0x10, 0x63, 0x03, 0xb9, 0x8c, 0xd1, 0x43, 0xec, 0x54, 0x9c, 0x89, 0x86, 0x68, 0x8a, 0xb6, 0xb8, 0x16,
    0x1d, 0x6c, 0x1b, 0x7f, 0x83, 0xb8, 0x53, 0xf2, 0x3c, 0x74, 0x5c, 0x74, 0x63, 0xb3, 0x1a, 0x88, 0x72, 0x84, 0xd6,
    0xd9, 0x48, 0x05, 0xc6, 0x79, 0x8c, 0x68, 0xb0, 0xd2, 0x96, 0xe8, 0x8a, 0x9e, 0xe8, 0x8b, 0x01, 0xb6, 0x87, 0xbf,
    0x45, 0xdc, 0x19, 0x79, 0x07, 0xe8, 0x64, 0xd1, 0x5d, 0x99, 0x9c, 0xc2, 0xe4, 0xb3, 0xb7, 0xe9, 0x36, 0xc7, 0x86,
    0xaa, 0x30, 0xd6, 0x06, 0xe2, 0x37, 0x14, 0xf5, 0xc5, 0x9d, 0x18, 0x62, 0x7d, 0xfc, 0x37, 0xc4, 0x35, 0xc8, 0xab,
    0xa0, 0x93, 0x43, 0xd7, 0x9e, 0xdc, 0x0b, 0x1f, 0x1b, 0x58, 0xe4, 0x32, 0xc9, 0x70, 0xa4, 0xf6, 0xd9, 0x58, 0xe7,
    0x8c, 0xb7, 0x4b, 0x91, 0x5b, 0x71, 0x2f, 0x1e, 0xc4, 0x23, 0xf6, 0x1e, 0xff, 0x80, 0xb8, 0x26, 0x79, 0x27, 0xe8,
    0xe4, 0xd1, 0x4d, 0x50, 0x67, 0xaa, 0x81, 0x08, 0xd7, 0xa9, 0xc3, 0xb8, 0x8a, 0x3c, 0xc3, 0x2a, 0x1b, 0xac, 0xcd,
    0x98, 0x7d, 0x8a, 0x3d, 0x89, 0x67, 0x31, 0xc2, 0x3e, 0xe1, 0xf7, 0x89, 0x6b, 0x93, 0x57, 0x45, 0xa7, 0x88, 0xae,
    0x43, 0x9d, 0xc8, 0x67, 0x0d, 0x2c, 0x73, 0x64, 0x36, 0xb9, 0x5c, 0x0e, 0x19, 0xe3, 0x25, 0x1b, 0xad, 0xcf, 0xb8,
    0x1f, 0x28, 0xfa, 0x22, 0x5e, 0xb1, 0xcf, 0xf8, 0xef, 0x88, 0xbb, 0x26, 0xaf, 0x86, 0x4e, 0x09, 0xdd, 0x14, 0x75,
    0xa6, 0x1a, 0x78, 0xdf, 0x80, 0x69, 0xae, 0x57, 0x8f, 0x4b, 0xa6, 0xce, 0x51, 0xeb, 0x30, 0xde, 0x21, 0x63, 0x1f,
    0x51, 0x7c, 0x8c, 0x1d, 0xe1, 0x1f, 0x12, 0xd7, 0x21, 0xaf, 0x8e, 0x8e, 0x87, 0x6e, 0x7a, 0x72, 0x23, 0x1a, 0x33,
    0x81, 0xd0, 0xf7, 0x40, 0xe8, 0xa7, 0xc0, 0x88, 0x7b, 0x20, 0xf4, 0x9b, 0x30, 0xf4, 0xff, 0x02, 0x23, 0xfe, 0x0d,
    0x43, 0x7f, 0x1f, 0x30, 0xe2, 0x8d, 0x28, 0xf4, 0x77, 0x42, 0x23, 0xde, 0x8a, 0x8d, 0xf8, 0x2e, 0x30, 0xe6, 0xcb,
    0xc8, 0x98, 0x6f, 0x43, 0xa3, 0xbe, 0x8e, 0xff, 0x8c, 0x37, 0x6e, 0x43, 0xd3, 0x0c, 0x66, 0x21, 0xf4, 0x46, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// Turns a new object into an autoreleased one, or into null if allocation or init failed. T is the
// concrete emitter, so the init called is the one that applies its preset.
template <class T> T* makeEmitter(T* emitter, int numberOfParticles)
{
    if (emitter && emitter->initWithTotalParticles(numberOfParticles)) {
        emitter->autorelease();
        return emitter;
    }
    // Fresh objects hold one reference: releasing it destroys them.
    if (emitter) emitter->release();
    return nullptr;
}

void applyDefaultTexture(ParticleSystemQuad* system)
{
    // Without a picture the system keeps whatever texture it has, and the preset is still applied.
    if (Texture2D* texture = getDefaultParticleTexture()) system->setTexture(texture);
}

// How a preset's emission rate follows from its other values.
enum class Rate
{
    // 300 particles with a life of 3 seconds give 100 a second, so new ones replace the old as
    // these die.
    PER_LIFE,     // the total over the life: a full system at all times
    // 200 particles over 0.1 seconds give 2000 a second.
    PER_DURATION, // the total over the duration: all particles in one burst
    // The preset's rate field is read in this case alone; rows of the other kinds hold 0 there.
    FIXED,        // `rate` particles a second
};

// A value and its variance.
struct Range
{
    float value;
    float var;
};

// A point: a fraction of the window's size plus an offset in points.
struct Spot
{
    // Multiplied by the window's width and height, so 0.5 and 1 mean the middle of the top edge at
    // whatever window size.
    Vec2 ofWindow;
    Vec2 offset;
};

// The four colours are filled by position in the table, so their order here must match the rows.
struct Colours
{
    Color4F start;
    Color4F startVar;
    Color4F end;
    Color4F endVar;
};

// The values of one built-in emitter. Every one is a gravity-mode quad system with the
// built-in texture whose end size follows its start size.
struct Preset
{
    // Seconds, or kForever. A PER_DURATION preset divides by it and so needs a real, positive
    // time.
    float duration;
    Vec2 gravity;
    Range speed, radialAccel, tangentialAccel, angle;
    Spot position, posVar;
    // The life value is the divisor for PER_LIFE rates and must not be 0 there.
    Range life, startSize;
    Rate rateKind;
    float rate;
    Colours colours;
    // Handed to setBlendAdditive; the flag after it decides whether that happens before or after
    // the texture is set.
    bool additive;
    // The sun sets its blend before the texture: the texture then finds it additive and
    // leaves the colours unpremultiplied.
    bool blendBeforeTexture;
};

constexpr float kForever = ParticleSystem::DURATION_INFINITY;
// The shared values stand above the presets that copy them, as objects in one file are initialised
// from top to bottom.
const Vec2 kNone(0, 0);
const Spot kAtCentre = {Vec2(0.5f, 0.5f), kNone};
// Used as a position variance: particles all start at the emitter's own point.
const Spot kNowhere = {kNone, kNone};
// Serves as a variance in most rows, where it means that the colour does not vary.
const Color4F kClear(0, 0, 0, 0);
const Color4F kBlack(0, 0, 0, 1);
const Color4F kGrey(0.5f, 0.5f, 0.5f, 1);

// clang-format off
//                      duration  gravity            speed       radial accel  tangential  angle
//                      position                               position variance
//                      life          start size  rate
//                      start colour, its variance, end colour, its variance
//                      additive, blend before texture
const Preset kFire =      {kForever, Vec2(0, 0),       {60, 20},   {0, 0},       {0, 0},     {90, 10},
                           {Vec2(0.5f, 0), Vec2(0, 60)},       {kNone, Vec2(40, 20)},
                           {3, 0.25f},   {54, 10},   Rate::PER_LIFE, 0,
                           {Color4F(0.76f, 0.25f, 0.12f, 1), kClear, kBlack, kClear},
                           true, false};
// Sparks start upwards and gravity pulls them back: one rising straight at 180 under -90 stops
// after 2 seconds, within its 3.5 seconds of life, and then falls.
const Preset kFireworks = {kForever, Vec2(0, -90),     {180, 50},  {0, 0},       {0, 0},     {90, 20},
                           kAtCentre,                          kNowhere,
                           {3.5f, 1},    {8, 2},     Rate::PER_LIFE, 0,
                           {kGrey, Color4F(0.5f, 0.5f, 0.5f, 0.1f), Color4F(0.1f, 0.1f, 0.1f, 0.2f),
                            Color4F(0.1f, 0.1f, 0.1f, 0.2f)},
                           false, false};
// The angle variance of 360 sends particles in all directions. At speed 20 and a life of 1 second
// they get only about 20 points away, which keeps the glow a compact ball.
const Preset kSun =       {kForever, Vec2(0, 0),       {20, 5},    {0, 0},       {0, 0},     {90, 360},
                           kAtCentre,                          kNowhere,
                           {1, 0.5f},    {30, 10},   Rate::PER_LIFE, 0,
                           {Color4F(0.76f, 0.25f, 0.12f, 1), kClear, kBlack, kClear},
                           true, true};
// The negative radial acceleration draws particles back to the centre while the equally strong
// tangential one pushes them sideways, so the cloud turns.
const Preset kGalaxy =    {kForever, Vec2(0, 0),       {60, 10},   {-80, 0},     {80, 0},    {90, 360},
                           kAtCentre,                          kNowhere,
                           {4, 1},       {37, 10},   Rate::PER_LIFE, 0,
                           {Color4F(0.12f, 0.25f, 0.76f, 1), kClear, kBlack, kClear},
                           true, false};
// Built like the galaxy, but with a tangential push of 15 against a pull of 60, so particles swing
// out and back more than they circle.
const Preset kFlower =    {kForever, Vec2(0, 0),       {80, 10},   {-60, 0},     {15, 0},    {90, 360},
                           kAtCentre,                          kNowhere,
                           {4, 1},       {30, 10},   Rate::PER_LIFE, 0,
                           {kGrey, Color4F(0.5f, 0.5f, 0.5f, 0.5f), kBlack, kClear},
                           true, false};
// Gravity does the steering: it adds 200 a second leftwards and upwards, which soon outweighs the
// start speed of 15 and draws the particles into a tail.
const Preset kMeteor =    {kForever, Vec2(-200, 200),  {15, 5},    {0, 0},       {0, 0},     {90, 360},
                           kAtCentre,                          kNowhere,
                           {2, 1},       {60, 10},   Rate::PER_LIFE, 0,
                           {Color4F(0.2f, 0.4f, 0.7f, 1), Color4F(0, 0, 0.2f, 0.1f), kBlack, kClear},
                           true, false};
// Speed, angle, life and size have no variance, so particles follow one another along the same
// curve and differ only in colour.
const Preset kSpiral =    {kForever, Vec2(0, 0),       {150, 0},   {-380, 0},    {45, 0},    {90, 0},
                           kAtCentre,                          kNowhere,
                           {12, 0},      {20, 0},    Rate::PER_LIFE, 0,
                           {kGrey, Color4F(0.5f, 0.5f, 0.5f, 0), kGrey, Color4F(0.5f, 0.5f, 0.5f, 0)},
                           false, false};
// Emission ends after 0.1 seconds, while the particles live about 5 seconds and fade out, since
// the end colour's alpha is 0 without variance.
const Preset kExplosion = {0.1f,     Vec2(0, 0),       {70, 40},   {0, 0},       {0, 0},     {90, 360},
                           kAtCentre,                          kNowhere,
                           {5, 2},       {15, 10},   Rate::PER_DURATION, 0,
                           {Color4F(0.7f, 0.1f, 0.2f, 1), Color4F(0.5f, 0.5f, 0.5f, 0), Color4F(0.5f, 0.5f, 0.5f, 0),
                            Color4F(0.5f, 0.5f, 0.5f, 0)},
                           false, false};
// Rises from the middle of the bottom edge, with a start spread of 20 points sideways. Blending is
// not additive, so overlapping puffs do not add up to a glare.
const Preset kSmoke =     {kForever, Vec2(0, 0),       {25, 10},   {0, 0},       {0, 0},     {90, 5},
                           {Vec2(0.5f, 0), kNone},             {kNone, Vec2(20, 0)},
                           {4, 1},       {60, 10},   Rate::PER_LIFE, 0,
                           {Color4F(0.8f, 0.8f, 0.8f, 1), Color4F(0.02f, 0.02f, 0.02f, 0), kBlack, kClear},
                           false, false};
// Starts 10 points above the top edge, and the variance of half the window's width covers that
// edge from side to side. At 10 a second and a life of 45 seconds, about 450 flakes are alive if
// the total allows it.
const Preset kSnow =      {kForever, Vec2(0, -1),      {5, 1},     {0, 1},       {0, 1},     {-90, 5},
                           {Vec2(0.5f, 1), Vec2(0, 10)},       {Vec2(0.5f, 0), kNone},
                           {45, 15},     {10, 5},    Rate::FIXED, 10,
                           {Color4F(1, 1, 1, 1), kClear, Color4F(1, 1, 1, 0), kClear},
                           false, false};
// Covers the top edge as the snow does, but falls much faster and slants a little to the right
// through its gravity. 20 drops a second living 4.5 seconds make about 90 at once.
const Preset kRain =      {kForever, Vec2(10, -10),    {130, 30},  {0, 1},       {0, 1},     {-90, 5},
                           {Vec2(0.5f, 1), kNone},             {Vec2(0.5f, 0), kNone},
                           {4.5f, 0},    {4, 2},     Rate::FIXED, 20,
                           {Color4F(0.7f, 0.8f, 1, 1), kClear, Color4F(0.7f, 0.8f, 1, 0.5f), kClear},
                           false, false};
// clang-format on

Vec2 inWindow(const Size& win, const Spot& spot)
{
    // In a window of 480 by 320, the fire's position of (0.5, 0) plus (0, 60) becomes (240, 60).
    return Vec2(win.width * spot.ofWindow.x + spot.offset.x, win.height * spot.ofWindow.y + spot.offset.y);
}

// Sets every value of the preset on a system fresh from initWithTotalParticles.
bool applyPreset(ParticleSystemQuad* system, const Preset& p)
{
    // The size is read once, so an emitter keeps its place if the window changes later.
    const Size win = Director::getInstance()->getWinSize();
    if (p.blendBeforeTexture) system->setBlendAdditive(p.additive);
    system->setDuration(p.duration);
    // The mode is chosen before gravity, speed and the accelerations, which are the settings of
    // this mode.
    system->setEmitterMode(ParticleSystem::Mode::GRAVITY);
    system->setGravity(p.gravity);
    system->setSpeed(p.speed.value);
    system->setSpeedVar(p.speed.var);
    system->setRadialAccel(p.radialAccel.value);
    system->setRadialAccelVar(p.radialAccel.var);
    system->setTangentialAccel(p.tangentialAccel.value);
    system->setTangentialAccelVar(p.tangentialAccel.var);
    system->setAngle(p.angle.value);
    system->setAngleVar(p.angle.var);
    system->setPosition(inWindow(win, p.position));
    // The variance goes through the same conversion as the position, so it can be a share of the
    // window, as for snow, or plain points, as for fire.
    system->setPosVar(inWindow(win, p.posVar));
    system->setLife(p.life.value);
    system->setLifeVar(p.life.var);
    system->setStartSize(p.startSize.value);
    system->setStartSizeVar(p.startSize.var);
    system->setEndSize(ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
    // The total comes from the init call that ran before, so the rate follows the number of
    // particles the caller asked for.
    const float total = static_cast<float>(system->getTotalParticles());
    switch (p.rateKind) {
    case Rate::PER_LIFE:
        system->setEmissionRate(total / p.life.value);
        break;
    case Rate::PER_DURATION:
        system->setEmissionRate(total / p.duration);
        break;
    case Rate::FIXED:
        system->setEmissionRate(p.rate);
        break;
    }
    system->setStartColor(p.colours.start);
    system->setStartColorVar(p.colours.startVar);
    system->setEndColor(p.colours.end);
    system->setEndColorVar(p.colours.endVar);
    applyDefaultTexture(system);
    // For the other presets the blend comes after the texture, so the preset's flag has the last
    // word over anything the texture change did to it.
    if (!p.blendBeforeTexture) system->setBlendAdditive(p.additive);
    // Returning true lets the call stand as the last term of the init expressions below.
    return true;
}

} // namespace

// Builds the texture when the cache does not have it, so it also comes back after the cache has
// dropped it. Null means that the image could not be allocated or decoded, or that the cache gave
// no texture.
Texture2D* getDefaultParticleTexture()
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache->getTextureForKey(kDefaultParticleTextureKey);
    if (texture) return texture;
    Image* image = new (std::nothrow) Image();
    if (!image) return nullptr;
    if (image->initWithImageData(kSpotPng, sizeof(kSpotPng)))
        texture = cache->addImage(image, kDefaultParticleTextureKey);
    // Gives up the reference from new on both paths; if decoding failed, texture is still null and
    // is returned as such.
    image->release();
    return texture;
}

// Like the other create methods, returns an autoreleased emitter or null, so a caller who wants to
// keep it must retain it or add it to a node.
ParticleFire* ParticleFire::create()
{
    return makeEmitter(new (std::nothrow) ParticleFire(), DEFAULT_TOTAL_PARTICLES);
}

// A larger number makes a denser fire: the rate is the total divided by the life of 3 seconds, so
// 600 particles give 200 a second.
ParticleFire* ParticleFire::createWithTotalParticles(int numberOfParticles)
{
    return makeEmitter(new (std::nothrow) ParticleFire(), numberOfParticles);
}

ParticleFireworks* ParticleFireworks::create()
{
    return makeEmitter(new (std::nothrow) ParticleFireworks(), DEFAULT_TOTAL_PARTICLES);
}

ParticleFireworks* ParticleFireworks::createWithTotalParticles(int numberOfParticles)
{
    return makeEmitter(new (std::nothrow) ParticleFireworks(), numberOfParticles);
}

ParticleSun* ParticleSun::create()
{
    return makeEmitter(new (std::nothrow) ParticleSun(), DEFAULT_TOTAL_PARTICLES);
}

ParticleSun* ParticleSun::createWithTotalParticles(int numberOfParticles)
{
    return makeEmitter(new (std::nothrow) ParticleSun(), numberOfParticles);
}

ParticleGalaxy* ParticleGalaxy::create()
{
    return makeEmitter(new (std::nothrow) ParticleGalaxy(), DEFAULT_TOTAL_PARTICLES);
}

ParticleGalaxy* ParticleGalaxy::createWithTotalParticles(int numberOfParticles)
{
    return makeEmitter(new (std::nothrow) ParticleGalaxy(), numberOfParticles);
}

ParticleFlower* ParticleFlower::create()
{
    return makeEmitter(new (std::nothrow) ParticleFlower(), DEFAULT_TOTAL_PARTICLES);
}

ParticleFlower* ParticleFlower::createWithTotalParticles(int numberOfParticles)
{
    return makeEmitter(new (std::nothrow) ParticleFlower(), numberOfParticles);
}

ParticleMeteor* ParticleMeteor::create()
{
    return makeEmitter(new (std::nothrow) ParticleMeteor(), DEFAULT_TOTAL_PARTICLES);
}

ParticleMeteor* ParticleMeteor::createWithTotalParticles(int numberOfParticles)
{
    return makeEmitter(new (std::nothrow) ParticleMeteor(), numberOfParticles);
}

ParticleSpiral* ParticleSpiral::create()
{
    return makeEmitter(new (std::nothrow) ParticleSpiral(), DEFAULT_TOTAL_PARTICLES);
}

ParticleSpiral* ParticleSpiral::createWithTotalParticles(int numberOfParticles)
{
    return makeEmitter(new (std::nothrow) ParticleSpiral(), numberOfParticles);
}

ParticleExplosion* ParticleExplosion::create()
{
    return makeEmitter(new (std::nothrow) ParticleExplosion(), DEFAULT_TOTAL_PARTICLES);
}

// The number sets the strength of the burst and not its length: all of them are sent out within
// the same 0.1 seconds.
ParticleExplosion* ParticleExplosion::createWithTotalParticles(int numberOfParticles)
{
    return makeEmitter(new (std::nothrow) ParticleExplosion(), numberOfParticles);
}

ParticleSmoke* ParticleSmoke::create()
{
    return makeEmitter(new (std::nothrow) ParticleSmoke(), DEFAULT_TOTAL_PARTICLES);
}

ParticleSmoke* ParticleSmoke::createWithTotalParticles(int numberOfParticles)
{
    return makeEmitter(new (std::nothrow) ParticleSmoke(), numberOfParticles);
}

ParticleSnow* ParticleSnow::create()
{
    return makeEmitter(new (std::nothrow) ParticleSnow(), DEFAULT_TOTAL_PARTICLES);
}

// The rate stays at 10 a second whatever the number, which only limits how many flakes can be
// alive. Fewer than about 450 will hold the snowfall back.
ParticleSnow* ParticleSnow::createWithTotalParticles(int numberOfParticles)
{
    return makeEmitter(new (std::nothrow) ParticleSnow(), numberOfParticles);
}

ParticleRain* ParticleRain::create()
{
    return makeEmitter(new (std::nothrow) ParticleRain(), DEFAULT_TOTAL_PARTICLES);
}

// Here too the number is a ceiling and not a rate: about 90 drops are enough for the steady state.
ParticleRain* ParticleRain::createWithTotalParticles(int numberOfParticles)
{
    return makeEmitter(new (std::nothrow) ParticleRain(), numberOfParticles);
}

// The base init must succeed first, because applyPreset reads the particle total it sets. If it
// fails, && skips the preset and makeEmitter releases the object. The other emitters below follow
// the same pattern.
bool ParticleFire::initWithTotalParticles(int numberOfParticles)
{
    return ParticleSystemQuad::initWithTotalParticles(numberOfParticles) && applyPreset(this, kFire);
}

bool ParticleFireworks::initWithTotalParticles(int numberOfParticles)
{
    return ParticleSystemQuad::initWithTotalParticles(numberOfParticles) && applyPreset(this, kFireworks);
}

// The preset used here is the one that has its blend set before the texture.
bool ParticleSun::initWithTotalParticles(int numberOfParticles)
{
    return ParticleSystemQuad::initWithTotalParticles(numberOfParticles) && applyPreset(this, kSun);
}

bool ParticleGalaxy::initWithTotalParticles(int numberOfParticles)
{
    return ParticleSystemQuad::initWithTotalParticles(numberOfParticles) && applyPreset(this, kGalaxy);
}

bool ParticleFlower::initWithTotalParticles(int numberOfParticles)
{
    return ParticleSystemQuad::initWithTotalParticles(numberOfParticles) && applyPreset(this, kFlower);
}

bool ParticleMeteor::initWithTotalParticles(int numberOfParticles)
{
    return ParticleSystemQuad::initWithTotalParticles(numberOfParticles) && applyPreset(this, kMeteor);
}

bool ParticleSpiral::initWithTotalParticles(int numberOfParticles)
{
    return ParticleSystemQuad::initWithTotalParticles(numberOfParticles) && applyPreset(this, kSpiral);
}

// The preset's duration is finite, so this emitter stops by itself, while the others go on until
// they are stopped.
bool ParticleExplosion::initWithTotalParticles(int numberOfParticles)
{
    return ParticleSystemQuad::initWithTotalParticles(numberOfParticles) && applyPreset(this, kExplosion);
}

bool ParticleSmoke::initWithTotalParticles(int numberOfParticles)
{
    return ParticleSystemQuad::initWithTotalParticles(numberOfParticles) && applyPreset(this, kSmoke);
}

bool ParticleSnow::initWithTotalParticles(int numberOfParticles)
{
    return ParticleSystemQuad::initWithTotalParticles(numberOfParticles) && applyPreset(this, kSnow);
}

// Both the rate and the life are constants in this preset, so the particle total affects neither.
bool ParticleRain::initWithTotalParticles(int numberOfParticles)
{
    return ParticleSystemQuad::initWithTotalParticles(numberOfParticles) && applyPreset(this, kRain);
}

} // namespace talp
