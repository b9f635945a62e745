/*
 * Holds the live pose of a skeleton built from SkeletonData: bones, slots, constraints, draw order
 * and the chosen skin. Callers change local bone values, and updateWorldTransform() then turns
 * them into world matrices, parents first, and runs the constraints over the result in their
 * sorted order. Constraints work on appliedRotation or on the world matrix and leave the local
 * rotation alone, so each update starts afresh. Attachments are looked up in the current skin and
 * then in the default one. World values stay stale after a pose change until
 * updateWorldTransform() runs again.
 */
#include "talp/skeleton/Skeleton.h"

#include <algorithm>
#include <cmath>

namespace spine {

void Bone::setToSetupPose()
{
    x = data.x;
    y = data.y;
    rotation = data.rotation;
    scaleX = data.scaleX;
    scaleY = data.scaleY;
    shearX = data.shearX;
    shearY = data.shearY;
}

void Bone::updateWorldTransform()
{
    // Resetting this from the local rotation discards what IK left here in the previous update.
    appliedRotation = rotation;
    updateWorldFromApplied();
}

void Bone::updateWorldFromApplied()
{
    // The columns (a, c) and (b, d) are the bone's x and y axes. A root without flips, shear or
    // scaling, turned by 90 degrees, gets a = 0, c = 1, b = -1, d = 0.
    const float rx = (appliedRotation + shearX) * kDegRad, ry = (appliedRotation + 90 + shearY) * kDegRad;
    float la = std::cos(rx) * scaleX, lb = std::cos(ry) * scaleY;
    float lc = std::sin(rx) * scaleX, ld = std::sin(ry) * scaleY;
    const float signX = scaleX < 0 ? -1.0f : 1.0f, signY = scaleY < 0 ? -1.0f : 1.0f;
    if (!parent) {
        float px = x, py = y;
        // Flips mirror the whole skeleton, so only the root takes them.
        if (skeleton.flipX) {
            px = -px;
            la = -la;
            lb = -lb;
        }
        if (skeleton.flipY) {
            py = -py;
            lc = -lc;
            ld = -ld;
        }
        a = la;
        b = lb;
        c = lc;
        d = ld;
        worldX = px + skeleton.x;
        worldY = py + skeleton.y;
        worldSignX = signX * (skeleton.flipX ? -1.0f : 1.0f);
        worldSignY = signY * (skeleton.flipY ? -1.0f : 1.0f);
        return;
    }
    const Bone& p = *parent;
    worldX = p.a * x + p.b * y + p.worldX;
    worldY = p.c * x + p.d * y + p.worldY;
    a = p.a * la + p.b * lc;
    b = p.a * lb + p.b * ld;
    c = p.c * la + p.d * lc;
    d = p.c * lb + p.d * ld;
    worldSignX = p.worldSignX * signX;
    worldSignY = p.worldSignY * signY;
}

void Slot::setToSetupPose(const Skeleton& skeleton)
{
    color = data.color;
    setAttachment(data.attachmentName.empty() ? nullptr : skeleton.getAttachment(index, data.attachmentName));
}

void Slot::setAttachment(Attachment* a)
{
    // Deform values made for one attachment must not reach another; setting the same attachment
    // again keeps them.
    if (a != attachment) deform.clear();
    attachment = a;
}

Skeleton::Skeleton(const SkeletonData& d) : data(d)
{
    bones.reserve(data.bones.size());
    for (const BoneData& bd : data.bones) {
        // A negative parent index, or one not built yet, makes the bone a root. This keeps parents
        // ahead of children in the list, which the single-pass updates rely on.
        Bone* parent = bd.parent >= 0 && size_t(bd.parent) < bones.size() ? bones[size_t(bd.parent)].get() : nullptr;
        bones.emplace_back(new Bone(bd, *this, parent, int(bones.size())));
    }
    for (const IkConstraintData& c : data.ikConstraints) {
        // The pair is the kind, 0 for IK and 1 for transform, and the index within that kind's
        // list. The constraint below keeps a pointer into the data, so the data's list must not
        // move while the skeleton lives.
        _constraintOrder.emplace_back(0, int(ikConstraints.size()));
        ikConstraints.push_back({&c, c.mix, c.bendDirection});
    }
    for (const TransformConstraintData& c : data.transformConstraints) {
        _constraintOrder.emplace_back(1, int(transformConstraints.size()));
        transformConstraints.push_back({&c, c.rotateMix, c.translateMix, c.scaleMix, c.shearMix});
    }
    auto orderOf = [this](const std::pair<int, int>& k) {
        return k.first == 0 ? ikConstraints[size_t(k.second)].data->order
                            : transformConstraints[size_t(k.second)].data->order;
    };
    // The sort is stable, so constraints with equal order run IK first, then transform, each in
    // data order.
    std::stable_sort(
        _constraintOrder.begin(), _constraintOrder.end(),
        [&](const std::pair<int, int>& l, const std::pair<int, int>& r) { return orderOf(l) < orderOf(r); });
    for (const SlotData& sd : data.slots) {
        slots.emplace_back(new Slot(sd, *bones[size_t(sd.bone)], int(slots.size())));
        drawOrder.push_back(slots.back().get());
    }
    setToSetupPose();
}

void Skeleton::updateWorldTransform()
{
    // Parents come before their children in the data.
    for (auto& b : bones)
        b->updateWorldTransform();
    for (const auto& k : _constraintOrder) {
        if (k.first == 0)
            applyIk(ikConstraints[size_t(k.second)]);
        else
            applyTransform(transformConstraints[size_t(k.second)]);
    }
}

// Recomputes the bones below one that a constraint has moved. Pass self as false when the bone's
// world matrix was written directly, as rebuilding it from appliedRotation would undo that.
// Descendants are rebuilt in any case, so IK results on them survive but earlier world-matrix
// changes from a transform constraint do not.
void Skeleton::updateBelow(const Bone& from, bool self)
{
    std::vector<char> moved(bones.size(), 0);
    moved[size_t(from.index)] = 1;
    if (self) bones[size_t(from.index)]->updateWorldFromApplied();
    // One forward pass is enough because a child's index is higher than its parent's.
    for (size_t i = size_t(from.index) + 1; i < bones.size(); ++i) {
        Bone& b = *bones[i];
        if (b.parent && moved[size_t(b.parent->index)]) {
            b.updateWorldFromApplied();
            moved[i] = 1;
        }
    }
}

namespace {

float wrapRadians(float r)
{
    const float pi = 3.14159265358979323846f;
    // fmod keeps the sign and leaves less than a full turn, so one correction brings the angle
    // within half a turn: 350 degrees becomes -10, and -350 becomes 10.
    r = std::fmod(r, 2 * pi);
    if (r > pi) r -= 2 * pi;
    if (r < -pi) r += 2 * pi;
    return r;
}

// The local rotation that points the bone's x axis at (tx, ty) in world space:
// the direction taken back through the parent's (or the flips') inverse.
float rotationTowards(const Bone& bone, float tx, float ty)
{
    const float dx = tx - bone.worldX, dy = ty - bone.worldY;
    float pa = 1, pb = 0, pc = 0, pd = 1;
    if (bone.parent) {
        pa = bone.parent->a;
        pb = bone.parent->b;
        pc = bone.parent->c;
        pd = bone.parent->d;
    } else {
        pa = bone.skeleton.flipX ? -1.0f : 1.0f;
        pd = bone.skeleton.flipY ? -1.0f : 1.0f;
    }
    const float det = pa * pd - pb * pc;
    // A flattened parent has no inverse, and a target on the bone's origin gives no direction, so
    // the bone keeps its rotation.
    if (std::fabs(det) < 1e-6f || (std::fabs(dx) < 1e-6f && std::fabs(dy) < 1e-6f)) return bone.appliedRotation;
    // For a parent turned by 90 degrees and a target straight up, (0, 1) becomes (1, 0), a local
    // rotation of 0. The x axis is drawn at rotation plus shearX, hence the subtraction below.
    const float lx = (pd * dx - pb * dy) / det, ly = (pa * dy - pc * dx) / det;
    return std::atan2(ly, lx) / kDegRad - bone.shearX;
}

float mixDegrees(float from, float to, float mix)
{
    // Takes the shorter way round: halfway from 170 to -170 is 180, not 0.
    return from + wrapRadians((to - from) * kDegRad) / kDegRad * mix;
}

} // namespace

void Skeleton::applyIk(const IkConstraint& c)
{
    const IkConstraintData& d = *c.data;
    const Bone& target = *bones[size_t(d.target)];
    Bone& first = *bones[size_t(d.bones[0])];
    if (c.mix == 0) return;
    const float tx = target.worldX, ty = target.worldY;
    if (d.bones.size() == 1) {
        first.appliedRotation = mixDegrees(first.appliedRotation, rotationTowards(first, tx, ty), c.mix);
        updateBelow(first, true);
        return;
    }
    Bone& second = *bones[size_t(d.bones[1])];
    const float px = first.worldX, py = first.worldY;
    // Both lengths are measured in world space, so they include the scale of the bones above. The
    // first is the distance between the two origins, not the first bone's own length.
    const float l1 = std::hypot(second.worldX - px, second.worldY - py);
    const float l2 = second.data.length * std::hypot(second.a, second.c);
    const float r1 = first.appliedRotation, r2 = second.appliedRotation;
    float ik1 = r1;
    if (l1 > 1e-6f && l2 > 1e-6f) {
        // The law of cosines gives the bend; an unreachable target straightens the chain.
        const float dist = std::hypot(tx - px, ty - py);
        // With both lengths 1 and the target at distance 1.414 the cosine is 0, a bend of 90
        // degrees. At distance 3 it would be 3.5, so it is clamped to 1 before acos and the bend
        // is 0.
        float cosBend = (dist * dist - l1 * l1 - l2 * l2) / (2 * l1 * l2);
        cosBend = std::min(1.0f, std::max(-1.0f, cosBend));
        const float bend = std::acos(cosBend) * float(c.bendDirection);
        // Direction of the first segment: the direction to the target less the angle the bend
        // adds. In the 90 degree case with the target at (1, 1) from the origin, 45 - 45 gives 0,
        // so the joint lands on (1, 0).
        const float seg = std::atan2(ty - py, tx - px) - std::atan2(l2 * std::sin(bend), l1 + l2 * std::cos(bend));
        // The child need not sit on the parent's x axis: keep the angle between them.
        const float offset = std::atan2(second.worldY - py, second.worldX - px) - std::atan2(first.c, first.a);
        ik1 = rotationTowards(first, px + std::cos(seg - offset), py + std::sin(seg - offset));
        first.appliedRotation = ik1;
        // The first bone must really be moved before the second is solved, since rotationTowards()
        // reads the second bone's origin and its parent's matrix.
        updateBelow(first, true);
        const float ex = px + l1 * std::cos(seg) + l2 * std::cos(seg + bend);
        const float ey = py + l1 * std::sin(seg) + l2 * std::sin(seg + bend);
        second.appliedRotation = rotationTowards(second, ex, ey);
    } else {
        // With a segment of no length there is no triangle to solve, so only the second bone turns
        // to the target.
        second.appliedRotation = rotationTowards(second, tx, ty);
    }
    const float ik2 = second.appliedRotation;
    // The solve ran at full strength; the saved rotations are now blended towards it by mix. The
    // refresh below reaches the second bone only if it descends from the first.
    first.appliedRotation = mixDegrees(r1, ik1, c.mix);
    second.appliedRotation = mixDegrees(r2, ik2, c.mix);
    updateBelow(first, true);
}

void Skeleton::applyTransform(const TransformConstraint& c)
{
    const TransformConstraintData& d = *c.data;
    const Bone& t = *bones[size_t(d.target)];
    for (int index : d.bones) {
        Bone& b = *bones[size_t(index)];
        if (c.rotateMix != 0) {
            const float r =
                wrapRadians(std::atan2(t.c, t.a) - std::atan2(b.c, b.a) + d.offsetRotation * kDegRad) * c.rotateMix;
            const float cs = std::cos(r), sn = std::sin(r);
            const float a = b.a, bb = b.b, cc = b.c, dd = b.d;
            b.a = cs * a - sn * cc;
            b.c = sn * a + cs * cc;
            b.b = cs * bb - sn * dd;
            b.d = sn * bb + cs * dd;
        }
        if (c.translateMix != 0) {
            // The offset is given in the target's own space and so turns and scales with it.
            const float wx = t.a * d.offsetX + t.b * d.offsetY + t.worldX;
            const float wy = t.c * d.offsetX + t.d * d.offsetY + t.worldY;
            b.worldX += (wx - b.worldX) * c.translateMix;
            b.worldY += (wy - b.worldY) * c.translateMix;
        }
        if (c.scaleMix != 0) {
            const float sx = std::hypot(b.a, b.c), sy = std::hypot(b.b, b.d);
            const float tsx = std::hypot(t.a, t.c), tsy = std::hypot(t.b, t.d);
            if (sx > 1e-6f) {
                // The factor rescales the axis to the blended length: 2 moving halfway to 3 gives
                // 2.5 / 2 = 1.25. An axis of almost no length is skipped, as it cannot be divided
                // by.
                const float f = (sx + (tsx - sx + d.offsetScaleX) * c.scaleMix) / sx;
                b.a *= f;
                b.c *= f;
            }
            if (sy > 1e-6f) {
                const float f = (sy + (tsy - sy + d.offsetScaleY) * c.scaleMix) / sy;
                b.b *= f;
                b.d *= f;
            }
        }
        if (c.shearMix != 0) {
            // The angle of the y axis from the x axis, moved towards the target's.
            const float by = std::atan2(b.d, b.b), ty = std::atan2(t.d, t.b);
            const float gap = std::atan2(b.c, b.a), tgap = std::atan2(t.c, t.a);
            // Only the y axis turns. With 90 degrees between the bone's axes, 60 between the
            // target's and a mix of 0.5, it moves by -15 to leave 75.
            const float r = wrapRadians((ty - tgap) - (by - gap) + d.offsetShearY * kDegRad) * c.shearMix;
            const float len = std::hypot(b.b, b.d);
            b.b = std::cos(by + r) * len;
            b.d = std::sin(by + r) * len;
        }
        // Done for each bone in turn, so a later bone in the list that lies below this one starts
        // from its new parent matrix.
        updateBelow(b, false);
    }
}

void Skeleton::setToSetupPose()
{
    setBonesToSetupPose();
    setSlotsToSetupPose();
}

void Skeleton::setBonesToSetupPose()
{
    for (auto& b : bones)
        b->setToSetupPose();
    // Constraint mixes and bend directions belong to the bones' pose here and go back with it.
    for (IkConstraint& c : ikConstraints) {
        c.mix = c.data->mix;
        c.bendDirection = c.data->bendDirection;
    }
    for (TransformConstraint& c : transformConstraints) {
        c.rotateMix = c.data->rotateMix;
        c.translateMix = c.data->translateMix;
        c.scaleMix = c.data->scaleMix;
        c.shearMix = c.data->shearMix;
    }
}

void Skeleton::setSlotsToSetupPose()
{
    drawOrder.clear();
    for (auto& s : slots) {
        drawOrder.push_back(s.get());
        // The lookup goes through the current skin, so the same setup name can give different
        // attachments after setSkin().
        s->setToSetupPose(*this);
    }
}

Bone* Skeleton::findBone(const std::string& name)
{
    const int i = data.findBone(name);
    return i < 0 ? nullptr : bones[size_t(i)].get();
}

Slot* Skeleton::findSlot(const std::string& name)
{
    const int i = data.findSlot(name);
    return i < 0 ? nullptr : slots[size_t(i)].get();
}

bool Skeleton::setSkin(const std::string& name)
{
    // An unknown name leaves the skin and all slots as they were.
    const Skin* next = data.findSkin(name);
    if (!next) return false;
    // Slots showing an attachment of the old skin take the new skin's of that name.
    if (skin) {
        for (size_t i = 0; i < slots.size(); ++i) {
            Slot& s = *slots[i];
            if (!s.attachment) continue;
            for (const auto& item : skin->attachments()) {
                // Matching by slot and pointer recovers the name the attachment has in the old
                // skin. A slot keeps what it shows if that is not from the old skin, or if the new
                // skin has nothing under that name.
                if (item.first.first == int(i) && item.second.get() == s.attachment) {
                    if (Attachment* a = next->get(int(i), item.first.second)) s.setAttachment(a);
                    break;
                }
            }
        }
    } else {
        // With no skin before, the setup names decide, so a slot that was emptied can be filled
        // again.
        for (size_t i = 0; i < slots.size(); ++i) {
            const std::string& setup = slots[i]->data.attachmentName;
            if (setup.empty()) continue;
            if (Attachment* a = next->get(int(i), setup)) slots[i]->setAttachment(a);
        }
    }
    // Assigned last because the loop above still reads the old skin.
    skin = next;
    return true;
}

Attachment* Skeleton::getAttachment(int slot, const std::string& name) const
{
    if (skin)
        if (Attachment* a = skin->get(slot, name)) return a;
    return data.defaultSkin ? data.defaultSkin->get(slot, name) : nullptr;
}

bool Skeleton::setAttachment(const std::string& slotName, const std::string& name)
{
    const int i = data.findSlot(slotName);
    if (i < 0) return false;
    // An empty name clears the slot and succeeds, while a name found in neither skin returns false
    // and leaves the slot unchanged.
    if (name.empty()) {
        slots[size_t(i)]->setAttachment(nullptr);
        return true;
    }
    Attachment* a = getAttachment(i, name);
    if (!a) return false;
    slots[size_t(i)]->setAttachment(a);
    return true;
}

} // namespace spine
