// What a skeleton file holds, read once and shared by every skeleton made from
// it: the setup pose of bones and slots, skins of attachments, events and
// animations with their timelines.
#pragma once

#include "talp/skeleton/SkeletonAtlas.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace spine {

// Degrees to radians, for bone rotations and shears.
constexpr float kDegRad = 3.14159265358979323846f / 180.0f;

class Skeleton;
class Slot;
class Bone;
struct Event;

struct BoneData
{
    std::string name;
    int parent = -1;
    float length = 0;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
};

struct Color
{
    float r = 1, g = 1, b = 1, a = 1;
};

enum class BlendMode
{
    Normal,
    Additive,
    Multiply,
    Screen,
};

struct SlotData
{
    std::string name;
    int bone = 0;
    Color color;
    std::string attachmentName;
    BlendMode blend = BlendMode::Normal;
};

enum class AttachmentType
{
    Region,
    Mesh,
    BoundingBox,
};

struct Attachment
{
    explicit Attachment(AttachmentType t) : type(t) {}
    virtual ~Attachment() = default;
    AttachmentType type;
    std::string name;
    std::string path;
};

struct RegionAttachment : Attachment
{
    RegionAttachment() : Attachment(AttachmentType::Region) {}
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    Color color;
    const AtlasRegion* region = nullptr;
    int page = 0;
    float offset[8] = {0};
    float uvs[8] = {0};

    // The corners in the attachment's bone space, then their texture coordinates.
    void updateOffset();
    void setUVs(const AtlasRegion& r);
    // 4 points, x y pairs, in the skeleton's space.
    void computeWorldVertices(const Bone& bone, float* out) const;
};

struct MeshAttachment : Attachment
{
    MeshAttachment() : Attachment(AttachmentType::Mesh) {}
    // Unweighted: x y per vertex. Weighted: per vertex a bone count, then for each
    // bone its index, x, y and weight.
    std::vector<float> vertices;
    std::vector<int> bones;
    bool weighted = false;
    int vertexCount = 0;
    std::vector<float> regionUVs;
    std::vector<float> uvs;
    std::vector<unsigned short> triangles;
    int hullLength = 0; // vertices on the outline, which come first
    float width = 0, height = 0;
    Color color;
    const AtlasRegion* region = nullptr;
    int page = 0;

    int worldVerticesLength() const { return vertexCount * 2; }
    // Floats a deform key holds: x y per vertex, or per bone weight when weighted.
    int deformLength() const { return weighted ? int(vertices.size() / 3 * 2) : int(vertices.size()); }
    void updateUVs();
    // worldVerticesLength() floats; the slot's deform offsets apply while it shows this mesh.
    void computeWorldVertices(const Slot& slot, float* out) const;
};

struct BoundingBoxAttachment : Attachment
{
    BoundingBoxAttachment() : Attachment(AttachmentType::BoundingBox) {}
    std::vector<float> vertices;
};

// Bends one bone, or a parent and its child, so the last one points at (one
// bone) or reaches (two bones) the target bone.
struct IkConstraintData
{
    std::string name;
    int order = 0;
    std::vector<int> bones;
    int target = -1;
    float mix = 1;
    int bendDirection = 1;
};

// Moves bones in world space towards a target bone's rotation, position, scale
// and shear, each by its own mix, after the offsets are added to the target.
struct TransformConstraintData
{
    std::string name;
    int order = 0;
    std::vector<int> bones;
    int target = -1;
    float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
    float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
};

class Skin
{
public:
    explicit Skin(std::string name) : _name(std::move(name)) {}
    const std::string& name() const { return _name; }
    void add(int slot, const std::string& name, std::unique_ptr<Attachment> attachment);
    Attachment* get(int slot, const std::string& name) const;
    const std::map<std::pair<int, std::string>, std::unique_ptr<Attachment>>& attachments() const { return _items; }

private:
    std::string _name;
    std::map<std::pair<int, std::string>, std::unique_ptr<Attachment>> _items;
};

struct EventData
{
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct Event
{
    const EventData* data = nullptr;
    float time = 0;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

// How a timeline eases between two keys: linear, stepped or a Bézier curve.
struct Curve
{
    enum Kind
    {
        Linear,
        Stepped,
        Bezier,
    };
    Kind kind = Linear;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
    float apply(float t) const;
};

class Timeline
{
public:
    virtual ~Timeline() = default;
    // Poses the skeleton at time, blended by alpha into what it holds; events
    // keyed in (lastTime, time] are appended when a list is given.
    virtual void apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events,
                       float alpha) const = 0;
    virtual float duration() const = 0;
};

// Keys of n values each: times[i], values[i * n ...], curves[i] easing to key i + 1.
class CurveTimeline : public Timeline
{
public:
    CurveTimeline(int target, int valuesPerKey) : target(target), width(valuesPerKey) {}
    float duration() const override { return times.empty() ? 0 : times.back(); }
    void addKey(float time, const float* v, const Curve& curve);
    // The values at time; false before the first key.
    bool sample(float time, float* out) const;

    int target;
    int width;
    std::vector<float> times;
    std::vector<float> values;
    std::vector<Curve> curves;
};

class RotateTimeline : public CurveTimeline
{
public:
    explicit RotateTimeline(int bone) : CurveTimeline(bone, 1) {}
    void apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha) const override;
};

class TranslateTimeline : public CurveTimeline
{
public:
    explicit TranslateTimeline(int bone) : CurveTimeline(bone, 2) {}
    void apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha) const override;
};

class ScaleTimeline : public CurveTimeline
{
public:
    explicit ScaleTimeline(int bone) : CurveTimeline(bone, 2) {}
    void apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha) const override;
};

class ShearTimeline : public CurveTimeline
{
public:
    explicit ShearTimeline(int bone) : CurveTimeline(bone, 2) {}
    void apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha) const override;
};

// Offsets of a mesh's vertices (a key holds deformLength() floats), applied while
// the slot shows that mesh.
class DeformTimeline : public CurveTimeline
{
public:
    DeformTimeline(int slot, const MeshAttachment* mesh) : CurveTimeline(slot, mesh->deformLength()), mesh(mesh) {}
    void apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha) const override;
    const MeshAttachment* mesh;
};

// Mix and bend direction of an IK constraint; the bend steps, the mix eases.
class IkConstraintTimeline : public CurveTimeline
{
public:
    explicit IkConstraintTimeline(int constraint) : CurveTimeline(constraint, 2) {}
    void apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha) const override;
};

// Rotate, translate, scale and shear mixes of a transform constraint.
class TransformConstraintTimeline : public CurveTimeline
{
public:
    explicit TransformConstraintTimeline(int constraint) : CurveTimeline(constraint, 4) {}
    void apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha) const override;
};

class ColorTimeline : public CurveTimeline
{
public:
    explicit ColorTimeline(int slot) : CurveTimeline(slot, 4) {}
    void apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha) const override;
};

class AttachmentTimeline : public Timeline
{
public:
    explicit AttachmentTimeline(int slot) : slot(slot) {}
    void apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha) const override;
    float duration() const override { return times.empty() ? 0 : times.back(); }

    int slot;
    std::vector<float> times;
    std::vector<std::string> names; // empty: no attachment
};

// Each key reorders the slots; an empty order is the setup order.
class DrawOrderTimeline : public Timeline
{
public:
    void apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha) const override;
    float duration() const override { return times.empty() ? 0 : times.back(); }

    std::vector<float> times;
    std::vector<std::vector<int>> orders; // slot indices in drawing order
};

class EventTimeline : public Timeline
{
public:
    void apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha) const override;
    float duration() const override { return keys.empty() ? 0 : keys.back().time; }

    std::vector<Event> keys;
};

class Animation
{
public:
    std::string name;
    float duration = 0;
    std::vector<std::unique_ptr<Timeline>> timelines;

    // Looping wraps both times into the animation's length.
    void apply(Skeleton& skeleton, float lastTime, float time, bool loop, std::vector<Event>* events,
               float alpha) const;
};

class SkeletonData
{
public:
    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<std::unique_ptr<Skin>> skins;
    Skin* defaultSkin = nullptr;
    std::vector<EventData> events;
    std::vector<IkConstraintData> ikConstraints;
    std::vector<TransformConstraintData> transformConstraints;
    std::vector<std::unique_ptr<Animation>> animations;
    float width = 0, height = 0;

    int findBone(const std::string& name) const;
    int findSlot(const std::string& name) const;
    int findIkConstraint(const std::string& name) const;
    int findTransformConstraint(const std::string& name) const;
    Skin* findSkin(const std::string& name) const;
    const EventData* findEvent(const std::string& name) const;
    Animation* findAnimation(const std::string& name) const;
};

} // namespace spine
