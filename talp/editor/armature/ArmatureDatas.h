// The records an armature file decodes into and the armature runtime plays:
// bones with their displays, movements with per-bone key-frame tracks, and
// sprite-sheet sub-images with their collision contours.
#pragma once

#include <string>
#include <vector>

#include "talp/foundation/Map.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Types.h"
#include "talp/foundation/Vec2.h"
#include "talp/foundation/Vector.h"

namespace talp {
namespace studio {

// A transform (x, y, skews in radians, scales) and a colour.
class BaseData : public Ref
{
public:
    static BaseData* create();
    BaseData() = default;
    ~BaseData() override = default;

    // Virtual so that FrameData can copy its extra fields. Called on a plain BaseData it takes
    // just the shared part, even from a FrameData, as Bone::update does with its tween data.
    virtual void copy(const BaseData* source);
    // This record becomes to − from; with limit, skew differences come back into −π..π.
    virtual void subtract(BaseData* from, BaseData* to, bool limit);
    virtual void setColor(const Color4B& color);
    virtual Color4B getColor();

    float x = 0.0f;
    float y = 0.0f;
    int zOrder = 0;
    float skewX = 0.0f;
    float skewY = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    // Extra full turns, which subtract reads from the target record: 1 adds 2π to skewX. copy
    // carries the value over; subtract leaves this record's own one as it was.
    float extraTurns = 0.0f;
    // Makes subtract compute colour differences; setColor changes the channels but not this mark.
    bool hasColor = false;
    // Ints, not bytes, because subtract stores differences here, which can run from -255 to 255.
    int a = 255, r = 255, g = 255, b = 255;
};

enum DisplayType
{
    TP_DISPLAY_SPRITE = 0,
    TP_DISPLAY_ARMATURE = 1,
    TP_DISPLAY_PARTICLE = 2,
    TP_DISPLAY_NONE = 3,
};

class DisplayData : public Ref
{
public:
    static DisplayData* create();
    // The name without its last extension.
    static std::string changeDisplayToTexture(const std::string& displayName);
    DisplayData() = default;
    ~DisplayData() override = default;
    virtual void copy(DisplayData* source);

    // A plain record starts as none; the subclass constructors set their own value, and copy
    // overwrites it with the source's.
    int displayType = TP_DISPLAY_NONE;
    std::string displayName;
};

class SpriteDisplayData : public DisplayData
{
public:
    static SpriteDisplayData* create();
    SpriteDisplayData() { displayType = TP_DISPLAY_SPRITE; }
    void copy(DisplayData* source) override;

    // Held by value, so it lives exactly as long as the display and must not be released through
    // its reference count.
    BaseData skinData;
};

class ArmatureDisplayData : public DisplayData
{
public:
    static ArmatureDisplayData* create();
    ArmatureDisplayData() { displayType = TP_DISPLAY_ARMATURE; }
};

class ParticleDisplayData : public DisplayData
{
public:
    static ParticleDisplayData* create();
    ParticleDisplayData() { displayType = TP_DISPLAY_PARTICLE; }
};

// The inherited transform is the bone's base pose: from data version 0.3 on, Bone::update adds it
// to the frame's values.
class BoneData : public BaseData
{
public:
    static BoneData* create();
    virtual bool init() { return true; }
    // The order of adding is the index getDisplayData takes.
    void addDisplayData(DisplayData* display) { displays.pushBack(display); }
    DisplayData* getDisplayData(int index) { return displays.at(index); }

    std::string name;
    std::string parentName;
    Vector<DisplayData*> displays;
};

class ArmatureData : public Ref
{
public:
    static ArmatureData* create();
    bool init() { return true; }
    // Filed under the name the bone has now, so set the name first; renaming it later does not
    // move the entry.
    void addBoneData(BoneData* bone) { bones.insert(bone->name, bone); }
    BoneData* getBoneData(const std::string& boneName) { return bones.at(boneName); }

    std::string name;
    Map<std::string, BoneData*> bones;
    // Bone compares this with 0.3 to decide whether frame values are relative to the bone's base
    // pose; the default stays below that.
    float version = 0.1f;
};

class FrameData : public BaseData
{
public:
    static FrameData* create();
    FrameData() = default;
    ~FrameData() override;
    // Leaves frameIndex and the four name strings as they are.
    void copy(const BaseData* source) override;

    int frameIndex = 0;
    int duration = 1;
    int easingType = 0;
    int easingParamCount = 0;
    // Owned by this frame and freed with delete[], so it must come from new[] and hold
    // easingParamCount floats.
    float* easingParameters = nullptr;
    bool isTween = true;
    int displayIndex = 0;
    BlendFunc blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    std::string eventName;
    std::string movementName;
    std::string soundName;
    std::string soundEffectName;
};

class MovementBoneData : public Ref
{
public:
    static MovementBoneData* create();
    virtual bool init() { return true; }
    void addFrameData(FrameData* frame) { frames.pushBack(frame); }
    FrameData* getFrameData(int index) { return frames.at(index); }

    float delay = 0.0f;
    float scale = 1.0f;
    float duration = 0.0f;
    std::string name;
    Vector<FrameData*> frames;
};

class MovementData : public Ref
{
public:
    static MovementData* create();
    // Filed under the track's name, which must equal the bone name later passed to
    // getMovementBoneData.
    void addMovementBoneData(MovementBoneData* track) { boneMovements.insert(track->name, track); }
    MovementBoneData* getMovementBoneData(const std::string& boneName) { return boneMovements.at(boneName); }

    std::string name;
    int duration = 0;
    float scale = 1.0f;
    int transitionDuration = 0;
    int tweenDuration = 0;
    bool loop = true;
    int easingType = 0;
    Map<std::string, MovementBoneData*> boneMovements;
};

class AnimationData : public Ref
{
public:
    static AnimationData* create();
    // Needs the movement's name set beforehand: it becomes the map key and is appended to
    // movementNames, which keeps the order of adding.
    void addMovement(MovementData* movement);
    MovementData* getMovement(const std::string& movementName) { return movements.at(movementName); }
    ssize_t getMovementCount() const { return movements.size(); }

    std::string name;
    Map<std::string, MovementData*> movements;
    std::vector<std::string> movementNames;
};

class ContourData : public Ref
{
public:
    static ContourData* create();
    virtual bool init() { return true; }
    virtual void addVertex(const Vec2& vertex) { vertices.push_back(vertex); }

    std::vector<Vec2> vertices;
};

class TextureData : public Ref
{
public:
    static TextureData* create();
    virtual bool init() { return true; }
    // The order of adding is the index getContourData takes.
    void addContourData(ContourData* contour) { contours.pushBack(contour); }
    ContourData* getContourData(int index) { return contours.at(index); }

    float height = 0.0f;
    float width = 0.0f;
    float pivotX = 0.5f;
    float pivotY = 0.5f;
    std::string name;
    Vector<ContourData*> contours;
};

} // namespace studio
} // namespace talp
