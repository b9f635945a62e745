/*
 * Sets properties read from a document on controls and control buttons. The property parser reads
 * a value and calls the matching apply method with its name; a method that does not know the name
 * hands it to its base class, from ControlButtonLoader to ControlLoader to NodeLoader. Button
 * properties that exist once per state carry a suffix such as "|2", which stateOf checks and turns
 * into a state. The casts to ControlButton are unchecked and rely on makeNode having made the
 * node.
 */
#include "talp/builder/ControlLoaders.h"

#include "talp/extensions/ControlButton.h"

using namespace talp;
using talp::extension::Control;
using talp::extension::ControlButton;

namespace builder {

namespace {

// The state a "|1", "|2" or "|3" suffix names after the given prefix; false otherwise.
bool stateOf(const char* name, const char* prefix, Control::State* state)
{
    // "title|2" with prefix "title" has n = 5, '|' at 5, '2' at 6 and the end at 7, so it gives
    // HIGHLIGHTED. "titleTTF|2" fails on the 'T' at 5, which keeps names with a common start
    // apart. The tests run left to right, so no index past the end of the string is read.
    size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0 || name[n] != '|' || name[n + 1] == 0 || name[n + 2] != 0) return false;
    switch (name[n + 1]) {
    case '1':
        *state = Control::State::NORMAL;
        return true;
    case '2':
        *state = Control::State::HIGHLIGHTED;
        return true;
    case '3':
        *state = Control::State::DISABLED;
        return true;
    default:
        // An unknown digit leaves *state unset, so callers may read it only after a true result.
        return false;
    }
}

} // namespace

void ControlLoader::applyFlagProperty(Node* node, Node* parent, const char* name, bool value, TPBReader* reader)
{
    // A dynamic_cast, because this loader has no makeNode of its own and cannot count on the node
    // being a control. Other nodes fall through to NodeLoader.
    auto* control = dynamic_cast<Control*>(node);
    if (control && propertyIs(name, "enabled"))
        control->setEnabled(value);
    else if (control && propertyIs(name, "selected"))
        control->setSelected(value);
    else
        NodeLoader::applyFlagProperty(node, parent, name, value, reader);
}

void ControlLoader::applyControlCallbackProperty(Node* node, Node* parent, const char* name,
                                                 const ControlCallbackBinding* binding, TPBReader* reader)
{
    auto* control = dynamic_cast<Control*>(node);
    if (control && propertyIs(name, "tpControl")) {
        // A tpControl property without a usable binding is dropped quietly; passing it to the base
        // would log it as unexpected.
        if (binding && binding->handler)
            control->addTargetWithActionForControlEvents(binding->target, binding->handler,
                                                         Control::EventType(binding->controlEvents));
    } else {
        NodeLoader::applyControlCallbackProperty(node, parent, name, binding, reader);
    }
}

Node* ControlButtonLoader::makeNode(Node*, TPBReader*)
{
    return ControlButton::create();
}

void ControlButtonLoader::applyFlagProperty(Node* node, Node* parent, const char* name, bool value, TPBReader* reader)
{
    if (propertyIs(name, "zoomOnTouchDown"))
        static_cast<ControlButton*>(node)->setZoomOnTouchDown(value);
    else
        ControlLoader::applyFlagProperty(node, parent, name, value, reader);
}

void ControlButtonLoader::applyStringProperty(Node* node, Node* parent, const char* name, const char* value,
                                              TPBReader* reader)
{
    // Left uninitialised, since it is used only when stateOf succeeds. For a name such as
    // "title|4" the base class keeps the text as a custom property.
    Control::State state;
    if (stateOf(name, "title", &state))
        static_cast<ControlButton*>(node)->setTitleForState(value, state);
    else
        ControlLoader::applyStringProperty(node, parent, name, value, reader);
}

void ControlButtonLoader::applyFontNameProperty(Node* node, Node* parent, const char* name, const char* fontName,
                                                TPBReader* reader)
{
    Control::State state;
    // An unmatched font name ends in NodeLoader, which logs it, unlike an unmatched title string,
    // which is stored.
    if (stateOf(name, "titleTTF", &state))
        static_cast<ControlButton*>(node)->setTitleTTFForState(fontName, state);
    else
        ControlLoader::applyFontNameProperty(node, parent, name, fontName, reader);
}

void ControlButtonLoader::applyScaledFloatProperty(Node* node, Node* parent, const char* name, float value,
                                                   TPBReader* reader)
{
    Control::State state;
    // The size arrives already multiplied by the resolution scale if its stored type asked for
    // that.
    if (stateOf(name, "titleTTFSize", &state))
        static_cast<ControlButton*>(node)->setTitleTTFSizeForState(value, state);
    else
        ControlLoader::applyScaledFloatProperty(node, parent, name, value, reader);
}

void ControlButtonLoader::applyPointProperty(Node* node, Node* parent, const char* name, const Vec2& point,
                                             TPBReader* reader)
{
    if (propertyIs(name, "labelAnchorPoint"))
        static_cast<ControlButton*>(node)->setLabelAnchorPoint(point);
    else
        ControlLoader::applyPointProperty(node, parent, name, point, reader);
}

void ControlButtonLoader::applySizeProperty(Node* node, Node* parent, const char* name, const Size& size,
                                            TPBReader* reader)
{
    // The spelling has to match the property name stored in documents; any other form would reach
    // NodeLoader and be logged as unexpected.
    if (propertyIs(name, "preferedSize"))
        static_cast<ControlButton*>(node)->setPreferredSize(size);
    else
        ControlLoader::applySizeProperty(node, parent, name, size, reader);
}

void ControlButtonLoader::applySpriteFrameProperty(Node* node, Node* parent, const char* name, SpriteFrame* frame,
                                                   TPBReader* reader)
{
    Control::State state;
    if (stateOf(name, "backgroundSpriteFrame", &state)) {
        // A null frame, which an empty file name produces, leaves the background of that state as
        // it is.
        if (frame) static_cast<ControlButton*>(node)->setBackgroundSpriteFrameForState(frame, state);
    } else {
        ControlLoader::applySpriteFrameProperty(node, parent, name, frame, reader);
    }
}

void ControlButtonLoader::applyColourProperty(Node* node, Node* parent, const char* name, const Color3B& colour,
                                              TPBReader* reader)
{
    Control::State state;
    if (stateOf(name, "titleColor", &state))
        static_cast<ControlButton*>(node)->setTitleColorForState(colour, state);
    else
        ControlLoader::applyColourProperty(node, parent, name, colour, reader);
}

} // namespace builder
