// Text drawn from a bitmap-font file; text given before the font arrives is
// kept and shown once it does.
#pragma once

#include <string>

#include "talp/foundation/Macros.h"
#include "talp/ui/Widget.h"

namespace talp {

class Label;

namespace ui {

// The text lives in two places: _stringValue holds what was asked for, the label what is shown.
// They may differ until a font is set.
class TextBMFont : public Widget
{
public:
    TextBMFont();
    TP_CREATE_FUNC(TextBMFont);
    static TextBMFont* create(const std::string& text, const std::string& filename);
    static Ref* createInstance();

    std::string getDescription() const override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    void setFntFile(const std::string& fileName);
    void setString(const std::string& value);
    // Returns the wanted text, even while no font is there to show it; getStringLength asks the
    // label instead and may not agree before then.
    const std::string& getString() const { return _stringValue; }
    ssize_t getStringLength() const;

    Label* getLabelRenderer() const { return _labelBMFontRenderer; }

protected:
    ~TextBMFont() override;

    void initRenderer() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Label* _labelBMFontRenderer = nullptr;
    // Set by the first non-empty font name and not lowered again.
    bool _fntFileHasInit = false;
    std::string _fntFileName;
    std::string _stringValue;
    // Starts true so that the first adaptRenderers call does its work.
    bool _labelBMFontRendererAdaptDirty = true;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(TextBMFont);
};

} // namespace ui
} // namespace talp
