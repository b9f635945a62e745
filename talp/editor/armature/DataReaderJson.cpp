// The JSON form, the editor's export: every value read with a default.
#include <cmath>
#include <cstring>

#include "rapidjson/document.h"
#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/editor/armature/DataReaderHelper.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/NumberCast.h"

namespace talp {
namespace studio {

// Shared with the binary form, which carries the same keys.
void finishTrackTiming(MovementBoneData* track, LoadContext* context);

namespace {
using rapidjson::Value;
using ::studio::jsonDict;
using ::studio::JsonDictHelper;

// Turns a missing string into an empty one: the null default must not reach std::string, whose
// construction from a null pointer is undefined.
std::string str(const Value& v, const char* key)
{
    const char* s = jsonDict()->getStringValue(v, key, nullptr);
    return s ? s : "";
}

// A missing channel falls back to 255, so a colour that names just "a" keeps r, g and b at full.
// The presence of the colour, not its content, sets hasColor.
void readColor(const Value& v, BaseData* node)
{
    node->a = jsonDict()->getIntValue(v, "a", 255);
    node->r = jsonDict()->getIntValue(v, "r", 255);
    node->g = jsonDict()->getIntValue(v, "g", 255);
    node->b = jsonDict()->getIntValue(v, "b", 255);
    node->hasColor = true;
}

// Reads the pose shared by bones and frames. Only the position is multiplied by contentScale, so
// "x" of 10 at a content scale of 0.5 is stored as 5, while skews and scales stay as written. The
// context must already hold the scale and the data version, which addDataFromJson and
// decodeArmature put there before calling down to here.
void decodeNode(BaseData* node, const Value& v, LoadContext* context)
{
    node->x = jsonDict()->getFloatValue(v, "x", 0) * context->contentScale;
    node->y = jsonDict()->getFloatValue(v, "y", 0) * context->contentScale;
    node->zOrder = jsonDict()->getIntValue(v, "z", 0);
    node->skewX = jsonDict()->getFloatValue(v, "kX", 0);
    node->skewY = jsonDict()->getFloatValue(v, "kY", 0);
    node->scaleX = jsonDict()->getFloatValue(v, "cX", 1);
    node->scaleY = jsonDict()->getFloatValue(v, "cY", 1);
    if (context->dataVersion >= 1.1f) {
        const Value& color = jsonDict()->getSubDictionary(v, "color");
        // A node without a colour object leaves its channels and hasColor as the constructor set
        // them.
        if (color.IsObject()) readColor(color, node);
    } else if (v.IsArray() && v.Size() > 0) {
        readColor(v[0], node);
    }
}

// Returns a new record whose reference belongs to the caller. A displayType outside the listed
// cases still yields a sprite record, without a name, so the caller has something to add to the
// bone and need not test for null.
DisplayData* decodeDisplay(const Value& v, LoadContext* context)
{
    int kind = jsonDict()->getIntValue(v, "displayType", 0);
    DisplayData* display = nullptr;
    switch (kind) {
    case TP_DISPLAY_SPRITE: {
        auto* sprite = new SpriteDisplayData();
        sprite->displayName = str(v, "name");
        // Just the first entry of "skin_data" is read. Without one, skinData keeps its constructed
        // values.
        const Value& skin = jsonDict()->getSubDictionaryAt(v, "skin_data", 0);
        if (!skin.IsNull()) {
            sprite->skinData.x = jsonDict()->getFloatValue(skin, "x", 0) * context->contentScale;
            sprite->skinData.y = jsonDict()->getFloatValue(skin, "y", 0) * context->contentScale;
            sprite->skinData.scaleX = jsonDict()->getFloatValue(skin, "cX", 1);
            sprite->skinData.scaleY = jsonDict()->getFloatValue(skin, "cY", 1);
            sprite->skinData.skewX = jsonDict()->getFloatValue(skin, "kX", 1);
            sprite->skinData.skewY = jsonDict()->getFloatValue(skin, "kY", 1);
        }
        display = sprite;
        break;
    }
    case TP_DISPLAY_ARMATURE:
        display = new ArmatureDisplayData();
        display->displayName = str(v, "name");
        break;
    case TP_DISPLAY_PARTICLE: {
        display = new ParticleDisplayData();
        const char* plist = jsonDict()->getStringValue(v, "plist", nullptr);
        // The two strings are joined with no separator between them, so baseFilePath has to bring
        // its own trailing slash.
        if (plist) display->displayName = context->baseFilePath + plist;
        break;
    }
    default:
        display = new SpriteDisplayData();
        break;
    }
    display->displayType = kind;
    return display;
}

// Builds the armature with its bones and their displays, and returns it holding the reference from
// new, which the caller passes on to registerArmature.
ArmatureData* decodeArmature(const Value& v, LoadContext* context)
{
    auto* armature = new ArmatureData();
    armature->init();
    armature->name = str(v, "name");
    armature->version = jsonDict()->getFloatValue(v, "version", 0.1f);
    // Must be set before the bones are read, because decodeNode picks the colour layout by it. It
    // stays in the context after the return, and decodeFrame and finishTrackTiming go by it later,
    // so animations are read under the version of the armature decoded last.
    context->dataVersion = armature->version;
    int bones = jsonDict()->getArrayCount(v, "bone_data", 0);
    for (int i = 0; i < bones; ++i) {
        const Value& b = jsonDict()->getSubDictionaryAt(v, "bone_data", i);
        auto* bone = new BoneData();
        bone->init();
        decodeNode(bone, b, context);
        bone->name = str(b, "name");
        bone->parentName = str(b, "parent");
        int displays = jsonDict()->getArrayCount(b, "display_data", 0);
        for (int j = 0; j < displays; ++j) {
            DisplayData* display = decodeDisplay(jsonDict()->getSubDictionaryAt(b, "display_data", j), context);
            bone->addDisplayData(display);
            // Gives up the reference from new, counting on the bone to hold its own. The same
            // add-then-release pair is used for bones, frames, tracks, movements and contours.
            display->release();
        }
        armature->addBoneData(bone);
        bone->release();
    }
    return armature;
}

// Reads the pose through decodeNode, then the frame's own values. How the frame is placed in time
// depends on the data version, so a frame from an old file is not complete until decodeAnimation
// has given it an index.
FrameData* decodeFrame(const Value& v, LoadContext* context)
{
    auto* frame = new FrameData();
    decodeNode(frame, v, context);
    frame->easingType = jsonDict()->getIntValue(v, "twE", 0);
    frame->displayIndex = jsonDict()->getIntValue(v, "dI", 0);
    // These defaults are the same pair of factors that the XML form uses for an unlisted blend
    // number.
    frame->blendFunc.src = uint32_t(jsonDict()->getIntValue(v, "bd_src", 1));
    frame->blendFunc.dst = uint32_t(jsonDict()->getIntValue(v, "bd_dst", 771));
    frame->isTween = jsonDict()->getBooleanValue(v, "tweenFrame", true);
    frame->eventName = str(v, "evt");
    // Before 0.3 a frame carries its length and decodeAnimation works out where it starts. From
    // 0.3 on it carries its start index directly and the length is not read.
    if (context->dataVersion < 0.3f)
        frame->duration = jsonDict()->getIntValue(v, "dr", 1);
    else
        frame->frameIndex = jsonDict()->getIntValue(v, "fi", 0);
    int count = jsonDict()->getArrayCount(v, "twEP", 0);
    // The count and the array are set together, so an absent or empty list leaves both as
    // constructed and nothing is allocated.
    if (count > 0) {
        frame->easingParamCount = count;
        frame->easingParameters = new float[count];
        for (int i = 0; i < count; ++i)
            frame->easingParameters[i] = jsonDict()->getFloatValueAt(v, "twEP", i, 0);
    }
    return frame;
}

// Walks movements, then their tracks, then the frames of each track. Every frame has to be in
// place before the track is finished, and each finished track is then added to its movement.
AnimationData* decodeAnimation(const Value& v, LoadContext* context)
{
    auto* animation = new AnimationData();
    animation->name = str(v, "name");
    int movements = jsonDict()->getArrayCount(v, "mov_data", 0);
    for (int i = 0; i < movements; ++i) {
        const Value& m = jsonDict()->getSubDictionaryAt(v, "mov_data", i);
        auto* movement = new MovementData();
        movement->loop = jsonDict()->getBooleanValue(m, "lp", true);
        movement->tweenDuration = jsonDict()->getIntValue(m, "drTW", 0);
        movement->transitionDuration = jsonDict()->getIntValue(m, "to", 0);
        movement->duration = jsonDict()->getIntValue(m, "dr", 0);
        movement->scale = jsonDict()->checkMemberExists(m, "dr") ? jsonDict()->getFloatValue(m, "sc", 1) : 1.0f;
        movement->easingType = jsonDict()->getIntValue(m, "twE", 0);
        movement->name = str(m, "name");
        int tracks = jsonDict()->getArrayCount(m, "mov_bone_data", 0);
        for (int j = 0; j < tracks; ++j) {
            const Value& t = jsonDict()->getSubDictionaryAt(m, "mov_bone_data", j);
            auto* track = new MovementBoneData();
            track->init();
            track->delay = jsonDict()->getFloatValue(t, "dl", 0);
            track->name = str(t, "name");
            int frames = jsonDict()->getArrayCount(t, "frame_data", 0);
            for (int k = 0; k < frames; ++k) {
                FrameData* frame = decodeFrame(jsonDict()->getSubDictionaryAt(t, "frame_data", k), context);
                // The track's duration doubles as the running start position. Frames lasting 5, 3
                // and 4 get the indices 0, 5 and 8 and leave the duration at 12, which
                // finishTrackTiming uses for the closing frame. The index is taken before the
                // frame's own length is added.
                if (context->dataVersion < 0.3f) {
                    frame->frameIndex = toIntegerClamped<int>(track->duration);
                    track->duration += frame->duration;
                }
                track->addFrameData(frame);
                frame->release();
            }
            // Has to follow the frame loop, since it compares neighbouring frames and copies the
            // last one.
            finishTrackTiming(track, context);
            movement->addMovementBoneData(track);
            track->release();
        }
        animation->addMovement(movement);
        movement->release();
    }
    return animation;
}

// Sizes, pivots and vertices are taken as written. Unlike the poses in decodeNode, they are not
// multiplied by the content scale, which is why no context is passed in.
TextureData* decodeTexture(const Value& v)
{
    auto* texture = new TextureData();
    texture->init();
    texture->name = str(v, "name");
    texture->width = jsonDict()->getFloatValue(v, "width", 0);
    texture->height = jsonDict()->getFloatValue(v, "height", 0);
    texture->pivotX = jsonDict()->getFloatValue(v, "pX", 0);
    texture->pivotY = jsonDict()->getFloatValue(v, "pY", 0);
    int contours = jsonDict()->getArrayCount(v, "contour_data", 0);
    for (int i = 0; i < contours; ++i) {
        const Value& c = jsonDict()->getSubDictionaryAt(v, "contour_data", i);
        auto* contour = new ContourData();
        contour->init();
        int points = jsonDict()->getArrayCount(c, "vertex", 0);
        // Vertices are added from last to first, so a contour listed as A, B, C is stored as C, B,
        // A.
        for (int j = points - 1; j >= 0; --j) {
            const Value& p = jsonDict()->getSubDictionaryAt(c, "vertex", j);
            contour->addVertex(Vec2(jsonDict()->getFloatValue(p, "x", 0), jsonDict()->getFloatValue(p, "y", 0)));
        }
        texture->addContourData(contour);
        contour->release();
    }
    return texture;
}
} // namespace

// Applies the steps that older data needs once a track's frames are known: below version 1.0 the
// skews are unwrapped, and below 0.3 a closing frame is added as well. A track from version 1.0 or
// later passes through unchanged.
void finishTrackTiming(MovementBoneData* track, LoadContext* context)
{
    constexpr double kPi = 3.141592653589793;
    if (context->dataVersion < 1.0f) {
        auto& frames = track->frames;
        // Runs from the back because a shifted frame becomes the reference for the one before it.
        // The index is signed, so an empty track starts at -1 and the loop is skipped.
        for (ssize_t j = frames.size() - 1; j > 0; --j) {
            FrameData* current = frames.at(j);
            FrameData* previous = frames.at(j - 1);
            double dx = double(current->skewX) - double(previous->skewX);
            // Shifts the earlier skew by a full turn so that a tween between the two takes the
            // short way round. With previous 3.0 and current -3.0 the difference is -6.0, so
            // previous becomes about -3.283 and the gap shrinks to about 0.283. One turn at most
            // is applied per pair.
            if (dx < -kPi || dx > kPi)
                previous->skewX = float(dx < 0 ? previous->skewX - 2 * kPi : previous->skewX + 2 * kPi);
            double dy = double(current->skewY) - double(previous->skewY);
            if (dy < -kPi || dy > kPi)
                previous->skewY = float(dy < 0 ? previous->skewY - 2 * kPi : previous->skewY + 2 * kPi);
        }
    }
    // Frames that carry lengths give no key at the point where the last one ends. A copy of the
    // last frame is placed there, so with lengths 5, 3 and 4 the track gets a fourth frame at
    // index 12 with the pose of the third. The emptiness test guards the call to back().
    if (context->dataVersion < 0.3f && !track->frames.empty()) {
        auto* closing = new FrameData();
        closing->copy(track->frames.back());
        // Set after copy, so that the index stands whatever copy brings over.
        closing->frameIndex = toIntegerClamped<int>(track->duration);
        track->addFrameData(closing);
        closing->release();
    }
}

void DataReaderHelper::addDataFromJson(const std::string& content, LoadContext* context)
{
    rapidjson::Document document;
    // The flag ends parsing once the root value is complete, so text after it does not fail the
    // load. A parse error or a root that is not an object returns before anything is registered.
    if (!talp::json::parse<rapidjson::kParseStopWhenDoneFlag>(document, content.c_str(), content.size()) ||
        !document.IsObject())
        return;

    // Read first, because decodeNode and decodeDisplay multiply positions by it while the
    // armatures and animations below are decoded.
    context->contentScale = jsonDict()->getFloatValue(document, "content_scale", 1.0f);
    int count = jsonDict()->getArrayCount(document, "armature_data", 0);
    // Armatures come before animations because decodeArmature leaves behind the data version by
    // which frames are read. The new record goes straight into registerArmature along with its
    // reference, so nothing is released here.
    for (int i = 0; i < count; ++i)
        registerArmature(decodeArmature(jsonDict()->getSubDictionaryAt(document, "armature_data", i), context),
                         context);
    count = jsonDict()->getArrayCount(document, "animation_data", 0);
    for (int i = 0; i < count; ++i)
        registerAnimation(decodeAnimation(jsonDict()->getSubDictionaryAt(document, "animation_data", i), context),
                          context);
    count = jsonDict()->getArrayCount(document, "texture_data", 0);
    for (int i = 0; i < count; ++i)
        registerTexture(decodeTexture(jsonDict()->getSubDictionaryAt(document, "texture_data", i)), context);

    // Sprite sheets are registered only when the load asks for it. The first entry that yields no
    // string ends the loop, and the paths after it are not registered.
    if (autoLoadSprites(context)) {
        count = jsonDict()->getArrayCount(document, "config_file_path", 0);
        for (int i = 0; i < count; ++i) {
            const char* path = jsonDict()->getStringValueAt(document, "config_file_path", i, nullptr);
            if (!path) break;
            registerSheet(context, path);
        }
    }
}

} // namespace studio
} // namespace talp
