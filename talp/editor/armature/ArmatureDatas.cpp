/*
 * Creates, copies and subtracts the armature records. The create methods go through
 * makeAutoreleased, so a caller must retain the result or put it in an owning container to keep
 * it. A frame or sprite display copies its base part first, then its own fields if the source
 * turns out to have the same type. BaseData::subtract turns two poses into the difference between
 * them.
 */
#include "talp/editor/armature/ArmatureDatas.h"

#include <cstring>

namespace talp {
namespace studio {

namespace {
template <class T> T* makeAutoreleased()
{
    auto* object = new (std::nothrow) T();
    if (object) object->autorelease();
    return object;
}
constexpr double kPi = 3.141592653589793;
constexpr float kTwoPi = 6.2831855f;
} // namespace

BaseData* BaseData::create()
{
    return makeAutoreleased<BaseData>();
}

void BaseData::copy(const BaseData* source)
{
    x = source->x;
    y = source->y;
    zOrder = source->zOrder;
    skewX = source->skewX;
    skewY = source->skewY;
    scaleX = source->scaleX;
    scaleY = source->scaleY;
    extraTurns = source->extraTurns;
    hasColor = source->hasColor;
    a = source->a;
    r = source->r;
    g = source->g;
    b = source->b;
}

void BaseData::subtract(BaseData* from, BaseData* to, bool limit)
{
    x = to->x - from->x;
    y = to->y - from->y;
    skewX = to->skewX - from->skewX;
    skewY = to->skewY - from->skewY;
    scaleX = to->scaleX - from->scaleX;
    scaleY = to->scaleY - from->scaleY;

    // Colour differences are taken as soon as one of the three records is marked as coloured, and
    // the mark then stays on this one. Channels may come out negative.
    if (hasColor || from->hasColor || to->hasColor) {
        a = to->a - from->a;
        r = to->r - from->r;
        g = to->g - from->g;
        b = to->b - from->b;
        hasColor = true;
    } else {
        a = r = g = b = 0;
        hasColor = false;
    }

    // Takes the short way round: from 3.0 to -3.0 gives -6.0, which becomes about 0.28. One
    // correction suffices while a difference stays within 3π.
    if (limit) {
        if (skewX > kPi) skewX -= kTwoPi;
        if (skewX < -kPi) skewX += kTwoPi;
        if (skewY > kPi) skewY -= kTwoPi;
        if (skewY < -kPi) skewY += kTwoPi;
    }

    // Added after the limit, which would otherwise take a turn off again. The skews get opposite
    // signs because together they express a rotation: one extra turn adds 2π to skewX and takes 2π
    // from skewY.
    if (to->extraTurns != 0.0f) {
        skewX = static_cast<float>(skewX + to->extraTurns * 2.0 * kPi);
        skewY = static_cast<float>(skewY - to->extraTurns * 2.0 * kPi);
    }
}

void BaseData::setColor(const Color4B& color)
{
    r = color.r;
    g = color.g;
    b = color.b;
    a = color.a;
}

Color4B BaseData::getColor()
{
    // The casts keep the low eight bits, so the channels need to be within 0 to 255 here; a
    // difference of -1 would read as 255.
    return Color4B(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a));
}

DisplayData* DisplayData::create()
{
    return makeAutoreleased<DisplayData>();
}

std::string DisplayData::changeDisplayToTexture(const std::string& displayName)
{
    // "hand.left.png" gives "hand.left"; a name with no dot comes back unchanged.
    auto dot = displayName.find_last_of('.');
    return dot == std::string::npos ? displayName : displayName.substr(0, dot);
}

void DisplayData::copy(DisplayData* source)
{
    displayName = source->displayName;
    displayType = source->displayType;
}

SpriteDisplayData* SpriteDisplayData::create()
{
    return makeAutoreleased<SpriteDisplayData>();
}

void SpriteDisplayData::copy(DisplayData* source)
{
    DisplayData::copy(source);
    if (auto* sprite = dynamic_cast<SpriteDisplayData*>(source)) skinData.copy(&sprite->skinData);
}

ArmatureDisplayData* ArmatureDisplayData::create()
{
    return makeAutoreleased<ArmatureDisplayData>();
}
ParticleDisplayData* ParticleDisplayData::create()
{
    return makeAutoreleased<ParticleDisplayData>();
}
BoneData* BoneData::create()
{
    return makeAutoreleased<BoneData>();
}
ArmatureData* ArmatureData::create()
{
    return makeAutoreleased<ArmatureData>();
}
FrameData* FrameData::create()
{
    return makeAutoreleased<FrameData>();
}

FrameData::~FrameData()
{
    delete[] easingParameters;
}

void FrameData::copy(const BaseData* source)
{
    BaseData::copy(source);
    auto* frame = dynamic_cast<const FrameData*>(source);
    if (!frame) return;
    duration = frame->duration;
    easingType = frame->easingType;
    displayIndex = frame->displayIndex;
    delete[] easingParameters;
    easingParameters = nullptr;
    // A count without an array becomes 0, so the two fields agree. The array is duplicated because
    // each frame deletes its own.
    easingParamCount = frame->easingParamCount > 0 && frame->easingParameters ? frame->easingParamCount : 0;
    if (easingParamCount > 0) {
        easingParameters = new float[easingParamCount];
        std::memcpy(easingParameters, frame->easingParameters, sizeof(float) * easingParamCount);
    }
    blendFunc = frame->blendFunc;
    isTween = frame->isTween;
}

MovementBoneData* MovementBoneData::create()
{
    return makeAutoreleased<MovementBoneData>();
}
MovementData* MovementData::create()
{
    return makeAutoreleased<MovementData>();
}
AnimationData* AnimationData::create()
{
    return makeAutoreleased<AnimationData>();
}

void AnimationData::addMovement(MovementData* movement)
{
    movements.insert(movement->name, movement);
    movementNames.push_back(movement->name);
}

ContourData* ContourData::create()
{
    return makeAutoreleased<ContourData>();
}
TextureData* TextureData::create()
{
    return makeAutoreleased<TextureData>();
}

} // namespace studio
} // namespace talp
