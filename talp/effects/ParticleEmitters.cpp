#include "talp/effects/ParticleEmitters.h"

#include "talp/platform/Image.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"

namespace talp {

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
    if (Texture2D* texture = getDefaultParticleTexture()) system->setTexture(texture);
}

} // namespace

Texture2D* getDefaultParticleTexture()
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache->getTextureForKey(kDefaultParticleTextureKey);
    if (texture) return texture;
    Image* image = new (std::nothrow) Image();
    if (!image) return nullptr;
    if (image->initWithImageData(kSpotPng, sizeof(kSpotPng)))
        texture = cache->addImage(image, kDefaultParticleTextureKey);
    image->release();
    return texture;
}

ParticleFire* ParticleFire::create()
{
    return makeEmitter(new (std::nothrow) ParticleFire(), DEFAULT_TOTAL_PARTICLES);
}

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

ParticleSnow* ParticleSnow::createWithTotalParticles(int numberOfParticles)
{
    return makeEmitter(new (std::nothrow) ParticleSnow(), numberOfParticles);
}

ParticleRain* ParticleRain::create()
{
    return makeEmitter(new (std::nothrow) ParticleRain(), DEFAULT_TOTAL_PARTICLES);
}

ParticleRain* ParticleRain::createWithTotalParticles(int numberOfParticles)
{
    return makeEmitter(new (std::nothrow) ParticleRain(), numberOfParticles);
}

bool ParticleFire::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) return false;
    const Size win = Director::getInstance()->getWinSize();
    _duration = DURATION_INFINITY;
    _emitterMode = Mode::GRAVITY;
    _gravity = Vec2(0, 0);
    _radialAccel = 0;
    _radialAccelVar = 0;
    _speed = 60;
    _speedVar = 20;
    _angle = 90;
    _angleVar = 10;
    setPosition(win.width / 2, 60);
    _posVar = Vec2(40, 20);
    _life = 3;
    _lifeVar = 0.25f;
    _startSize = 54.0f;
    _startSizeVar = 10.0f;
    _endSize = START_SIZE_EQUAL_TO_END_SIZE;
    _emissionRate = _totalParticles / _life;
    _startColor = Color4F(0.76f, 0.25f, 0.12f, 1.0f);
    _startColorVar = Color4F(0, 0, 0, 0);
    _endColor = Color4F(0, 0, 0, 1);
    _endColorVar = Color4F(0, 0, 0, 0);
    applyDefaultTexture(this);
    setBlendAdditive(true);
    return true;
}

bool ParticleFireworks::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) return false;
    const Size win = Director::getInstance()->getWinSize();
    _duration = DURATION_INFINITY;
    _emitterMode = Mode::GRAVITY;
    _gravity = Vec2(0, -90);
    _radialAccel = 0;
    _radialAccelVar = 0;
    _speed = 180;
    _speedVar = 50;
    setPosition(win.width / 2, win.height / 2);
    _angle = 90;
    _angleVar = 20;
    _life = 3.5f;
    _lifeVar = 1;
    _emissionRate = _totalParticles / _life;
    _startColor = Color4F(0.5f, 0.5f, 0.5f, 1.0f);
    _startColorVar = Color4F(0.5f, 0.5f, 0.5f, 0.1f);
    _endColor = Color4F(0.1f, 0.1f, 0.1f, 0.2f);
    _endColorVar = Color4F(0.1f, 0.1f, 0.1f, 0.2f);
    _startSize = 8.0f;
    _startSizeVar = 2.0f;
    _endSize = START_SIZE_EQUAL_TO_END_SIZE;
    applyDefaultTexture(this);
    setBlendAdditive(false);
    return true;
}

bool ParticleSun::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) return false;
    // Before the texture: the blend update then leaves the colours unpremultiplied.
    setBlendAdditive(true);
    const Size win = Director::getInstance()->getWinSize();
    _duration = DURATION_INFINITY;
    _emitterMode = Mode::GRAVITY;
    _gravity = Vec2(0, 0);
    _radialAccel = 0;
    _radialAccelVar = 0;
    _speed = 20;
    _speedVar = 5;
    _angle = 90;
    _angleVar = 360;
    setPosition(win.width / 2, win.height / 2);
    _posVar = Vec2::ZERO;
    _life = 1;
    _lifeVar = 0.5f;
    _startSize = 30.0f;
    _startSizeVar = 10.0f;
    _endSize = START_SIZE_EQUAL_TO_END_SIZE;
    _emissionRate = _totalParticles / _life;
    _startColor = Color4F(0.76f, 0.25f, 0.12f, 1.0f);
    _startColorVar = Color4F(0, 0, 0, 0);
    _endColor = Color4F(0, 0, 0, 1);
    _endColorVar = Color4F(0, 0, 0, 0);
    applyDefaultTexture(this);
    return true;
}

bool ParticleGalaxy::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) return false;
    const Size win = Director::getInstance()->getWinSize();
    _duration = DURATION_INFINITY;
    _emitterMode = Mode::GRAVITY;
    _gravity = Vec2(0, 0);
    _speed = 60;
    _speedVar = 10;
    _radialAccel = -80;
    _radialAccelVar = 0;
    _tangentialAccel = 80;
    _tangentialAccelVar = 0;
    _angle = 90;
    _angleVar = 360;
    setPosition(win.width / 2, win.height / 2);
    _posVar = Vec2::ZERO;
    _life = 4;
    _lifeVar = 1;
    _startSize = 37.0f;
    _startSizeVar = 10.0f;
    _endSize = START_SIZE_EQUAL_TO_END_SIZE;
    _emissionRate = _totalParticles / _life;
    _startColor = Color4F(0.12f, 0.25f, 0.76f, 1.0f);
    _startColorVar = Color4F(0, 0, 0, 0);
    _endColor = Color4F(0, 0, 0, 1);
    _endColorVar = Color4F(0, 0, 0, 0);
    applyDefaultTexture(this);
    setBlendAdditive(true);
    return true;
}

bool ParticleFlower::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) return false;
    const Size win = Director::getInstance()->getWinSize();
    _duration = DURATION_INFINITY;
    _emitterMode = Mode::GRAVITY;
    _gravity = Vec2(0, 0);
    _speed = 80;
    _speedVar = 10;
    _radialAccel = -60;
    _radialAccelVar = 0;
    _tangentialAccel = 15;
    _tangentialAccelVar = 0;
    _angle = 90;
    _angleVar = 360;
    setPosition(win.width / 2, win.height / 2);
    _posVar = Vec2::ZERO;
    _life = 4;
    _lifeVar = 1;
    _startSize = 30.0f;
    _startSizeVar = 10.0f;
    _endSize = START_SIZE_EQUAL_TO_END_SIZE;
    _emissionRate = _totalParticles / _life;
    _startColor = Color4F(0.5f, 0.5f, 0.5f, 1.0f);
    _startColorVar = Color4F(0.5f, 0.5f, 0.5f, 0.5f);
    _endColor = Color4F(0, 0, 0, 1);
    _endColorVar = Color4F(0, 0, 0, 0);
    applyDefaultTexture(this);
    setBlendAdditive(true);
    return true;
}

bool ParticleMeteor::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) return false;
    const Size win = Director::getInstance()->getWinSize();
    _duration = DURATION_INFINITY;
    _emitterMode = Mode::GRAVITY;
    _gravity = Vec2(-200, 200);
    _speed = 15;
    _speedVar = 5;
    _radialAccel = 0;
    _radialAccelVar = 0;
    _tangentialAccel = 0;
    _tangentialAccelVar = 0;
    _angle = 90;
    _angleVar = 360;
    setPosition(win.width / 2, win.height / 2);
    _posVar = Vec2::ZERO;
    _life = 2;
    _lifeVar = 1;
    _startSize = 60.0f;
    _startSizeVar = 10.0f;
    _endSize = START_SIZE_EQUAL_TO_END_SIZE;
    _emissionRate = _totalParticles / _life;
    _startColor = Color4F(0.2f, 0.4f, 0.7f, 1.0f);
    _startColorVar = Color4F(0, 0, 0.2f, 0.1f);
    _endColor = Color4F(0, 0, 0, 1);
    _endColorVar = Color4F(0, 0, 0, 0);
    applyDefaultTexture(this);
    setBlendAdditive(true);
    return true;
}

bool ParticleSpiral::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) return false;
    const Size win = Director::getInstance()->getWinSize();
    _duration = DURATION_INFINITY;
    _emitterMode = Mode::GRAVITY;
    _gravity = Vec2(0, 0);
    _speed = 150;
    _speedVar = 0;
    _radialAccel = -380;
    _radialAccelVar = 0;
    _tangentialAccel = 45;
    _tangentialAccelVar = 0;
    _angle = 90;
    _angleVar = 0;
    setPosition(win.width / 2, win.height / 2);
    _posVar = Vec2::ZERO;
    _life = 12;
    _lifeVar = 0;
    _startSize = 20.0f;
    _startSizeVar = 0.0f;
    _endSize = START_SIZE_EQUAL_TO_END_SIZE;
    _emissionRate = _totalParticles / _life;
    _startColor = Color4F(0.5f, 0.5f, 0.5f, 1.0f);
    _startColorVar = Color4F(0.5f, 0.5f, 0.5f, 0.0f);
    _endColor = Color4F(0.5f, 0.5f, 0.5f, 1.0f);
    _endColorVar = Color4F(0.5f, 0.5f, 0.5f, 0.0f);
    applyDefaultTexture(this);
    setBlendAdditive(false);
    return true;
}

bool ParticleExplosion::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) return false;
    const Size win = Director::getInstance()->getWinSize();
    _duration = 0.1f;
    _emitterMode = Mode::GRAVITY;
    _gravity = Vec2(0, 0);
    _speed = 70;
    _speedVar = 40;
    _radialAccel = 0;
    _radialAccelVar = 0;
    _tangentialAccel = 0;
    _tangentialAccelVar = 0;
    _angle = 90;
    _angleVar = 360;
    setPosition(win.width / 2, win.height / 2);
    _posVar = Vec2::ZERO;
    _life = 5.0f;
    _lifeVar = 2;
    _startSize = 15.0f;
    _startSizeVar = 10.0f;
    _endSize = START_SIZE_EQUAL_TO_END_SIZE;
    _emissionRate = _totalParticles / _duration;
    _startColor = Color4F(0.7f, 0.1f, 0.2f, 1.0f);
    _startColorVar = Color4F(0.5f, 0.5f, 0.5f, 0.0f);
    _endColor = Color4F(0.5f, 0.5f, 0.5f, 0.0f);
    _endColorVar = Color4F(0.5f, 0.5f, 0.5f, 0.0f);
    applyDefaultTexture(this);
    setBlendAdditive(false);
    return true;
}

bool ParticleSmoke::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) return false;
    const Size win = Director::getInstance()->getWinSize();
    _duration = DURATION_INFINITY;
    _emitterMode = Mode::GRAVITY;
    _gravity = Vec2(0, 0);
    _radialAccel = 0;
    _radialAccelVar = 0;
    _speed = 25;
    _speedVar = 10;
    _angle = 90;
    _angleVar = 5;
    setPosition(win.width / 2, 0);
    _posVar = Vec2(20, 0);
    _life = 4;
    _lifeVar = 1;
    _startSize = 60.0f;
    _startSizeVar = 10.0f;
    _endSize = START_SIZE_EQUAL_TO_END_SIZE;
    _emissionRate = _totalParticles / _life;
    _startColor = Color4F(0.8f, 0.8f, 0.8f, 1.0f);
    _startColorVar = Color4F(0.02f, 0.02f, 0.02f, 0.0f);
    _endColor = Color4F(0, 0, 0, 1);
    _endColorVar = Color4F(0, 0, 0, 0);
    applyDefaultTexture(this);
    setBlendAdditive(false);
    return true;
}

bool ParticleSnow::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) return false;
    const Size win = Director::getInstance()->getWinSize();
    _duration = DURATION_INFINITY;
    _emitterMode = Mode::GRAVITY;
    _gravity = Vec2(0, -1);
    _speed = 5;
    _speedVar = 1;
    _radialAccel = 0;
    _radialAccelVar = 1;
    _tangentialAccel = 0;
    _tangentialAccelVar = 1;
    setPosition(win.width / 2, win.height + 10);
    _posVar = Vec2(win.width / 2, 0);
    _angle = -90;
    _angleVar = 5;
    _life = 45;
    _lifeVar = 15;
    _startSize = 10.0f;
    _startSizeVar = 5.0f;
    _endSize = START_SIZE_EQUAL_TO_END_SIZE;
    _emissionRate = 10;
    _startColor = Color4F(1.0f, 1.0f, 1.0f, 1.0f);
    _startColorVar = Color4F(0, 0, 0, 0);
    _endColor = Color4F(1.0f, 1.0f, 1.0f, 0.0f);
    _endColorVar = Color4F(0, 0, 0, 0);
    applyDefaultTexture(this);
    setBlendAdditive(false);
    return true;
}

bool ParticleRain::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) return false;
    const Size win = Director::getInstance()->getWinSize();
    _duration = DURATION_INFINITY;
    _emitterMode = Mode::GRAVITY;
    _gravity = Vec2(10, -10);
    _radialAccel = 0;
    _radialAccelVar = 1;
    _tangentialAccel = 0;
    _tangentialAccelVar = 1;
    _speed = 130;
    _speedVar = 30;
    _angle = -90;
    _angleVar = 5;
    setPosition(win.width / 2, win.height);
    _posVar = Vec2(win.width / 2, 0);
    _life = 4.5f;
    _lifeVar = 0;
    _startSize = 4.0f;
    _startSizeVar = 2.0f;
    _endSize = START_SIZE_EQUAL_TO_END_SIZE;
    _emissionRate = 20;
    _startColor = Color4F(0.7f, 0.8f, 1.0f, 1.0f);
    _startColorVar = Color4F(0, 0, 0, 0);
    _endColor = Color4F(0.7f, 0.8f, 1.0f, 0.5f);
    _endColorVar = Color4F(0, 0, 0, 0);
    applyDefaultTexture(this);
    setBlendAdditive(false);
    return true;
}

} // namespace talp
