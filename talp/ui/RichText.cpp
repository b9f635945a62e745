/*
 * Keeps a list of text, image and node elements and turns it into renderer nodes inside one
 * container. Changes to the list only set _formatTextDirty; formatText, reached through
 * adaptRenderers or called directly, does the rebuild. It first sorts the nodes into the rows of
 * _elementRenders, with _leftSpaceWidth tracking the room left in the current row, and
 * formatRenderers then positions them and adds them to the container. With _ignoreSize on there is
 * a single row that gives the widget its size; otherwise rows wrap at _customSize.width.
 */
#include "talp/ui/RichText.h"

#include <algorithm>
#include <new>

#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/foundation/StringUtils.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Sprite.h"
#include "talp/text/Label.h"
#include "talp/ui/Helper.h"
#include "talp/ui/RichElementCustomNode.h"
#include "talp/ui/RichElementImage.h"
#include "talp/ui/RichElementText.h"

namespace talp {
namespace ui {

namespace {

// The layout reads each element through the class its kind names; an element made
// without its kind's class (a bare script-made one) would be read past its end.
bool elementMatchesKind(RichElement* element)
{
    if (!element) return false;
    // Stays false for a kind value outside the three cases, so such an element is refused too.
    bool ok = false;
    switch (element->getType()) {
    case RichElement::Type::TEXT:
        ok = dynamic_cast<RichElementText*>(element) != nullptr;
        break;
    case RichElement::Type::IMAGE:
        ok = dynamic_cast<RichElementImage*>(element) != nullptr;
        break;
    case RichElement::Type::CUSTOM:
        ok = dynamic_cast<RichElementCustomNode*>(element) != nullptr;
        break;
    }
    if (!ok) return refuse("RichText: an element of no text, image or node class is left out");
    return true;
}

} // namespace

RichText::RichText() = default;

RichText::~RichText()
{
    _richElements.clear();
}

bool RichText::init()
{
    return Widget::init();
}

std::string RichText::getDescription() const
{
    return "RichText";
}

void RichText::initRenderer()
{
    _elementRenderersContainer = Node::create();
    _elementRenderersContainer->setAnchorPoint(Vec2(0.5f, 0.5f));
    addProtectedChild(_elementRenderersContainer, 0, -1);
}

void RichText::insertElement(RichElement* element, int index)
{
    if (!elementMatchesKind(element)) return;
    // Indexes past either end put the element at that end.
    index = std::max(0, std::min(index, static_cast<int>(_richElements.size())));
    _richElements.insert(index, element);
    _formatTextDirty = true;
}

void RichText::pushBackElement(RichElement* element)
{
    if (!elementMatchesKind(element)) return;
    _richElements.pushBack(element);
    _formatTextDirty = true;
}

void RichText::removeElement(int index)
{
    if (index < 0 || index >= static_cast<int>(_richElements.size())) return;
    _richElements.erase(index);
    _formatTextDirty = true;
}

void RichText::removeElement(RichElement* element)
{
    // The membership test keeps a null or unknown element from asking for a rebuild that would
    // change nothing.
    if (!element || !_richElements.contains(element)) return;
    _richElements.eraseObject(element);
    _formatTextDirty = true;
}

void RichText::ignoreContentAdaptWithSize(bool ignore)
{
    if (_ignoreSize != ignore) {
        // Set ahead of the base call, so a layout started from inside that call would already find
        // the rebuild requested.
        _formatTextDirty = true;
        Widget::ignoreContentAdaptWithSize(ignore);
    }
}

Size RichText::getVirtualRendererSize() const
{
    // This is the size left by the last layout; element changes made since then do not show until
    // formatText runs again.
    return _elementRenderersContainer->getContentSize();
}

void RichText::setAnchorPoint(const Vec2& pt)
{
    Widget::setAnchorPoint(pt);
    _elementRenderersContainer->setAnchorPoint(pt);
}

void RichText::adaptRenderers()
{
    formatText();
}

Label* RichText::makeTextNode(const std::string& text, const std::string& fontName, float fontSize)
{
    if (FileUtils::getInstance()->isFileExist(fontName))
        return Label::createWithTTF(text, fontName, fontSize, Size(0, 0), TextHAlignment::LEFT, TextVAlignment::TOP);
    return Label::createWithSystemFont(text, fontName, fontSize, Size(0, 0), TextHAlignment::LEFT, TextVAlignment::TOP);
}

void RichText::addNewLine()
{
    // Each row starts with the full custom width to spend. The ignore-size path sets this too but
    // never reads it.
    _leftSpaceWidth = _customSize.width;
    _elementRenders.emplace_back();
}

void RichText::formatText()
{
    if (!_formatTextDirty) return;
    // The renderers' exit and enter handlers run scripts, which may drop this text, change its
    // elements or lay it out again from inside.
    RefHold self(this);
    // A custom node is the same object on each rebuild, so it has to leave the container here
    // before formatRenderers adds it again.
    _elementRenderersContainer->removeAllChildren();
    _elementRenders.clear();
    if (_ignoreSize) {
        addNewLine();
        for (RichElement* element : _richElements) {
            Node* node = nullptr;
            switch (element->getType()) {
            case RichElement::Type::TEXT: {
                auto* t = static_cast<RichElementText*>(element);
                node = makeTextNode(t->getText(), t->getFontName(), t->getFontSize());
                break;
            }
            case RichElement::Type::IMAGE:
                node = Sprite::create(static_cast<RichElementImage*>(element)->getFilePath());
                break;
            case RichElement::Type::CUSTOM:
                node = static_cast<RichElementCustomNode*>(element)->getCustomNode();
                break;
            }
            // An element whose node cannot be made is left out.
            if (!node) continue;
            // This applies to each kind, so a caller's own custom node has its colour and opacity
            // overwritten.
            node->setColor(element->getColor());
            node->setOpacity(element->getOpacity());
            _elementRenders.back().push_back(node);
        }
    } else {
        addNewLine();
        for (RichElement* element : _richElements) {
            switch (element->getType()) {
            case RichElement::Type::TEXT: {
                auto* t = static_cast<RichElementText*>(element);
                handleTextRenderer(t->getText(), t->getFontName(), t->getFontSize(), t->getColor(), t->getOpacity());
                break;
            }
            case RichElement::Type::IMAGE:
                handleCustomRenderer(Sprite::create(static_cast<RichElementImage*>(element)->getFilePath()));
                break;
            case RichElement::Type::CUSTOM:
                handleCustomRenderer(static_cast<RichElementCustomNode*>(element)->getCustomNode());
                break;
            }
        }
    }
    // Cleared first: a layout asked for by an enter handler below waits for the next one.
    _formatTextDirty = false;
    formatRenderers();
}

void RichText::handleTextRenderer(const std::string& text, const std::string& fontName, float fontSize,
                                  const Color3B& color, uint8_t opacity)
{
    // Works on a shrinking copy: each turn measures what is left, places as much as the row takes
    // and opens a new row for the remainder.
    std::string rest = text;
    for (;;) {
        Label* node = makeTextNode(rest, fontName, fontSize);
        if (!node) return;
        const float width = node->getContentSize().width;
        // Goes negative on overflow, and the split below relies on that negative value; addNewLine
        // resets it.
        _leftSpaceWidth -= width;
        // A zero-width run always fits, and the split below would divide by its width.
        if (_leftSpaceWidth >= 0.0f || width <= 0.0f) {
            node->setColor(color);
            node->setOpacity(opacity);
            _elementRenders.back().push_back(node);
            return;
        }
        const int count = StringUtils::countUTF8Characters(rest);
        // Estimates how many characters fit by treating them as equally wide. With 75 left and a
        // run of 20 characters measuring 100, the space is now -25, so (-0.25 + 1) * 20 gives 15
        // characters for this row and 5 for the next.
        int fit = static_cast<int>((_leftSpaceWidth / width + 1.0f) * static_cast<float>(count));
        // Only an empty row forces a character in. On a row that already holds something, a fit of
        // 0 just moves the whole run to a new row.
        const bool freshRow = _elementRenders.back().empty();
        if (freshRow && fit <= 0) {
            // Not one character fits an empty row: place the first one anyway so every row
            // takes something; a run with no countable characters goes whole onto the row.
            if (count <= 0) {
                node->setColor(color);
                node->setOpacity(opacity);
                _elementRenders.back().push_back(node);
                return;
            }
            fit = 1;
        }
        if (fit > 0) {
            // Counts are in UTF-8 characters, not bytes, so a split does not cut a multi-byte
            // character in two.
            const std::string head = Helper::getSubStringOfUTF8String(rest, 0, fit);
            if (Label* headNode = makeTextNode(head, fontName, fontSize)) {
                headNode->setColor(color);
                headNode->setOpacity(opacity);
                _elementRenders.back().push_back(headNode);
            }
            rest = Helper::getSubStringOfUTF8String(rest, fit, count - fit);
            // Leaves the remaining space negative after a forced last character, so the next
            // element that has any width starts a new row.
            if (rest.empty()) return;
        }
        addNewLine();
    }
}

void RichText::handleCustomRenderer(Node* renderer)
{
    if (!renderer) return;
    const float width = renderer->getContentSize().width;
    _leftSpaceWidth -= width;
    // A node is never split. One wider than the row still gets a new row to itself: with a width
    // of 100 and a node of 120 the space ends at -20, which pushes the next node down.
    if (_leftSpaceWidth < 0.0f) {
        addNewLine();
        _elementRenders.back().push_back(renderer);
        // Charged again because addNewLine has just reset the space to the full width.
        _leftSpaceWidth -= width;
    } else {
        _elementRenders.back().push_back(renderer);
    }
}

void RichText::formatRenderers()
{
    // Taken out and held: adding a renderer runs its enter handler, which may remove its
    // element (and the node with it) or lay the text out again.
    std::vector<std::vector<Node*>> rows;
    rows.swap(_elementRenders);
    // The single-row branch reads rows.front(), which needs at least one row to exist.
    if (rows.empty()) rows.emplace_back();
    Vector<Node*> held;
    for (const auto& row : rows)
        for (Node* node : row)
            held.pushBack(node);
    if (_ignoreSize) {
        float x = 0.0f;
        float height = 0.0f;
        for (Node* node : rows.front()) {
            // Anchoring at the bottom left makes x and y the node's lower-left corner, so widths
            // can simply be added up and nodes of a row share a bottom edge.
            node->setAnchorPoint(Vec2::ZERO);
            node->setPosition(Vec2(x, 0));
            _elementRenderersContainer->addChild(node, 1);
            const Size size = node->getContentSize();
            x += size.width;
            height = std::max(height, size.height);
        }
        _elementRenderersContainer->setContentSize(Size(x, height));
    } else {
        float y = _customSize.height;
        for (const auto& row : rows) {
            float rowHeight = 0.0f;
            for (Node* node : row)
                rowHeight = std::max(rowHeight, node->getContentSize().height);
            // Rows go down from the top, and the spacing is taken off before the first row as
            // well. With a height of 100, a spacing of 5 and rows 20 and 30 high, the rows sit at
            // y 75 and 40.
            y -= rowHeight + _verticalSpace;
            float x = 0.0f;
            for (Node* node : row) {
                node->setAnchorPoint(Vec2::ZERO);
                node->setPosition(Vec2(x, y));
                _elementRenderersContainer->addChild(node, 1);
                x += node->getContentSize().width;
            }
        }
        _elementRenderersContainer->setContentSize(_contentSize);
    }
    if (_ignoreSize)
        setContentSize(_elementRenderersContainer->getContentSize());
    else
        setContentSize(_customSize);
    fitContentSizeToTexture(_contentSize);
    _elementRenderersContainer->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
}

} // namespace ui
} // namespace talp
