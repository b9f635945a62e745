// The older system-font label: a plain node that owns one inner Label and forwards
// to it, taking the inner label's size as its own before it is drawn or measured.
#pragma once

#include <string>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Types.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"
#include "talp/text/LabelProtocol.h"

namespace talp {

class Label;

class LabelTTF : public Node, public LabelProtocol, public BlendProtocol
{
public:
    LabelTTF();
    ~LabelTTF() override;

    static LabelTTF* create();
    static LabelTTF* create(const std::string& string, const std::string& fontName, float fontSize,
                            const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::CENTER,
                            TextVAlignment vAlignment = TextVAlignment::TOP);
    static LabelTTF* createWithFontDefinition(const std::string& string, const FontDefinition& textDefinition);

    bool initWithString(const std::string& string, const std::string& fontName, float fontSize,
                        const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::CENTER,
                        TextVAlignment vAlignment = TextVAlignment::TOP);
    bool initWithStringAndTextDefinition(const std::string& string, const FontDefinition& textDefinition);

    void setTextDefinition(const FontDefinition& theDefinition);
    const FontDefinition& getTextDefinition() const;

    // The update flags are kept for callers; the inner label redraws when it next needs to.
    void enableShadow(const Size& shadowOffset, float shadowOpacity, float shadowBlur, bool mustUpdateTexture = true);
    void disableShadow(bool mustUpdateTexture = true);
    void enableStroke(const Color3B& strokeColor, float strokeSize, bool mustUpdateTexture = true);
    void disableStroke(bool mustUpdateTexture = true);
    void setFontFillColor(const Color3B& tintColor, bool mustUpdateTexture = true);

    TextHAlignment getHorizontalAlignment() const;
    void setHorizontalAlignment(TextHAlignment alignment);
    TextVAlignment getVerticalAlignment() const;
    void setVerticalAlignment(TextVAlignment verticalAlignment);
    const Size& getDimensions() const;
    void setDimensions(const Size& dim);
    float getFontSize() const;
    void setFontSize(float fontSize);
    const std::string& getFontName() const;
    void setFontName(const std::string& fontName);

    // The inner label; its own operations beyond these forwards stay reachable.
    Label* getRenderLabel() const { return _renderLabel; }

    // ---- operations added after those of Node, in this order
    void setString(const std::string& label) override;
    const std::string& getString() const override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;
    virtual void setFlippedX(bool flippedX);
    virtual void setFlippedY(bool flippedY);

    std::string getDescription() const override;
    const Size& getContentSize() const override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    Rect getBoundingBox() const override;

protected:
    // Takes the inner label's size as the node's own.
    void adoptLabelSize() const;

    Label* _renderLabel = nullptr;
    mutable bool _contentDirty = false;
};

} // namespace talp
