// The older bitmap-font label: a plain node that owns one inner Label set to a
// bitmap font and forwards to it, copying the inner label's size after changes.
#pragma once

#include <string>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Types.h"
#include "talp/foundation/Vec2.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"
#include "talp/text/LabelProtocol.h"

namespace talp {

class Label;

class LabelBMFont : public Node, public LabelProtocol, public BlendProtocol
{
public:
    LabelBMFont();
    ~LabelBMFont() override;

    static LabelBMFont* create();
    // Null when the font file cannot be loaded.
    static LabelBMFont* create(const std::string& str, const std::string& fntFile, float width = 0,
                               TextHAlignment alignment = TextHAlignment::LEFT, const Vec2& imageOffset = Vec2::ZERO);

    bool initWithString(const std::string& str, const std::string& fntFile, float width = 0,
                        TextHAlignment alignment = TextHAlignment::LEFT, const Vec2& imageOffset = Vec2::ZERO);

    // Only a path different from the current one loads anything.
    void setFntFile(const std::string& fntFile, const Vec2& imageOffset = Vec2::ZERO);
    const std::string& getFntFile() const { return _fntFile; }

    Label* getRenderLabel() const { return _label; }

    // ---- operations added after those of Node, in this order
    void setString(const std::string& newString) override;
    const std::string& getString() const override;
    virtual void setAlignment(TextHAlignment alignment);
    virtual void setWidth(float width);
    virtual void setLineBreakWithoutSpace(bool breakWithoutSpace);
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;
    // The sprite driving that letter of the inner label, or null.
    virtual Sprite* getLetter(int index);

    std::string getDescription() const override;
    const Size& getContentSize() const override;
    // Tags number the letters, as they did when every letter was a child.
    Node* getChildByTag(int tag) const override;
    Rect getBoundingBox() const override;
    void setColor(const Color3B& color) override;
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override;

protected:
    void adoptLabelSize() const;

    std::string _fntFile;
    Label* _label = nullptr;
};

} // namespace talp
