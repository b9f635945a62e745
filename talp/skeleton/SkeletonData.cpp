/*
 * Applies animations to a skeleton, places attachment vertices under its bones and looks up
 * skeleton data by name. Animation::apply runs its timelines in order; each finds the keys around
 * the time and moves the skeleton's values towards them by alpha. Bone timelines change local
 * values only, so the skeleton's world transforms must be updated before computeWorldVertices is
 * called. Region attachments also need updateOffset beforehand, because their corners are read
 * from the stored offsets.
 */
#include "talp/skeleton/SkeletonData.h"

#include "talp/skeleton/Skeleton.h"

#include <algorithm>
#include <cmath>

namespace spine {

namespace {

// Brings an angle into -180 to 180, so that a difference of two angles becomes the shorter turn:
// 350 gives -10 and -350 gives 10. Both 180 and -180 stay as they are.
float wrapDegrees(float d)
{
    d = std::fmod(d, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

} // namespace

// ---- Attachments ----

void RegionAttachment::updateOffset()
{
    // The packer may have trimmed empty borders, so the quad covers only the packed part of the
    // original image. Without a region, the original and packed sizes both fall back to the
    // attachment's own and the quad is the full rectangle.
    const float ow = region && region->originalWidth > 0 ? float(region->originalWidth) : width;
    const float oh = region && region->originalHeight > 0 ? float(region->originalHeight) : height;
    const float rw = region ? float(region->width) : width, rh = region ? float(region->height) : height;
    const float ox = region ? float(region->offsetX) : 0, oy = region ? float(region->offsetY) : 0;
    // Attachment units per atlas pixel. With width 100, original width 200 and scaleX 1 this is
    // 0.5; an offset of 20 and a packed width of 120 then put the left edge at -50 + 10 = -40 and
    // the right edge at -40 + 60 = 20.
    const float rsx = ow > 0 ? width / ow * scaleX : scaleX;
    const float rsy = oh > 0 ? height / oh * scaleY : scaleY;
    const float lx = -width / 2 * scaleX + ox * rsx, ly = -height / 2 * scaleY + oy * rsy;
    const float lx2 = lx + rw * rsx, ly2 = ly + rh * rsy;
    const float c = std::cos(rotation * kDegRad), s = std::sin(rotation * kDegRad);
    // Bottom left, top left, top right, bottom right. setUVs uses the same order, so a change to
    // one needs the same change in the other.
    const float corners[8] = {lx, ly, lx, ly2, lx2, ly2, lx2, ly};
    for (int i = 0; i < 8; i += 2) {
        // Each corner is turned about the attachment's centre first and then moved by x and y, so
        // the shift itself is not rotated.
        offset[i] = corners[i] * c - corners[i + 1] * s + x;
        offset[i + 1] = corners[i] * s + corners[i + 1] * c + y;
    }
}

void RegionAttachment::setUVs(const AtlasRegion& r)
{
    // Corners bottom left, top left, top right, bottom right; texture v grows downwards.
    if (r.rotate) {
        // A rotated image lies a quarter turn counter-clockwise on the page: going up the
        // attachment moves left on the page, and going right moves up.
        const float v[8] = {r.u2, r.v2, r.u, r.v2, r.u, r.v, r.u2, r.v};
        std::copy(v, v + 8, uvs);
    } else {
        const float v[8] = {r.u, r.v2, r.u, r.v, r.u2, r.v, r.u2, r.v2};
        std::copy(v, v + 8, uvs);
    }
}

void RegionAttachment::computeWorldVertices(const Bone& bone, float* out) const
{
    // Takes the corners through the bone's world matrix. out needs room for eight floats.
    for (int i = 0; i < 8; i += 2) {
        out[i] = offset[i] * bone.a + offset[i + 1] * bone.b + bone.worldX;
        out[i + 1] = offset[i] * bone.c + offset[i + 1] * bone.d + bone.worldY;
    }
}

void MeshAttachment::updateUVs()
{
    uvs.resize(regionUVs.size());
    // Without a region the mesh's coordinates are taken as they are, as if the image filled the
    // whole texture.
    if (!region) {
        uvs = regionUVs;
        return;
    }
    const float w = region->u2 - region->u, h = region->v2 - region->v;
    for (size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
        if (region->rotate) {
            // The same quarter turn as in setUVs: the image's top left (0, 0) lands on (u, v2) and
            // its top right (1, 0) on (u, v).
            uvs[i] = region->u + regionUVs[i + 1] * w;
            uvs[i + 1] = region->v + h - regionUVs[i] * h;
        } else {
            uvs[i] = region->u + regionUVs[i] * w;
            uvs[i + 1] = region->v + regionUVs[i + 1] * h;
        }
    }
}

void MeshAttachment::computeWorldVertices(const Slot& slot, float* out) const
{
    // Deform offsets count only while they were made for this mesh.
    const float* deform =
        slot.attachment == this && slot.deform.size() == size_t(deformLength()) && !slot.deform.empty()
            ? slot.deform.data()
            : nullptr;
    // An unweighted mesh keeps x, y pairs in the space of the slot's bone, so a single matrix
    // serves all its vertices.
    if (!weighted) {
        const Bone& bone = slot.bone;
        for (int i = 0; i < vertexCount; ++i) {
            float vx = vertices[size_t(i) * 2], vy = vertices[size_t(i) * 2 + 1];
            if (deform) {
                vx += deform[i * 2];
                vy += deform[i * 2 + 1];
            }
            out[i * 2] = vx * bone.a + vy * bone.b + bone.worldX;
            out[i * 2 + 1] = vx * bone.c + vy * bone.d + bone.worldY;
        }
        return;
    }
    const auto& skeletonBones = slot.bone.skeleton.bones;
    // For each vertex, bones holds a count followed by that many bone indices, and vertices holds
    // x, y and weight for each of them, with x and y in that bone's space. b and v run through
    // both lists together and must not be reset between vertices.
    size_t b = 0, v = 0;
    for (int i = 0; i < vertexCount; ++i) {
        float wx = 0, wy = 0;
        const int n = bones[b++];
        for (int k = 0; k < n; ++k, v += 3) {
            const Bone& bone = *skeletonBones[size_t(bones[b++])];
            float vx = vertices[v], vy = vertices[v + 1];
            const float weight = vertices[v + 2];
            if (deform) {
                // Deform offsets come in pairs per influence, not per vertex, while v moves in
                // threes: at v = 12, the fifth influence, the pair is at 8 and 9.
                vx += deform[v / 3 * 2];
                vy += deform[v / 3 * 2 + 1];
            }
            wx += (vx * bone.a + vy * bone.b + bone.worldX) * weight;
            wy += (vx * bone.c + vy * bone.d + bone.worldY) * weight;
        }
        out[i * 2] = wx;
        out[i * 2 + 1] = wy;
    }
}

void Skin::add(int slot, const std::string& name, std::unique_ptr<Attachment> attachment)
{
    // The skin owns its attachments. Adding under a slot and name already in use destroys the
    // earlier one, so pointers to it must be gone by then.
    _items[std::make_pair(slot, name)] = std::move(attachment);
}

Attachment* Skin::get(int slot, const std::string& name) const
{
    auto it = _items.find(std::make_pair(slot, name));
    return it == _items.end() ? nullptr : it->second.get();
}

// ---- Curves and timelines ----

float Curve::apply(float t) const
{
    t = std::min(std::max(t, 0.0f), 1.0f);
    if (kind == Linear) return t;
    // Progress stays 0 for the whole span, so the value holds until the next key takes over.
    if (kind == Stepped) return 0;
    // x(s) = t solved by bisection; x is monotonic for control x within [0, 1].
    float lo = 0, hi = 1, s = t;
    // Thirty halvings narrow s to about a billionth, finer than a float near 1 can resolve, and
    // the cost is the same for every curve.
    for (int i = 0; i < 30; ++i) {
        s = (lo + hi) * 0.5f;
        const float u = 1 - s;
        const float x = 3 * u * u * s * cx1 + 3 * u * s * s * cx2 + s * s * s;
        if (x < t)
            lo = s;
        else
            hi = s;
    }
    const float u = 1 - s;
    // The result can leave 0 to 1 when a control y does, which lets a value overshoot its key.
    return 3 * u * u * s * cy1 + 3 * u * s * s * cy2 + s * s * s;
}

void CurveTimeline::addKey(float time, const float* v, const Curve& curve)
{
    // times, values and curves run in parallel, with width floats in values per key. Keys must be
    // added in ascending time, since the lookups use a binary search. A key's curve shapes the
    // span from it to the next key.
    times.push_back(time);
    values.insert(values.end(), v, v + width);
    curves.push_back(curve);
}

bool CurveTimeline::sample(float time, float* out) const
{
    // False before the first key tells the caller to leave the pose alone. From the last key on,
    // its values are held.
    if (times.empty() || time < times[0]) return false;
    const size_t n = times.size();
    if (time >= times[n - 1]) {
        for (int k = 0; k < width; ++k)
            out[k] = values[(n - 1) * size_t(width) + size_t(k)];
        return true;
    }
    // upper_bound finds the first key later than time, and the one before it starts the span: with
    // keys at 0, 1 and 2, time 1 gives index 1. The last key was handled above, so i + 1 exists.
    const size_t i = size_t(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
    const float span = times[i + 1] - times[i];
    const float f = curves[i].apply(span > 0 ? (time - times[i]) / span : 1.0f);
    for (int k = 0; k < width; ++k) {
        const float a = values[i * size_t(width) + size_t(k)], b = values[(i + 1) * size_t(width) + size_t(k)];
        out[k] = a + (b - a) * f;
    }
    return true;
}

void RotateTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha) const
{
    if (times.empty() || time < times[0] || size_t(target) >= skeleton.bones.size()) return;
    // Keys are angles: ease along the shorter way between neighbours.
    float angle = 0;
    const size_t n = times.size();
    if (time >= times[n - 1]) {
        angle = values[n - 1];
    } else {
        const size_t i = size_t(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
        const float span = times[i + 1] - times[i];
        const float f = curves[i].apply(span > 0 ? (time - times[i]) / span : 1.0f);
        // From 350 to 10 the raw difference is -340, which wraps to 20, so halfway the angle is
        // 360 and not 180.
        angle = values[i] + wrapDegrees(values[i + 1] - values[i]) * f;
    }
    Bone& bone = *skeleton.bones[size_t(target)];
    const float goal = bone.data.rotation + angle;
    // Keys are relative to the setup rotation. Wrapping again makes the blend from the current
    // rotation take the shorter way too.
    bone.rotation += wrapDegrees(goal - bone.rotation) * alpha;
}

void TranslateTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha) const
{
    float v[2];
    if (size_t(target) >= skeleton.bones.size() || !sample(time, v)) return;
    Bone& bone = *skeleton.bones[size_t(target)];
    // Alpha is the share of the way from the current value to the goal. With setup x 10, key 5 and
    // current x 11, the goal is 15, and alpha 0.25 gives 12.
    bone.x += (bone.data.x + v[0] - bone.x) * alpha;
    bone.y += (bone.data.y + v[1] - bone.y) * alpha;
}

void ScaleTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha) const
{
    float v[2];
    if (size_t(target) >= skeleton.bones.size() || !sample(time, v)) return;
    Bone& bone = *skeleton.bones[size_t(target)];
    // Scale keys are factors on the setup scale, not offsets: setup 2 with key 1.5 aims at 3.
    bone.scaleX += (bone.data.scaleX * v[0] - bone.scaleX) * alpha;
    bone.scaleY += (bone.data.scaleY * v[1] - bone.scaleY) * alpha;
}

void ShearTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha) const
{
    float v[2];
    if (size_t(target) >= skeleton.bones.size() || !sample(time, v)) return;
    Bone& bone = *skeleton.bones[size_t(target)];
    bone.shearX += (bone.data.shearX + v[0] - bone.shearX) * alpha;
    bone.shearY += (bone.data.shearY + v[1] - bone.shearY) * alpha;
}

void DeformTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha) const
{
    if (size_t(target) >= skeleton.slots.size() || times.empty() || time < times[0]) return;
    Slot& slot = *skeleton.slots[size_t(target)];
    // The offsets fit only the mesh they were keyed for, so nothing happens while the slot shows
    // something else.
    if (slot.attachment != mesh) return;
    std::vector<float> key(static_cast<size_t>(width));
    sample(time, key.data());
    // Offsets of another length cannot be blended; starting from zeros eases in from the
    // undeformed mesh.
    if (slot.deform.size() != key.size()) slot.deform.assign(key.size(), 0.0f);
    for (size_t i = 0; i < key.size(); ++i)
        slot.deform[i] += (key[i] - slot.deform[i]) * alpha;
}

namespace {

// The key at or before time; -1 before the first.
int keyAt(const std::vector<float>& times, float time)
{
    if (times.empty() || time < times[0]) return -1;
    return int(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
}

} // namespace

void IkConstraintTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha) const
{
    float v[2];
    if (size_t(target) >= skeleton.ikConstraints.size() || !sample(time, v)) return;
    IkConstraint& c = skeleton.ikConstraints[size_t(target)];
    c.mix += (v[0] - c.mix) * alpha;
    // The mix is eased, but the direction is a choice between -1 and 1, so it is read from the key
    // at or before time and switches there. A successful sample means such a key exists.
    c.bendDirection = values[size_t(keyAt(times, time)) * 2 + 1] < 0 ? -1 : 1;
}

void TransformConstraintTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha) const
{
    float v[4];
    if (size_t(target) >= skeleton.transformConstraints.size() || !sample(time, v)) return;
    TransformConstraint& c = skeleton.transformConstraints[size_t(target)];
    // The four values of a key are the rotate, translate, scale and shear mixes, in that order.
    // They are absolute, not relative to the setup values.
    c.rotateMix += (v[0] - c.rotateMix) * alpha;
    c.translateMix += (v[1] - c.translateMix) * alpha;
    c.scaleMix += (v[2] - c.scaleMix) * alpha;
    c.shearMix += (v[3] - c.shearMix) * alpha;
}

void DrawOrderTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float) const
{
    const int i = keyAt(times, time);
    if (i < 0) return;
    const std::vector<int>& order = orders[size_t(i)];
    skeleton.drawOrder.clear();
    // An empty order stands for the slots' own order. An order cannot be blended, so alpha is
    // ignored.
    if (order.empty()) {
        for (auto& s : skeleton.slots)
            skeleton.drawOrder.push_back(s.get());
        return;
    }
    // The list replaces the draw order outright, so a slot left out of it is not drawn. Its
    // indices must be valid for this skeleton.
    for (int slot : order)
        skeleton.drawOrder.push_back(skeleton.slots[size_t(slot)].get());
}

void ColorTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha) const
{
    float v[4];
    if (size_t(target) >= skeleton.slots.size() || !sample(time, v)) return;
    Color& c = skeleton.slots[size_t(target)]->color;
    // Unlike bone keys, colour keys are absolute, so the setup colour plays no part.
    c.r += (v[0] - c.r) * alpha;
    c.g += (v[1] - c.g) * alpha;
    c.b += (v[2] - c.b) * alpha;
    c.a += (v[3] - c.a) * alpha;
}

void AttachmentTimeline::apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float) const
{
    if (times.empty() || time < times[0] || size_t(slot) >= skeleton.slots.size()) return;
    const size_t i = size_t(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
    const std::string& name = names[i];
    // Keys hold names, and the skeleton resolves them each time the timeline is applied. An empty
    // name, or one it cannot find, ends up clearing the slot.
    skeleton.slots[size_t(slot)]->setAttachment(name.empty() ? nullptr : skeleton.getAttachment(slot, name));
}

void EventTimeline::apply(Skeleton&, float lastTime, float time, std::vector<Event>* events, float) const
{
    if (!events) return;
    // The start is exclusive and the end inclusive, so a key falling exactly on a frame's time is
    // reported once and not again by the next frame. A key at time 0 needs a last time below 0.
    for (const Event& e : keys)
        if (e.time > lastTime && e.time <= time) events->push_back(e);
}

void Animation::apply(Skeleton& skeleton, float lastTime, float time, bool loop, std::vector<Event>* events,
                      float alpha) const
{
    if (loop && duration > 0) {
        time = std::fmod(time, duration);
        // A negative last time is left as it is, so that keys at time 0 are still reported on the
        // first pass.
        if (lastTime > 0) lastTime = std::fmod(lastTime, duration);
    }
    // With duration 2, a step from 1.9 to 2.1 becomes last time 1.9 and time 0.1, and the smaller
    // time shows the loop went round. Events are then taken from 1.9 to 2 and from -1 to 0.1. The
    // other timelines here depend on time alone, so one call is enough for them.
    const bool wrapped = loop && lastTime > time;
    for (const auto& t : timelines) {
        if (wrapped && dynamic_cast<const EventTimeline*>(t.get())) {
            // The loop passed its end: the keys after the last time, then those from the start.
            t->apply(skeleton, lastTime, duration, events, alpha);
            t->apply(skeleton, -1.0f, time, events, alpha);
        } else {
            t->apply(skeleton, lastTime, time, events, alpha);
        }
    }
}

// ---- Lookups ----

int SkeletonData::findBone(const std::string& name) const
{
    // A linear search, like the other lookups below: the first match wins and -1 means none. Keep
    // the index rather than searching again every frame.
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return int(i);
    return -1;
}

int SkeletonData::findSlot(const std::string& name) const
{
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == name) return int(i);
    return -1;
}

int SkeletonData::findIkConstraint(const std::string& name) const
{
    for (size_t i = 0; i < ikConstraints.size(); ++i)
        if (ikConstraints[i].name == name) return int(i);
    return -1;
}

int SkeletonData::findTransformConstraint(const std::string& name) const
{
    for (size_t i = 0; i < transformConstraints.size(); ++i)
        if (transformConstraints[i].name == name) return int(i);
    return -1;
}

Skin* SkeletonData::findSkin(const std::string& name) const
{
    // The data keeps ownership of the skin; callers get a plain pointer that must not outlive it.
    for (const auto& s : skins)
        if (s->name() == name) return s.get();
    return nullptr;
}

const EventData* SkeletonData::findEvent(const std::string& name) const
{
    for (const EventData& e : events)
        if (e.name == name) return &e;
    return nullptr;
}

Animation* SkeletonData::findAnimation(const std::string& name) const
{
    for (const auto& a : animations)
        if (a->name == name) return a.get();
    return nullptr;
}

} // namespace spine
