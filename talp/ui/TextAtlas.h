// Text drawn from a character-map image of fixed-size cells.
#pragma once

#include <string>

#include "talp/foundation/Macros.h"
#include "talp/ui/Widget.h"

namespace talp {

class Label;

namespace ui {

// The map's settings belong together and are changed as a group by setProperty; just the text has
// a setter of its own.
class TextAtlas : public Widget
{
public:
    TextAtlas();
    TP_CREATE_FUNC(TextAtlas);
    static TextAtlas* create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                             int itemHeight, const std::string& startCharMap);
    static Ref* createInstance();

    std::string getDescription() const override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;
    void adaptRenderers() override;

    void setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth, int itemHeight,
                     const std::string& startCharMap);
    void setString(const std::string& value);
    const std::string& getString() const;
    ssize_t getStringLength() const;

    // Text set directly on this label does not reach _stringValue, so a clone would not receive
    // it.
    Label* getLabelRenderer() const { return _labelAtlasRenderer; }

protected:
    ~TextAtlas() override;

    void initRenderer() override;
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Label* _labelAtlasRenderer = nullptr;
    // Kept beside the label's own copy, and with the four members after it forms the argument list
    // that copySpecialProperties hands to a clone.
    std::string _stringValue;
    std::string _charMapFileName;
    int32_t _itemWidth = 0;
    int32_t _itemHeight = 0;
    std::string _startCharMap;
    // Raised after a change of text, map or size, and lowered by adaptRenderers. It starts true so
    // that the first pass places the label.
    bool _labelAtlasRendererAdaptDirty = true;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(TextAtlas);
};

} // namespace ui
} // namespace talp
