// Text runs, images and nodes laid out left to right in rows: with a fixed
// width it wraps, splitting a text run where it overflows; with ignore-size on
// it keeps one row and takes its size from the content. Rebuilt lazily.
#pragma once

#include <string>
#include <vector>

#include "talp/foundation/Macros.h"
#include "talp/foundation/Vector.h"
#include "talp/ui/RichElement.h"
#include "talp/ui/Widget.h"

namespace talp {

class Label;

namespace ui {

class RichText : public Widget
{
public:
    TP_CREATE_FUNC(RichText);

    void insertElement(RichElement* element, int index);
    void pushBackElement(RichElement* element);
    void removeElement(int index);
    void removeElement(RichElement* element);
    void setVerticalSpace(float space) { _verticalSpace = space; }
    float getVerticalSpace() const { return _verticalSpace; }
    void formatText();
    const Vector<RichElement*>& getElements() const { return _richElements; }
    Node* getRenderersContainer() const { return _elementRenderersContainer; }

    std::string getDescription() const override;
    void setAnchorPoint(const Vec2& pt) override;
    bool init() override;
    void ignoreContentAdaptWithSize(bool ignore) override;
    Size getVirtualRendererSize() const override;

protected:
    RichText();
    ~RichText() override;

    void initRenderer() override;
    void adaptRenderers() override;

    Label* makeTextNode(const std::string& text, const std::string& fontName, float fontSize);
    void handleTextRenderer(const std::string& text, const std::string& fontName, float fontSize, const Color3B& color,
                            uint8_t opacity);
    void handleCustomRenderer(Node* renderer);
    void addNewLine();
    void formatRenderers();

    bool _formatTextDirty = true;
    Vector<RichElement*> _richElements;
    std::vector<std::vector<Node*>> _elementRenders;
    float _leftSpaceWidth = 0.0f;
    float _verticalSpace = 0.0f;
    Node* _elementRenderersContainer = nullptr;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(RichText);
};

} // namespace ui
} // namespace talp
