/*
 * Makes two label classes available to scripts as tp.LabelBMFont and tp.LabelTTF. A typical call
 * has its self and argument count checked by member, its slots converted into typed locals by
 * readArgs, the native method run, and any result pushed back. Optional arguments work by giving
 * the locals their defaults before the slots are read. Registration expects the target table on
 * top of the stack, builds each class inside the tp module and records its type name in two shared
 * maps, one of which the older cast consults.
 */
#include "talp/scripting/lua-bindings/core/LuaDeprecatedLabels.h"

#include "talp/scene/Sprite.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/text/LabelBMFont.h"
#include "talp/text/LabelTTF.h"

#include <string>
#include <typeinfo>

using namespace talp;

namespace {

// The rd overloads are selected by the type of the local being filled, so that type alone decides
// how a slot is converted. A new kind of argument needs an overload here before readArgs can take
// it.
bool rd(lua_State* L, int lo, float* v)
{
    // lua_to_number delivers a double, so the value is narrowed afterwards. When the conversion
    // fails, *v keeps what it held before.
    double d = 0;
    if (!lua_to_number(L, lo, &d)) return false;
    *v = float(d);
    return true;
}
bool rd(lua_State* L, int lo, int* v)
{
    return lua_to_int32(L, lo, v);
}
bool rd(lua_State* L, int lo, bool* v)
{
    return lua_to_boolean(L, lo, v);
}
bool rd(lua_State* L, int lo, std::string* v)
{
    return lua_to_std_string(L, lo, v);
}
bool rd(lua_State* L, int lo, Vec2* v)
{
    return lua_to_vec2(L, lo, v);
}
bool rd(lua_State* L, int lo, Size* v)
{
    return lua_to_size(L, lo, v);
}
bool rd(lua_State* L, int lo, Color3B* v)
{
    return lua_to_color3b(L, lo, v);
}
bool rd(lua_State* L, int lo, BlendFunc* v)
{
    return lua_to_blend_func(L, lo, v);
}
bool rd(lua_State* L, int lo, FontDefinition* v)
{
    return lua_to_font_definition(L, lo, v);
}

// Reads the slots from 2 on into the values, as far as the call gave them.
template <class... T> bool readArgs(lua_State* L, int argc, T*... values)
{
    // The fold runs from left to right, so the order of the pointers is the order of the slots.
    // With argc = 3 and five values, slots 2 to 4 are read and the last two values keep their
    // defaults.
    int lo = 2;
    bool ok = true;
    auto one = [&](auto* v) {
        // lo - 1 is the argument's number without self. Once one slot fails, ok stays false and no
        // later slot is read, so values may be partly filled when false comes back.
        if (lo - 1 <= argc && ok) ok = rd(L, lo, v);
        ++lo;
    };
    (one(values), ...);
    return ok;
}

// Links a native class to its script type and message prefix. The general template has no body, so
// using member, labelNew or registerLabel with a class that has no entry fails to compile.
template <class T> struct Names;
template <> struct Names<LabelBMFont>
{
    static constexpr const char* type = "tp.LabelBMFont";
    static constexpr const char* prefix = "lua_talp_LabelBMFont_";
};
template <> struct Names<LabelTTF>
{
    static constexpr const char* type = "tp.LabelTTF";
    static constexpr const char* prefix = "lua_talp_LabelTTF_";
};

// Self and the count of a member; null (with the error raised) when either is wrong.
template <class T> T* member(lua_State* L, const char* name, int lo, int hi, int* argc)
{
    // Self is fetched first but judged last, so a call with a wrong count and a bad self reports
    // the count. The count leaves out self: four values on the stack give argc = 3.
    T* self = luaSelf<T>(L, Names<T>::type);
    *argc = lua_gettop(L) - 1;
    if (*argc < lo || *argc > hi) {
        luaWrongArgCountError(L, LuaArgCountStyle::Method, Names<T>::type, name, *argc, lo);
        return nullptr;
    }
    // Uses the prefixed function name, for example lua_talp_LabelTTF_create for the name create,
    // whereas the count error takes type and name separately.
    if (!self) luaInvalidSelfError(L, (std::string(Names<T>::prefix) + name).c_str());
    return self;
}

// Shared exit of the functions that make labels. The script type is passed in because Ref alone
// does not tell which class to push; null becomes nil.
int pushLabel(lua_State* L, const char* type, Ref* label)
{
    if (!label) {
        lua_pushnil(L);
        return 1;
    }
    sbindfix_push_ref_object(L, int(label->id), &label->scriptId, label, type);
    return 1;
}

template <class T> int labelNew(lua_State* L)
{
    // Slot 1 holds the class table and is not counted.
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, Names<T>::type, "new", argc, 0);
    // The reference from construction is given to the autorelease pool, so the label must be
    // pushed right away. Only the constructor runs here; the script has to call one of the init
    // functions itself.
    T* label = new T();
    label->autorelease();
    return pushLabel(L, Names<T>::type, label);
}

// A void member of one value.
template <class T, class V, void (T::*F)(V)> int setter1(lua_State* L, const char* name)
{
    // Both early exits return no results, because member and the slot readers are where the
    // failure is dealt with.
    int argc = 0;
    T* self = member<T>(L, name, 1, 1, &argc);
    if (!self) return 0;
    // V may be a const reference such as const Size&, which cannot serve as storage. decay_t turns
    // it into a plain Size, and the braces give it a defined starting value.
    std::decay_t<V> v{};
    if (!readArgs(L, argc, &v)) return 0;
    (self->*F)(v);
    return 0;
}

// Writes a binding from one name, used as function suffix, as native method and in error texts.
// The method must be exactly void with one parameter; those with an optional second one, such as
// setFontFillColor, are written by hand.
#define LABEL_SETTER(T, Name, V)                                                                                       \
    int T##_##Name(lua_State* L)                                                                                       \
    {                                                                                                                  \
        return setter1<T, V, &T::Name>(L, #Name);                                                                      \
    }

// Writes a binding for a method without arguments that returns one value. PUSH names one of the
// macros below and must push exactly one value, because the binding always reports one result.
#define LABEL_GETTER(T, Name, PUSH)                                                                                    \
    int T##_##Name(lua_State* L)                                                                                       \
    {                                                                                                                  \
        int argc = 0;                                                                                                  \
        T* self = member<T>(L, #Name, 0, 0, &argc);                                                                    \
        if (!self) return 0;                                                                                           \
        PUSH(self->Name());                                                                                            \
        return 1;                                                                                                      \
    }

// The PUSH macros use the L of the function they are expanded in, so they work only where a
// lua_State pointer of that name is in scope.
#define PUSH_STRING(v) luaPushStdString(L, v)
#define PUSH_BOOL(v) lua_pushboolean(L, (v) ? 1 : 0)
#define PUSH_NUMBER(v) lua_pushnumber(L, lua_Number(v))
// For the alignment enums: scripts see them as plain numbers, the same form the alignment setters
// accept.
#define PUSH_INT(v) lua_pushnumber(L, lua_Number(int(v)))
#define PUSH_BLEND(v) blend_func_to_lua(L, v)
#define PUSH_SIZE(v) size_to_lua(L, v)
#define PUSH_FONTDEF(v) font_definition_to_lua(L, v)

// tp.LabelBMFont

LABEL_SETTER(LabelBMFont, setLineBreakWithoutSpace, bool)
LABEL_GETTER(LabelBMFont, getBlendFunc, PUSH_BLEND)
LABEL_GETTER(LabelBMFont, isOpacityModifyRGB, PUSH_BOOL)
LABEL_GETTER(LabelBMFont, getString, PUSH_STRING)
LABEL_SETTER(LabelBMFont, setBlendFunc, const BlendFunc&)
LABEL_SETTER(LabelBMFont, setString, const std::string&)
LABEL_SETTER(LabelBMFont, setOpacityModifyRGB, bool)
LABEL_GETTER(LabelBMFont, getFntFile, PUSH_STRING)
LABEL_SETTER(LabelBMFont, setWidth, float)

int LabelBMFont_getLetter(lua_State* L)
{
    int argc = 0;
    LabelBMFont* self = member<LabelBMFont>(L, "getLetter", 1, 1, &argc);
    if (!self) return 0;
    // Read as a signed int so that a negative number can be recognised below before it is handed
    // to the native call.
    int index = 0;
    if (!readArgs(L, argc, &index)) return 0;
    // Letters are counted from 0; a negative index has none.
    luaPushObject(L, "tp.Sprite", index < 0 ? nullptr : self->getLetter(index));
    return 1;
}

int LabelBMFont_initWithString(lua_State* L)
{
    int argc = 0;
    LabelBMFont* self = member<LabelBMFont>(L, "initWithString", 2, 5, &argc);
    if (!self) return 0;
    std::string text, font;
    // Text and font are required; the rest keep these defaults when left out. With argc = 3 only
    // the width is taken from the script, and alignment 0 and a zero offset are passed on.
    float width = 0;
    int alignment = 0;
    Vec2 offset = Vec2::ZERO;
    if (!readArgs(L, argc, &text, &font, &width, &alignment, &offset)) return 0;
    lua_pushboolean(L, self->initWithString(text, font, width, TextHAlignment(alignment), offset) ? 1 : 0);
    return 1;
}

int LabelBMFont_setFntFile(lua_State* L)
{
    int argc = 0;
    LabelBMFont* self = member<LabelBMFont>(L, "setFntFile", 1, 2, &argc);
    if (!self) return 0;
    std::string font;
    // Used as it stands when the script gives only the font file.
    Vec2 offset = Vec2::ZERO;
    if (!readArgs(L, argc, &font, &offset)) return 0;
    self->setFntFile(font, offset);
    return 0;
}

int LabelBMFont_setAlignment(lua_State* L)
{
    int argc = 0;
    LabelBMFont* self = member<LabelBMFont>(L, "setAlignment", 1, 1, &argc);
    if (!self) return 0;
    // Goes through an int because rd has no overload for the alignment enum, which is also why
    // LABEL_SETTER cannot write this binding.
    int alignment = 0;
    if (!readArgs(L, argc, &alignment)) return 0;
    self->setAlignment(TextHAlignment(alignment));
    return 0;
}

int LabelBMFont_create(lua_State* L)
{
    // Two forms: no arguments for an empty label, or two to five for a filled one. A single
    // argument matches neither and ends in the count error, which names 2 as the expected number.
    int argc = lua_gettop(L) - 1;
    if (argc == 0) return pushLabel(L, "tp.LabelBMFont", LabelBMFont::create());
    if (argc >= 2 && argc <= 5) {
        std::string text, font;
        float width = 0;
        int alignment = 0;
        Vec2 offset = Vec2::ZERO;
        // If a slot cannot be converted, no label is made and control falls through to the error
        // at the end.
        if (readArgs(L, argc, &text, &font, &width, &alignment, &offset))
            return pushLabel(L, "tp.LabelBMFont",
                             LabelBMFont::create(text, font, width, TextHAlignment(alignment), offset));
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::StaticOverload, "tp.LabelBMFont", "create", argc, 2);
}

// tp.LabelTTF

LABEL_GETTER(LabelTTF, getFontSize, PUSH_NUMBER)
LABEL_GETTER(LabelTTF, getString, PUSH_STRING)
LABEL_SETTER(LabelTTF, setDimensions, const Size&)
LABEL_SETTER(LabelTTF, setFlippedY, bool)
LABEL_SETTER(LabelTTF, setFlippedX, bool)
LABEL_SETTER(LabelTTF, setTextDefinition, const FontDefinition&)
LABEL_SETTER(LabelTTF, setFontName, const std::string&)
LABEL_GETTER(LabelTTF, getHorizontalAlignment, PUSH_INT)
LABEL_SETTER(LabelTTF, setString, const std::string&)
LABEL_GETTER(LabelTTF, getBlendFunc, PUSH_BLEND)
LABEL_GETTER(LabelTTF, getDimensions, PUSH_SIZE)
LABEL_SETTER(LabelTTF, setFontSize, float)
LABEL_GETTER(LabelTTF, getVerticalAlignment, PUSH_INT)
LABEL_GETTER(LabelTTF, getTextDefinition, PUSH_FONTDEF)
LABEL_SETTER(LabelTTF, setBlendFunc, const BlendFunc&)
LABEL_GETTER(LabelTTF, getFontName, PUSH_STRING)

int LabelTTF_setHorizontalAlignment(lua_State* L)
{
    int argc = 0;
    LabelTTF* self = member<LabelTTF>(L, "setHorizontalAlignment", 1, 1, &argc);
    if (!self) return 0;
    // Read as a number and cast to the enum afterwards, as in the LabelBMFont alignment setter.
    int a = 0;
    if (!readArgs(L, argc, &a)) return 0;
    self->setHorizontalAlignment(TextHAlignment(a));
    return 0;
}

int LabelTTF_setVerticalAlignment(lua_State* L)
{
    int argc = 0;
    LabelTTF* self = member<LabelTTF>(L, "setVerticalAlignment", 1, 1, &argc);
    if (!self) return 0;
    int a = 0;
    if (!readArgs(L, argc, &a)) return 0;
    self->setVerticalAlignment(TextVAlignment(a));
    return 0;
}

int LabelTTF_enableShadow(lua_State* L)
{
    int argc = 0;
    LabelTTF* self = member<LabelTTF>(L, "enableShadow", 3, 4, &argc);
    if (!self) return 0;
    Size offset;
    float opacity = 0, blur = 0;
    // The first three arguments are required. Only this flag may be left out, and it then counts
    // as true.
    bool update = true;
    if (!readArgs(L, argc, &offset, &opacity, &blur, &update)) return 0;
    self->enableShadow(offset, opacity, blur, update);
    return 0;
}

int LabelTTF_initWithStringAndTextDefinition(lua_State* L)
{
    int argc = 0;
    LabelTTF* self = member<LabelTTF>(L, "initWithStringAndTextDefinition", 2, 2, &argc);
    if (!self) return 0;
    std::string text;
    // Filled from a script value by the FontDefinition overload of rd. Both arguments are
    // required, so its starting content is never passed on.
    FontDefinition def;
    if (!readArgs(L, argc, &text, &def)) return 0;
    lua_pushboolean(L, self->initWithStringAndTextDefinition(text, def) ? 1 : 0);
    return 1;
}

int LabelTTF_initWithString(lua_State* L)
{
    int argc = 0;
    LabelTTF* self = member<LabelTTF>(L, "initWithString", 3, 6, &argc);
    if (!self) return 0;
    std::string text, font;
    float size = 0;
    // Dimensions and both alignments are optional. With argc = 4 the dimensions come from the
    // script, while h and v stay 0.
    Size dimensions = Size::ZERO;
    int h = 0, v = 0;
    if (!readArgs(L, argc, &text, &font, &size, &dimensions, &h, &v)) return 0;
    lua_pushboolean(L,
                    self->initWithString(text, font, size, dimensions, TextHAlignment(h), TextVAlignment(v)) ? 1 : 0);
    return 1;
}

int LabelTTF_setFontFillColor(lua_State* L)
{
    int argc = 0;
    LabelTTF* self = member<LabelTTF>(L, "setFontFillColor", 1, 2, &argc);
    if (!self) return 0;
    Color3B color;
    // A call with just the colour passes true. The colour itself is required, so it needs no
    // default.
    bool update = true;
    if (!readArgs(L, argc, &color, &update)) return 0;
    self->setFontFillColor(color, update);
    return 0;
}

int LabelTTF_enableStroke(lua_State* L)
{
    int argc = 0;
    LabelTTF* self = member<LabelTTF>(L, "enableStroke", 2, 3, &argc);
    if (!self) return 0;
    Color3B color;
    // Colour and size are both required; the flag in the last slot is the optional one.
    float size = 0;
    bool update = true;
    if (!readArgs(L, argc, &color, &size, &update)) return 0;
    self->enableStroke(color, size, update);
    return 0;
}

int LabelTTF_disableShadow(lua_State* L)
{
    int argc = 0;
    LabelTTF* self = member<LabelTTF>(L, "disableShadow", 0, 1, &argc);
    if (!self) return 0;
    // A call without arguments is valid: readArgs then reads no slot, returns true and leaves this
    // default in place.
    bool update = true;
    if (!readArgs(L, argc, &update)) return 0;
    self->disableShadow(update);
    return 0;
}

int LabelTTF_disableStroke(lua_State* L)
{
    int argc = 0;
    LabelTTF* self = member<LabelTTF>(L, "disableStroke", 0, 1, &argc);
    if (!self) return 0;
    // Same rule as in disableShadow: zero or one argument, with true as the default.
    bool update = true;
    if (!readArgs(L, argc, &update)) return 0;
    self->disableStroke(update);
    return 0;
}

int LabelTTF_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc == 0) return pushLabel(L, "tp.LabelTTF", LabelTTF::create());
    if (argc >= 3 && argc <= 6) {
        std::string text, font;
        float size = 0;
        Size dimensions = Size::ZERO;
        // The horizontal default is 1 here but 0 in initWithString, so a label made from text,
        // font and size alone gets a different alignment depending on which route the script
        // takes. Keep the two apart when changing either.
        int h = 1, v = 0;
        // Slots 2 to 7 at most. A failed conversion makes no label and falls through to the error
        // below.
        if (readArgs(L, argc, &text, &font, &size, &dimensions, &h, &v))
            return pushLabel(L, "tp.LabelTTF",
                             LabelTTF::create(text, font, size, dimensions, TextHAlignment(h), TextVAlignment(v)));
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::StaticOverload, "tp.LabelTTF", "create", argc, 3);
}

int LabelTTF_createWithFontDefinition(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    // There is only one form, so the count is tested for equality and the error uses the style for
    // a single static function.
    if (argc != 2)
        return luaWrongArgCountError(L, LuaArgCountStyle::StaticSingle, "tp.LabelTTF", "createWithFontDefinition", argc,
                                     2);
    std::string text;
    FontDefinition def;
    if (!readArgs(L, argc, &text, &def)) return 0;
    return pushLabel(L, "tp.LabelTTF", LabelTTF::createWithFontDefinition(text, def));
}

// Builds one class table inside the tp module. The local name is the key within that module, while
// the full type from Names is what objects are pushed and tested under, so the two must describe
// the same class.
template <class T> void registerLabel(lua_State* L, const char* local, const LuaClassMethod* methods, size_t count)
{
    const char* type = Names<T>::type;
    sbind_declare_usertype(L, type);
    // Opened before it is entered, so that the tp table is there whichever registration runs
    // first.
    sbind_open_module(L, "tp", 0);
    sbind_enter_module(L, "tp");
    sbind_declare_class(L, local, type, "tp.Node", nullptr);
    sbind_enter_module(L, local);
    for (size_t i = 0; i < count; ++i)
        sbind_add_function(L, methods[i].name, methods[i].function);
    // One leave for the class and one for tp, matching the two enters, so the table that was on
    // top before is on top again for the caller.
    sbind_leave_module(L);
    sbind_leave_module(L);
    // Leads from the native class to the script type. The key is the compiler's own type name, so
    // it has meaning only inside the running program and must be built with typeid on lookup as
    // well.
    g_scriptTypeByNativeType[typeid(T).name()] = type;
    // Lets a script use the short name: deprecatedCast looks up "LabelBMFont" here and passes on
    // "tp.LabelBMFont".
    g_scriptTypeByClassName[local] = type;
}

} // namespace

void registerDeprecatedLabels(lua_State* L)
{
    // The first string is what scripts call; it is independent of the C++ function name, so a
    // mismatch in a row would compile unnoticed. The table is local because its entries are used
    // up during registration.
    const LuaClassMethod bmfont[] = {
        {"new", labelNew<LabelBMFont>},
        {"setLineBreakWithoutSpace", LabelBMFont_setLineBreakWithoutSpace},
        {"getBlendFunc", LabelBMFont_getBlendFunc},
        {"isOpacityModifyRGB", LabelBMFont_isOpacityModifyRGB},
        {"getLetter", LabelBMFont_getLetter},
        {"getString", LabelBMFont_getString},
        {"setBlendFunc", LabelBMFont_setBlendFunc},
        {"setString", LabelBMFont_setString},
        {"initWithString", LabelBMFont_initWithString},
        {"setOpacityModifyRGB", LabelBMFont_setOpacityModifyRGB},
        {"getFntFile", LabelBMFont_getFntFile},
        {"setFntFile", LabelBMFont_setFntFile},
        {"setAlignment", LabelBMFont_setAlignment},
        {"setWidth", LabelBMFont_setWidth},
        {"create", LabelBMFont_create},
    };
    const LuaClassMethod ttf[] = {
        {"new", labelNew<LabelTTF>},
        {"enableShadow", LabelTTF_enableShadow},
        {"setDimensions", LabelTTF_setDimensions},
        {"getFontSize", LabelTTF_getFontSize},
        {"getString", LabelTTF_getString},
        {"setFlippedY", LabelTTF_setFlippedY},
        {"setFlippedX", LabelTTF_setFlippedX},
        {"setTextDefinition", LabelTTF_setTextDefinition},
        {"setFontName", LabelTTF_setFontName},
        {"getHorizontalAlignment", LabelTTF_getHorizontalAlignment},
        {"initWithStringAndTextDefinition", LabelTTF_initWithStringAndTextDefinition},
        {"setString", LabelTTF_setString},
        {"initWithString", LabelTTF_initWithString},
        {"setFontFillColor", LabelTTF_setFontFillColor},
        {"getBlendFunc", LabelTTF_getBlendFunc},
        {"enableStroke", LabelTTF_enableStroke},
        {"getDimensions", LabelTTF_getDimensions},
        {"setVerticalAlignment", LabelTTF_setVerticalAlignment},
        {"setFontSize", LabelTTF_setFontSize},
        {"getVerticalAlignment", LabelTTF_getVerticalAlignment},
        {"getTextDefinition", LabelTTF_getTextDefinition},
        {"setBlendFunc", LabelTTF_setBlendFunc},
        {"getFontName", LabelTTF_getFontName},
        {"setHorizontalAlignment", LabelTTF_setHorizontalAlignment},
        {"disableShadow", LabelTTF_disableShadow},
        {"disableStroke", LabelTTF_disableStroke},
        {"create", LabelTTF_create},
        {"createWithFontDefinition", LabelTTF_createWithFontDefinition},
    };
    // The row count is taken here, where the array type is still known; inside registerLabel the
    // table is only a pointer and sizeof would measure that instead.
    registerLabel<LabelBMFont>(L, "LabelBMFont", bmfont, sizeof(bmfont) / sizeof(bmfont[0]));
    registerLabel<LabelTTF>(L, "LabelTTF", ttf, sizeof(ttf) / sizeof(ttf[0]));
}
