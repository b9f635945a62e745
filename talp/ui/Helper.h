// Class-level helpers for editor data and scripts: finding widgets in a tree,
// cutting UTF-8 text by characters, and re-applying stored layout components.
#pragma once

#include <string>

namespace talp {

class Node;

namespace ui {

class Widget;

class Helper
{
public:
    static Widget* seekWidgetByTag(Widget* root, int tag);
    static Widget* seekWidgetByName(Widget* root, const std::string& name);
    static Widget* seekActionWidgetByActionTag(Widget* root, int tag);
    static std::string getSubStringOfUTF8String(const std::string& str, std::string::size_type start,
                                                std::string::size_type length);
    static void changeLayoutSystemActiveState(bool active);
    static void doLayout(Node* rootNode);

private:
    static bool _activeLayout;
};

} // namespace ui
} // namespace talp
