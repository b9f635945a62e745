// A push button: one title label and one nine-slice background per control state, the
// background stretched around the title or to a preferred size, zooming while pressed.
#pragma once

#include "talp/extensions/Control.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/Map.h"
#include "talp/foundation/Types.h"

#include <string>
#include <unordered_map>

namespace talp {

// Declared by name only, since this header uses it just through pointers; code that calls its
// methods needs the full header.
class SpriteFrame;

namespace ui {
class Scale9Sprite;
}

namespace extension {

// Keeps per-state data in four tables keyed by state, beside a set of current-value members which
// the plain getters return without looking at the tables. Code that changes the state, or the
// table entry of the active state, therefore has to refresh those members too, or callers go on
// seeing the old title, colour, label or background.
class ControlButton : public Control
{
public:
    TP_CREATE_FUNC(ControlButton);
    static ControlButton* create(Node* label, ui::Scale9Sprite* backgroundSprite);
    static ControlButton* create(const std::string& title, const std::string& fontName, float fontSize);
    // Chosen by a lone sprite pointer; a label node needs the two-argument form, because no
    // overload takes a label by itself.
    static ControlButton* create(ui::Scale9Sprite* sprite);

    // The literal is larger than a 32-bit int can hold, so the cast wraps it to -859111423. Code
    // that looks up the action by tag has to use this constant and not the unsigned literal, so
    // that both sides compare the same negative number.
    static constexpr int ZOOM_ACTION_TAG = int(0xCCCB0001);

    // Returns a copy, so the result stays valid when the title table changes later.
    virtual std::string getTitleForState(State state);
    virtual void setTitleForState(const std::string& title, State state);
    virtual Color3B getTitleColorForState(State state) const;
    virtual void setTitleColorForState(const Color3B& color, State state);
    virtual Node* getTitleLabelForState(State state);
    virtual void setTitleLabelForState(Node* label, State state);
    virtual void setTitleTTFForState(const std::string& fontName, State state);
    // Returns a reference, unlike getTitleForState, so the string behind it must outlive the call
    // even for a state that has no such font.
    virtual const std::string& getTitleTTFForState(State state);
    virtual void setTitleTTFSizeForState(float size, State state);
    virtual float getTitleTTFSizeForState(State state);
    virtual void setTitleBMFontForState(const std::string& fntFile, State state);
    virtual const std::string& getTitleBMFontForState(State state);
    virtual ui::Scale9Sprite* getBackgroundSpriteForState(State state);
    virtual void setBackgroundSpriteForState(ui::Scale9Sprite* sprite, State state);
    virtual void setBackgroundSpriteFrameForState(SpriteFrame* spriteFrame, State state);
    // Takes the horizontal margin first, while the fields below are declared vertical first; the
    // defaults in this argument order are 8, 2.
    virtual void setMargins(int marginH, int marginV);

    virtual bool initWithLabelAndBackgroundSprite(Node* label, ui::Scale9Sprite* backgroundSprite);
    virtual bool initWithBackgroundSprite(ui::Scale9Sprite* sprite);
    virtual bool initWithTitleAndFontNameAndFontSize(const std::string& title, const std::string& fontName,
                                                     float fontSize);

    virtual Color3B getCurrentTitleColor() const { return _currentTitleColor; }
    virtual Node* getTitleLabel() const { return _titleLabel; }
    virtual void setTitleLabel(Node* label);
    virtual ui::Scale9Sprite* getBackgroundSprite() const { return _backgroundSprite; }
    virtual void setBackgroundSprite(ui::Scale9Sprite* sprite);
    virtual const Size& getPreferredSize() const { return _preferredSize; }
    virtual void setPreferredSize(const Size& size);
    virtual bool getZoomOnTouchDown() const { return _zoomOnTouchDown; }
    // Only stores the flag: a call made during a press neither starts nor stops a zoom by itself.
    virtual void setZoomOnTouchDown(bool zoom) { _zoomOnTouchDown = zoom; }
    virtual float getScaleRatio() const { return _scaleRatio; }
    virtual void setScaleRatio(float ratio) { _scaleRatio = ratio; }
    virtual const Vec2& getLabelAnchorPoint() const { return _labelAnchorPoint; }
    virtual void setLabelAnchorPoint(const Vec2& point);
    virtual int getVerticalMargin() const { return _marginV; }
    // Returns the horizontal margin in whole units, not a position.
    virtual int getHorizontalOrigin() const { return _marginH; }

    bool isPushed() const { return _isPushed; }
    void setAdjustBackgroundImage(bool adjust);
    bool doesAdjustBackgroundImage() const { return _doesAdjustBackgroundImage; }
    // The reference follows the member, so copy the string if it has to survive a later title
    // change.
    const std::string& getCurrentTitle() const { return _currentTitle; }

    bool init() override;
    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    void needsLayout() override;

    void setOpacity(uint8_t opacity) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void setColor(const Color3B& color) override;
    void updateDisplayedColor(const Color3B& parentColor) override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    // Cancellation has its own override, so whatever onTouchBegan sets up must be undone here as
    // well as in onTouchEnded.
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    // Protected, so outside code obtains buttons through the create functions and cannot put one
    // on the stack.
    ControlButton();
    ~ControlButton() override;

    bool _isPushed = false;
    bool _parentInited = false;
    bool _doesAdjustBackgroundImage = false;
    std::string _currentTitle;
    Color3B _currentTitleColor = Color3B::WHITE;
    Node* _titleLabel = nullptr;
    ui::Scale9Sprite* _backgroundSprite = nullptr;
    Size _preferredSize;
    bool _zoomOnTouchDown = false;
    float _scaleRatio = 0;
    Vec2 _labelAnchorPoint;
    // The keys are plain ints, so a State has to be converted before lookup. Reading with
    // operator[] would insert an empty entry for a missing state; use find where absence matters.
    std::unordered_map<int, std::string> _titleDispatchTable;
    std::unordered_map<int, Color3B> _titleColorDispatchTable;
    Map<int, Node*> _titleLabelDispatchTable;
    Map<int, ui::Scale9Sprite*> _backgroundSpriteDispatchTable;
    // Used until setMargins replaces them.
    int _marginV = 2;
    int _marginH = 8;
};

} // namespace extension
} // namespace talp
