/*
 * Reads the property block of a document node and applies the values to the node. parseProperties
 * drives it: for each entry it reads type, name and platform byte, calls the read method for that
 * type and then, if the property counts, the virtual apply method that subclasses override for
 * their own names. Read methods turn relative positions, sizes and scales into final values and
 * record base values of animated properties. Apply methods here know the common node properties;
 * other names are logged or kept in _customProperties. Damage found by the reader ends the block.
 */
#include "talp/builder/NodeLoader.h"

#include <cstring>

#include "talp/builder/TPBReader.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/__Array.h"
#include "talp/foundation/__String.h"
#include "talp/platform/FileUtils.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/AnimationCache.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"
#include "talp/scene/SpriteFrame.h"

using namespace talp;

namespace builder {

// Cuts toward zero, 12.7 to 12 and -12.7 to -12, and returns a float so that callers can put it
// straight into a Vec2 or Size.
float truncatedToInt(float value)
{
    // Damaged documents can hold any float: out of the int range (or NaN) counts as 0.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0.0f;
    // Defined only thanks to the range test above; converting a float outside the int range is
    // undefined behaviour.
    return float(int(value));
}

// Turns a stored position into one measured from the container's origin. The type says from which
// corner pt is measured, or that it is a percentage or a scaled value. The last argument is
// unused.
Vec2 resolveRelativePosition(const Vec2& pt, int type, const Size& containerSize, const std::string&)
{
    const float w = containerSize.width, h = containerSize.height;
    switch (type) {
    case 0:
        return pt;
    // Measured from the top: in a container 300 high, y = 20 becomes 280.
    case 1:
        return Vec2(pt.x, h - pt.y);
    // Measured from the right and the top: (10, 20) in a 400 x 300 container becomes (390, 280).
    case 2:
        return Vec2(w - pt.x, h - pt.y);
    // Measured from the right only: (10, 20) becomes (390, 20) in the same container.
    case 3:
        return Vec2(w - pt.x, pt.y);
    // Percent of the container, cut to whole units: (50, 25) in 401 x 300 is (200.5, 75) and
    // becomes (200, 75).
    case 4:
        return Vec2(truncatedToInt(w * pt.x / 100.0f), truncatedToInt(h * pt.y / 100.0f));
    // Depends on the resolution scale alone; the container size plays no part.
    case 5: {
        float s = TPBReader::getResolutionScale();
        return Vec2(pt.x * s, pt.y * s);
    }
    // An unknown type gives the origin, unlike readSizeProperty, which keeps the stored numbers.
    default:
        return Vec2::ZERO;
    }
}

// Sets the final scale on the node. With type 1 and a resolution scale of 2, (1.5, 0.5) becomes
// (3, 1); with other types the numbers are used as stored.
void applyRelativeScale(Node* node, float scaleX, float scaleY, int type, const std::string&)
{
    if (!node) return;
    if (type == 1) {
        float s = TPBReader::getResolutionScale();
        scaleX *= s;
        scaleY *= s;
    }
    node->setScaleX(scaleX);
    node->setScaleY(scaleY);
}

namespace {

// Tells whether the reader lists this property as animated, in which case the read methods also
// record its starting value. The set can be null, which counts as not animated.
bool animated(TPBReader* reader, const char* name)
{
    std::set<std::string>* props = reader->getAnimatedProperties();
    return props && props->count(name);
}

// A user object that lists names as strings: the overridable properties of a document root.
bool listsName(Ref* object, const std::string& name)
{
    // Null or a user object of another type lists nothing, so the answer is false. Entries that
    // are not strings are skipped.
    auto* names = dynamic_cast<__Array*>(object);
    if (!names) return false;
    for (ssize_t i = 0; i < names->count(); ++i)
        if (auto* text = dynamic_cast<__String*>(names->objectAtIndex(i)))
            if (name == text->getCString()) return true;
    return false;
}

} // namespace

// The loader is autoreleased, so a caller that wants to keep it has to retain it.
NodeLoader* NodeLoader::create()
{
    auto* loader = new NodeLoader();
    loader->autorelease();
    return loader;
}

NodeLoader::~NodeLoader() = default;

// Only makes the node; its properties are read by a separate call to parseProperties.
Node* NodeLoader::loadNode(Node* parent, TPBReader* reader)
{
    Node* node = makeNode(parent, reader);
    // Drops the custom values of the previous node, so that a loader used for several nodes does
    // not mix them.
    _customProperties.clear();
    return node;
}

// Overridden by loaders of other node types. Their apply methods may cast to the type made here
// without a check, so the two must be changed together.
Node* NodeLoader::makeNode(Node*, TPBReader*)
{
    return Node::create();
}

Size NodeLoader::containerSize(Node* parent, TPBReader* reader) const
{
    // Asked of the animation manager, where readNestedFileProperty also sets the root container
    // size for a nested document.
    return reader->getAnimationManager()->getContainerSize(parent);
}

// Called after the value has been read, so an unknown name costs a log line and the block carries
// on with the next entry.
void NodeLoader::unexpected(const char* name)
{
    log("Unexpected property: '%s'!\n", name);
}

// ---------------------------------------------------------------- the property block

void NodeLoader::parseProperties(Node* node, Node* parent, TPBReader* reader)
{
    // Two counts lead the block, first regular properties, then extra ones. The entries follow in
    // one run in that order.
    int regular = reader->readCount(1);
    int extra = reader->readCount(1);
    if (reader->isDamaged() || regular + extra <= 0) return;
    if (uint64_t(regular) + uint64_t(extra) > uint64_t(INT32_MAX)) {
        reader->fail("too many properties");
        return;
    }
    const int total = regular + extra;
    for (int i = 0; i < total && !reader->isDamaged(); ++i) {
        // Type, name and platform byte precede each value, and the reads must keep that order.
        int type = reader->readInt(false);
        std::string nameText = reader->readCachedString();
        const char* name = nameText.c_str();
        unsigned char platform = reader->readByte();
        // Tested before the switch, so a type or name from a failed read is not acted on.
        if (reader->isDamaged()) return;
        // Properties with any other platform value are read but not applied.
        bool apply = platform == 0 || platform == 1;
        // With 3 regular and 2 extra properties, i = 3 and i = 4 are the extra ones.
        const bool isExtra = i >= regular;

        if (auto* file = dynamic_cast<TPBFile*>(node)) {
            // Extra properties on a TPBFile node address the document it loaded, so the target
            // becomes that document's node.
            if (file->getFileNode() && isExtra) {
                node = file->getFileNode();
                apply = listsName(node->getUserObject(), nameText);
            }
        } else if (isExtra && node == reader->getAnimationManager()->getRootNode()) {
            // Collects the names of the root's extra properties in its user object, in the form
            // listsName searches. A user object that is missing or of another type is replaced by
            // a new array.
            auto* names = dynamic_cast<__Array*>(node->getUserObject());
            if (!names) {
                names = __Array::create();
                node->setUserObject(names);
            }
            names->addObject(__String::create(nameText));
        }

        // Each case reads first and applies second, and it reads even when apply is false: the
        // value has to be consumed, or the next entry would start in the middle of this one.
        switch (PropertyType(type)) {
        case PropertyType::POSITION: {
            Vec2 v = readPositionProperty(node, parent, name, reader);
            if (apply) applyPositionProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::POINT: {
            Vec2 v = readPointProperty(node, parent, reader);
            if (apply) applyPointProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::POINT_LOCK: {
            Vec2 v = readLockedPointProperty(node, parent, reader);
            if (apply) applyLockedPointProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::SIZE: {
            Size v = readSizeProperty(node, parent, reader);
            if (apply) applySizeProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::SCALE_LOCK: {
            float v[2];
            readScaleProperty(node, parent, name, reader, v);
            if (apply) applyScaleProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::FLOAT: {
            float v = readFloatProperty(node, parent, reader);
            if (apply) applyFloatProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::FLOAT_XY: {
            float v[2];
            readFloatPairProperty(node, parent, reader, v);
            if (apply) applyFloatPairProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::DEGREES: {
            float v = readDegreesProperty(node, parent, name, reader);
            if (apply) applyDegreesProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::FLOAT_SCALE: {
            float v = readScaledFloatProperty(node, parent, reader);
            if (apply) applyScaledFloatProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::INTEGER: {
            int v = readIntegerProperty(node, parent, reader);
            if (apply) applyIntegerProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::INTEGER_LABELED: {
            int v = readLabeledIntegerProperty(node, parent, reader);
            if (apply) applyLabeledIntegerProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::FLOAT_VAR: {
            float v[2];
            readFloatVarianceProperty(node, parent, reader, v);
            if (apply) applyFloatVarianceProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::CHECK: {
            bool v = readFlagProperty(node, parent, name, reader);
            if (apply) applyFlagProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::SPRITEFRAME: {
            // Null when the file name is empty. The button and menu item loaders take that as
            // keeping the current image.
            SpriteFrame* v = readSpriteFrameProperty(node, parent, name, reader);
            if (apply) applySpriteFrameProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::ANIMATION: {
            Animation* v = readAnimationProperty(node, parent, reader);
            if (apply) applyAnimationProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::TEXTURE: {
            Texture2D* v = readTextureProperty(node, parent, reader);
            if (apply) applyTextureProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::BYTE: {
            unsigned char v = readByteProperty(node, parent, name, reader);
            if (apply) applyByteProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::COLOR3: {
            Color3B v = readColourProperty(node, parent, name, reader);
            if (apply) applyColourProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::COLOR4F_VAR: {
            Color4F v[2];
            readColourVarianceProperty(node, parent, reader, v);
            if (apply) applyColourVarianceProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::FLIP: {
            bool v[2];
            readFlipProperty(node, parent, reader, v);
            if (apply) applyFlipProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::BLEND_MODE: {
            BlendFunc v = readBlendFunctionProperty(node, parent, reader);
            if (apply) applyBlendFunctionProperty(node, parent, name, v, reader);
            break;
        }
        case PropertyType::FNT_FILE: {
            std::string v = readFontFileProperty(node, parent, reader);
            // The root path is added here, not in the read method. The joined string is a
            // temporary, so the pointer is valid only during the call and an override must not
            // keep it.
            if (apply) applyFontFileProperty(node, parent, name, (reader->getTPBRootPath() + v).c_str(), reader);
            break;
        }
        case PropertyType::FONT_TTF: {
            std::string v = readFontNameProperty(node, parent, reader);
            if (apply) applyFontNameProperty(node, parent, name, v.c_str(), reader);
            break;
        }
        case PropertyType::STRING: {
            std::string v = readStringProperty(node, parent, reader);
            if (apply) applyStringProperty(node, parent, name, v.c_str(), reader);
            break;
        }
        case PropertyType::TEXT: {
            std::string v = readTextProperty(node, parent, reader);
            if (apply) applyTextProperty(node, parent, name, v.c_str(), reader);
            break;
        }
        case PropertyType::BLOCK: {
            MenuCallbackBinding binding;
            bool bound = readMenuCallbackProperty(node, parent, reader, &binding);
            // Called with null when nothing was bound, and MenuItemLoader then drops the property
            // itself. Control callbacks differ: they are applied only when bound.
            if (apply) applyMenuCallbackProperty(node, parent, name, bound ? &binding : nullptr, reader);
            break;
        }
        case PropertyType::BLOCK_CONTROL: {
            ControlCallbackBinding binding;
            bool bound = readControlCallbackProperty(node, parent, reader, &binding);
            if (apply && bound) applyControlCallbackProperty(node, parent, name, &binding, reader);
            break;
        }
        case PropertyType::CCB_FILE: {
            Node* v = readNestedFileProperty(node, parent, reader);
            // Skipped after a failure in the nested document, when v is null.
            if (apply && !reader->isDamaged()) applyNestedFileProperty(node, parent, name, v, reader);
            break;
        }
        default:
            log("Unexpected property type: '%d'!\n", type);
            break;
        }
    }
}

// ---------------------------------------------------------------- reads

Vec2 NodeLoader::readPositionProperty(Node* node, Node* parent, const char* name, TPBReader* reader)
{
    // Separate statements fix the order x, y, type. As arguments of one call the reads could run
    // in any order and mix up the fields.
    float x = reader->readFloat();
    float y = reader->readFloat();
    int type = reader->readInt(false);
    Vec2 p = resolveRelativePosition(Vec2(x, y), type, containerSize(parent, reader), name);
    // Moves the node already during the read, ahead of the apply step.
    node->setPosition(p);
    // The base value keeps the stored x, y and type instead of the resolved p, so the relative
    // form is not lost.
    if (animated(reader, name))
        reader->getAnimationManager()->setBaseValue(Value(ValueVector{Value(x), Value(y), Value(type)}), node, name);
    return p;
}

// Plain numbers without a type field, so neither container size nor resolution scale enters.
Vec2 NodeLoader::readPointProperty(Node*, Node*, TPBReader* reader)
{
    float x = reader->readFloat();
    float y = reader->readFloat();
    return Vec2(x, y);
}

// Stored like a plain point, but kept apart so that it reaches its own apply method.
Vec2 NodeLoader::readLockedPointProperty(Node* node, Node* parent, TPBReader* reader)
{
    return readPointProperty(node, parent, reader);
}

Size NodeLoader::readSizeProperty(Node*, Node* parent, TPBReader* reader)
{
    float w = reader->readFloat();
    float h = reader->readFloat();
    int type = reader->readInt(false);
    Size c = containerSize(parent, reader);
    // Unlike a position type, a size type can treat the two sides differently. The examples below
    // assume a 400 x 300 container.
    switch (type) {
    // An absolute size, kept as stored.
    case 0:
        break;
    // Both sides in percent: (50, 25) gives (200, 75).
    case 1:
        w = truncatedToInt(c.width * w / 100.0f);
        h = truncatedToInt(c.height * h / 100.0f);
        break;
    // The container minus the stored amounts: (10, 20) gives (390, 280).
    case 2:
        w = c.width - w;
        h = c.height - h;
        break;
    // Width in percent, height as stored: (50, 25) gives (200, 25).
    case 3:
        w = truncatedToInt(c.width * w / 100.0f);
        break;
    // Height in percent, width as stored: (50, 25) gives (50, 75).
    case 4:
        h = truncatedToInt(c.height * h / 100.0f);
        break;
    case 5: {
        float s = TPBReader::getResolutionScale();
        w *= s;
        h *= s;
        break;
    }
    // An unknown type is logged and w and h stay as stored. All three fields have been read by
    // now, so the next property is still found.
    default:
        log("Unknown TPB type.");
        break;
    }
    return Size(w, h);
}

void NodeLoader::readScaleProperty(Node* node, Node*, const char* name, TPBReader* reader, float out[2])
{
    float x = reader->readFloat();
    float y = reader->readFloat();
    int type = reader->readInt(false);
    // Sets the scale on the node during the read. x and y remain the stored numbers, since
    // applyRelativeScale multiplies its own copies.
    applyRelativeScale(node, x, y, type, name);
    if (animated(reader, name))
        reader->getAnimationManager()->setBaseValue(Value(ValueVector{Value(x), Value(y), Value(type)}), node, name);
    // Comes after the base value is recorded, because that value is kept together with its type
    // and must stay unscaled. The multiplication repeats the one in applyRelativeScale, so that
    // applyScaleProperty sets the same numbers again.
    if (type == 1) {
        x *= TPBReader::getResolutionScale();
        y *= TPBReader::getResolutionScale();
    }
    out[0] = x;
    out[1] = y;
}

float NodeLoader::readFloatProperty(Node*, Node*, TPBReader* reader)
{
    return reader->readFloat();
}

// Degrees need no conversion, so the stored number serves as both base value and result.
float NodeLoader::readDegreesProperty(Node* node, Node*, const char* name, TPBReader* reader)
{
    float v = reader->readFloat();
    if (animated(reader, name)) reader->getAnimationManager()->setBaseValue(Value(v), node, name);
    return v;
}

float NodeLoader::readScaledFloatProperty(Node*, Node*, TPBReader* reader)
{
    float v = reader->readFloat();
    int type = reader->readInt(false);
    // With type 1 and a resolution scale of 2, a stored 12 becomes 24; other types return the
    // stored number.
    return type == 1 ? v * TPBReader::getResolutionScale() : v;
}

int NodeLoader::readIntegerProperty(Node*, Node*, TPBReader* reader)
{
    // Integer values are read with true, while type codes, blend factors and event numbers are
    // read with false. The two forms must not be swapped.
    return reader->readInt(true);
}

int NodeLoader::readLabeledIntegerProperty(Node*, Node*, TPBReader* reader)
{
    return reader->readInt(true);
}

void NodeLoader::readFloatVarianceProperty(Node*, Node*, TPBReader* reader, float out[2])
{
    out[0] = reader->readFloat();
    out[1] = reader->readFloat();
}

// Used for pairs such as skew, where applyFloatPairProperty takes out[0] as x and out[1] as y.
void NodeLoader::readFloatPairProperty(Node*, Node*, TPBReader* reader, float out[2])
{
    out[0] = reader->readFloat();
    out[1] = reader->readFloat();
}

bool NodeLoader::readFlagProperty(Node* node, Node*, const char* name, TPBReader* reader)
{
    bool v = reader->readBool();
    if (animated(reader, name)) reader->getAnimationManager()->setBaseValue(Value(v), node, name);
    return v;
}

SpriteFrame* NodeLoader::readSpriteFrameProperty(Node* node, Node*, const char* name, TPBReader* reader)
{
    // Both strings are read before any test, so the reader stands at the next property even when
    // no frame results.
    std::string sheet = reader->readCachedString();
    std::string file = reader->readCachedString();
    // Only the file name decides whether there is a frame; the sheet name goes to frameFor as it
    // was read.
    if (reader->isDamaged() || file.empty()) return nullptr;
    SpriteFrame* frame = reader->frameFor(sheet, file);
    // A frame is recorded with setObject, while plain values go through setBaseValue.
    if (animated(reader, name)) reader->getAnimationManager()->setObject(frame, node, name);
    return frame;
}

Animation* NodeLoader::readAnimationProperty(Node*, Node*, TPBReader* reader)
{
    // The file comes first and the animation name second, so these two reads must not change
    // places.
    std::string file = reader->getTPBRootPath() + reader->readCachedString();
    std::string name = reader->readCachedString();
    if (reader->isDamaged()) return nullptr;
    // Animation files are looked up by their base name, without the root path.
    file = TPBReader::baseNameOfPath(file);
    name = TPBReader::baseNameOfPath(name);
    // Without a name there is nothing to look up, so the animation file is not added either.
    if (name.empty()) return nullptr;
    AnimationCache* cache = AnimationCache::getInstance();
    // The file has to be added before the lookup, or animations defined only there would be
    // missed.
    cache->addAnimationsWithFile(file);
    return cache->getAnimation(name);
}

Texture2D* NodeLoader::readTextureProperty(Node*, Node*, TPBReader* reader)
{
    std::string path = reader->getTPBRootPath() + reader->readCachedString();
    // The path is empty only when both the root path and the stored name are.
    if (reader->isDamaged() || path.empty()) return nullptr;
    return Director::getInstance()->getTextureCache()->addImage(path);
}

unsigned char NodeLoader::readByteProperty(Node* node, Node*, const char* name, TPBReader* reader)
{
    unsigned char v = reader->readByte();
    if (animated(reader, name)) reader->getAnimationManager()->setBaseValue(Value(v), node, name);
    return v;
}

Color3B NodeLoader::readColourProperty(Node* node, Node*, const char* name, TPBReader* reader)
{
    // Three separate initialisers, each finished before the next starts, so r, g and b are read in
    // stored order.
    unsigned char r = reader->readByte(), g = reader->readByte(), b = reader->readByte();
    if (animated(reader, name)) {
        // An animated colour is recorded as a map with the keys r, g and b, so code that reads the
        // base value has to use the same keys.
        ValueMap colour;
        colour["r"] = Value(r);
        colour["g"] = Value(g);
        colour["b"] = Value(b);
        reader->getAnimationManager()->setBaseValue(Value(std::move(colour)), node, name);
    }
    return Color3B(r, g, b);
}

void NodeLoader::readColourVarianceProperty(Node*, Node*, TPBReader* reader, Color4F out[2])
{
    // Eight floats in all: two colours, each stored as r, g, b, a.
    for (int i = 0; i < 2; ++i) {
        out[i].r = reader->readFloat();
        out[i].g = reader->readFloat();
        out[i].b = reader->readFloat();
        out[i].a = reader->readFloat();
    }
}

void NodeLoader::readFlipProperty(Node*, Node*, TPBReader* reader, bool out[2])
{
    out[0] = reader->readBool();
    out[1] = reader->readBool();
}

BlendFunc NodeLoader::readBlendFunctionProperty(Node*, Node*, TPBReader* reader)
{
    BlendFunc blend;
    // The source factor is stored before the destination factor, and the two statements keep that
    // order.
    blend.src = uint32_t(reader->readInt(false));
    blend.dst = uint32_t(reader->readInt(false));
    return blend;
}

// Returns the stored name only; parseProperties adds the root path when it applies the property.
std::string NodeLoader::readFontFileProperty(Node*, Node*, TPBReader* reader)
{
    return reader->readCachedString();
}

std::string NodeLoader::readStringProperty(Node*, Node*, TPBReader* reader)
{
    return reader->readCachedString();
}

// Stored like a string property, but it ends in applyTextProperty, which the label loaders
// override to set their text.
std::string NodeLoader::readTextProperty(Node*, Node*, TPBReader* reader)
{
    return reader->readCachedString();
}

std::string NodeLoader::readFontNameProperty(Node*, Node*, TPBReader* reader)
{
    return reader->readCachedString();
}

// Resolves a stored selector name to a handler and its target. The result is true only when both
// were found and written to out. In script mode the callback is recorded in the reader instead and
// the result is false.
bool NodeLoader::readMenuCallbackProperty(Node* node, Node*, TPBReader* reader, MenuCallbackBinding* out)
{
    // Both fields are read before any return, so the reader is past this property whatever the
    // outcome.
    std::string selector = reader->readCachedString();
    int targetType = reader->readInt(false);
    // Target type 0 means no callback, 1 is the document root and 2 the owner.
    if (reader->isDamaged() || targetType == 0) return false;
    if (reader->isScriptControlled()) {
        if (targetType == 2) {
            // Node, name and event go into separate lists, so they are added together to keep
            // matching entries at the same index. A menu callback stores no event, so TOUCH_DOWN
            // is entered for it.
            reader->addOwnerCallbackNode(node);
            reader->addOwnerCallbackName(selector);
            reader->addOwnerCallbackControlEvents(int(extension::Control::EventType::TOUCH_DOWN));
        } else if (targetType == 1) {
            reader->addDocumentCallbackNode(node);
            reader->addDocumentCallbackName(selector);
            reader->addDocumentCallbackControlEvents(int(extension::Control::EventType::TOUCH_DOWN));
        }
        return false;
    }
    // Types other than 1 and 2 leave the target null, as does a missing owner, and the next test
    // ends the search.
    Ref* target = targetType == 1   ? static_cast<Ref*>(reader->getAnimationManager()->getRootNode())
                  : targetType == 2 ? reader->getOwner()
                                    : nullptr;
    if (!target || selector.empty()) return false;
    SEL_MenuHandler handler = nullptr;
    // The target itself is asked first; the reader's resolver is only a fallback when that gives
    // no handler.
    if (auto* resolver = dynamic_cast<TPBSelectorResolver*>(target))
        handler = resolver->onResolveMenuItemSelector(target, selector.c_str());
    if (!handler && reader->getSelectorResolver())
        handler = reader->getSelectorResolver()->onResolveMenuItemSelector(target, selector.c_str());
    // On failure out has not been written, so the binding must not be used after a false result.
    if (!handler) return false;
    out->handler = handler;
    out->target = target;
    return true;
}

// Works like readMenuCallbackProperty, with control handlers instead of menu handlers and the
// events stored as a third field.
bool NodeLoader::readControlCallbackProperty(Node* node, Node*, TPBReader* reader, ControlCallbackBinding* out)
{
    std::string selector = reader->readCachedString();
    int targetType = reader->readInt(false);
    int events = reader->readInt(false);
    if (reader->isDamaged() || targetType == 0) return false;
    if (reader->isScriptControlled()) {
        // Type 1 is recorded for the document and each other nonzero type for the owner, while the
        // menu version records for the owner only on type 2.
        if (targetType == 1) {
            reader->addDocumentCallbackNode(node);
            reader->addDocumentCallbackName(selector);
            reader->addDocumentCallbackControlEvents(events);
        } else {
            reader->addOwnerCallbackNode(node);
            reader->addOwnerCallbackName(selector);
            reader->addOwnerCallbackControlEvents(events);
        }
        // Nothing is bound here, and false makes parseProperties skip the apply step. Connecting
        // the callback is left to whoever uses the recorded lists.
        return false;
    }
    Ref* target = targetType == 1   ? static_cast<Ref*>(reader->getAnimationManager()->getRootNode())
                  : targetType == 2 ? reader->getOwner()
                                    : nullptr;
    if (!target || selector.empty()) return false;
    extension::Control::Handler handler = nullptr;
    if (auto* resolver = dynamic_cast<TPBSelectorResolver*>(target))
        handler = resolver->onResolveControlSelector(target, selector.c_str());
    if (!handler && reader->getSelectorResolver())
        handler = reader->getSelectorResolver()->onResolveControlSelector(target, selector.c_str());
    if (!handler) return false;
    out->handler = handler;
    out->target = target;
    // Travels with the handler so that ControlLoader can register it for just these events.
    out->controlEvents = events;
    return true;
}

// Loads another document as the value of a property and returns its root node. A nested document
// that cannot be started or turns out damaged gives null and also fails the outer reader.
Node* NodeLoader::readNestedFileProperty(Node*, Node* parent, TPBReader* reader)
{
    std::string name = reader->getTPBRootPath() + reader->readCachedString();
    if (reader->isDamaged()) return nullptr;
    // The stored extension is replaced, so menu.ccb is opened as menu.ccbi.
    name = TPBReader::pathWithoutExtension(name) + ".ccbi";
    FileUtils* files = FileUtils::getInstance();
    std::string fullPath = files->fullPathForFilename(name);
    auto data = std::make_shared<Data>(files->getDataFromFile(fullPath));

    // Autoreleased at once, so the early returns below need no cleanup.
    auto* child = new TPBReader(reader);
    child->autorelease();
    // Set before reading, since relative positions and sizes in the nested document are resolved
    // against a container size while they are read.
    child->getAnimationManager()->setRootContainerSize(containerSize(parent, reader));
    if (!child->beginNestedDocument(reader, data, fullPath)) {
        reader->fail("a nested document is refused");
        return nullptr;
    }
    // The nested document is given the outer reader's animation manager map instead of a new one.
    Node* root = child->readDocument(false, reader->getAnimationManagerMap());
    // Damage is passed outwards, because the outer parseProperties looks only at its own reader to
    // decide whether to go on.
    if (child->isDamaged()) {
        reader->fail("a nested document is damaged");
        return nullptr;
    }
    TPBAnimationManager* manager = child->getAnimationManager();
    // -1 means that no sequence starts by itself. Any other id is run right away with a tween time
    // of 0.
    if (root && manager->getAutoPlaySequenceId() != -1)
        manager->runAnimationsForSequenceIdTweenDuration(manager->getAutoPlaySequenceId(), 0.0f);

    // A script-controlled nested document without an owner hands its owner callbacks and outlets
    // to the enclosing reader, so that the owner of the outer document can find them.
    if (reader->isScriptControlled() && child->isScriptControlled() && !child->getOwner()) {
        auto names = child->getOwnerCallbackNames();
        auto& nodes = child->getOwnerCallbackNodes();
        // Name i belongs to node i, and the shorter list limits the loop: 3 names with 2 nodes
        // copy 2 pairs.
        if (!names.empty() && !nodes.empty())
            for (size_t i = 0; i < names.size() && ssize_t(i) < nodes.size(); ++i) {
                reader->addOwnerCallbackName(names[i].asString());
                reader->addOwnerCallbackNode(nodes.at(ssize_t(i)));
            }
        auto outletNames = child->getOwnerOutletNames();
        auto& outletNodes = child->getOwnerOutletNodes();
        // Outlets are paired and limited in the same way as the callbacks above.
        if (!outletNames.empty() && !outletNodes.empty())
            for (size_t i = 0; i < outletNames.size() && ssize_t(i) < outletNodes.size(); ++i) {
                reader->addOwnerOutletName(outletNames[i].asString());
                reader->addOwnerOutletNode(outletNodes.at(ssize_t(i)));
            }
    }
    return root;
}

// ---------------------------------------------------------------- base applies

void NodeLoader::applyPositionProperty(Node* node, Node*, const char* name, const Vec2& position, TPBReader*)
{
    // Sets the same value readPositionProperty has already put on the node. Subclasses that
    // override this method have to pass position on to keep it working.
    if (std::strcmp(name, "position") == 0)
        node->setPosition(position);
    else
        unexpected(name);
}

void NodeLoader::applyPointProperty(Node* node, Node*, const char* name, const Vec2& point, TPBReader*)
{
    if (std::strcmp(name, "anchorPoint") == 0)
        node->setAnchorPoint(point);
    else
        unexpected(name);
}

// A plain node has no locked point property, so a loader that needs one has to override this.
void NodeLoader::applyLockedPointProperty(Node*, Node*, const char* name, const Vec2&, TPBReader*)
{
    unexpected(name);
}

void NodeLoader::applySizeProperty(Node* node, Node*, const char* name, const Size& size, TPBReader*)
{
    if (std::strcmp(name, "contentSize") == 0)
        node->setContentSize(size);
    else
        unexpected(name);
}

void NodeLoader::applyScaleProperty(Node* node, Node*, const char* name, const float* scale, TPBReader*)
{
    if (std::strcmp(name, "scale") == 0) {
        // The pair already includes any resolution scaling from readScaleProperty and must not be
        // multiplied again.
        node->setScaleX(scale[0]);
        node->setScaleY(scale[1]);
    } else {
        unexpected(name);
    }
}

void NodeLoader::applyFloatPairProperty(Node* node, Node*, const char* name, const float* values, TPBReader*)
{
    if (std::strcmp(name, "skew") == 0) {
        node->setSkewX(values[0]);
        node->setSkewY(values[1]);
    } else {
        unexpected(name);
    }
}

void NodeLoader::applyDegreesProperty(Node* node, Node*, const char* name, float degrees, TPBReader*)
{
    if (std::strcmp(name, "rotation") == 0)
        node->setRotation(degrees);
    else if (std::strcmp(name, "rotationX") == 0)
        node->setRotationSkewX(degrees);
    else if (std::strcmp(name, "rotationY") == 0)
        node->setRotationSkewY(degrees);
    else
        unexpected(name);
}

// No scaled float is known at this level; the font sizes of labels and buttons are caught by their
// own loaders before they get here.
void NodeLoader::applyScaledFloatProperty(Node*, Node*, const char* name, float, TPBReader*)
{
    unexpected(name);
}

void NodeLoader::applyIntegerProperty(Node* node, Node*, const char* name, int value, TPBReader*)
{
    // tag is the only integer a plain node knows. Others are kept under their name instead of
    // being logged, and a repeated name overwrites the earlier value.
    if (std::strcmp(name, "tag") == 0)
        node->setTag(value);
    else
        _customProperties[name] = Value(value);
}

void NodeLoader::applyLabeledIntegerProperty(Node*, Node*, const char* name, int, TPBReader*)
{
    unexpected(name);
}

void NodeLoader::applyFloatVarianceProperty(Node*, Node*, const char* name, const float*, TPBReader*)
{
    unexpected(name);
}

void NodeLoader::applyFlagProperty(Node* node, Node*, const char* name, bool value, TPBReader*)
{
    // Unknown flags are stored, not logged, so a subclass that wants to ignore one has to catch it
    // first, as LayerLoader does for the mouse and keyboard flags.
    if (std::strcmp(name, "visible") == 0)
        node->setVisible(value);
    else if (std::strcmp(name, "ignoreAnchorPointForPosition") == 0)
        node->ignoreAnchorPointForPosition(value);
    else
        _customProperties[name] = Value(value);
}

// A plain node has no float property of its own, so each float that arrives here becomes a custom
// value.
void NodeLoader::applyFloatProperty(Node*, Node*, const char* name, float value, TPBReader*)
{
    _customProperties[name] = Value(value);
}

// Strings are kept as custom values, while a text property with an unknown name is only logged.
void NodeLoader::applyStringProperty(Node*, Node*, const char* name, const char* value, TPBReader*)
{
    _customProperties[name] = Value(value);
}

// Loaders of nodes with images, such as buttons and image menu items, override this and come back
// here for names they do not know.
void NodeLoader::applySpriteFrameProperty(Node*, Node*, const char* name, SpriteFrame*, TPBReader*)
{
    unexpected(name);
}

// From here on the base versions only report the name, as a plain node has no properties of these
// types. The value is then dropped.
void NodeLoader::applyAnimationProperty(Node*, Node*, const char* name, Animation*, TPBReader*)
{
    unexpected(name);
}

void NodeLoader::applyTextureProperty(Node*, Node*, const char* name, Texture2D*, TPBReader*)
{
    unexpected(name);
}

void NodeLoader::applyByteProperty(Node*, Node*, const char* name, unsigned char, TPBReader*)
{
    unexpected(name);
}

void NodeLoader::applyColourProperty(Node*, Node*, const char* name, const Color3B&, TPBReader*)
{
    unexpected(name);
}

void NodeLoader::applyColourVarianceProperty(Node*, Node*, const char* name, const Color4F*, TPBReader*)
{
    unexpected(name);
}

void NodeLoader::applyFlipProperty(Node*, Node*, const char* name, const bool*, TPBReader*)
{
    unexpected(name);
}

void NodeLoader::applyBlendFunctionProperty(Node*, Node*, const char* name, const BlendFunc&, TPBReader*)
{
    unexpected(name);
}

void NodeLoader::applyFontFileProperty(Node*, Node*, const char* name, const char*, TPBReader*)
{
    unexpected(name);
}

void NodeLoader::applyTextProperty(Node*, Node*, const char* name, const char*, TPBReader*)
{
    unexpected(name);
}

void NodeLoader::applyFontNameProperty(Node*, Node*, const char* name, const char*, TPBReader*)
{
    unexpected(name);
}

// Logs even when the binding is null, so a block property on a node that is no menu item still
// shows up.
void NodeLoader::applyMenuCallbackProperty(Node*, Node*, const char* name, const MenuCallbackBinding*, TPBReader*)
{
    unexpected(name);
}

// parseProperties calls this only with a resolved binding; unbound control callbacks are dropped
// before they get here.
void NodeLoader::applyControlCallbackProperty(Node*, Node*, const char* name, const ControlCallbackBinding*, TPBReader*)
{
    unexpected(name);
}

// The nested document has been loaded by now, but without an override its root is not attached to
// anything here.
void NodeLoader::applyNestedFileProperty(Node*, Node*, const char* name, Node*, TPBReader*)
{
    unexpected(name);
}

} // namespace builder
