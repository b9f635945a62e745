// The XML form: y axis down, skews in degrees, and child-bone frames stored in
// the parent's space, so each frame is converted with its parent's frame.
#include <cmath>
#include <cstring>
#include <tinyxml2.h>

#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/editor/armature/DataReaderHelper.h"
#include "talp/editor/armature/TransformHelper.h"
#include "talp/foundation/NumberCast.h"

namespace talp {
namespace studio {

namespace {
using tinyxml2::XML_SUCCESS;
using tinyxml2::XMLElement;

// Degrees to radians. The vertical skew is multiplied by its negative, to go with the flipped y
// axis.
constexpr float kDegToRad = 0.017453292f;
constexpr double kXmlPi = 3.141592653589793;

// Gives an empty string for a missing attribute, so the result can be assigned to a std::string or
// compared with one without a null test.
const char* text(const XMLElement* e, const char* name)
{
    const char* v = e->Attribute(name);
    return v ? v : "";
}

// Leaves easingType alone when the attribute is missing or is not a number, so the record's
// default survives. The text "NaN" is tested first because the integer query would reject it and
// keep that default instead of storing 0. A value of 2 is stored as 3, and other numbers pass
// through unchanged.
void readEasing(const XMLElement* e, int& easingType)
{
    const char* v = e->Attribute("twE");
    if (!v) return;
    if (std::strcmp(v, "NaN") == 0) {
        easingType = 0;
        return;
    }
    int value = 0;
    if (e->QueryIntAttribute("twE", &value) == XML_SUCCESS) easingType = value == 2 ? 3 : value;
}

// A bone in this form brings names, order and displays but no position, scale or skew. Those are
// read for the frames, in decodeFrame.
BoneData* decodeBone(const XMLElement* e)
{
    auto* bone = new BoneData();
    bone->init();
    bone->name = text(e, "name");
    if (const char* parent = e->Attribute("parent")) bone->parentName = parent;
    // A tinyxml2 query writes its target only on success, so a missing attribute leaves the
    // record's default in place. Many reads below rely on this and ignore the result.
    e->QueryIntAttribute("z", &bone->zOrder);
    for (const XMLElement* d = e->FirstChildElement("d"); d; d = d->NextSiblingElement("d")) {
        int isArmature = 0;
        DisplayData* display;
        // A missing, unreadable or zero isArmature gives a sprite display.
        if (d->QueryIntAttribute("isArmature", &isArmature) == XML_SUCCESS && isArmature != 0)
            display = new ArmatureDisplayData();
        else
            display = new SpriteDisplayData();
        display->displayName = text(d, "name");
        bone->addDisplayData(display);
        display->release();
    }
    return bone;
}

// The bones matter beyond the armature itself: decodeMovement later looks them up by name to learn
// each one's parent.
ArmatureData* decodeArmature(const XMLElement* e)
{
    auto* armature = new ArmatureData();
    armature->init();
    armature->name = text(e, "name");
    for (const XMLElement* b = e->FirstChildElement("b"); b; b = b->NextSiblingElement("b")) {
        BoneData* bone = decodeBone(b);
        armature->addBoneData(bone);
        bone->release();
    }
    return armature;
}

// Reads a frame with its y and vertical skew negated and its angles in radians, then, if a parent
// frame is given, makes it relative to that parent. The conversion comes last because it needs the
// finished pose. parentFrame may be null, and the pose then stays as read.
FrameData* decodeFrame(const XMLElement* e, const XMLElement* parentFrame, LoadContext* context)
{
    // From version 2.0 the position is stored under other attribute names. The parent's position
    // below has to be read under the same names as the frame's own.
    bool v2 = context->xmlVersion >= 2.0f;
    const char* xName = v2 ? "talp_x" : "x";
    const char* yName = v2 ? "talp_y" : "y";
    auto* frame = new FrameData();
    if (const char* v = e->Attribute("mov")) frame->movementName = v;
    if (const char* v = e->Attribute("evt")) frame->eventName = v;
    if (const char* v = e->Attribute("sd")) frame->soundName = v;
    if (const char* v = e->Attribute("sdE")) frame->soundEffectName = v;
    e->QueryBoolAttribute("tweenFrame", &frame->isTween);
    float value = 0;
    // Goes through value so that the default is replaced only when the attribute exists, and so
    // that y can be negated on the way.
    if (e->QueryFloatAttribute(xName, &value) == XML_SUCCESS) frame->x = value;
    if (e->QueryFloatAttribute(yName, &value) == XML_SUCCESS) frame->y = -value;
    e->QueryFloatAttribute("cX", &frame->scaleX);
    e->QueryFloatAttribute("cY", &frame->scaleY);
    if (e->QueryFloatAttribute("kX", &value) == XML_SUCCESS) frame->skewX = value * kDegToRad;
    // For example, a "kY" of 90 is stored as about -1.571.
    if (e->QueryFloatAttribute("kY", &value) == XML_SUCCESS) frame->skewY = value * -kDegToRad;
    e->QueryIntAttribute("dr", &frame->duration);
    e->QueryIntAttribute("dI", &frame->displayIndex);
    e->QueryIntAttribute("z", &frame->zOrder);
    e->QueryFloatAttribute("twR", &frame->extraTurns);
    int blend = 0;
    // A number not listed here gets the default pair of factors, while a frame with no "bd" at all
    // keeps the factors it was constructed with.
    if (e->QueryIntAttribute("bd", &blend) == XML_SUCCESS) {
        switch (blend) {
        case 3:
            frame->blendFunc = {774, 771};
            break;
        case 5:
            frame->blendFunc = {1, 769};
            break;
        case 8:
            frame->blendFunc = {770, 1};
            break;
        default:
            frame->blendFunc = {1, 771};
            break;
        }
    }
    readEasing(e, frame->easingType);

    if (const XMLElement* color = e->FirstChildElement("colorTransform")) {
        int a = 0, r = 0, g = 0, b = 100, aM = 0, rM = 0, gM = 0, bM = 0;
        color->QueryIntAttribute("a", &a);
        color->QueryIntAttribute("r", &r);
        color->QueryIntAttribute("g", &g);
        color->QueryIntAttribute("b", &b);
        color->QueryIntAttribute("aM", &aM);
        color->QueryIntAttribute("rM", &rM);
        color->QueryIntAttribute("gM", &gM);
        color->QueryIntAttribute("bM", &bM);
        // The multiplier is a percentage of 255 and the plain value is an offset added to it: "aM"
        // of 40 with "a" of 10 gives 2.55 * 40 + 10 = 112.
        frame->a = toIntegerClamped<int>(std::fma(2.55, aM, a));
        frame->r = toIntegerClamped<int>(std::fma(2.55, rM, r));
        frame->g = toIntegerClamped<int>(std::fma(2.55, gM, g));
        frame->b = toIntegerClamped<int>(std::fma(2.55, bM, b));
        frame->hasColor = true;
    }

    // The parent's pose is rebuilt from its XML element, not taken from its decoded track, whose
    // frames may already have been made relative to a grandparent. It needs the same sign flips
    // and radians as the frame, or the two poses would not be in one space.
    if (parentFrame) {
        BaseData parent;
        if (parentFrame->QueryFloatAttribute(xName, &value) == XML_SUCCESS) parent.x = value;
        if (parentFrame->QueryFloatAttribute(yName, &value) == XML_SUCCESS) parent.y = -value;
        // value is shared by these reads, so it is cleared before each skew. Otherwise a missing
        // attribute would pick up the number read before it.
        value = 0;
        parentFrame->QueryFloatAttribute("kX", &value);
        parent.skewX = value * kDegToRad;
        value = 0;
        parentFrame->QueryFloatAttribute("kY", &value);
        parent.skewY = value * -kDegToRad;
        TransformHelper::makeRelativeToParent(*frame, parent);
    }
    return frame;
}

// Makes neighbouring skews differ by the short way round, whatever the file's version. For 170 and
// then -170 degrees the difference is -340, so the earlier one becomes -190 and the gap is 20.
void unwrapSkews(MovementBoneData* track)
{
    auto& frames = track->frames;
    // Must run from the back, since each shift feeds the next comparison. Take 100, -150 and 120
    // degrees: the middle one first becomes 210, and against that 100 is close enough to stay.
    // Compared with the original -150, it would have been shifted to -260.
    for (ssize_t j = frames.size() - 1; j > 0; --j) {
        FrameData* current = frames.at(j);
        FrameData* previous = frames.at(j - 1);
        double dx = double(current->skewX) - double(previous->skewX);
        if (dx < -kXmlPi || dx > kXmlPi)
            previous->skewX = float(dx < 0 ? previous->skewX - 2 * kXmlPi : previous->skewX + 2 * kXmlPi);
        double dy = double(current->skewY) - double(previous->skewY);
        if (dy < -kXmlPi || dy > kXmlPi)
            previous->skewY = float(dy < 0 ? previous->skewY - 2 * kXmlPi : previous->skewY + 2 * kXmlPi);
    }
}

// Decodes a bone's frames in order, giving each its start index and pairing it with the parent
// frame that is showing at that moment. parentElement is null for a bone without a parent track,
// and the frames are then decoded unparented.
MovementBoneData* decodeTrack(const XMLElement* e, const XMLElement* parentElement, LoadContext* context)
{
    auto* track = new MovementBoneData();
    track->init();
    track->name = text(e, "name");
    e->QueryFloatAttribute("sc", &track->scale);
    float delay = 0;
    // A positive delay is stored one lower, so 5 becomes 4. Zero and negative delays are kept as
    // written.
    if (e->QueryFloatAttribute("dl", &delay) == XML_SUCCESS) track->delay = delay > 0 ? delay - 1 : delay;

    std::vector<const XMLElement*> parentFrames;
    if (parentElement)
        for (const XMLElement* f = parentElement->FirstChildElement("f"); f; f = f->NextSiblingElement("f"))
            parentFrames.push_back(f);

    // Sums of frame durations, wider than the durations so that no sum overflows.
    long long total = 0;
    size_t cursor = 0;
    const XMLElement* parentFrame = nullptr;
    long long parentStart = 0;
    int parentDuration = 0;
    for (const XMLElement* f = e->FirstChildElement("f"); f; f = f->NextSiblingElement("f")) {
        if (parentElement) {
            // Moves on to the parent frame that covers the child's start. With parent lengths 10
            // and 5 and child lengths 4, 8 and 3, the children start at 0, 4 and 12: the first two
            // pair with the first parent frame, the third with the second, which covers 10 to 14.
            // The cursor never goes back, as the child's start does not either for lengths of zero
            // or more. Once the parent's frames run out, the last one stays in use.
            while (cursor < parentFrames.size() &&
                   (!parentFrame || total < parentStart || total >= parentStart + parentDuration)) {
                parentFrame = parentFrames[cursor];
                // Adds the length of the frame being left, so it must come before the new length
                // is read. For the first frame it adds 0.
                parentStart += parentDuration;
                parentFrame->QueryIntAttribute("dr", &parentDuration);
                ++cursor;
            }
        }
        FrameData* frame = decodeFrame(f, parentFrame, context);
        // The index is the sum of the lengths before this frame, so it is taken before the frame's
        // own length is added. Lengths 4, 8 and 3 give the indices 0, 4 and 12 and a track
        // duration of 15.
        frame->frameIndex = toIntegerClamped<int>(static_cast<double>(total));
        total += frame->duration;
        track->duration = float(total);
        track->addFrameData(frame);
        frame->release();
    }
    unwrapSkews(track);
    // Frames here carry lengths, so the end of the last one has no key of its own. A copy of the
    // last frame marks it, at index 15 in the example above. A track without frames is left empty,
    // since back() needs at least one.
    if (!track->frames.empty()) {
        auto* closing = new FrameData();
        closing->copy(track->frames.back());
        closing->frameIndex = toIntegerClamped<int>(track->duration);
        track->addFrameData(closing);
        closing->release();
    }
    return track;
}

// armature may be null. It serves only to find each bone's parent name, so the movement is still
// decoded in full without it.
MovementData* decodeMovement(const XMLElement* e, ArmatureData* armature, LoadContext* context)
{
    auto* movement = new MovementData();
    movement->name = text(e, "name");
    e->QueryIntAttribute("dr", &movement->duration);
    e->QueryIntAttribute("to", &movement->transitionDuration);
    e->QueryIntAttribute("drTW", &movement->tweenDuration);
    int loop = 0;
    if (e->QueryIntAttribute("lp", &loop) == XML_SUCCESS) movement->loop = loop != 0;
    readEasing(e, movement->easingType);

    for (const XMLElement* b = e->FirstChildElement("b"); b; b = b->NextSiblingElement("b")) {
        std::string name = text(b, "name");
        // When a bone name occurs twice in a movement, the first track wins and later ones are
        // skipped undecoded.
        if (movement->getMovementBoneData(name)) continue;
        // Without the bone's data the parent track cannot be found: decode it unparented.
        BoneData* bone = armature ? armature->getBoneData(name) : nullptr;
        const XMLElement* parentElement = nullptr;
        // Looks for the parent's track among the bones of this same movement. If the parent has
        // none here, parentElement stays null and the frames are not converted.
        if (bone && !bone->parentName.empty()) {
            for (const XMLElement* p = e->FirstChildElement("b"); p; p = p->NextSiblingElement("b"))
                if (bone->parentName == text(p, "name")) {
                    parentElement = p;
                    break;
                }
        }
        MovementBoneData* track = decodeTrack(b, parentElement, context);
        movement->addMovementBoneData(track);
        track->release();
    }
    return movement;
}

AnimationData* decodeAnimation(const XMLElement* e, LoadContext* context)
{
    auto* animation = new AnimationData();
    animation->name = text(e, "name");
    // An animation is matched to its armature by having the same name. The armature must therefore
    // have been registered earlier in this load or already be known to the manager, otherwise the
    // tracks are decoded without parents.
    ArmatureData* armature = DataReaderHelper::findArmature(context, animation->name);
    for (const XMLElement* m = e->FirstChildElement("mov"); m; m = m->NextSiblingElement("mov")) {
        MovementData* movement = decodeMovement(m, armature, context);
        animation->addMovement(movement);
        movement->release();
    }
    return animation;
}

TextureData* decodeTexture(const XMLElement* e, LoadContext* context)
{
    bool v2 = context->xmlVersion >= 2.0f;
    auto* texture = new TextureData();
    texture->init();
    texture->name = text(e, "name");
    float px = 0, py = 0, width = 0, height = 0;
    e->QueryFloatAttribute(v2 ? "talp_pX" : "pX", &px);
    e->QueryFloatAttribute(v2 ? "talp_pY" : "pY", &py);
    e->QueryFloatAttribute("width", &width);
    e->QueryFloatAttribute("height", &height);
    // The pivot is turned from pixels into a fraction of the size, with y measured from the other
    // edge. For a 200 by 100 texture and a pivot of 50, 30 this gives 0.25 and 0.7.
    texture->pivotX = px / width;
    texture->pivotY = (height - py) / height;
    for (const XMLElement* c = e->FirstChildElement("con"); c; c = c->NextSiblingElement("con")) {
        auto* contour = new ContourData();
        contour->init();
        for (const XMLElement* v = c->FirstChildElement("con_vt"); v; v = v->NextSiblingElement("con_vt")) {
            float x = 0, y = 0;
            v->QueryFloatAttribute("x", &x);
            v->QueryFloatAttribute("y", &y);
            // Negated like the frame positions. The vertices keep the order of the file.
            contour->addVertex(Vec2(x, -y));
        }
        texture->addContourData(contour);
        contour->release();
    }
    return texture;
}
} // namespace

void DataReaderHelper::addDataFromXml(const std::string& content, LoadContext* context)
{
    tinyxml2::XMLDocument document(true);
    // A document that fails to parse, or one with no root element, registers nothing.
    if (document.Parse(content.c_str(), content.size()) != XML_SUCCESS) return;
    const XMLElement* root = document.FirstChildElement();
    if (!root) return;
    // Read before the sections below, because decodeFrame and decodeTexture choose their attribute
    // names by it. A root without a version leaves the value already in the context.
    root->QueryFloatAttribute("version", &context->xmlVersion);

    // Armatures have to be registered before the animations, since decodeAnimation looks them up
    // to find parent bones. A section missing from the file is simply skipped.
    if (const XMLElement* armatures = root->FirstChildElement("armatures"))
        for (const XMLElement* e = armatures->FirstChildElement("armature"); e; e = e->NextSiblingElement("armature"))
            registerArmature(decodeArmature(e), context);
    if (const XMLElement* animations = root->FirstChildElement("animations"))
        for (const XMLElement* e = animations->FirstChildElement("animation"); e;
             e = e->NextSiblingElement("animation"))
            registerAnimation(decodeAnimation(e, context), context);
    // The register call receives the new texture along with its reference, as for the other two
    // kinds of record.
    if (const XMLElement* atlas = root->FirstChildElement("TextureAtlas"))
        for (const XMLElement* e = atlas->FirstChildElement("SubTexture"); e; e = e->NextSiblingElement("SubTexture"))
            registerTexture(decodeTexture(e, context), context);
}

} // namespace studio
} // namespace talp
