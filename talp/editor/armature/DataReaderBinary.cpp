// The binary form: the editor's binary JSON tree with the JSON form's keys,
// every value a text. Some nodes are read by child position.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/editor/armature/DataReaderHelper.h"
#include "talp/editor/readers/StudioLoader.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/NumberCast.h"
#include "talp/foundation/Utils.h"

namespace talp {
namespace studio {

// Called by decodeTrack once the whole track has been read, so it sees the delay and all frames
// wherever they stood in the node.
void finishTrackTiming(MovementBoneData* track, LoadContext* context);

namespace {
// Passed to the decoding functions: the loader resolves names, values and children of nodes, and
// the context carries the content scale and data version. Neither pointer is owned, and the loader
// is a local of addDataFromBinary, so a Walk must not outlive that call.
struct Walk
{
    StudioLoader* loader;
    LoadContext* context;
};

float toFloat(const char* v)
{
    return static_cast<float>(utils::atof(v));
}
// Saturating at the int range: atoi has no defined result for a number beyond it.
int toInt(const char* v)
{
    // Null counts as 0, and so does text that does not start with a number. "99999999999" fits a
    // long long and is then cut to 2147483647; "12.7" gives 12.
    if (!v) return 0;
    const long long n = std::strtoll(v, nullptr, 10);
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, n)));
}

// The children of a node, as a range.
struct Children
{
    // begin() and end() let a node's children be used in a range-based for. A node without
    // children has a null first and a count of 0, so the loop body does not run; code that indexes
    // first must check count itself.
    stExpStudioNode* first;
    int count;
    stExpStudioNode* begin() const { return first; }
    stExpStudioNode* end() const { return first + count; }
};
Children children(const Walk& w, const stExpStudioNode* node)
{
    int count = node->getChildNum(w.loader);
    return {count > 0 ? node->getChildArray(w.loader) : nullptr, count};
}

bool is(const Walk& w, const stExpStudioNode& node, const char* key)
{
    return std::strcmp(node.getName(w.loader), key) == 0;
}

// Channels are found by position, alpha first: values "255", "128", "0", "64" give a=255, r=128,
// g=0, b=64. hasColor is set before the shape is checked, so a node of another type or child count
// is still marked as coloured but keeps the channel values it had.
void readColorByPosition(const Walk& w, const stExpStudioNode* color, BaseData* node)
{
    node->hasColor = true;
    if (color->getType(w.loader) == 3 && color->getChildNum(w.loader) == 4) {
        auto c = children(w, color);
        node->a = toInt(c.first[0].getValue(w.loader));
        node->r = toInt(c.first[1].getValue(w.loader));
        node->g = toInt(c.first[2].getValue(w.loader));
        node->b = toInt(c.first[3].getValue(w.loader));
    }
}

// Applies one child of a bone or frame node; false when the key is not a node value.
bool nodeValue(const Walk& w, const stExpStudioNode& child, BaseData* node)
{
    const char* key = child.getName(w.loader);
    const char* v = child.getValue(w.loader);
    // Only x and y are multiplied by the content scale: at 0.5, "120" becomes 60. Skew, scale and
    // z order are taken as written.
    float scale = w.context->contentScale;
    if (!std::strcmp(key, "x"))
        node->x = toFloat(v) * scale;
    else if (!std::strcmp(key, "y"))
        node->y = toFloat(v) * scale;
    else if (!std::strcmp(key, "z"))
        node->zOrder = toInt(v);
    else if (!std::strcmp(key, "kX"))
        node->skewX = toFloat(v);
    else if (!std::strcmp(key, "kY"))
        node->skewY = toFloat(v);
    else if (!std::strcmp(key, "cX"))
        node->scaleX = toFloat(v);
    else if (!std::strcmp(key, "cY"))
        node->scaleY = toFloat(v);
    else if (!std::strcmp(key, "color")) {
        // Below 1.1 the key is still consumed and true returned, but the colour is left to
        // oldColor, which the callers run after their loop. The two version tests exclude each
        // other, so a colour is read by one route only.
        if (w.context->dataVersion >= 1.1f) readColorByPosition(w, &child, node);
    } else
        return false;
    return true;
}

// Before version 1.1 the colour is the node's first child, whatever its key. That child must have
// children of its own, otherwise hasColor stays as it was.
void oldColor(const Walk& w, const stExpStudioNode* node, BaseData* data)
{
    if (w.context->dataVersion >= 1.1f || node->getChildNum(w.loader) < 1) return;
    stExpStudioNode* first = node->getChildArray(w.loader);
    if (first->getChildNum(w.loader) >= 1) readColorByPosition(w, first, data);
}

// Reads by position: child 0 holds the name, child 1 must be displayType, and child 2 may hold the
// skin. Returns null when the first two do not fit, and decodeBone then adds nothing. The caller
// owns the reference that comes back.
DisplayData* decodeDisplay(const Walk& w, const stExpStudioNode* node)
{
    auto c = children(w, node);
    if (c.count < 2 || !is(w, c.first[1], "displayType")) return nullptr;
    int kind = toInt(c.first[1].getValue(w.loader));
    DisplayData* display;
    if (kind == TP_DISPLAY_SPRITE) {
        auto* sprite = new SpriteDisplayData();
        if (const char* name = c.first[0].getValue(w.loader)) sprite->displayName = name;
        // The skin values sit one level deeper, in the first entry of child 2; further entries are
        // not read. As in nodeValue, the content scale applies to x and y only.
        if (c.count >= 3 && c.first[2].getChildNum(w.loader) > 0) {
            stExpStudioNode* skin = c.first[2].getChildArray(w.loader);
            float scale = w.context->contentScale;
            for (auto& s : children(w, skin)) {
                const char* key = s.getName(w.loader);
                const char* v = s.getValue(w.loader);
                if (!std::strcmp(key, "x"))
                    sprite->skinData.x = toFloat(v) * scale;
                else if (!std::strcmp(key, "y"))
                    sprite->skinData.y = toFloat(v) * scale;
                else if (!std::strcmp(key, "cX"))
                    sprite->skinData.scaleX = toFloat(v);
                else if (!std::strcmp(key, "cY"))
                    sprite->skinData.scaleY = toFloat(v);
                else if (!std::strcmp(key, "kX"))
                    sprite->skinData.skewX = toFloat(v);
                else if (!std::strcmp(key, "kY"))
                    sprite->skinData.skewY = toFloat(v);
            }
        }
        display = sprite;
    } else if (kind == TP_DISPLAY_ARMATURE) {
        display = new ArmatureDisplayData();
        if (const char* name = c.first[0].getValue(w.loader)) display->displayName = name;
    } else if (kind == TP_DISPLAY_PARTICLE) {
        display = new ParticleDisplayData();
        // A particle's file is searched by key among all children, because its position is not
        // fixed here. The value is relative to the armature file: base "fx/" and "smoke.plist"
        // give "fx/smoke.plist". An empty value leaves the name unset.
        for (auto& s : c)
            if (is(w, s, "plist")) {
                const char* v = s.getValue(w.loader);
                if (v && v[0]) display->displayName = w.context->baseFilePath + v;
            }
    } else {
        // Any other kind gets a plain sprite record without a name, so the display is kept instead
        // of dropped.
        display = new SpriteDisplayData();
    }
    // Set last and for all branches, so the record carries the number from the file even when the
    // kind is not one of the three above.
    display->displayType = kind;
    return display;
}

// Shared node values go through nodeValue first; only keys it does not know are compared here. The
// result carries the creation reference, which decodeArmature releases after adding the bone.
BoneData* decodeBone(const Walk& w, const stExpStudioNode* node)
{
    auto* bone = new BoneData();
    bone->init();
    for (auto& child : children(w, node)) {
        if (nodeValue(w, child, bone)) continue;
        const char* key = child.getName(w.loader);
        if (!std::strcmp(key, "name"))
            bone->name = child.getValue(w.loader);
        else if (!std::strcmp(key, "parent"))
            bone->parentName = child.getValue(w.loader);
        else if (!std::strcmp(key, "display_data")) {
            for (auto& d : children(w, &child)) {
                if (DisplayData* display = decodeDisplay(w, &d)) {
                    bone->addDisplayData(display);
                    // Gives up the creation reference, leaving the display to the bone.
                    display->release();
                }
            }
        }
    }
    // Runs after the loop because it looks at the first child by position, independent of the keys
    // handled above.
    oldColor(w, node, bone);
    return bone;
}

// Reads by position: child 1 is the version, child 2 the name and child 3 the bone list. A shorter
// node yields an armature with just the parts it has.
ArmatureData* decodeArmature(const Walk& w, const stExpStudioNode* node)
{
    auto* armature = new ArmatureData();
    armature->init();
    auto c = children(w, node);
    if (c.count >= 2) {
        armature->version = toFloat(c.first[1].getValue(w.loader));
        // Must be set before the bones are decoded, since nodeValue and oldColor choose the colour
        // layout by it. The value stays in the context, so animations later in the file are read
        // under the version of the last armature decoded before them.
        w.context->dataVersion = armature->version;
    }
    if (c.count >= 3) armature->name = c.first[2].getValue(w.loader);
    if (c.count >= 4) {
        for (auto& b : children(w, &c.first[3])) {
            BoneData* bone = decodeBone(w, &b);
            armature->addBoneData(bone);
            bone->release();
        }
    }
    return armature;
}

FrameData* decodeFrame(const Walk& w, const stExpStudioNode* node)
{
    auto* frame = new FrameData();
    for (auto& child : children(w, node)) {
        if (nodeValue(w, child, frame)) continue;
        const char* key = child.getName(w.loader);
        const char* v = child.getValue(w.loader);
        // False for both null and empty text. Most keys below then leave the field at its default,
        // while twE, tweenFrame and dr set a fixed value.
        bool value = v && v[0];
        if (!std::strcmp(key, "twE"))
            frame->easingType = value ? toInt(v) : 0;
        else if (!std::strcmp(key, "dI")) {
            if (value) frame->displayIndex = toInt(v);
        } else if (!std::strcmp(key, "bd_src")) {
            if (value) frame->blendFunc.src = uint32_t(toInt(v));
        } else if (!std::strcmp(key, "bd_dst")) {
            if (value) frame->blendFunc.dst = uint32_t(toInt(v));
        } else if (!std::strcmp(key, "tweenFrame"))
            frame->isTween = !value || std::strcmp(v, "1") == 0;
        else if (!std::strcmp(key, "evt")) {
            if (value) frame->eventName = v;
        } else if (!std::strcmp(key, "dr")) {
            // The two timing forms exclude each other: files below 0.3 give each frame a duration,
            // from which decodeTrack works out the index, and later files give the index itself
            // through fi.
            if (w.context->dataVersion < 0.3f) frame->duration = value ? toInt(v) : 1;
        } else if (!std::strcmp(key, "fi")) {
            if (w.context->dataVersion >= 0.3f && value) frame->frameIndex = toInt(v);
        } else if (!std::strcmp(key, "twEP")) {
            int count = child.getChildNum(w.loader);
            if (count > 0) {
                // Frees the earlier array in case the key occurs twice in one frame. Count and
                // array are replaced together, so easingParamCount always matches the array's
                // length.
                delete[] frame->easingParameters;
                frame->easingParamCount = count;
                frame->easingParameters = new float[count];
                auto params = children(w, &child);
                for (int i = 0; i < count; ++i)
                    frame->easingParameters[i] = toFloat(params.first[i].getValue(w.loader));
            }
        }
    }
    oldColor(w, node, frame);
    return frame;
}

MovementBoneData* decodeTrack(const Walk& w, const stExpStudioNode* node)
{
    auto* track = new MovementBoneData();
    track->init();
    for (auto& child : children(w, node)) {
        const char* key = child.getName(w.loader);
        const char* v = child.getValue(w.loader);
        if (!std::strcmp(key, "name"))
            track->name = v;
        else if (!std::strcmp(key, "dl")) {
            if (v && v[0]) track->delay = toFloat(v);
        } else if (!std::strcmp(key, "frame_data")) {
            for (auto& f : children(w, &child)) {
                FrameData* frame = decodeFrame(w, &f);
                if (w.context->dataVersion < 0.3f) {
                    // The index is the sum of the durations before this frame, so it must be taken
                    // before the frame's own duration is added. Durations 5, 3 and 4 give indexes
                    // 0, 5 and 8 and a track duration of 12.
                    frame->frameIndex = toIntegerClamped<int>(track->duration);
                    track->duration += frame->duration;
                }
                track->addFrameData(frame);
                frame->release();
            }
        }
    }
    // Needs all frames in place, hence after the loop and not in the frame_data branch, which may
    // come before dl.
    finishTrackTiming(track, w.context);
    return track;
}

// A key that is present but empty has its own meaning: lp then loops, sc gives 1 and the durations
// and easing give 0. An empty name is skipped, and a missing key leaves the record's default.
MovementData* decodeMovement(const Walk& w, const stExpStudioNode* node)
{
    auto* movement = new MovementData();
    for (auto& child : children(w, node)) {
        const char* key = child.getName(w.loader);
        const char* v = child.getValue(w.loader);
        bool value = v && v[0];
        if (!std::strcmp(key, "name")) {
            if (value) movement->name = v;
        } else if (!std::strcmp(key, "lp"))
            movement->loop = !value || std::strcmp(v, "1") == 0;
        else if (!std::strcmp(key, "drTW"))
            movement->tweenDuration = value ? toInt(v) : 0;
        else if (!std::strcmp(key, "to"))
            movement->transitionDuration = value ? toInt(v) : 0;
        else if (!std::strcmp(key, "dr"))
            movement->duration = value ? toInt(v) : 0;
        else if (!std::strcmp(key, "sc"))
            movement->scale = value ? toFloat(v) : 1.0f;
        else if (!std::strcmp(key, "twE"))
            movement->easingType = value ? toInt(v) : 0;
        else if (!std::strcmp(key, "mov_bone_data")) {
            for (auto& t : children(w, &child)) {
                MovementBoneData* track = decodeTrack(w, &t);
                movement->addMovementBoneData(track);
                track->release();
            }
        }
    }
    return movement;
}

// Movements are added in file order, and each one's creation reference is released once the
// animation has it.
AnimationData* decodeAnimation(const Walk& w, const stExpStudioNode* node)
{
    auto* animation = new AnimationData();
    for (auto& child : children(w, node)) {
        if (is(w, child, "name"))
            animation->name = child.getValue(w.loader);
        else if (is(w, child, "mov_data")) {
            for (auto& m : children(w, &child)) {
                MovementData* movement = decodeMovement(w, &m);
                animation->addMovement(movement);
                movement->release();
            }
        }
    }
    return animation;
}

// Sizes, pivots and contour points are stored as written; unlike bone and frame positions they are
// not multiplied by the content scale.
TextureData* decodeTexture(const Walk& w, const stExpStudioNode* node)
{
    auto* texture = new TextureData();
    texture->init();
    for (auto& child : children(w, node)) {
        const char* key = child.getName(w.loader);
        const char* v = child.getValue(w.loader);
        bool value = v && v[0];
        if (!std::strcmp(key, "name"))
            texture->name = v;
        else if (!std::strcmp(key, "width")) {
            if (value) texture->width = toFloat(v);
        } else if (!std::strcmp(key, "height")) {
            if (value) texture->height = toFloat(v);
        } else if (!std::strcmp(key, "pX")) {
            if (value) texture->pivotX = toFloat(v);
        } else if (!std::strcmp(key, "pY")) {
            if (value) texture->pivotY = toFloat(v);
        } else if (!std::strcmp(key, "contour_data")) {
            for (auto& c : children(w, &child)) {
                auto* contour = new ContourData();
                contour->init();
                for (auto& vertex : children(w, &c)) {
                    if (!is(w, vertex, "vertex")) continue;
                    auto points = children(w, &vertex);
                    // Walks backwards, so the contour gets its points in reverse file order: P0,
                    // P1, P2 are added as P2, P1, P0. Each point is read by position, x first and
                    // then y.
                    for (int i = points.count - 1; i >= 0; --i) {
                        auto xy = children(w, &points.first[i]);
                        Vec2 p;
                        if (xy.count >= 1) p.x = toFloat(xy.first[0].getValue(w.loader));
                        if (xy.count >= 2) p.y = toFloat(xy.first[1].getValue(w.loader));
                        contour->addVertex(p);
                    }
                    // Only the first vertex list of a contour counts.
                    break;
                }
                texture->addContourData(contour);
                contour->release();
            }
        }
    }
    return texture;
}
} // namespace

// Works in two passes over the root's children: the first decodes and registers the records, the
// second registers the sprite sheets. The loader lives on this stack frame and must stay until
// both are done, since every node is read through it.
void DataReaderHelper::addDataFromBinary(const unsigned char* bytes, size_t size, LoadContext* context)
{
    StudioLoader loader;
    if (!loader.loadBuffer(bytes, size)) {
        refuse("armature: %s is no readable binary armature file", context->filename.c_str());
        return;
    }
    Walk w{&loader, context};
    stExpStudioNode* root = loader.getRootNode();
    if (root->getType(&loader) != 3) return;
    // Default for files without content_scale. Children are handled in file order, so the scale
    // reaches only the armatures and animations that follow its node.
    context->contentScale = 1.0f;
    for (auto& child : children(w, root)) {
        const char* key = child.getName(&loader);
        if (!std::strcmp(key, "content_scale"))
            context->contentScale = toFloat(child.getValue(&loader));
        else if (!std::strcmp(key, "armature_data"))
            for (auto& a : children(w, &child))
                registerArmature(decodeArmature(w, &a), context);
        else if (!std::strcmp(key, "animation_data"))
            for (auto& a : children(w, &child))
                registerAnimation(decodeAnimation(w, &a), context);
        else if (!std::strcmp(key, "texture_data"))
            for (auto& t : children(w, &child))
                registerTexture(decodeTexture(w, &t), context);
    }
    if (root->getChildNum(w.loader) == 0 || !autoLoadSprites(context)) return;
    for (auto& child : children(w, root)) {
        if (!is(w, child, "config_file_path")) continue;
        for (auto& sheet : children(w, &child)) {
            const char* path = sheet.getValue(&loader);
            // The first empty path ends the whole sheet pass, not just this entry; sheets
            // registered before it remain.
            if (!path || !path[0]) return;
            registerSheet(context, path);
        }
    }
}

} // namespace studio
} // namespace talp
