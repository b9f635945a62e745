/*
 * Finds widgets through one shared tree walk that takes a different test for each search, cuts
 * UTF-8 text by characters, and re-applies the stored layout settings of a node's direct children.
 * The searches and the text cut keep no state. The layout step obeys a switch shared by the whole
 * program, which starts switched on.
 */
#include "talp/ui/Helper.h"

#include <functional>
#include <vector>

#include "talp/ui/LayoutComponent.h"
#include "talp/ui/Widget.h"

namespace talp {
namespace ui {

bool Helper::_activeLayout = true;

namespace {

// Depth-first: the root is tested first, then each child's whole subtree in order, and the first
// match wins. A child that is not a Widget becomes null in the cast and ends that branch, so
// widgets below a plain node are not found.
Widget* seek(Widget* root, const std::function<bool(Widget*)>& match)
{
    if (!root) return nullptr;
    if (match(root)) return root;
    for (Node* child : root->getChildren()) {
        if (Widget* found = seek(dynamic_cast<Widget*>(child), match)) return found;
    }
    return nullptr;
}

} // namespace

Widget* Helper::seekWidgetByTag(Widget* root, int tag)
{
    return seek(root, [tag](Widget* w) { return w->getTag() == tag; });
}

Widget* Helper::seekWidgetByName(Widget* root, const std::string& name)
{
    return seek(root, [&name](Widget* w) { return w->getName() == name; });
}

Widget* Helper::seekActionWidgetByActionTag(Widget* root, int tag)
{
    return seek(root, [tag](Widget* w) { return w->getActionTag() == tag; });
}

// Both start and length count characters, not bytes. A byte that cannot begin a character makes
// the whole result empty, even when it lies outside the requested range.
std::string Helper::getSubStringOfUTF8String(const std::string& str, std::string::size_type start,
                                             std::string::size_type length)
{
    if (length == 0) return "";
    // Byte index of every character start, then the byte length.
    std::vector<std::string::size_type> starts;
    std::string::size_type i = 0;
    while (i < str.size()) {
        const unsigned char lead = static_cast<unsigned char>(str[i]);
        std::string::size_type n;
        if (lead < 0x80)
            n = 1;
        else if ((lead & 0xE0) == 0xC0)
            n = 2;
        else if ((lead & 0xF0) == 0xE0)
            n = 3;
        else if ((lead & 0xF8) == 0xF0)
            n = 4;
        else
            return "";
        starts.push_back(i);
        // Steps over the continuation bytes without checking them.
        i += n;
    }
    if (start >= starts.size()) return "";
    const std::string::size_type first = starts[start];
    std::string::size_type last = str.size();
    // Comparing with the remaining count avoids overflow when length is npos. For a two-byte
    // character between two ASCII letters, starts is {0, 1, 3}; start 1 and length 1 give bytes 1
    // to 3, the middle character whole.
    if (length < starts.size() - start) last = starts[start + length];
    if (last > str.size()) last = str.size();
    return str.substr(first, last - first);
}

void Helper::changeLayoutSystemActiveState(bool active)
{
    _activeLayout = active;
}

void Helper::doLayout(Node* rootNode)
{
    if (!_activeLayout || !rootNode) return;
    // Visits direct children only. Setting a component's stored value again makes it work out the
    // position or size anew; a percent position takes precedence over a reference point.
    for (Node* node : rootNode->getChildren()) {
        auto* component = dynamic_cast<LayoutComponent*>(node->getComponent(LayoutComponent::COMPONENT_NAME));
        if (!component || !node->getParent()) continue;
        if (component->isUsingPercentPosition())
            component->setPercentPosition(component->getPercentPosition());
        else if (component->getReferencePoint() != LayoutComponent::ReferencePoint::BOTTOM_LEFT)
            component->setRelativePosition(component->getRelativePosition());
        if (component->isUsingPercentContentSize())
            component->setPercentContentSize(component->getPercentContentSize());
    }
}

} // namespace ui
} // namespace talp
