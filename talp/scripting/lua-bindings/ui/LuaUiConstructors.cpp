// "new" of the widget classes. A widget that has not run init lacks the renderers
// that nearly every member and its own drawing use, so the script's new widget is
// initialised here rather than left to crash on first use.
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/ui/Button.h"
#include "talp/ui/CheckBox.h"
#include "talp/ui/EditBox.h"
#include "talp/ui/HBox.h"
#include "talp/ui/ImageView.h"
#include "talp/ui/Layout.h"
#include "talp/ui/ListView.h"
#include "talp/ui/LoadingBar.h"
#include "talp/ui/PageView.h"
#include "talp/ui/RelativeBox.h"
#include "talp/ui/RichText.h"
#include "talp/ui/Scale9Sprite.h"
#include "talp/ui/ScrollView.h"
#include "talp/ui/Slider.h"
#include "talp/ui/Text.h"
#include "talp/ui/TextAtlas.h"
#include "talp/ui/TextBMFont.h"
#include "talp/ui/TextField.h"
#include "talp/ui/VBox.h"
#include "talp/ui/Widget.h"

namespace {

// Turns a failed creation into nil, so the script can test the result of new and gets no error.
// Otherwise the object is pushed under the given script type.
template <class T> void pushMade(lua_State* L, T* obj, const char* type)
{
    if (!obj) {
        lua_pushnil(L);
        return;
    }
    sbindfix_push_ref_object(L, int(obj->id), &obj->scriptId, obj, type);
}

// Any argument besides the class itself is refused before an object is allocated.
template <class T> int newInitialised(lua_State* L, const char* type, const char* localName)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, type, localName, argc, 0);
    T* obj = new T();
    if (!obj->init()) {
        // The object has not been autoreleased yet, so this drops the reference that new gave it,
        // and the half-initialised widget is destroyed.
        obj->release();
        lua_pushnil(L);
        return 1;
    }
    // Hands the reference from new to the autorelease pool. It happens only after init has
    // succeeded, because the failure branch gives up that same reference itself.
    obj->autorelease();
    pushMade(L, obj, type);
    return 1;
}

// The same for classes that only their creator may construct.
template <class T, class Make> int newMade(lua_State* L, const char* type, const char* localName, Make make)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, type, localName, argc, 0);
    // Neither init nor autorelease is called here, so make has to return an object that has
    // already been through both, or null, which becomes nil.
    pushMade(L, make(), type);
    return 1;
}

} // namespace

// One class name yields all the others: Button defines lua_talp_ui_Button_constructor with the
// script type tpui.Button and the local name Button. The C++ class and the script class must
// therefore have the same name.
#define TALP_UI_CONSTRUCTOR(cls)                                                                                       \
    int lua_talp_ui_##cls##_constructor(lua_State* L)                                                                  \
    {                                                                                                                  \
        return newInitialised<talp::ui::cls>(L, "tpui." #cls, #cls);                                                   \
    }

// A class in this list needs an accessible default constructor and an init that takes no
// arguments; the others go through create() further down.
TALP_UI_CONSTRUCTOR(Widget)
TALP_UI_CONSTRUCTOR(Layout)
TALP_UI_CONSTRUCTOR(HBox)
TALP_UI_CONSTRUCTOR(VBox)
TALP_UI_CONSTRUCTOR(RelativeBox)
TALP_UI_CONSTRUCTOR(ScrollView)
TALP_UI_CONSTRUCTOR(Button)
TALP_UI_CONSTRUCTOR(CheckBox)
TALP_UI_CONSTRUCTOR(ImageView)
TALP_UI_CONSTRUCTOR(Text)
TALP_UI_CONSTRUCTOR(TextAtlas)
TALP_UI_CONSTRUCTOR(LoadingBar)
TALP_UI_CONSTRUCTOR(Slider)
TALP_UI_CONSTRUCTOR(TextBMFont)

#define TALP_UI_CREATED_CONSTRUCTOR(cls)                                                                               \
    int lua_talp_ui_##cls##_constructor(lua_State* L)                                                                  \
    {                                                                                                                  \
        return newMade<talp::ui::cls>(L, "tpui." #cls, #cls, [] { return talp::ui::cls::create(); });                  \
    }

TALP_UI_CREATED_CONSTRUCTOR(ListView)
TALP_UI_CREATED_CONSTRUCTOR(PageView)
TALP_UI_CREATED_CONSTRUCTOR(TextField)
TALP_UI_CREATED_CONSTRUCTOR(RichText)

// An edit box without size or background, which initWithSizeAndBackgroundSprite then
// sizes and dresses.
int lua_talp_ui_EditBox_constructor(lua_State* L)
{
    // Written out because the macro's lambda calls create() without arguments, while this one
    // passes a size and a sprite.
    return newMade<talp::ui::EditBox>(L, "tpui.EditBox", "EditBox", [] {
        // The cast gives the null pointer a type, so the call selects the create overload that
        // takes a Scale9Sprite.
        return talp::ui::EditBox::create(talp::Size::ZERO, static_cast<talp::ui::Scale9Sprite*>(nullptr));
    });
}
