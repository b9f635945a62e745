// The text label items of a menu: a label that zooms while selected and greys while
// disabled, over a character-map label or a system-font label. They sit with the text
// library because their labels are its nodes and their zoom is a scale action.
#pragma once

#include <string>

#include "talp/foundation/Types.h"
#include "talp/scene/MenuItem.h"

namespace talp {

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

} // namespace talp
