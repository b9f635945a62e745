/*
 * Turns the JSON text of a skeleton into a SkeletonData. readFile loads the bytes and hands them
 * to readText, which parses them and runs a Reader over the document. The Reader goes through
 * bones, slots, constraints, skins, events and animations in that order, because later sections
 * name things from earlier ones and are resolved to indices or pointers on the spot. A failed
 * check throws Malformed through fail; readText catches it and drops the half-built data, so the
 * caller gets either a finished skeleton or null with the reason in _error. AtlasAttachmentLoader
 * ties region and mesh attachments to their atlas regions along the way.
 */
#include "talp/skeleton/SkeletonJson.h"
#include "talp/foundation/JsonText.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/NumberCast.h"
#include "talp/platform/FileUtils.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace spine {

namespace {

using Value = rapidjson::Value;

// Thrown inside the reader only; readText turns it into a refusal.
struct Malformed : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Being noreturn lets the code after a check rely on it having passed, and lets a function such as
// readAttachment end here without a return value.
[[noreturn]] void fail(const std::string& what)
{
    throw Malformed(what);
}

// Null stands both for a missing key and for a parent that is not an object. A key whose value is
// JSON null still gives a pointer, so each caller decides what null means: text takes it as
// missing, number and integer refuse it.
const Value* member(const Value& obj, const char* key)
{
    if (!obj.IsObject()) return nullptr;
    auto it = obj.FindMember(key);
    return it == obj.MemberEnd() ? nullptr : &it->value;
}

// The default covers a missing key only. A value of the wrong type is refused rather than
// replaced, so a typing mistake in the file is reported with its place instead of giving a subtly
// wrong pose.
float number(const Value& obj, const char* key, float def, const std::string& where)
{
    const Value* v = member(obj, key);
    if (!v) return def;
    if (!v->IsNumber()) fail(where + ": '" + key + "' is not a number");
    const double d = v->GetDouble();
    if (!std::isfinite(d)) fail(where + ": '" + key + "' is not finite");
    return float(d);
}

int integer(const Value& obj, const char* key, int def, const std::string& where)
{
    const Value* v = member(obj, key);
    if (!v) return def;
    if (!v->IsInt()) fail(where + ": '" + key + "' is not an integer");
    return v->GetInt();
}

// JSON null counts as missing here. Attachment keys depend on that: a null name comes back as the
// empty default, which AttachmentTimeline reads as no attachment.
std::string text(const Value& obj, const char* key, const std::string& def, const std::string& where)
{
    const Value* v = member(obj, key);
    if (!v || v->IsNull()) return def;
    if (!v->IsString()) fail(where + ": '" + key + "' is not a string");
    return std::string(v->GetString(), v->GetStringLength());
}

// Hands back the value it checked, so the check can sit inside a loop's range expression. It has
// to come before GetObject, which rapidjson only guards with an assertion; the same goes for
// arrayAt and GetArray.
const Value& objectAt(const Value& v, const std::string& where)
{
    if (!v.IsObject()) fail(where + " is not an object");
    return v;
}

const Value& arrayAt(const Value& v, const std::string& where)
{
    if (!v.IsArray()) fail(where + " is not an array");
    return v;
}

// A missing key and an empty array both give an empty list, and the caller decides whether that is
// allowed: mesh uvs refuse it, a deform key takes it as no offsets.
std::vector<float> numbers(const Value& obj, const char* key, const std::string& where)
{
    std::vector<float> out;
    const Value* v = member(obj, key);
    if (!v) return out;
    for (const Value& e : arrayAt(*v, where + "." + key).GetArray()) {
        if (!e.IsNumber() || !std::isfinite(e.GetDouble())) fail(where + "." + key + " holds a non-number");
        out.push_back(float(e.GetDouble()));
    }
    return out;
}

// The -1 for any other character is what color tests for, so it must stay outside 0 to 15.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "rrggbbaa" (alpha optional).
Color color(const Value& obj, const char* key, const std::string& where)
{
    // Starts as opaque white, which is the result when the key is missing. With six digits the
    // fourth channel keeps its 1: "ff8000" gives r = 255/255 = 1, g = 128/255, about 0.502, b = 0
    // and a = 1.
    Color c;
    const Value* v = member(obj, key);
    if (!v) return c;
    if (!v->IsString()) fail(where + ": colour is not a string");
    const std::string s(v->GetString(), v->GetStringLength());
    if (s.size() != 8 && s.size() != 6) fail(where + ": colour '" + s + "' is not rrggbbaa");
    float ch[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < s.size() / 2; ++i) {
        const int hi = hexDigit(s[i * 2]), lo = hexDigit(s[i * 2 + 1]);
        if (hi < 0 || lo < 0) fail(where + ": colour '" + s + "' is not hexadecimal");
        ch[i] = float(hi * 16 + lo) / 255.0f;
    }
    c.r = ch[0];
    c.g = ch[1];
    c.b = ch[2];
    c.a = ch[3];
    return c;
}

// Accepts the easing in three shapes: the words "stepped" or "linear", an array of four numbers,
// or a single number with the other three beside it in the key as c2, c3 and c4. A missing curve
// is linear.
Curve curve(const Value& key, const std::string& where)
{
    Curve c;
    const Value* v = member(key, "curve");
    if (!v) return c;
    if (v->IsString()) {
        const std::string s = v->GetString();
        if (s == "stepped")
            c.kind = Curve::Stepped;
        else if (s != "linear")
            fail(where + ": unknown curve '" + s + "'");
        return c;
    }
    c.kind = Curve::Bezier;
    if (v->IsArray()) {
        if (v->Size() != 4) fail(where + ": a curve needs 4 numbers");
        float f[4];
        for (rapidjson::SizeType i = 0; i < 4; ++i) {
            if (!(*v)[i].IsNumber()) fail(where + ": curve holds a non-number");
            f[i] = float((*v)[i].GetDouble());
        }
        c.cx1 = f[0];
        c.cy1 = f[1];
        c.cx2 = f[2];
        c.cy2 = f[3];
    } else if (v->IsNumber()) {
        // Here "curve" is the first handle's x and the rest fall back to a handle at either end: a
        // key with only "curve": 0.25 becomes (0.25, 0) and (1, 1).
        c.cx1 = float(v->GetDouble());
        c.cy1 = number(key, "c2", 0, where);
        c.cx2 = number(key, "c3", 1, where);
        c.cy2 = number(key, "c4", 1, where);
    } else {
        fail(where + ": bad curve");
    }
    // With both handles' x inside 0 to 1 the curve never runs backwards in time, so each moment
    // has one eased value. The y values stay unclamped, which lets an animation overshoot its key.
    c.cx1 = std::min(std::max(c.cx1, 0.0f), 1.0f);
    c.cx2 = std::min(std::max(c.cx2, 0.0f), 1.0f);
    return c;
}

// Makes one pass over the document and writes straight into the SkeletonData it was given, so the
// find calls see only what has been read so far. It keeps references to the data and the loader,
// which must both outlive it.
class Reader
{
public:
    Reader(SkeletonData& data, const AtlasAttachmentLoader& loader, float scale)
        : _data(data), _loader(loader), _scale(scale)
    {
    }

    void read(const Value& root)
    {
        objectAt(root, "the file");
        if (const Value* sk = member(root, "skeleton")) {
            // objectAt checks the section once here, which is why the height line can use it
            // directly.
            _data.width = number(objectAt(*sk, "skeleton"), "width", 0, "skeleton") * _scale;
            _data.height = number(*sk, "height", 0, "skeleton") * _scale;
        }
        // Bones come first because slots, constraints, mesh weights and bone timelines store bone
        // indices. Moving a section ahead of the one it refers to would make its lookups fail on a
        // good file.
        if (const Value* bones = member(root, "bones"))
            for (const Value& b : arrayAt(*bones, "bones").GetArray())
                readBone(b);
        if (const Value* slots = member(root, "slots"))
            for (const Value& s : arrayAt(*slots, "slots").GetArray())
                readSlot(s);
        if (const Value* ik = member(root, "ik"))
            for (const Value& c : arrayAt(*ik, "ik").GetArray())
                readIk(c);
        if (const Value* transform = member(root, "transform"))
            for (const Value& c : arrayAt(*transform, "transform").GetArray())
                readTransform(c);
        // A missing list or an empty array has nothing to constrain and passes. One real path
        // constraint refuses the whole file, since the skeleton would otherwise pose without it.
        if (const Value* paths = member(root, "path"))
            if (!paths->IsArray() || !paths->Empty()) fail("path constraints are not supported");
        // Skins need the slots they are keyed by and the full bone list that weights are checked
        // against, and they must exist before deform timelines look up their meshes.
        if (const Value* skins = member(root, "skins")) readSkins(*skins);
        // Events are complete before the animations start, because event keys keep the pointer
        // findEvent returns. Adding to the vector afterwards could move its elements and leave
        // those pointers dangling.
        if (const Value* events = member(root, "events")) {
            for (const auto& e : objectAt(*events, "events").GetObject()) {
                const std::string where = std::string("event ") + e.name.GetString();
                objectAt(e.value, where);
                EventData ed;
                ed.name = e.name.GetString();
                ed.intValue = integer(e.value, "int", 0, where);
                ed.floatValue = number(e.value, "float", 0, where);
                ed.stringValue = text(e.value, "string", "", where);
                _data.events.push_back(ed);
            }
        }
        if (const Value* anims = member(root, "animations"))
            for (const auto& a : objectAt(*anims, "animations").GetObject())
                readAnimation(a.name.GetString(), a.value);
    }

private:
    // Appends one bone, whose index is its place in the file. The parent is looked up before the
    // bone itself is added, so a parent's index is below its child's, no bone can be its own
    // ancestor, and a single forward loop meets parents before children.
    void readBone(const Value& b)
    {
        objectAt(b, "a bone");
        BoneData bd;
        bd.name = text(b, "name", "", "a bone");
        if (bd.name.empty()) fail("a bone without a name");
        const std::string where = "bone " + bd.name;
        // Slots, constraints and animations refer to bones by name, so a second bone with the same
        // name would make those references ambiguous.
        if (_data.findBone(bd.name) >= 0) fail(where + " appears twice");
        const std::string parent = text(b, "parent", "", where);
        // A missing, null or empty parent leaves -1, which marks a root; nothing here limits the
        // skeleton to one.
        if (!parent.empty()) {
            bd.parent = _data.findBone(parent);
            if (bd.parent < 0) fail(where + ": parent " + parent + " comes later or not at all");
        }
        // Only lengths and positions take the scale. At 0.5 a bone of length 100 becomes 50, while
        // its rotation of 90 and its scale factors stay as written.
        bd.length = number(b, "length", 0, where) * _scale;
        bd.x = number(b, "x", 0, where) * _scale;
        bd.y = number(b, "y", 0, where) * _scale;
        bd.rotation = number(b, "rotation", 0, where);
        bd.scaleX = number(b, "scaleX", 1, where);
        bd.scaleY = number(b, "scaleY", 1, where);
        bd.shearX = number(b, "shearX", 0, where);
        bd.shearY = number(b, "shearY", 0, where);
        _data.bones.push_back(bd);
    }

    // A list of bone names, each turned into its index.
    std::vector<int> boneList(const Value& c, const std::string& where)
    {
        // Keeps the file's order, which readIk needs to tell the parent from the child. An empty
        // array gives an empty list, and the callers refuse that themselves.
        std::vector<int> out;
        const Value* names = member(c, "bones");
        if (!names) fail(where + ": no bones");
        for (const Value& n : arrayAt(*names, where + ".bones").GetArray()) {
            if (!n.IsString()) fail(where + ": a bone name is not a string");
            const int b = _data.findBone(n.GetString());
            if (b < 0) fail(where + ": no bone '" + n.GetString() + "'");
            out.push_back(b);
        }
        return out;
    }

    // Finds the target and makes sure the constraint does not move it. For each constrained bone
    // it walks from the target up to the root; the walk ends because parents have lower indices.
    // With an arm at index 1 and a hand at 2 below it, target 2 for bone 1 visits 2, then 1, and
    // is refused. Target 0, the arm's parent, passes, as moving the arm leaves it in place.
    int targetBone(const Value& c, const std::vector<int>& bones, const std::string& where)
    {
        const std::string name = text(c, "target", "", where);
        const int t = _data.findBone(name);
        // A missing target ends here too: it becomes the empty name, and readBone never lets a
        // bone have that.
        if (t < 0) fail(where + ": no target bone '" + name + "'");
        for (int b : bones) {
            // A target the constraint itself moves would chase its own result.
            for (int p = t; p >= 0; p = _data.bones[size_t(p)].parent)
                if (p == b) fail(where + ": the target is one of its bones or below them");
        }
        return t;
    }

    void readIk(const Value& c)
    {
        objectAt(c, "an ik constraint");
        IkConstraintData d;
        d.name = text(c, "name", "", "an ik constraint");
        const std::string where = "ik constraint " + d.name;
        // Animations find the constraint by this name, so it has to be present and unique among
        // the ik constraints.
        if (d.name.empty() || _data.findIkConstraint(d.name) >= 0) fail(where + ": no name, or the name appears twice");
        d.order = integer(c, "order", 0, where);
        d.bones = boneList(c, where);
        if (d.bones.empty() || d.bones.size() > 2)
            fail(where + ": bends one or two bones, not " + std::to_string(d.bones.size()));
        // The two bones are a direct parent and child in that order. A grandchild, or the pair
        // listed the other way round, is refused.
        if (d.bones.size() == 2 && _data.bones[size_t(d.bones[1])].parent != d.bones[0])
            fail(where + ": the second bone is not a child of the first");
        d.target = targetBone(c, d.bones, where);
        d.mix = number(c, "mix", 1, where);
        // Stored as a sign, the same 1 or -1 that the ik timeline keys put in their second value.
        d.bendDirection = flag(c, "bendPositive", true, where) ? 1 : -1;
        _data.ikConstraints.push_back(d);
    }

    // Reads a transform constraint. Unlike an ik constraint it may move any number of bones from
    // one upwards, and they need not be related to each other.
    void readTransform(const Value& c)
    {
        objectAt(c, "a transform constraint");
        TransformConstraintData d;
        d.name = text(c, "name", "", "a transform constraint");
        const std::string where = "transform constraint " + d.name;
        if (d.name.empty() || _data.findTransformConstraint(d.name) >= 0)
            fail(where + ": no name, or the name appears twice");
        // The flags are refused only when true, so a file that spells out false still loads.
        if (flag(c, "local", false, where) || flag(c, "relative", false, where))
            fail(where + ": local and relative transform constraints are not supported");
        d.order = integer(c, "order", 0, where);
        d.bones = boneList(c, where);
        if (d.bones.empty()) fail(where + ": no bones");
        d.target = targetBone(c, d.bones, where);
        // The offsets are added to the target's values, so each defaults to 0, the scale offsets
        // included. Just x and y are distances and take the scale; the mixes below default to 1,
        // full effect.
        d.offsetRotation = number(c, "rotation", 0, where);
        d.offsetX = number(c, "x", 0, where) * _scale;
        d.offsetY = number(c, "y", 0, where) * _scale;
        d.offsetScaleX = number(c, "scaleX", 0, where);
        d.offsetScaleY = number(c, "scaleY", 0, where);
        d.offsetShearY = number(c, "shearY", 0, where);
        d.rotateMix = number(c, "rotateMix", 1, where);
        d.translateMix = number(c, "translateMix", 1, where);
        d.scaleMix = number(c, "scaleMix", 1, where);
        d.shearMix = number(c, "shearMix", 1, where);
        _data.transformConstraints.push_back(d);
    }

    // Strict about type: 0 and 1 are refused, only true and false count.
    bool flag(const Value& obj, const char* key, bool def, const std::string& where)
    {
        const Value* v = member(obj, key);
        if (!v) return def;
        if (!v->IsBool()) fail(where + ": '" + key + "' is not true or false");
        return v->GetBool();
    }

    // Appends one slot. Its place in the file becomes its index, which skins, timelines and draw
    // orders use from then on.
    void readSlot(const Value& s)
    {
        objectAt(s, "a slot");
        SlotData sd;
        sd.name = text(s, "name", "", "a slot");
        if (sd.name.empty()) fail("a slot without a name");
        const std::string where = "slot " + sd.name;
        const std::string bone = text(s, "bone", "", where);
        sd.bone = _data.findBone(bone);
        if (sd.bone < 0) fail(where + ": no bone '" + bone + "'");
        sd.color = color(s, "color", where);
        // Kept as a name and not looked up, because the skins that hold the attachments are read
        // later, and different skins may give the same name a different attachment.
        sd.attachmentName = text(s, "attachment", "", where);
        const std::string blend = text(s, "blend", "normal", where);
        // A mode other than these three, "normal" among them, leaves the slot at
        // BlendMode::Normal.
        if (blend == "additive")
            sd.blend = BlendMode::Additive;
        else if (blend == "multiply")
            sd.blend = BlendMode::Multiply;
        else if (blend == "screen")
            sd.blend = BlendMode::Screen;
        _data.slots.push_back(sd);
    }

    // Both the older form (an object of skins) and the newer one (an array of
    // {name, attachments}).
    void readSkins(const Value& skins)
    {
        if (skins.IsObject()) {
            // In this form the key is the skin's name and the value is already the map of slots.
            // In the array form that map sits under "attachments".
            for (const auto& s : skins.GetObject())
                readSkin(s.name.GetString(), s.value);
        } else {
            for (const Value& s : arrayAt(skins, "skins").GetArray()) {
                const std::string name = text(objectAt(s, "a skin"), "name", "", "a skin");
                const Value* att = member(s, "attachments");
                // A skin without attachments is still added, as an empty one, so that looking it
                // up by name works. The temporary object lives until readSkin returns.
                if (att)
                    readSkin(name, *att);
                else
                    readSkin(name, Value(rapidjson::kObjectType));
            }
        }
    }

    // Builds the skin apart from the data and moves it in once its attachments have been read.
    // Both forms of the skins section end up here.
    void readSkin(const std::string& name, const Value& slots)
    {
        const std::string where = "skin " + name;
        if (_data.findSkin(name)) fail(where + " appears twice");
        auto skin = std::make_unique<Skin>(name);
        for (const auto& s : objectAt(slots, where).GetObject()) {
            const int slot = _data.findSlot(s.name.GetString());
            if (slot < 0) fail(where + ": no slot '" + s.name.GetString() + "'");
            for (const auto& a : objectAt(s.value, where).GetObject()) {
                // The attachment is filed under its key in the skin, which may differ from its own
                // name; slots and timelines look it up by the key. A null result is a kind that
                // draws nothing and is left out.
                auto att = readAttachment(a.name.GetString(), a.value, where + "/" + s.name.GetString());
                if (att) skin->add(slot, a.name.GetString(), std::move(att));
            }
        }
        // The raw pointer is taken before the move. Moving a unique_ptr does not move the skin, so
        // the pointer stays good as long as the data owns it. Without a skin called "default" it
        // stays null.
        if (name == "default") _data.defaultSkin = skin.get();
        _data.skins.push_back(std::move(skin));
    }

    // Reads one attachment. The name falls back to the key and the path to the name, and the path
    // is what the atlas is searched for. For a key "head" with neither, the region is "head"; with
    // only a name "head2", it is "head2".
    std::unique_ptr<Attachment> readAttachment(const std::string& key, const Value& a, const std::string& slotWhere)
    {
        const std::string where = slotWhere + "/" + key;
        objectAt(a, where);
        const std::string name = text(a, "name", key, where);
        const std::string path = text(a, "path", name, where);
        const std::string type = text(a, "type", "region", where);
        std::string error;
        if (type == "region") {
            auto r = std::make_unique<RegionAttachment>();
            r->name = name;
            r->path = path;
            r->x = number(a, "x", 0, where) * _scale;
            r->y = number(a, "y", 0, where) * _scale;
            r->rotation = number(a, "rotation", 0, where);
            r->scaleX = number(a, "scaleX", 1, where);
            r->scaleY = number(a, "scaleY", 1, where);
            // The default is scaled like a written size: at scale 0.5 a missing width gives 16.
            r->width = number(a, "width", 32, where) * _scale;
            r->height = number(a, "height", 32, where) * _scale;
            r->color = color(a, "color", where);
            // Resolved first, so the region, its page and its texture coordinates are set by the
            // time updateOffset works out the corners.
            if (!_loader.resolve(*r, error)) fail(where + ": " + error);
            r->updateOffset();
            return r;
        }
        if (type == "mesh" || type == "skinnedmesh" || type == "weightedmesh") {
            auto m = std::make_unique<MeshAttachment>();
            m->name = name;
            m->path = path;
            // The uvs fix the vertex count, and the vertices, triangles and weights below are
            // checked against it, so they must be read first.
            m->regionUVs = numbers(a, "uvs", where);
            if (m->regionUVs.size() % 2 != 0 || m->regionUVs.empty()) fail(where + ": uvs are not pairs");
            m->vertexCount = int(m->regionUVs.size() / 2);
            const std::vector<float> verts = numbers(a, "vertices", where);
            // The length alone tells the two layouts apart. Plain vertices have two floats each,
            // as many as the uvs; weighted ones need at least five, a bone count and four per
            // bone. For 4 vertices that is 8 against 20 or more, so a valid weighted list is never
            // taken for a plain one.
            if (verts.size() == m->regionUVs.size()) {
                m->vertices = verts;
                for (float& v : m->vertices)
                    v *= _scale;
            } else {
                readWeights(*m, verts, where);
            }
            const Value* tris = member(a, "triangles");
            if (!tris) fail(where + ": no triangles");
            for (const Value& t : arrayAt(*tris, where + ".triangles").GetArray()) {
                // An index equal to vertexCount is already too large: with 4 vertices, 0 to 3 are
                // allowed. Later code can then index the vertices and uvs by triangle without
                // checking again.
                if (!t.IsInt() || t.GetInt() < 0 || t.GetInt() >= m->vertexCount)
                    fail(where + ": a triangle names a vertex the mesh does not have");
                m->triangles.push_back((unsigned short)t.GetInt());
            }
            if (m->triangles.size() % 3 != 0) fail(where + ": triangles are not triples");
            m->hullLength = integer(a, "hull", 0, where);
            m->width = number(a, "width", 0, where) * _scale;
            m->height = number(a, "height", 0, where) * _scale;
            m->color = color(a, "color", where);
            if (!_loader.resolve(*m, error)) fail(where + ": " + error);
            // Must follow resolve, which for a mesh only sets the region and page and leaves the
            // texture coordinates to this call.
            m->updateUVs();
            return m;
        }
        if (type == "boundingbox") {
            auto b = std::make_unique<BoundingBoxAttachment>();
            b->name = name;
            b->vertices = numbers(a, "vertices", where);
            return b;
        }
        // Paths and points draw nothing; what the paths steer is refused with the constraints.
        if (type == "path" || type == "point") return nullptr;
        fail(where + ": " + type + " attachments are not supported");
    }

    // Splits the flat weighted list into m.bones and m.vertices. At scale 1 the vertex 2, 0, 10,
    // 5, 0.75, 3, -4, 6, 0.25 has two bones: bones receives 2, 0, 3 and vertices receives 10, 5,
    // 0.75, -4, 6, 0.25. Bone counts and indices stay out of vertices, so deformLength can take 6
    // / 3 * 2 = 4 floats, an x and y per weight.
    void readWeights(MeshAttachment& m, const std::vector<float>& verts, const std::string& where)
    {
        m.weighted = true;
        size_t i = 0;
        for (int v = 0; v < m.vertexCount; ++v) {
            if (i >= verts.size()) fail(where + ": weighted vertices end early");
            // Counts and indices arrive as floats because the list mixes them with coordinates.
            // Converting to an integer and comparing back refuses values such as 1.5.
            const float countF = verts[i++];
            int count = 0;
            // The last test makes sure that all four floats of each bone are present, so the inner
            // loop reads verts[i] to verts[i + 3] without checks of its own. The subtraction
            // cannot wrap, as i is at most verts.size() here.
            if (!talp::toIntegerChecked(countF, count) || float(count) != countF || count <= 0 ||
                size_t(count) * 4 > verts.size() - i)
                fail(where + ": bad bone count in the weighted vertices");
            m.bones.push_back(count);
            for (int k = 0; k < count; ++k) {
                const float boneF = verts[i];
                int bone = 0;
                if (!talp::toIntegerChecked(boneF, bone) || float(bone) != boneF || bone < 0 ||
                    size_t(bone) >= _data.bones.size())
                    fail(where + ": a weight names a bone the skeleton does not have");
                m.bones.push_back(bone);
                m.vertices.push_back(verts[i + 1] * _scale);
                m.vertices.push_back(verts[i + 2] * _scale);
                // The weight is a share, not a distance, so it is not scaled.
                m.vertices.push_back(verts[i + 3]);
                i += 4;
            }
        }
        // Anything left over means that the list and the uvs disagree on the number of vertices,
        // and the weights read so far may belong to the wrong ones.
        if (i != verts.size()) fail(where + ": weighted vertices have data left over");
    }

    // The key loop shared by the timelines with up to four values a key. It checks the time and
    // reads the curve, while the callback writes the values into v and fills in its own defaults.
    // Deform keys can be far longer than v, which is why readDeform has a loop of its own.
    template <class T>
    void readCurveKeys(T& tl, const Value& keys, const std::string& where, int width,
                       const std::function<void(const Value&, float*)>& values)
    {
        float last = -1;
        for (const Value& k : arrayAt(keys, where).GetArray()) {
            objectAt(k, where);
            const float time = number(k, "time", 0, where);
            // Times may repeat but not go back. The test against 0 is needed as well: a first key
            // at -0.5 would pass against the starting -1. A missing time is 0, so it is accepted
            // only while no later key has been read.
            if (time < last || time < 0) fail(where + ": keys out of order");
            last = time;
            float v[4] = {0, 0, 0, 0};
            values(k, v);
            (void)width;
            tl.addKey(time, v, curve(k, where));
        }
    }

    // skin -> slot -> mesh -> keys of {time, offset, vertices}; missing vertices are zero.
    void readDeform(Animation& anim, const Value& deform, const std::string& where)
    {
        // Walks down to one timeline for each mesh. The names must lead to a mesh that exists in
        // that skin, as the timeline keeps a pointer to it.
        for (const auto& sk : objectAt(deform, where).GetObject()) {
            const std::string skw = where + "/" + sk.name.GetString();
            const Skin* skin = _data.findSkin(sk.name.GetString());
            if (!skin) fail(skw + ": no such skin");
            for (const auto& sl : objectAt(sk.value, skw).GetObject()) {
                const std::string slw = skw + "/" + sl.name.GetString();
                const int slot = _data.findSlot(sl.name.GetString());
                if (slot < 0) fail(slw + ": no such slot");
                for (const auto& at : objectAt(sl.value, slw).GetObject()) {
                    const std::string aw = slw + "/" + at.name.GetString();
                    const Attachment* att = skin->get(slot, at.name.GetString());
                    // The type is checked before the static_cast below, which checks nothing
                    // itself.
                    if (!att || att->type != AttachmentType::Mesh) fail(aw + ": no such mesh");
                    // The mesh belongs to its skin, so the timeline is valid only while the
                    // SkeletonData that holds both is alive. Its width comes from the mesh's
                    // deformLength.
                    auto tl = std::make_unique<DeformTimeline>(slot, static_cast<const MeshAttachment*>(att));
                    const size_t length = size_t(tl->width);
                    float last = -1;
                    std::vector<float> key(length);
                    for (const Value& k : arrayAt(at.value, aw).GetArray()) {
                        objectAt(k, aw);
                        const float time = number(k, "time", 0, aw);
                        if (time < last || time < 0) fail(aw + ": keys out of order");
                        last = time;
                        // The buffer is reused from key to key, so without this the floats a key
                        // leaves out would keep the previous key's offsets.
                        std::fill(key.begin(), key.end(), 0.0f);
                        const std::vector<float> vertices = numbers(k, "vertices", aw);
                        const int offset = integer(k, "offset", 0, aw);
                        // The offset is compared with length first, so length - offset cannot wrap
                        // round. With a length of 8 and an offset of 6, two floats fit and three
                        // are refused.
                        if (offset < 0 || size_t(offset) > length || vertices.size() > length - size_t(offset))
                            fail(aw + ": deform vertices past the mesh");
                        // With a length of 8, offset 2, vertices 1 and 3 and a scale of 2, the key
                        // becomes 0 0 2 6 0 0 0 0.
                        for (size_t i = 0; i < vertices.size(); ++i)
                            key[size_t(offset) + i] = vertices[i] * _scale;
                        tl->addKey(time, key.data(), curve(k, aw));
                    }
                    anim.timelines.push_back(std::move(tl));
                }
            }
        }
    }

    // Each key lists the slots that move, in slot order, with how far; the rest keep
    // their relative order in the places left.
    void readDrawOrder(Animation& anim, const Value& keys, const std::string& where)
    {
        // Expands each key into a full list of slot indices. With four slots and slot 0 moved by
        // +2, order[2] becomes 0 and slots 1, 2 and 3 are unchanged. Filled from the back, place 3
        // takes 3, place 1 takes 2 and place 0 takes 1, which gives 1 2 0 3.
        auto tl = std::make_unique<DrawOrderTimeline>();
        const int n = int(_data.slots.size());
        float last = -1;
        for (const Value& k : arrayAt(keys, where).GetArray()) {
            objectAt(k, where);
            const float time = number(k, "time", 0, where);
            if (time < last || time < 0) fail(where + ": keys out of order");
            last = time;
            std::vector<int> order;
            // Without offsets the order stays empty, which the timeline takes as the setup order.
            if (const Value* offsets = member(k, "offsets")) {
                order.assign(size_t(n), -1);
                std::vector<int> unchanged;
                int original = 0;
                for (const Value& o : arrayAt(*offsets, where + ".offsets").GetArray()) {
                    const std::string slotName = text(objectAt(o, where), "slot", "", where);
                    const int slot = _data.findSlot(slotName);
                    if (slot < 0) fail(where + ": no slot '" + slotName + "'");
                    // original is already one past the last slot handled, so this refuses a slot
                    // listed twice as well as one listed too early.
                    if (slot < original) fail(where + ": offsets are not in slot order");
                    while (original < slot)
                        unchanged.push_back(original++);
                    // The offset counts from the slot's setup place. The sum is made in 64 bits,
                    // so a huge offset ends in the range check below instead of overflowing an
                    // int.
                    const int64_t to = int64_t(original) + integer(o, "offset", 0, where);
                    // The -1 test refuses a second slot sent to a place already taken, which would
                    // overwrite the first and lose it from the drawing order.
                    if (to < 0 || to >= n || order[size_t(to)] != -1)
                        fail(where + ": an offset moves a slot off the order");
                    order[size_t(to)] = original++;
                }
                while (original < n)
                    unchanged.push_back(original++);
                // Going backwards with the last unchanged slot first keeps those slots in their
                // relative order. Each slot was either placed above or put in unchanged, so there
                // is one left for each free place.
                for (int i = n - 1; i >= 0; --i) {
                    if (order[size_t(i)] != -1) continue;
                    if (unchanged.empty()) fail(where + ": an offset moves a slot off the order");
                    order[size_t(i)] = unchanged.back();
                    unchanged.pop_back();
                }
            }
            tl->times.push_back(time);
            tl->orders.push_back(order);
        }
        anim.timelines.push_back(std::move(tl));
    }

    // Builds one Animation out of its sections and adds it to the data at the end. A target or
    // timeline kind it does not know refuses the file, so an animation never plays with a part
    // silently left out.
    void readAnimation(const std::string& name, const Value& a)
    {
        const std::string where = "animation " + name;
        objectAt(a, where);
        auto anim = std::make_unique<Animation>();
        anim->name = name;
        if (const Value* bones = member(a, "bones")) {
            for (const auto& b : objectAt(*bones, where + ".bones").GetObject()) {
                const int bone = _data.findBone(b.name.GetString());
                const std::string bw = where + "/" + b.name.GetString();
                if (bone < 0) fail(bw + ": no such bone");
                for (const auto& t : objectAt(b.value, bw).GetObject()) {
                    const std::string kind = t.name.GetString();
                    const std::string tw = bw + "/" + kind;
                    if (kind == "rotate") {
                        auto tl = std::make_unique<RotateTimeline>(bone);
                        // The lambda captures locals by reference, which is fine because
                        // readCurveKeys calls it only before returning. The same holds for the
                        // ones below.
                        readCurveKeys(*tl, t.value, tw, 1,
                                      [&](const Value& k, float* v) { v[0] = number(k, "angle", 0, tw); });
                        anim->timelines.push_back(std::move(tl));
                    } else if (kind == "translate") {
                        auto tl = std::make_unique<TranslateTimeline>(bone);
                        readCurveKeys(*tl, t.value, tw, 2, [&](const Value& k, float* v) {
                            v[0] = number(k, "x", 0, tw) * _scale;
                            v[1] = number(k, "y", 0, tw) * _scale;
                        });
                        anim->timelines.push_back(std::move(tl));
                    } else if (kind == "scale") {
                        auto tl = std::make_unique<ScaleTimeline>(bone);
                        readCurveKeys(*tl, t.value, tw, 2, [&](const Value& k, float* v) {
                            // A missing axis is 1 here and 0 for translate and shear, the same
                            // defaults readBone uses.
                            v[0] = number(k, "x", 1, tw);
                            v[1] = number(k, "y", 1, tw);
                        });
                        anim->timelines.push_back(std::move(tl));
                    } else if (kind == "shear") {
                        auto tl = std::make_unique<ShearTimeline>(bone);
                        readCurveKeys(*tl, t.value, tw, 2, [&](const Value& k, float* v) {
                            v[0] = number(k, "x", 0, tw);
                            v[1] = number(k, "y", 0, tw);
                        });
                        anim->timelines.push_back(std::move(tl));
                    } else {
                        fail(tw + ": bone timelines of kind '" + kind + "' are not supported");
                    }
                }
            }
        }
        if (const Value* slots = member(a, "slots")) {
            for (const auto& s : objectAt(*slots, where + ".slots").GetObject()) {
                const int slot = _data.findSlot(s.name.GetString());
                const std::string sw = where + "/" + s.name.GetString();
                if (slot < 0) fail(sw + ": no such slot");
                for (const auto& t : objectAt(s.value, sw).GetObject()) {
                    const std::string kind = t.name.GetString();
                    const std::string tw = sw + "/" + kind;
                    if (kind == "attachment") {
                        auto tl = std::make_unique<AttachmentTimeline>(slot);
                        float last = -1;
                        for (const Value& k : arrayAt(t.value, tw).GetArray()) {
                            const float time = number(objectAt(k, tw), "time", 0, tw);
                            if (time < last || time < 0) fail(tw + ": keys out of order");
                            last = time;
                            tl->times.push_back(time);
                            // Names are stored as text and not checked against the skins. A
                            // missing or null name becomes empty and hides the attachment.
                            tl->names.push_back(text(k, "name", "", tw));
                        }
                        anim->timelines.push_back(std::move(tl));
                    } else if (kind == "color") {
                        auto tl = std::make_unique<ColorTimeline>(slot);
                        readCurveKeys(*tl, t.value, tw, 4, [&](const Value& k, float* v) {
                            // A key without a colour is opaque white, not the slot's own setup
                            // colour.
                            const Color c = color(k, "color", tw);
                            v[0] = c.r;
                            v[1] = c.g;
                            v[2] = c.b;
                            v[3] = c.a;
                        });
                        anim->timelines.push_back(std::move(tl));
                    } else {
                        fail(tw + ": slot timelines of kind '" + kind + "' are not supported");
                    }
                }
            }
        }
        // Both spellings are accepted, here and for the draw order below. If a file has both, each
        // adds its own timelines.
        for (const char* key : {"deform", "ffd"})
            if (const Value* deform = member(a, key)) readDeform(*anim, *deform, where + "." + key);
        for (const char* key : {"drawOrder", "draworder"})
            if (const Value* order = member(a, key)) readDrawOrder(*anim, *order, where + "." + key);
        if (const Value* ik = member(a, "ik")) {
            for (const auto& c : objectAt(*ik, where + ".ik").GetObject()) {
                const std::string cw = where + ".ik/" + c.name.GetString();
                const int index = _data.findIkConstraint(c.name.GetString());
                if (index < 0) fail(cw + ": no such ik constraint");
                auto tl = std::make_unique<IkConstraintTimeline>(index);
                readCurveKeys(*tl, c.value, cw, 2, [&](const Value& k, float* v) {
                    // A missing mix or bend falls back to these fixed values, not to what the
                    // constraint's setup says; the transform mixes below do the same.
                    v[0] = number(k, "mix", 1, cw);
                    v[1] = flag(k, "bendPositive", true, cw) ? 1.0f : -1.0f;
                });
                anim->timelines.push_back(std::move(tl));
            }
        }
        if (const Value* transform = member(a, "transform")) {
            for (const auto& c : objectAt(*transform, where + ".transform").GetObject()) {
                const std::string cw = where + ".transform/" + c.name.GetString();
                const int index = _data.findTransformConstraint(c.name.GetString());
                if (index < 0) fail(cw + ": no such transform constraint");
                auto tl = std::make_unique<TransformConstraintTimeline>(index);
                readCurveKeys(*tl, c.value, cw, 4, [&](const Value& k, float* v) {
                    v[0] = number(k, "rotateMix", 1, cw);
                    v[1] = number(k, "translateMix", 1, cw);
                    v[2] = number(k, "scaleMix", 1, cw);
                    v[3] = number(k, "shearMix", 1, cw);
                });
                anim->timelines.push_back(std::move(tl));
            }
        }
        // Catches sections that the code above never asked for. It may run this late because a
        // failure throws away the whole skeleton anyway. A new kind of section has to be added to
        // this list as well as read above.
        for (const auto& m : a.GetObject()) {
            static const char* const known[] = {"bones",     "slots",     "events", "deform",   "ffd",
                                                "drawOrder", "draworder", "ik",     "transform"};
            const std::string key = m.name.GetString();
            if (std::find(std::begin(known), std::end(known), key) == std::end(known))
                fail(where + ": " + (key == "paths" ? std::string("path constraint") : "'" + key + "'") +
                     " timelines are not supported");
        }
        if (const Value* events = member(a, "events")) {
            auto tl = std::make_unique<EventTimeline>();
            float last = -1;
            for (const Value& k : arrayAt(*events, where + ".events").GetArray()) {
                const std::string ew = where + ".events";
                objectAt(k, ew);
                Event e;
                e.time = number(k, "time", 0, ew);
                if (e.time < last || e.time < 0) fail(ew + ": keys out of order");
                last = e.time;
                const std::string en = text(k, "name", "", ew);
                e.data = _data.findEvent(en);
                if (!e.data) fail(ew + ": no event '" + en + "'");
                // A key inherits what it leaves out from the event's definition. If the event has
                // int 5, a key without "int" carries 5, while one with "int": 0 carries 0.
                e.intValue = integer(k, "int", e.data->intValue, ew);
                e.floatValue = number(k, "float", e.data->floatValue, ew);
                e.stringValue = text(k, "string", e.data->stringValue, ew);
                tl->keys.push_back(e);
            }
            anim->timelines.push_back(std::move(tl));
        }
        // The duration is the time of the latest last key and must be taken after the final
        // timeline is added. A rotation ending at 1.2 with an event at 1.5 gives 1.5; a timeline
        // without keys counts as 0.
        for (const auto& t : anim->timelines)
            anim->duration = std::max(anim->duration, t->duration());
        if (_data.findAnimation(name)) fail(where + " appears twice");
        _data.animations.push_back(std::move(anim));
    }

    SkeletonData& _data;
    const AtlasAttachmentLoader& _loader;
    float _scale;
};

} // namespace

// Searches by path, not by name. The region is neither copied nor owned by the attachment, so the
// atlas has to outlive the skeleton data that points into it.
const AtlasRegion* AtlasAttachmentLoader::find(const Attachment& a, std::string& error) const
{
    if (!_atlas) {
        error = "no atlas";
        return nullptr;
    }
    const AtlasRegion* r = _atlas->findRegion(a.path);
    if (!r) error = "region '" + a.path + "' not in the atlas";
    return r;
}

// Sets the texture coordinates too, so a region attachment needs only updateOffset afterwards. On
// failure the attachment is left untouched and error says why.
bool AtlasAttachmentLoader::resolve(RegionAttachment& a, std::string& error) const
{
    const AtlasRegion* r = find(a, error);
    if (!r) return false;
    a.region = r;
    a.page = r->page;
    a.setUVs(*r);
    return true;
}

// Leaves uvs untouched; the caller must follow with updateUVs.
bool AtlasAttachmentLoader::resolve(MeshAttachment& a, std::string& error) const
{
    const AtlasRegion* r = find(a, error);
    if (!r) return false;
    a.region = r;
    a.page = r->page;
    return true;
}

// Reports a missing file the same way readText reports bad content: null, with the reason in
// _error and in the log.
std::unique_ptr<SkeletonData> SkeletonJson::readFile(const std::string& path)
{
    talp::FileUtils* files = talp::FileUtils::getInstance();
    const std::string full = files->fullPathForFilename(path);
    if (full.empty() || !files->isFileExist(full)) {
        _error = "cannot read " + path;
        talp::logError("skeleton json: %s", _error.c_str());
        return nullptr;
    }
    const talp::Data bytes = files->getDataFromFile(full);
    // The size is passed on, so the text neither needs a terminator nor stops at a zero byte.
    return readText(std::string(reinterpret_cast<const char*>(bytes.getBytes()), size_t(bytes.getSize())));
}

std::unique_ptr<SkeletonData> SkeletonJson::readText(const std::string& json)
{
    // Clears the reason left by an earlier call, so after a success _error is empty.
    _error.clear();
    rapidjson::Document doc;
    // Parsed with its length, so data without a terminator is never read past.
    if (!talp::json::parse(doc, json.data(), json.size())) {
        _error = std::string("not JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()) + " at offset " +
                 std::to_string(doc.GetErrorOffset());
        talp::logError("skeleton json: refused: %s", _error.c_str());
        return nullptr;
    }
    auto data = std::make_unique<SkeletonData>();
    // Only Malformed is turned into a refusal; other exceptions, such as running out of memory,
    // pass through to the caller. On either way out the unique_ptr frees whatever was built so
    // far.
    try {
        // scale is read at this moment, so it must be set before the call; changing it later does
        // not affect data already made. The reader copies the strings and numbers it keeps, so doc
        // may go away afterwards.
        Reader(*data, _loader, scale).read(doc);
    } catch (const Malformed& e) {
        _error = e.what();
        talp::logError("skeleton json: refused: %s", _error.c_str());
        return nullptr;
    }
    return data;
}

} // namespace spine
