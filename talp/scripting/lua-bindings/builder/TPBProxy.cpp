/*
 * Gives scripts a layer that makes builder readers, loads documents through them and connects
 * script functions to the loaded nodes. A script first gets a reader from createTPBReader and
 * hands it back to readTPBFromFile, optionally with the proxy as owner. It can then ask
 * getNodeTypeName how to treat a node and use setCallback to register a stored function's id with
 * the ScriptHandlerMgr.
 */
#include "talp/scripting/lua-bindings/builder/TPBProxy.h"

#include <new>

#include "talp/builder/NodeLoaderLibrary.h"
#include "talp/builder/TPBReader.h"
#include "talp/effects/ParticleSystemQuad.h"
#include "talp/extensions/ControlButton.h"
#include "talp/foundation/__String.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/Menu.h"
#include "talp/scene/MenuItem.h"
#include "talp/scene/Sprite.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/text/Label.h"
#include "talp/text/MenuItemLabel.h"
#include "talp/ui/Scale9Sprite.h"

using namespace talp;

TPBProxy* TPBProxy::create()
{
    auto* proxy = new (std::nothrow) TPBProxy();
    if (proxy && proxy->init()) {
        proxy->autorelease();
        return proxy;
    }
    // Not yet in the autorelease pool, so it is deleted directly; deleting null after a failed
    // allocation does nothing.
    delete proxy;
    return nullptr;
}

TPBProxy::~TPBProxy() = default;

// Readers made here share one loader library. The result is autoreleased, so whoever keeps it
// longer must retain it.
builder::TPBReader* TPBProxy::createTPBReader()
{
    auto* reader = new (std::nothrow) builder::TPBReader(builder::NodeLoaderLibrary::getInstance());
    if (reader) reader->autorelease();
    return reader;
}

Node* TPBProxy::readTPBFromFile(const char* fileName, builder::TPBReader* reader, bool setOwner)
{
    // A missing name, an empty name or a missing reader gives null before the reader is touched.
    if (!fileName || !*fileName || !reader) return nullptr;
    return setOwner ? reader->loadNodeGraphFromFile(fileName, this) : reader->loadNodeGraphFromFile(fileName);
}

const char* TPBProxy::getNodeTypeName(Node* node)
{
    if (!node) return nullptr;
    // Derived classes before their bases.
    if (dynamic_cast<Label*>(node)) return "tp.Label";
    // The first match wins, so a new class must go above any listed class it derives from.
    if (dynamic_cast<Sprite*>(node)) return "tp.Sprite";
    if (dynamic_cast<extension::ControlButton*>(node)) return "tp.ControlButton";
    if (dynamic_cast<LayerGradient*>(node)) return "tp.LayerGradient";
    if (dynamic_cast<LayerColor*>(node)) return "tp.LayerColor";
    if (dynamic_cast<ui::Scale9Sprite*>(node)) return "tpui.Scale9Sprite";
    if (dynamic_cast<Menu*>(node)) return "tp.Menu";
    if (dynamic_cast<MenuItemAtlasFont*>(node)) return "tp.MenuItemAtlasFont";
    if (dynamic_cast<MenuItemFont*>(node)) return "tp.MenuItemFont";
    if (dynamic_cast<MenuItemLabel*>(node)) return "tp.MenuItemLabel";
    if (dynamic_cast<MenuItemImage*>(node)) return "tp.MenuItemImage";
    if (dynamic_cast<MenuItemToggle*>(node)) return "tp.MenuItemToggle";
    if (dynamic_cast<MenuItemSprite*>(node)) return "tp.MenuItemSprite";
    if (dynamic_cast<MenuItem*>(node)) return "tp.MenuItem";
    if (dynamic_cast<Layer*>(node)) return "tp.Layer";
    if (dynamic_cast<__String*>(static_cast<Ref*>(node))) return "tp.String";
    if (dynamic_cast<ParticleSystemQuad*>(node)) return "tp.ParticleSystemQuad";
    // A string rather than null: null is kept for the case of no node.
    return "No Support";
}

void TPBProxy::setCallback(Node* node, int handle, int controlEvents)
{
    if (!node) return;
    using HT = ScriptHandlerMgr::HandlerType;
    // The click handler does not depend on controlEvents, so the mask is ignored here.
    if (dynamic_cast<MenuItem*>(node)) {
        ScriptHandlerMgr::getInstance()->registerScriptHandler(node, handle, HT::MENU_CLICKED);
        return;
    }
    if (!dynamic_cast<extension::Control*>(node)) return;
    // Bit k selects the handler type k places after CONTROL_TOUCH_DOWN, so those enumerators must
    // stay consecutive and in the order of the control's event bits. The default mask of 0
    // registers nothing.
    for (int k = 0; k < extension::Control::EVENT_COUNT; ++k)
        if (controlEvents & (1 << k))
            ScriptHandlerMgr::getInstance()->registerScriptHandler(node, handle, HT(int(HT::CONTROL_TOUCH_DOWN) + k));
}
