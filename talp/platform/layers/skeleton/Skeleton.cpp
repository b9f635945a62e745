/*
 * Holds a skeleton's pose and turns it into world transforms. The constructor creates bones and
 * slots in the order of the shared data, so an index into the data is also an index into those
 * vectors. Changes to local bone values reach the world matrices only through
 * updateWorldTransform. Attachment names are resolved in the current skin first, then in the
 * default skin.
 */
#include "talp/platform/layers/skeleton/Skeleton.h"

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
    // The two angles give the directions of the bone's x and y axes, 90 degrees apart without
    // shear. With rotation 90 and scale 1, la = 0, lb = -1, lc = 1 and ld = 0.
    const float rx = (rotation + shearX) * kDegRad, ry = (rotation + 90 + shearY) * kDegRad;
    float la = std::cos(rx) * scaleX, lb = std::cos(ry) * scaleY;
    float lc = std::sin(rx) * scaleX, ld = std::sin(ry) * scaleY;
    const float signX = scaleX < 0 ? -1.0f : 1.0f, signY = scaleY < 0 ? -1.0f : 1.0f;
    if (!parent) {
        float px = x, py = y;
        // Flips mirror the whole skeleton, so only the root takes them.
        if (skeleton.flipX) {
            // Position and matrix row are negated before skeleton.x is added, so the mirror axis
            // passes through the skeleton's own position.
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
    // Reads the parent's world values, so the parent must be updated first. With a parent at (10,
    // 0) turned by 90 degrees, a child at x = 5, y = 0 lands on (10, 5).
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
    // The result depends on the skin set at this moment, and is null when neither that skin nor
    // the default one has the name.
    attachment = data.attachmentName.empty() ? nullptr : skeleton.getAttachment(index, data.attachmentName);
}

Skeleton::Skeleton(const SkeletonData& d) : data(d)
{
    bones.reserve(data.bones.size());
    for (const BoneData& bd : data.bones) {
        // Only bones already made can be found here, so a parent index that is negative or not yet
        // reached makes the bone a root.
        Bone* parent = bd.parent >= 0 && size_t(bd.parent) < bones.size() ? bones[size_t(bd.parent)].get() : nullptr;
        bones.emplace_back(new Bone(bd, *this, parent));
    }
    for (const SlotData& sd : data.slots) {
        slots.emplace_back(new Slot(sd, *bones[size_t(sd.bone)], int(slots.size())));
        drawOrder.push_back(slots.back().get());
    }
    // New slots have no attachment yet; this call gives them one, from the default skin since no
    // skin is set.
    setToSetupPose();
}

void Skeleton::updateWorldTransform()
{
    // Parents come before their children in the data.
    for (auto& b : bones)
        b->updateWorldTransform();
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
}

void Skeleton::setSlotsToSetupPose()
{
    // Rebuilt from the slots' own order, which undoes any reordering of the draw list.
    drawOrder.clear();
    for (auto& s : slots) {
        drawOrder.push_back(s.get());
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
    const Skin* next = data.findSkin(name);
    if (!next) return false;
    // Slots showing an attachment of the old skin take the new skin's of that name.
    if (skin) {
        for (size_t i = 0; i < slots.size(); ++i) {
            Slot& s = *slots[i];
            if (!s.attachment) continue;
            for (const auto& item : skin->attachments()) {
                // Finds the name by comparing pointers. A slot whose attachment is not from the
                // old skin matches nothing and is left alone, and so is one whose name the new
                // skin lacks.
                if (item.first.first == int(i) && item.second.get() == s.attachment) {
                    if (Attachment* a = next->get(int(i), item.first.second)) s.attachment = a;
                    break;
                }
            }
        }
    } else {
        // With no old skin to compare against, the setup pose's names decide; a slot changes only
        // if the new skin has its setup name.
        for (size_t i = 0; i < slots.size(); ++i) {
            const std::string& setup = slots[i]->data.attachmentName;
            if (setup.empty()) continue;
            if (Attachment* a = next->get(int(i), setup)) slots[i]->attachment = a;
        }
    }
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
    if (name.empty()) {
        slots[size_t(i)]->attachment = nullptr;
        return true;
    }
    Attachment* a = getAttachment(i, name);
    // An unknown name leaves the slot showing what it had.
    if (!a) return false;
    slots[size_t(i)]->attachment = a;
    return true;
}

} // namespace spine
