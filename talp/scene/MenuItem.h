// The clickable children of a menu: the item base with its enabled and selected
// states and activation callback, and its kinds — a zooming text label (with the
// character-map and system-font variants), three state images (from nodes or
// image files) and a toggle cycling through sub-items. The label items are defined with the
// text library (talp/text/MenuItemLabel.cpp): a program using them links talp_text.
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

class MenuItemLabel : public MenuItem
{
public:
    // Tag of the running zoom of a selected label item.
    static const int ZOOM_ACTION_TAG;

    static MenuItemLabel* create(Node* label, const MenuCallback& callback);
    static MenuItemLabel* create(Node* label);

    bool initWithLabel(Node* label, const MenuCallback& callback);

    // The label must be a text label; another node is left untouched.
    void setString(const std::string& text);
    const Color3B& getDisabledColor() const { return _disabledColor; }
    void setDisabledColor(const Color3B& color) { _disabledColor = color; }
    Node* getLabel() const { return _label; }
    void setLabel(Node* label);

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

protected:
    MenuItemLabel() = default;
    ~MenuItemLabel() override = default;

    Color3B _colorBackup = Color3B::WHITE;
    float _originalScale = 1.0f;
    Color3B _disabledColor{126, 126, 126};
    Node* _label = nullptr;
};

// A label item over a character-map label.
class MenuItemAtlasFont : public MenuItemLabel
{
public:
    static MenuItemAtlasFont* create(const std::string& value, const std::string& charMapFile, int itemWidth,
                                     int itemHeight, int startCharMap);
    static MenuItemAtlasFont* create(const std::string& value, const std::string& charMapFile, int itemWidth,
                                     int itemHeight, int startCharMap, const MenuCallback& callback);

    // False when the character map cannot be loaded.
    bool initWithString(const std::string& value, const std::string& charMapFile, int itemWidth, int itemHeight,
                        int startCharMap, const MenuCallback& callback);

protected:
    MenuItemAtlasFont() = default;
    ~MenuItemAtlasFont() override = default;
};

// A label item over a system-font label; new items take the process-wide defaults.
class MenuItemFont : public MenuItemLabel
{
public:
    static MenuItemFont* create(const std::string& value = "");
    static MenuItemFont* create(const std::string& value, const MenuCallback& callback);

    static void setFontSize(int size);
    static int getFontSize();
    static void setFontName(const std::string& name);
    static const std::string& getFontName();

    bool initWithString(const std::string& value, const MenuCallback& callback);

    void setFontSizeObj(int size);
    int getFontSizeObj() const { return _fontSize; }
    void setFontNameObj(const std::string& name);
    const std::string& getFontNameObj() const { return _fontName; }

protected:
    MenuItemFont() = default;
    ~MenuItemFont() override = default;

    int _fontSize = 0;
    std::string _fontName;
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
