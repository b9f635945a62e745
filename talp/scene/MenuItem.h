// The clickable children of a menu: the item base with its enabled and selected
// states and activation callback, and its kinds — three state images (from nodes or
// image files) and a toggle cycling through sub-items. The text label items live with
// the text library (talp/text/MenuItemLabel.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Types.h"
#include "talp/foundation/Vector.h"
#include "talp/scene/Node.h"

namespace talp {

class SpriteFrame;

// Called with the activated item.
typedef std::function<void(Ref*)> MenuCallback;

class MenuItem : public Node
{
public:
    virtual void activate();
    virtual void selected();
    virtual void unselected();
    virtual bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool value) { _enabled = value; }
    virtual bool isSelected() const { return _selected; }

    bool initWithCallback(const MenuCallback& callback);
    void setCallback(const MenuCallback& callback) { _callback = callback; }
    // The item's rectangle in its parent's space.
    Rect rect() const;

    std::string getDescription() const override;

protected:
    MenuItem() = default;
    ~MenuItem() override = default;

    bool _selected = false;
    bool _enabled = false;
    MenuCallback _callback;
};

class MenuItemSprite : public MenuItem
{
public:
    static MenuItemSprite* create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite = nullptr);
    static MenuItemSprite* create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                                  const MenuCallback& callback);

    bool initWithNormalSprite(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                              const MenuCallback& callback);

    Node* getNormalImage() const { return _normalImage; }
    void setNormalImage(Node* image);
    Node* getSelectedImage() const { return _selectedImage; }
    void setSelectedImage(Node* image);
    Node* getDisabledImage() const { return _disabledImage; }
    void setDisabledImage(Node* image);

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

    virtual void updateImagesVisibility();

protected:
    MenuItemSprite() = default;
    ~MenuItemSprite() override = default;

    Node* _normalImage = nullptr;
    Node* _selectedImage = nullptr;
    Node* _disabledImage = nullptr;
};

class MenuItemImage : public MenuItemSprite
{
public:
    // With no images; null when init fails.
    static MenuItemImage* create();
    static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage);
    static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage,
                                 const std::string& disabledImage);
    static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage,
                                 const std::string& disabledImage, const MenuCallback& callback);

    bool init() override;
    // An empty name, or a file that does not load, gives no image for that state.
    bool initWithNormalImage(const std::string& normalImage, const std::string& selectedImage,
                             const std::string& disabledImage, const MenuCallback& callback);

    void setNormalSpriteFrame(SpriteFrame* frame);
    void setSelectedSpriteFrame(SpriteFrame* frame);
    void setDisabledSpriteFrame(SpriteFrame* frame);

protected:
    MenuItemImage() = default;
    ~MenuItemImage() override = default;
};

class MenuItemToggle : public MenuItem
{
public:
    // Tag of the sub-item shown as the toggle's child.
    static const int CURRENT_ITEM_TAG;

    // With no sub-item.
    static MenuItemToggle* create();

    bool initWithItem(MenuItem* item);

    void setSelectedIndex(unsigned int index);
    unsigned int getSelectedIndex() const { return _selectedIndex; }
    // Null while the selected index names no sub-item.
    MenuItem* getSelectedItem() const;
    void addSubItem(MenuItem* item) { _subItems.pushBack(item); }
    const Vector<MenuItem*>& getSubItems() const { return _subItems; }
    void setSubItems(const Vector<MenuItem*>& items) { _subItems = items; }

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

protected:
    MenuItemToggle() = default;
    ~MenuItemToggle() override;

    unsigned int _selectedIndex = 0;
    Vector<MenuItem*> _subItems;
};

} // namespace talp
