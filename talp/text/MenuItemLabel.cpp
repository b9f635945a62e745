/*
 * Menu items whose face is a label node: MenuItemLabel holds any node as its label, and the other
 * two build an atlas label or a system-font label and pass it to initWithLabel. The item copies
 * its label's size as its own content size, so the methods here that change the label's text or
 * font copy it again. Selecting and unselecting run a tagged zoom around _originalScale, and
 * disabling swaps the label's colour while keeping the old one for later.
 */
#include "talp/text/MenuItemLabel.h"

#include "talp/actions/ActionInterval.h"
#include "talp/actions/ActionSupport.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/StringUtils.h"
#include "talp/scene/Action.h"
#include "talp/text/Label.h"
#include "talp/text/LabelAtlas.h"
#include "talp/text/LabelProtocol.h"

namespace talp {

namespace {

// Shared by all MenuItemFont objects and read when one is initialised, so a change affects items
// made afterwards and not existing ones.
std::string s_defaultFontName = "Marker Felt";
int s_defaultFontSize = 32;

// The zoom of a label item, tagged so the next one can replace it; it is flat,
// keeping the item's depth scale as it is.
void runZoom(Node* item, int tag, float scale)
{
    Action* zoom = ScaleTo::create(0.1f, scale, scale, item->getScaleZ());
    if (!zoom) return;
    zoom->setTag(tag);
    item->runAction(zoom);
}

} // namespace

using detail::autoreleased;

const int MenuItemLabel::ZOOM_ACTION_TAG = static_cast<int>(0xc0c05002u);

// ---------------------------------------------------------------- MenuItemLabel

MenuItemLabel* MenuItemLabel::create(Node* label, const MenuCallback& callback)
{
    auto* item = new MenuItemLabel();
    // The result is not checked because initWithLabel returns true on every path, even with a null
    // label.
    item->initWithLabel(label, callback);
    item->autorelease();
    return item;
}

MenuItemLabel* MenuItemLabel::create(Node* label)
{
    return create(label, MenuCallback());
}

bool MenuItemLabel::initWithLabel(Node* label, const MenuCallback& callback)
{
    initWithCallback(callback);
    _originalScale = 1.0f;
    _colorBackup = Color3B::WHITE;
    _disabledColor = Color3B(126, 126, 126);
    setLabel(label);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemLabel::setLabel(Node* label)
{
    // Setting the same label again must stop here, since the code below would add it a second time
    // and then remove it.
    if (label == _label) return;
    if (label) {
        // Anchored at its bottom-left corner, the label fills the item's box exactly.
        label->setAnchorPoint(Vec2(0, 0));
        setContentSize(label->getContentSize());
        addChild(label);
    }
    // Passing null only removes the old label; the item keeps its last content size.
    if (_label) removeChild(_label, true);
    _label = label;
}

void MenuItemLabel::setString(const std::string& text)
{
    // The label is held as a Node, so the text interface is found by a cast at run time. A null
    // label also gives null here and ends in the error.
    auto* textLabel = dynamic_cast<LabelProtocol*>(_label);
    if (!textLabel) {
        logError("MenuItemLabel::setString: the label of %s shows no text", getDescription().c_str());
        return;
    }
    textLabel->setString(text);
    setContentSize(_label->getContentSize());
}

void MenuItemLabel::activate()
{
    if (!_enabled) return;
    // Stops every action on the item, not just the zoom, and restores the resting scale before the
    // base class handles the activation.
    stopAllActions();
    setScale(_originalScale);
    MenuItem::activate();
}

void MenuItemLabel::selected()
{
    if (!_enabled) return;
    MenuItem::selected();
    // A zoom still running keeps the scale the item rested at before it.
    if (Action* running = getActionByTag(ZOOM_ACTION_TAG))
        stopAction(running);
    else
        _originalScale = getScale();
    runZoom(this, ZOOM_ACTION_TAG, _originalScale * 1.2f);
}

void MenuItemLabel::unselected()
{
    if (!_enabled) return;
    MenuItem::unselected();
    // The old zoom is removed first, so two zooms do not write the scale at the same time.
    stopActionByTag(ZOOM_ACTION_TAG);
    runZoom(this, ZOOM_ACTION_TAG, _originalScale);
}

void MenuItemLabel::setEnabled(bool enabled)
{
    // Acts only on a real change. Disabling twice would otherwise save the grey as the backup and
    // lose the label's own colour.
    if (_enabled != enabled && _label) {
        if (!enabled) {
            _colorBackup = _label->getColor();
            _label->setColor(_disabledColor);
        } else {
            _label->setColor(_colorBackup);
        }
    }
    // Comes last because the test above needs the previous value of _enabled.
    MenuItem::setEnabled(enabled);
}

// ---------------------------------------------------------------- MenuItemAtlasFont

MenuItemAtlasFont* MenuItemAtlasFont::create(const std::string& value, const std::string& charMapFile, int itemWidth,
                                             int itemHeight, int startCharMap)
{
    return create(value, charMapFile, itemWidth, itemHeight, startCharMap, MenuCallback());
}

MenuItemAtlasFont* MenuItemAtlasFont::create(const std::string& value, const std::string& charMapFile, int itemWidth,
                                             int itemHeight, int startCharMap, const MenuCallback& callback)
{
    auto* item = new MenuItemAtlasFont();
    // Unlike the other create functions, this one passes on the init result, because loading the
    // character map can fail.
    return autoreleased(item, item->initWithString(value, charMapFile, itemWidth, itemHeight, startCharMap, callback));
}

bool MenuItemAtlasFont::initWithString(const std::string& value, const std::string& charMapFile, int itemWidth,
                                       int itemHeight, int startCharMap, const MenuCallback& callback)
{
    LabelAtlas* label = LabelAtlas::create(value, charMapFile, itemWidth, itemHeight, startCharMap);
    if (!label) {
        logError("MenuItemAtlasFont: cannot load the character map \"%s\"", charMapFile.c_str());
        return false;
    }
    return initWithLabel(label, callback);
}

// ---------------------------------------------------------------- MenuItemFont

void MenuItemFont::setFontSize(int size)
{
    s_defaultFontSize = size;
}

int MenuItemFont::getFontSize()
{
    return s_defaultFontSize;
}

void MenuItemFont::setFontName(const std::string& name)
{
    s_defaultFontName = name;
}

const std::string& MenuItemFont::getFontName()
{
    // Refers to the shared name itself, so a later setFontName changes what a held reference
    // shows.
    return s_defaultFontName;
}

MenuItemFont* MenuItemFont::create(const std::string& value)
{
    return create(value, MenuCallback());
}

MenuItemFont* MenuItemFont::create(const std::string& value, const MenuCallback& callback)
{
    auto* item = new MenuItemFont();
    item->initWithString(value, callback);
    item->autorelease();
    return item;
}

bool MenuItemFont::initWithString(const std::string& value, const MenuCallback& callback)
{
    // The item takes its own copy of the defaults, which the Obj setters then change for this item
    // alone.
    _fontName = s_defaultFontName;
    _fontSize = s_defaultFontSize;
    Label* label = Label::createWithSystemFont(value, _fontName, static_cast<float>(_fontSize), Size(0, 0),
                                               TextHAlignment::LEFT, TextVAlignment::TOP);
    initWithLabel(label, callback);
    return true;
}

void MenuItemFont::setFontSizeObj(int size)
{
    _fontSize = size;
    // The label may have been replaced through setLabel by another kind of node; then only the
    // stored size changes.
    if (auto* label = dynamic_cast<Label*>(_label)) {
        label->setSystemFontSize(static_cast<float>(size));
        setContentSize(label->getContentSize());
    }
}

void MenuItemFont::setFontNameObj(const std::string& name)
{
    _fontName = name;
    if (auto* label = dynamic_cast<Label*>(_label)) {
        label->setSystemFontName(name);
        // A different font changes the text's extent, so the item's size is copied again to match.
        setContentSize(label->getContentSize());
    }
}

} // namespace talp
