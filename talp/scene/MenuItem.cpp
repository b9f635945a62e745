/*
 * Implements the clickable items a menu drives through selected, unselected and activate. The base
 * item keeps the flags and runs the callback, then the script event. The sprite item adds up to
 * three image children and shows one according to state, and the image item builds those children
 * from file names or sprite frames. The toggle keeps a list of sub-items with one attached as its
 * child, and moves to the next on each activation before the callback runs.
 */
#include "talp/scene/MenuItem.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/foundation/StringUtils.h"
#include "talp/scene/Sprite.h"

namespace talp {

namespace {

const int kNormalImageTag = 1;
const int kSelectedImageTag = 2;
const int kDisabledImageTag = 3;
} // namespace

// setSelectedIndex finds the sub-item on show by this tag and removes it, so no other child of a
// toggle may carry the same tag.
const int MenuItemToggle::CURRENT_ITEM_TAG = static_cast<int>(0xc0c05001u);

// ---------------------------------------------------------------- MenuItem

bool MenuItem::initWithCallback(const MenuCallback& callback)
{
    // The menu's align methods rely on this centred anchor when they place items by their middle.
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _callback = callback;
    _enabled = true;
    _selected = false;
    return true;
}

std::string MenuItem::getDescription() const
{
    return StringUtils::format("<MenuItem | tag = %d>", _tag);
}

Rect MenuItem::rect() const
{
    // The corner is the position less the anchor's share of the size: position (100, 50), size 40
    // x 20 and anchor (0.5, 0.5) give a corner of (80, 40). Scale is not applied.
    return Rect(_position.x - _contentSize.width * _anchorPoint.x, _position.y - _contentSize.height * _anchorPoint.y,
                _contentSize.width, _contentSize.height);
}

void MenuItem::selected()
{
    _selected = true;
}

void MenuItem::unselected()
{
    _selected = false;
}

void MenuItem::activate()
{
    if (!_enabled) return;
    // The callback may remove the item, or replace itself, before the script hears of the click.
    RefHold self(this);
    // The local copy stays alive while it runs, even if the callback assigns a new one to the
    // item. An empty callback is skipped, but the script event is still sent.
    if (auto callback = _callback) callback(this);
    if (_scriptType != kScriptTypeNone) {
        ScriptEngineProtocol* engine = ScriptEngineManager::peekScriptEngine();
        if (engine) {
            ObjectScriptArgs data(static_cast<Ref*>(this), nullptr);
            ScriptEventRecord record(kMenuClickedEvent, &data);
            engine->sendEvent(&record);
        }
    }
}

// ---------------------------------------------------------------- MenuItemSprite

MenuItemSprite* MenuItemSprite::create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite)
{
    return create(normalSprite, selectedSprite, disabledSprite, MenuCallback());
}

MenuItemSprite* MenuItemSprite::create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                                       const MenuCallback& callback)
{
    auto* item = new MenuItemSprite();
    item->initWithNormalSprite(normalSprite, selectedSprite, disabledSprite, callback);
    item->autorelease();
    return item;
}

bool MenuItemSprite::initWithNormalSprite(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                                          const MenuCallback& callback)
{
    // This comes first because the image setters choose what to show from _enabled. The normal
    // image goes in before the others because their setters compare against it: a node passed as
    // both normal and selected is kept as the normal image alone.
    initWithCallback(callback);
    setNormalImage(normalSprite);
    setSelectedImage(selectedSprite);
    setDisabledImage(disabledSprite);
    if (_normalImage) setContentSize(_normalImage->getContentSize());
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemSprite::setNormalImage(Node* image)
{
    if (image == _normalImage) return;
    if (image) {
        addChild(image, 0, kNormalImageTag);
        // With its anchor at the corner, an image placed at the item's origin covers the content
        // rectangle, which takes the normal image's size.
        image->setAnchorPoint(Vec2(0, 0));
    }
    // The old image leaves the tree before the pointer is replaced; a null argument therefore just
    // removes it.
    if (_normalImage) removeChild(_normalImage, true);
    _normalImage = image;
    // Without a normal image there is no size to take; the item keeps its own.
    if (_normalImage) setContentSize(_normalImage->getContentSize());
    updateImagesVisibility();
}

void MenuItemSprite::setSelectedImage(Node* image)
{
    // Adding the normal image, or the held one, a second time would take it out of the tree.
    if (image == _normalImage || image == _selectedImage) return;
    if (image) {
        addChild(image, 0, kSelectedImageTag);
        image->setAnchorPoint(Vec2(0, 0));
    }
    if (_selectedImage) removeChild(_selectedImage, true);
    _selectedImage = image;
    updateImagesVisibility();
}

void MenuItemSprite::setDisabledImage(Node* image)
{
    if (image == _normalImage || image == _disabledImage) return;
    if (image) {
        addChild(image, 0, kDisabledImageTag);
        image->setAnchorPoint(Vec2(0, 0));
    }
    if (_disabledImage) removeChild(_disabledImage, true);
    _disabledImage = image;
    updateImagesVisibility();
}

void MenuItemSprite::selected()
{
    // The flag is set even when there is no picture to change. Without a selected image the normal
    // one stays up, so the item does not vanish while pressed.
    MenuItem::selected();
    if (!_normalImage) return;
    if (_disabledImage) _disabledImage->setVisible(false);
    if (_selectedImage) {
        _normalImage->setVisible(false);
        _selectedImage->setVisible(true);
    } else {
        _normalImage->setVisible(true);
    }
}

void MenuItemSprite::unselected()
{
    MenuItem::unselected();
    if (!_normalImage) return;
    _normalImage->setVisible(true);
    if (_selectedImage) _selectedImage->setVisible(false);
    if (_disabledImage) _disabledImage->setVisible(false);
}

void MenuItemSprite::setEnabled(bool enabled)
{
    if (_enabled == enabled) return;
    MenuItem::setEnabled(enabled);
    updateImagesVisibility();
}

void MenuItemSprite::updateImagesVisibility()
{
    // The disabled image is shown only if the item is disabled and has one; otherwise the normal
    // image stays. The selected image is hidden in both cases, so changing an image during a press
    // ends the pressed look until selected() runs again.
    const bool showDisabled = !_enabled && _disabledImage;
    if (_normalImage) _normalImage->setVisible(!showDisabled);
    if (_selectedImage) _selectedImage->setVisible(false);
    if (_disabledImage) _disabledImage->setVisible(showDisabled);
}

// ---------------------------------------------------------------- MenuItemImage

MenuItemImage* MenuItemImage::create()
{
    auto* item = new MenuItemImage();
    if (!item->init()) {
        item->release();
        return nullptr;
    }
    item->autorelease();
    return item;
}

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage)
{
    return create(normalImage, selectedImage, "", MenuCallback());
}

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage,
                                     const std::string& disabledImage)
{
    return create(normalImage, selectedImage, disabledImage, MenuCallback());
}

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage,
                                     const std::string& disabledImage, const MenuCallback& callback)
{
    auto* item = new MenuItemImage();
    item->initWithNormalImage(normalImage, selectedImage, disabledImage, callback);
    item->autorelease();
    return item;
}

bool MenuItemImage::init()
{
    return initWithNormalImage("", "", "", MenuCallback());
}

bool MenuItemImage::initWithNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                        const std::string& disabledImage, const MenuCallback& callback)
{
    // An empty name leaves its slot null, and no sprite is requested for it.
    Node* normal = normalImage.empty() ? nullptr : Sprite::create(normalImage);
    Node* selected = selectedImage.empty() ? nullptr : Sprite::create(selectedImage);
    Node* disabled = disabledImage.empty() ? nullptr : Sprite::create(disabledImage);
    initWithNormalSprite(normal, selected, disabled, callback);
    return true;
}

void MenuItemImage::setNormalSpriteFrame(SpriteFrame* frame)
{
    // Going through setNormalImage makes the item's size follow the new sprite; the selected and
    // disabled counterparts leave the size alone.
    setNormalImage(Sprite::createWithSpriteFrame(frame));
}

void MenuItemImage::setSelectedSpriteFrame(SpriteFrame* frame)
{
    setSelectedImage(Sprite::createWithSpriteFrame(frame));
}

void MenuItemImage::setDisabledSpriteFrame(SpriteFrame* frame)
{
    setDisabledImage(Sprite::createWithSpriteFrame(frame));
}

// ---------------------------------------------------------------- MenuItemToggle

MenuItemToggle* MenuItemToggle::create()
{
    auto* item = new MenuItemToggle();
    item->initWithItem(nullptr);
    item->autorelease();
    return item;
}

MenuItemToggle::~MenuItemToggle()
{
    // Sub-items that are not on show are outside the child list, so they are cleaned up from here.
    for (MenuItem* item : _subItems)
        item->cleanup();
}

bool MenuItemToggle::initWithItem(MenuItem* item)
{
    initWithCallback(MenuCallback());
    if (item) _subItems.pushBack(item);
    // This value matches no sub-item, so the call below is not dropped as "already selected". With
    // an empty list it stays, and getSelectedItem returns null.
    _selectedIndex = 0xffffffffu;
    setSelectedIndex(0);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemToggle::setSelectedIndex(unsigned int index)
{
    if (index == _selectedIndex || _subItems.empty()) return;
    if (index >= static_cast<size_t>(_subItems.size())) {
        logError("MenuItemToggle::setSelectedIndex: index %u beyond the %d sub-items", index,
                 static_cast<int>(_subItems.size()));
        return;
    }
    _selectedIndex = index;
    // Removed without cleanup, because the sub-item stays in the list and may be shown again.
    if (Node* shown = getChildByTag(CURRENT_ITEM_TAG)) removeChild(shown, false);
    MenuItem* item = _subItems.at(index);
    addChild(item, 0, CURRENT_ITEM_TAG);
    const Size& size = item->getContentSize();
    setContentSize(size);
    // The toggle has just taken the sub-item's size, so with a centred anchor the sub-item fills
    // it exactly: a size of 40 x 20 puts it at (20, 10).
    item->setPosition(size.width / 2, size.height / 2);
}

MenuItem* MenuItemToggle::getSelectedItem() const
{
    return _selectedIndex < static_cast<size_t>(_subItems.size()) ? _subItems.at(_selectedIndex) : nullptr;
}

void MenuItemToggle::activate()
{
    if (!_enabled) return;
    // The index wraps round: with three sub-items, 2 goes to (2 + 1) % 3 = 0. The starting value
    // 0xffffffff also goes to 0, since the unsigned sum overflows to 0. The callback that follows
    // sees the new sub-item.
    if (!_subItems.empty()) setSelectedIndex((_selectedIndex + 1) % static_cast<unsigned int>(_subItems.size()));
    MenuItem::activate();
}

void MenuItemToggle::selected()
{
    MenuItem::selected();
    if (MenuItem* item = getSelectedItem()) item->selected();
}

void MenuItemToggle::unselected()
{
    MenuItem::unselected();
    // Menu calls this before activate, so the sub-item that was pressed is the one reset, before
    // the index moves on.
    if (MenuItem* item = getSelectedItem()) item->unselected();
}

void MenuItemToggle::setEnabled(bool enabled)
{
    if (_enabled == enabled) return;
    MenuItem::setEnabled(enabled);
    // Sub-items not on show are updated too, so each one already has the right state when its turn
    // comes.
    for (MenuItem* item : _subItems)
        item->setEnabled(enabled);
}

} // namespace talp
