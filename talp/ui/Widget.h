// The base of every user-interface element: touch handling with hit and clipping
// tests, the bright/highlighted/disabled looks, absolute or percent size and
// position, layout parameters, flipping, cloning and the keyboard focus.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Macros.h"
#include "talp/scene/ProtectedNode.h"
#include "talp/ui/LayoutParameter.h"
#include "talp/ui/LayoutParameterProtocol.h"

namespace talp {

class Event;
class EventListenerKeyboard;
class EventListenerTouchOneByOne;
class Touch;

namespace ui {

class Widget : public ProtectedNode, public LayoutParameterProtocol
{
public:
    Widget();
    bool isClippingParentContainsPoint(const Vec2& pt);
    enum class FocusDirection : int32_t
    {
        LEFT = 0,
        RIGHT = 1,
        UP = 2,
        DOWN = 3,
    };
    enum class PositionType : int32_t
    {
        ABSOLUTE = 0,
        PERCENT = 1,
    };
    enum class SizeType : int32_t
    {
        ABSOLUTE = 0,
        PERCENT = 1,
    };
    enum class TouchEventType : int32_t
    {
        BEGAN = 0,
        MOVED = 1,
        ENDED = 2,
        CANCELED = 3,
    };
    enum class BrightStyle : int32_t
    {
        NONE = -1,
        NORMAL = 0,
        HIGHLIGHT = 1,
    };
    // Texture resource types of the image-loading widgets.
    enum TextureResType : int32_t
    {
        LOCAL = 0,
        PLIST = 1,
    };

    typedef std::function<void(Ref*, TouchEventType)> ccWidgetTouchCallback;
    typedef std::function<void(Ref*)> ccWidgetClickCallback;
    typedef std::function<void(Ref*, int)> ccWidgetEventCallback;
    typedef std::function<void(Widget*, Widget*)> ccWidgetFocusChangedCallback;
    typedef std::function<Widget*(FocusDirection)> ccWidgetNextFocusCallback;

    // Turns directional-pad key releases into focus moves.
    class FocusNavigationController
    {
    public:
        FocusNavigationController() = default;
        ~FocusNavigationController();

        void setNavigationEnabled(bool enabled);
        bool isNavigationEnabled() const { return _navigationEnabled; }
        void setTrackedWidget(Widget* widget) { _trackedWidget = widget; }
        Widget* getTrackedWidget() const { return _trackedWidget; }
        void onNavigationKeyReleased(int keyCode, Event* event);

    protected:
        void attachKeyboardListener();
        void detachKeyboardListener();

        EventListenerKeyboard* _keyboardListener = nullptr;
        Widget* _trackedWidget = nullptr;
        bool _navigationEnabled = false;
        int32_t _keyboardPriority = 1;
    };

    TP_CREATE_FUNC(Widget);

    // Virtual operations of the widget, in slot order.
    virtual void setEnabled(bool enabled);
    virtual void setTouchEnabled(bool enabled);
    virtual void addTPSEventListener(const ccWidgetEventCallback& callback);
    virtual void setFlippedX(bool flippedX);
    virtual bool isFlippedX() const { return _flippedX; }
    virtual void setFlippedY(bool flippedY);
    virtual bool isFlippedY() const { return _flippedY; }
    virtual void setSize(const Size& size);
    virtual void setSizePercent(const Vec2& percent);
    virtual const Size& getLayoutSize() { return _contentSize; }
    virtual bool hitTest(const Vec2& pt);
    virtual bool onTouchBegan(Touch* touch, Event* unusedEvent);
    virtual void onTouchMoved(Touch* touch, Event* unusedEvent);
    virtual void onTouchEnded(Touch* touch, Event* unusedEvent);
    virtual void onTouchCancelled(Touch* touch, Event* unusedEvent);
    LayoutParameter* getLayoutParameter() const override;
    virtual void ignoreContentAdaptWithSize(bool ignore);
    virtual Node* getVirtualRenderer();
    virtual Size getVirtualRendererSize() const;
    virtual Widget* findNextFocusedWidget(FocusDirection direction, Widget* current);
    virtual void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch);
    virtual void onSizeChanged();
    virtual void initRenderer();
    virtual void onPressStateChangedToNormal();
    virtual void onPressStateChangedToPressed();
    virtual void onPressStateChangedToDisabled();
    virtual void releaseUpEvent();
    virtual void cancelUpEvent();
    virtual void adaptRenderers();
    virtual Widget* createCloneInstance();
    virtual void copySpecialProperties(Widget* model);
    virtual void copyClonedWidgetChildren(Widget* model);

    // Node overrides.
    std::string getDescription() const override;
    void setScaleX(float scaleX) override;
    float getScaleX() const override;
    void setScaleY(float scaleY) override;
    float getScaleY() const override;
    void setScale(float scale) override;
    float getScale() const override;
    void setScale(float scaleX, float scaleY) override;
    void setPosition(const Vec2& pos) override;
    using ProtectedNode::setPosition;
    void setContentSize(const Size& contentSize) override;
    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using ProtectedNode::visit;
    bool init() override;

    // Plain accessors.
    bool isEnabled() const { return _enabled; }
    bool isTouchEnabled() const { return _touchEnabled; }
    bool isBright() const { return _bright; }
    bool isHighlighted() const { return _highlight; }
    void setPropagateTouchEvents(bool isPropagate) { _propagateTouchEvents = isPropagate; }
    bool isPropagateTouchEvents() const { return _propagateTouchEvents; }
    void setSizeType(SizeType type) { _sizeType = type; }
    SizeType getSizeType() const { return _sizeType; }
    void setPositionType(PositionType type) { _positionType = type; }
    PositionType getPositionType() const { return _positionType; }
    const Size& getCustomSize() const { return _customSize; }
    const Vec2& getSizePercent() const { return _sizePercent; }
    const Vec2& getPositionPercent() const { return _positionPercent; }
    bool isIgnoreContentAdaptWithSize() const { return _ignoreSize; }
    void setActionTag(int tag) { _actionTag = tag; }
    int getActionTag() const { return _actionTag; }
    void setUnifySizeEnabled(bool enable) { _unifySize = enable; }
    bool isUnifySizeEnabled() const { return _unifySize; }
    void setCallbackName(const std::string& callbackName) { widgetExtras().callbackName = callbackName; }
    const std::string& getCallbackName() const;
    void setCallbackType(const std::string& callbackType) { widgetExtras().callbackType = callbackType; }
    const std::string& getCallbackType() const;
    const Vec2& getTouchBeganPosition() const { return _touchPositions ? _touchPositions->began : Vec2::ZERO; }
    const Vec2& getTouchMovePosition() const { return _touchPositions ? _touchPositions->moved : Vec2::ZERO; }
    const Vec2& getTouchEndPosition() const { return _touchPositions ? _touchPositions->ended : Vec2::ZERO; }
    void setFocusEnabled(bool enable) { _focusEnabled = enable; }
    bool isFocusEnabled() const { return _focusEnabled; }
    bool isFocused() const { return _focused; }
    BrightStyle getBrightStyle() const { return _brightStyle; }
    bool isAffectedByClipping() const { return _affectedByClipping; }

    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const;

    void addTouchEventListener(const ccWidgetTouchCallback& callback) { widgetExtras().touchEventCallback = callback; }
    void addClickEventListener(const ccWidgetClickCallback& callback) { widgetExtras().clickCallback = callback; }

    void setBright(bool bright);
    void setBrightStyle(BrightStyle style);
    void setHighlighted(bool highlight);
    void reapplyColorAndOpacity();
    // After one protected renderer got a new image: it alone takes this widget's displayed
    // colour and opacity, which the rest of the widget already shows.
    void reapplyColorAndOpacity(Node* renderer);

    void setPositionPercent(const Vec2& percent);
    void updateSizeAndPosition();
    void updateSizeAndPosition(const Size& parentSize);
    void fitContentSizeToTexture(const Size& size);

    float getLeftBoundary() const;
    float getBottomBoundary() const;
    float getRightBoundary() const;
    float getTopBoundary() const;
    Vec2 getWorldPosition() const;

    void setLayoutParameter(LayoutParameter* parameter);

    Widget* clone();
    void copyProperties(Widget* model);

    // Focus (class-wide state shared by every widget).
    void setFocused(bool focus);
    void requestFocus();
    Widget* getCurrentFocusedWidget() const;
    static void enableDpadNavigation(bool enable);
    void dispatchFocusChange(Widget* losing, Widget* gaining);
    void applyFocusChange(Widget* losing, Widget* gaining);
    static FocusNavigationController* getFocusNavigationController() { return _focusNavigationController; }

    // Called on both widgets of a focus change; bound to applyFocusChange by init.
    ccWidgetFocusChangedCallback focusChangedCallback;
    // When set and it answers a widget, that widget is focused next.
    ccWidgetNextFocusCallback nextFocusCallback;

    // The widget's parent when it is a widget, else null.
    Widget* getWidgetParent();
    // The first widget found walking up the parents, skipping plain nodes.
    Widget* getAncestorWidget(Node* node);

protected:
    ~Widget() override;

    bool isAncestorsEnabled();
    bool isAncestorsVisible(Node* node);
    void passTouchToParent(TouchEventType event, Widget* sender, Touch* touch);
    void fireTouchBegan();
    void fireTouchMoved();
    // Calls the editor event callback with a subclass's event code, when one is set.
    void fireEditorEvent(int code);
    // The model's editor event callback, or none when it has none.
    void copyEditorEventCallback(const Widget* model);

    // What most widgets of a UI file never get, made on first use: the script and editor
    // callbacks, the editor's callback names and the layout parameters.
    struct WidgetExtras
    {
        ccWidgetTouchCallback touchEventCallback;
        ccWidgetClickCallback clickCallback;
        ccWidgetEventCallback editorEventCallback;
        std::string callbackType;
        std::string callbackName;
        std::map<int, LayoutParameter*> layoutParameters;
    };
    WidgetExtras& widgetExtras()
    {
        if (!_widgetExtras) _widgetExtras.reset(new WidgetExtras());
        return *_widgetExtras;
    }

    // Where the last touch began, moved and ended, made at the first touch: most widgets of a
    // UI file are never touched.
    struct TouchPositions
    {
        Vec2 began;
        Vec2 moved;
        Vec2 ended;
    };
    TouchPositions& touchPositions()
    {
        if (!_touchPositions) _touchPositions.reset(new TouchPositions());
        return *_touchPositions;
    }

    // The flags together and the narrow fields before the wide ones, so that no padding falls
    // between them: a UI file makes thousands of widgets.
    bool _unifySize = false;
    bool _enabled = true;
    bool _bright = true;
    bool _touchEnabled = false;
    bool _highlight = false;
    bool _affectedByClipping = false;
    bool _ignoreSize = false;
    bool _propagateTouchEvents = true;
    bool _touchHit = false;
    bool _flippedX = false;
    bool _flippedY = false;
    bool _focused = false;
    bool _focusEnabled = true;
    BrightStyle _brightStyle = BrightStyle::NONE;
    SizeType _sizeType = SizeType::ABSOLUTE;
    PositionType _positionType = PositionType::ABSOLUTE;
    int32_t _actionTag = 0;
    int32_t _layoutParameterType = 0;
    Size _customSize;
    Vec2 _sizePercent;
    Vec2 _positionPercent;
    EventListenerTouchOneByOne* _touchListener = nullptr;
    std::unique_ptr<TouchPositions> _touchPositions;
    std::unique_ptr<WidgetExtras> _widgetExtras;

    static Widget* _focusedWidget;
    static FocusNavigationController* _focusNavigationController;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(Widget);
};

} // namespace ui
} // namespace talp
