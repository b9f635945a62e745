// The JSON form, the editor's export: every value read with a default.
#include <cmath>
#include <cstring>

#include "rapidjson/document.h"
#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/editor/armature/DataReaderHelper.h"
#include "talp/editor/readers/JsonDictHelper.h"

namespace talp {
namespace studio {

// Shared with the binary form, which carries the same keys.
void finishTrackTiming(MovementBoneData* track, LoadContext* context);

namespace {
using rapidjson::Value;
using ::studio::JsonDictHelper;
JsonDictHelper* dict() { return JsonDictHelper::getInstance(); }

std::string str(const Value& v, const char* key)
{
    const char* s = dict()->getStringValue(v, key, nullptr);
    return s ? s : "";
}

void readColor(const Value& v, BaseData* node)
{
    node->a = dict()->getIntValue(v, "a", 255);
    node->r = dict()->getIntValue(v, "r", 255);
    node->g = dict()->getIntValue(v, "g", 255);
    node->b = dict()->getIntValue(v, "b", 255);
    node->hasColor = true;
}

void decodeNode(BaseData* node, const Value& v, LoadContext* context)
{
    node->x = dict()->getFloatValue(v, "x", 0) * context->contentScale;
    node->y = dict()->getFloatValue(v, "y", 0) * context->contentScale;
    node->zOrder = dict()->getIntValue(v, "z", 0);
    node->skewX = dict()->getFloatValue(v, "kX", 0);
    node->skewY = dict()->getFloatValue(v, "kY", 0);
    node->scaleX = dict()->getFloatValue(v, "cX", 1);
    node->scaleY = dict()->getFloatValue(v, "cY", 1);
    if (context->dataVersion >= 1.1f) {
        const Value& color = dict()->getSubDictionary(v, "color");
        if (color.IsObject()) readColor(color, node);
    } else if (v.IsArray() && v.Size() > 0) {
        readColor(v[0], node);
    }
}

DisplayData* decodeDisplay(const Value& v, LoadContext* context)
{
    int kind = dict()->getIntValue(v, "displayType", 0);
    DisplayData* display = nullptr;
    switch (kind) {
    case TP_DISPLAY_SPRITE: {
        auto* sprite = new SpriteDisplayData();
        sprite->displayName = str(v, "name");
        const Value& skin = dict()->getSubDictionaryAt(v, "skin_data", 0);
        if (!skin.IsNull()) {
            sprite->skinData.x = dict()->getFloatValue(skin, "x", 0) * context->contentScale;
            sprite->skinData.y = dict()->getFloatValue(skin, "y", 0) * context->contentScale;
            sprite->skinData.scaleX = dict()->getFloatValue(skin, "cX", 1);
            sprite->skinData.scaleY = dict()->getFloatValue(skin, "cY", 1);
            sprite->skinData.skewX = dict()->getFloatValue(skin, "kX", 1);
            sprite->skinData.skewY = dict()->getFloatValue(skin, "kY", 1);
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
        const char* plist = dict()->getStringValue(v, "plist", nullptr);
        if (plist) display->displayName = context->baseFilePath + plist;
        break;
    }
    default: display = new SpriteDisplayData(); break;
    }
    display->displayType = kind;
    return display;
}

ArmatureData* decodeArmature(const Value& v, LoadContext* context)
{
    auto* armature = new ArmatureData();
    armature->init();
    armature->name = str(v, "name");
    armature->version = dict()->getFloatValue(v, "version", 0.1f);
    context->dataVersion = armature->version;
    int bones = dict()->getArrayCount(v, "bone_data", 0);
    for (int i = 0; i < bones; ++i) {
        const Value& b = dict()->getSubDictionaryAt(v, "bone_data", i);
        auto* bone = new BoneData();
        bone->init();
        decodeNode(bone, b, context);
        bone->name = str(b, "name");
        bone->parentName = str(b, "parent");
        int displays = dict()->getArrayCount(b, "display_data", 0);
        for (int j = 0; j < displays; ++j) {
            DisplayData* display = decodeDisplay(dict()->getSubDictionaryAt(b, "display_data", j), context);
            bone->addDisplayData(display);
            display->release();
        }
        armature->addBoneData(bone);
        bone->release();
    }
    return armature;
}

FrameData* decodeFrame(const Value& v, LoadContext* context)
{
    auto* frame = new FrameData();
    decodeNode(frame, v, context);
    frame->easingType = dict()->getIntValue(v, "twE", 0);
    frame->displayIndex = dict()->getIntValue(v, "dI", 0);
    frame->blendFunc.src = uint32_t(dict()->getIntValue(v, "bd_src", 1));
    frame->blendFunc.dst = uint32_t(dict()->getIntValue(v, "bd_dst", 771));
    frame->isTween = dict()->getBooleanValue(v, "tweenFrame", true);
    frame->eventName = str(v, "evt");
    if (context->dataVersion < 0.3f)
        frame->duration = dict()->getIntValue(v, "dr", 1);
    else
        frame->frameIndex = dict()->getIntValue(v, "fi", 0);
    int count = dict()->getArrayCount(v, "twEP", 0);
    if (count > 0) {
        frame->easingParamCount = count;
        frame->easingParameters = new float[count];
        for (int i = 0; i < count; ++i) frame->easingParameters[i] = dict()->getFloatValueAt(v, "twEP", i, 0);
    }
    return frame;
}

AnimationData* decodeAnimation(const Value& v, LoadContext* context)
{
    auto* animation = new AnimationData();
    animation->name = str(v, "name");
    int movements = dict()->getArrayCount(v, "mov_data", 0);
    for (int i = 0; i < movements; ++i) {
        const Value& m = dict()->getSubDictionaryAt(v, "mov_data", i);
        auto* movement = new MovementData();
        movement->loop = dict()->getBooleanValue(m, "lp", true);
        movement->tweenDuration = dict()->getIntValue(m, "drTW", 0);
        movement->transitionDuration = dict()->getIntValue(m, "to", 0);
        movement->duration = dict()->getIntValue(m, "dr", 0);
        movement->scale = dict()->checkMemberExists(m, "dr") ? dict()->getFloatValue(m, "sc", 1) : 1.0f;
        movement->easingType = dict()->getIntValue(m, "twE", 0);
        movement->name = str(m, "name");
        int tracks = dict()->getArrayCount(m, "mov_bone_data", 0);
        for (int j = 0; j < tracks; ++j) {
            const Value& t = dict()->getSubDictionaryAt(m, "mov_bone_data", j);
            auto* track = new MovementBoneData();
            track->init();
            track->delay = dict()->getFloatValue(t, "dl", 0);
            track->name = str(t, "name");
            int frames = dict()->getArrayCount(t, "frame_data", 0);
            for (int k = 0; k < frames; ++k) {
                FrameData* frame = decodeFrame(dict()->getSubDictionaryAt(t, "frame_data", k), context);
                if (context->dataVersion < 0.3f) {
                    frame->frameIndex = int(track->duration);
                    track->duration += frame->duration;
                }
                track->addFrameData(frame);
                frame->release();
            }
            finishTrackTiming(track, context);
            movement->addMovementBoneData(track);
            track->release();
        }
        animation->addMovement(movement);
        movement->release();
    }
    return animation;
}

TextureData* decodeTexture(const Value& v)
{
    auto* texture = new TextureData();
    texture->init();
    texture->name = str(v, "name");
    texture->width = dict()->getFloatValue(v, "width", 0);
    texture->height = dict()->getFloatValue(v, "height", 0);
    texture->pivotX = dict()->getFloatValue(v, "pX", 0);
    texture->pivotY = dict()->getFloatValue(v, "pY", 0);
    int contours = dict()->getArrayCount(v, "contour_data", 0);
    for (int i = 0; i < contours; ++i) {
        const Value& c = dict()->getSubDictionaryAt(v, "contour_data", i);
        auto* contour = new ContourData();
        contour->init();
        int points = dict()->getArrayCount(c, "vertex", 0);
        for (int j = points - 1; j >= 0; --j) {
            const Value& p = dict()->getSubDictionaryAt(c, "vertex", j);
            contour->addVertex(Vec2(dict()->getFloatValue(p, "x", 0), dict()->getFloatValue(p, "y", 0)));
        }
        texture->addContourData(contour);
        contour->release();
    }
    return texture;
}
} // namespace

void finishTrackTiming(MovementBoneData* track, LoadContext* context)
{
    constexpr double kPi = 3.141592653589793;
    if (context->dataVersion < 1.0f) {
        auto& frames = track->frames;
        for (ssize_t j = frames.size() - 1; j > 0; --j) {
            FrameData* current = frames.at(j);
            FrameData* previous = frames.at(j - 1);
            double dx = double(current->skewX) - double(previous->skewX);
            if (dx < -kPi || dx > kPi)
                previous->skewX = float(dx < 0 ? previous->skewX - 2 * kPi : previous->skewX + 2 * kPi);
            double dy = double(current->skewY) - double(previous->skewY);
            if (dy < -kPi || dy > kPi)
                previous->skewY = float(dy < 0 ? previous->skewY - 2 * kPi : previous->skewY + 2 * kPi);
        }
    }
    if (context->dataVersion < 0.3f && !track->frames.empty()) {
        auto* closing = new FrameData();
        closing->copy(track->frames.back());
        closing->frameIndex = int(track->duration);
        track->addFrameData(closing);
        closing->release();
    }
}

void DataReaderHelper::addDataFromJson(const std::string& content, LoadContext* context)
{
    const char* text = content.c_str();
    size_t length = content.size();
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        length -= 3;
    }
    rapidjson::Document document;
    document.Parse<rapidjson::kParseStopWhenDoneFlag>(text, length);
    if (document.HasParseError() || !document.IsObject()) return;

    context->contentScale = dict()->getFloatValue(document, "content_scale", 1.0f);
    int count = dict()->getArrayCount(document, "armature_data", 0);
    for (int i = 0; i < count; ++i)
        registerArmature(decodeArmature(dict()->getSubDictionaryAt(document, "armature_data", i), context), context);
    count = dict()->getArrayCount(document, "animation_data", 0);
    for (int i = 0; i < count; ++i)
        registerAnimation(decodeAnimation(dict()->getSubDictionaryAt(document, "animation_data", i), context),
                          context);
    count = dict()->getArrayCount(document, "texture_data", 0);
    for (int i = 0; i < count; ++i)
        registerTexture(decodeTexture(dict()->getSubDictionaryAt(document, "texture_data", i)), context);

    if (autoLoadSprites(context)) {
        count = dict()->getArrayCount(document, "config_file_path", 0);
        for (int i = 0; i < count; ++i) {
            const char* path = dict()->getStringValueAt(document, "config_file_path", i, nullptr);
            if (!path) break;
            registerSheet(context, path);
        }
    }
}

} // namespace studio
} // namespace talp
