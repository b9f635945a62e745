// Creates the node of one builder node record and reads its property block: decodes each
// value by its type code, converts editor units to points, loads what the value names,
// records the base values of animated properties, and applies the result by name.
// Loaders of node classes override the apply operations for the names they know.
#pragma once

#include <cstring>
#include <string>

#include "talp/builder/TPBSelectorResolver.h"
#include "talp/foundation/Types.h"
#include "talp/foundation/Value.h"
#include "talp/foundation/Vec2.h"

namespace talp {
// These four classes appear in this header as pointers, so forward declarations are enough. Code
// that calls their members, such as a loader's apply override, must include the class headers
// itself.
class Animation;
class Node;
class SpriteFrame;
class Texture2D;
} // namespace talp

namespace builder {

// Declared in advance because the loader methods take a pointer to the reader while reading and
// applying values.
class TPBReader;

// A menu-item handler resolved for a block property; the target is not retained.
struct MenuCallbackBinding
{
    // Starts as null, so a binding that has not been filled can be told from a resolved one.
    SEL_MenuHandler handler = nullptr;
    // A raw pointer that does not extend the target's life. Whoever keeps the binding, or copies
    // it into a node, must make sure the target outlives that use or retain it separately.
    talp::Ref* target = nullptr;
};

// A control handler resolved for a control property, with the events it is for.
struct ControlCallbackBinding
{
    talp::extension::Control::Handler handler = nullptr;
    talp::Ref* target = nullptr;
    int controlEvents = 0;
};

// Type codes by which a property value is decoded. They count up without gaps from POSITION = 0,
// so SIZE is 1, BYTE is 12 and FLOAT_XY is 27. The order is part of the data format: inserting an
// entry before BYTE would shift it to 13, and existing records would then be decoded as the wrong
// type. A new code belongs at the end.
enum class PropertyType : int
{
    POSITION = 0,
    SIZE,
    POINT,
    POINT_LOCK,
    SCALE_LOCK,
    DEGREES,
    INTEGER,
    FLOAT,
    FLOAT_VAR,
    CHECK,
    SPRITEFRAME,
    TEXTURE,
    BYTE,
    COLOR3,
    COLOR4F_VAR,
    FLIP,
    BLEND_MODE,
    FNT_FILE,
    TEXT,
    FONT_TTF,
    INTEGER_LABELED,
    BLOCK,
    ANIMATION,
    CCB_FILE,
    STRING,
    BLOCK_CONTROL,
    FLOAT_SCALE,
    FLOAT_XY,
};

// Exact, case-sensitive match of a property name, for use in the apply operations. Both strings
// must be non-null and zero-terminated. Comparing the contents is needed because equal names may
// lie at different addresses.
inline bool propertyIs(const char* name, const char* expected)
{
    // strcmp gives 0 for equal strings, hence the test against 0. A shared beginning is not
    // enough: "scale" against "scaleX" gives a non-zero result and so false.
    return std::strcmp(name, expected) == 0;
}

// A float truncated towards zero to a 32-bit integer; 0 outside that range.
float truncatedToInt(float value);

// The position in points of an editor position of the given type inside a container.
talp::Vec2 resolveRelativePosition(const talp::Vec2& pt, int type, const talp::Size& containerSize,
                                   const std::string& propName);
// Sets the node's scale, times the resolution scale for scale type 1.
void applyRelativeScale(talp::Node* node, float scaleX, float scaleY, int type, const std::string& propName);

// Read and apply methods come in pairs by kind of value: the read method returns the decoded value
// or fills an out parameter, and the apply method takes it with the property name. Both halves are
// virtual, so a derived loader can change how a kind is decoded, where it is stored, or both. The
// class is reference counted through Ref.
class NodeLoader : public talp::Ref
{
public:
    // Being static, this cannot be overridden. A derived class that leaves out TPB_LOADER_CREATE
    // inherits this function and gets a plain NodeLoader, without its own overrides. The macro
    // sets no access level, so it has to stand under public. Loaders it makes are autoreleased,
    // and a holder must retain one to keep it.
    static NodeLoader* create();
    ~NodeLoader() override;

    virtual talp::Node* loadNode(talp::Node* parent, TPBReader* reader);
    virtual void parseProperties(talp::Node* node, talp::Node* parent, TPBReader* reader);
    // Returns a reference to the loader's own map and not a copy, so changes made through it are
    // seen by the loader, and it must not be used after the loader is destroyed.
    virtual talp::ValueMap& getCustomProperties() { return _customProperties; }

protected:
    // Protected so that outside code cannot construct a loader directly and has to use create().
    // Derived constructors may still call it, which is what lets the new T() in TPB_LOADER_CREATE
    // compile.
    NodeLoader() = default;

    // Hook for the class of node to create. An override can return an instance of a derived node
    // class, and the apply overrides of the same loader may then cast the node to that class.
    virtual talp::Node* makeNode(talp::Node* parent, TPBReader* reader);

    virtual talp::Vec2 readPositionProperty(talp::Node* node, talp::Node* parent, const char* name, TPBReader* reader);
    virtual talp::Vec2 readPointProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    virtual talp::Vec2 readLockedPointProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    virtual talp::Size readSizeProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    // The two values come back through out. As a parameter, float out[2] is just a pointer, so the
    // compiler does not check the size and the caller must supply room for two floats.
    virtual void readScaleProperty(talp::Node* node, talp::Node* parent, const char* name, TPBReader* reader,
                                   float out[2]);
    virtual float readFloatProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    virtual float readDegreesProperty(talp::Node* node, talp::Node* parent, const char* name, TPBReader* reader);
    virtual float readScaledFloatProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    virtual int readIntegerProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    virtual int readLabeledIntegerProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    // Fills two floats, which applyFloatVarianceProperty then takes as a plain pointer.
    virtual void readFloatVarianceProperty(talp::Node* node, talp::Node* parent, TPBReader* reader, float out[2]);
    virtual bool readFlagProperty(talp::Node* node, talp::Node* parent, const char* name, TPBReader* reader);
    virtual talp::SpriteFrame* readSpriteFrameProperty(talp::Node* node, talp::Node* parent, const char* name,
                                                       TPBReader* reader);
    virtual talp::Animation* readAnimationProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    virtual talp::Texture2D* readTextureProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    // The unsigned char result limits the value to 0 to 255.
    virtual unsigned char readByteProperty(talp::Node* node, talp::Node* parent, const char* name, TPBReader* reader);
    virtual talp::Color3B readColourProperty(talp::Node* node, talp::Node* parent, const char* name, TPBReader* reader);
    // Needs room for two Color4F values, not two floats.
    virtual void readColourVarianceProperty(talp::Node* node, talp::Node* parent, TPBReader* reader,
                                            talp::Color4F out[2]);
    virtual void readFlipProperty(talp::Node* node, talp::Node* parent, TPBReader* reader, bool out[2]);
    virtual talp::BlendFunc readBlendFunctionProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    virtual std::string readFontFileProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    virtual std::string readStringProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    virtual std::string readTextProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    virtual std::string readFontNameProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    // The binding goes into a struct owned by the caller, leaving the return value free for a yes
    // or no result.
    virtual bool readMenuCallbackProperty(talp::Node* node, talp::Node* parent, TPBReader* reader,
                                          MenuCallbackBinding* out);
    virtual bool readControlCallbackProperty(talp::Node* node, talp::Node* parent, TPBReader* reader,
                                             ControlCallbackBinding* out);
    // Returns a second node, built from the nested file. It is distinct from the node argument,
    // whose property refers to that file.
    virtual talp::Node* readNestedFileProperty(talp::Node* node, talp::Node* parent, TPBReader* reader);
    virtual void readFloatPairProperty(talp::Node* node, talp::Node* parent, TPBReader* reader, float out[2]);

    // An override replaces this version for all names, not just those it handles. It should
    // therefore pass other names on to its base class, or common properties such as the position
    // would be silently dropped.
    virtual void applyPositionProperty(talp::Node* node, talp::Node* parent, const char* name,
                                       const talp::Vec2& position, TPBReader* reader);
    virtual void applyPointProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Vec2& point,
                                    TPBReader* reader);
    virtual void applyLockedPointProperty(talp::Node* node, talp::Node* parent, const char* name,
                                          const talp::Vec2& point, TPBReader* reader);
    virtual void applySizeProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Size& size,
                                   TPBReader* reader);
    // Points to two floats, in the order in which readScaleProperty filled them.
    virtual void applyScaleProperty(talp::Node* node, talp::Node* parent, const char* name, const float* scale,
                                    TPBReader* reader);
    virtual void applyFloatProperty(talp::Node* node, talp::Node* parent, const char* name, float value,
                                    TPBReader* reader);
    virtual void applyDegreesProperty(talp::Node* node, talp::Node* parent, const char* name, float degrees,
                                      TPBReader* reader);
    virtual void applyScaledFloatProperty(talp::Node* node, talp::Node* parent, const char* name, float value,
                                          TPBReader* reader);
    virtual void applyIntegerProperty(talp::Node* node, talp::Node* parent, const char* name, int value,
                                      TPBReader* reader);
    virtual void applyLabeledIntegerProperty(talp::Node* node, talp::Node* parent, const char* name, int value,
                                             TPBReader* reader);
    virtual void applyFloatVarianceProperty(talp::Node* node, talp::Node* parent, const char* name, const float* values,
                                            TPBReader* reader);
    virtual void applyFloatPairProperty(talp::Node* node, talp::Node* parent, const char* name, const float* values,
                                        TPBReader* reader);
    virtual void applyFlagProperty(talp::Node* node, talp::Node* parent, const char* name, bool value,
                                   TPBReader* reader);
    virtual void applySpriteFrameProperty(talp::Node* node, talp::Node* parent, const char* name,
                                          talp::SpriteFrame* frame, TPBReader* reader);
    virtual void applyAnimationProperty(talp::Node* node, talp::Node* parent, const char* name,
                                        talp::Animation* animation, TPBReader* reader);
    virtual void applyTextureProperty(talp::Node* node, talp::Node* parent, const char* name, talp::Texture2D* texture,
                                      TPBReader* reader);
    virtual void applyByteProperty(talp::Node* node, talp::Node* parent, const char* name, unsigned char value,
                                   TPBReader* reader);
    virtual void applyColourProperty(talp::Node* node, talp::Node* parent, const char* name,
                                     const talp::Color3B& colour, TPBReader* reader);
    virtual void applyColourVarianceProperty(talp::Node* node, talp::Node* parent, const char* name,
                                             const talp::Color4F* colours, TPBReader* reader);
    virtual void applyFlipProperty(talp::Node* node, talp::Node* parent, const char* name, const bool* flip,
                                   TPBReader* reader);
    virtual void applyBlendFunctionProperty(talp::Node* node, talp::Node* parent, const char* name,
                                            const talp::BlendFunc& blend, TPBReader* reader);
    // The read method returns a std::string while this takes a bare pointer, so the characters may
    // be gone once the call returns. An override that keeps the text must copy it.
    virtual void applyFontFileProperty(talp::Node* node, talp::Node* parent, const char* name, const char* fontFile,
                                       TPBReader* reader);
    virtual void applyStringProperty(talp::Node* node, talp::Node* parent, const char* name, const char* value,
                                     TPBReader* reader);
    virtual void applyTextProperty(talp::Node* node, talp::Node* parent, const char* name, const char* text,
                                   TPBReader* reader);
    virtual void applyFontNameProperty(talp::Node* node, talp::Node* parent, const char* name, const char* fontName,
                                       TPBReader* reader);
    // The binding is passed by pointer, so an override should copy the handler and target out of
    // it and not store the pointer.
    virtual void applyMenuCallbackProperty(talp::Node* node, talp::Node* parent, const char* name,
                                           const MenuCallbackBinding* binding, TPBReader* reader);
    virtual void applyControlCallbackProperty(talp::Node* node, talp::Node* parent, const char* name,
                                              const ControlCallbackBinding* binding, TPBReader* reader);
    // Here node owns the property, and fileNode is the node that came from the nested file.
    virtual void applyNestedFileProperty(talp::Node* node, talp::Node* parent, const char* name, talp::Node* fileNode,
                                         TPBReader* reader);

    void unexpected(const char* name);
    // The container size of the record's parent (the root container for the root record).
    talp::Size containerSize(talp::Node* parent, TPBReader* reader) const;

    // Belongs to the loader and not to a node, so a loader used for several nodes has one map for
    // them all. Copy the entries if they must stay tied to one node.
    talp::ValueMap _customProperties;
};

} // namespace builder

// The static factory every loader class has.
#define TPB_LOADER_CREATE(T)                                                                                           \
    static T* create()                                                                                                 \
    {                                                                                                                  \
        T* loader = new T();                                                                                           \
        loader->autorelease();                                                                                         \
        return loader;                                                                                                 \
    }
