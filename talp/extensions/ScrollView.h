// A window (the view) onto a larger container node: one finger drags it with
// inertia and a rubber-band bounce, two fingers zoom it, and drawing is clipped
// to the view with the scissor test.
#pragma once

#include "talp/actions/ActionTween.h"
#include "talp/foundation/Macros.h"
#include "talp/render/CustomCommand.h"
#include "talp/scene/Layer.h"

#include <memory>
#include <vector>

namespace talp {

class EventListenerTouchOneByOne;

namespace extension {

class ScrollView;

class ScrollViewDelegate
{
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView* /*view*/) {}
    virtual void scrollViewDidZoom(ScrollView* /*view*/) {}
};

class ScrollView : public Layer, public ActionTweenDelegate
{
public:
    enum class Direction
    {
        NONE = -1,
        HORIZONTAL = 0,
        VERTICAL = 1,
        BOTH = 2,
    };

    static ScrollView* create(Size size, Node* container = nullptr);
    TP_CREATE_FUNC(ScrollView);

    bool init() override;
    bool initWithViewSize(Size size, Node* container = nullptr);

    void setContentOffset(Vec2 offset, bool animated = false);
    Vec2 getContentOffset();
    void setContentOffsetInDuration(Vec2 offset, float dt);
    void setZoomScale(float scale);
    void setZoomScale(float scale, bool animated);
    float getZoomScale();
    void setZoomScaleInDuration(float s, float dt);
    void setMinScale(float minScale) { _minScale = minScale; }
    void setMaxScale(float maxScale) { _maxScale = maxScale; }
    Vec2 minContainerOffset();
    Vec2 maxContainerOffset();
    bool isNodeVisible(Node* node);
    // With a sender: the container and its children; without, the node's own pause.
    using Layer::pause;
    using Layer::resume;
    void pause(Ref* sender);
    void resume(Ref* sender);
    void setTouchEnabled(bool enabled) override;
    bool isTouchEnabled() const override { return _touchListener != nullptr; }
    bool isDragging() const { return _dragging; }
    bool isTouchMoved() const { return _touchMoved; }
    bool isBounceable() const { return _bounceable; }
    void setBounceable(bool bounceable) { _bounceable = bounceable; }
    Size getViewSize() const { return _viewSize; }
    void setViewSize(Size size);
    Node* getContainer() { return _container; }
    void setContainer(Node* container);
    Direction getDirection() const { return _direction; }
    virtual void setDirection(Direction direction) { _direction = direction; }
    ScrollViewDelegate* getDelegate() { return _delegate; }
    void setDelegate(ScrollViewDelegate* delegate) { _delegate = delegate; }
    bool isClippingToBounds() const { return _clippingToBounds; }
    void setClippingToBounds(bool clipping) { _clippingToBounds = clipping; }
    bool hasVisibleParents() const;
    void updateInset();
    const std::vector<Touch*>& getTouches() const { return _touches; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    void setContentSize(const Size& size) override;
    const Size& getContentSize() const override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;

    void updateTweenAction(float value, const std::string& key) override;

    // The view in world coordinates, whatever the scales of the node and its ancestors.
    Rect getViewRect();

    // Expires as the view goes, before its node part (and so its user object) is torn
    // down: objects that point at the view without owning it test it before touching it.
    std::weak_ptr<const void> lifetime() const { return _lifetime; }

public:
    // Without init: scripts make bare objects and init them themselves.
    ScrollView();

protected:
    ~ScrollView() override;

    // False, with a line naming the method ("Class:method"), for a view made by new without init.
    bool hasContainer(const char* method) const;
    void relocateContainer(bool animated);
    void deaccelerateScrolling(float dt);
    void performedAnimatedScroll(float dt);
    void stoppedAnimatedScroll(Node* node);
    void beforeDraw();
    void onBeforeDraw();
    void afterDraw();
    void onAfterDraw();
    void handleZoom();

    ScrollViewDelegate* _delegate = nullptr;
    std::shared_ptr<const void> _lifetime = std::make_shared<char>(0);
    Direction _direction = Direction::BOTH;
    bool _dragging = false;
    // Held as well as a child: removeAllChildren, or a script's handler, may take it out of
    // the view while the view goes on scrolling it.
    Node* _container = nullptr;
    // The container's animated scroll, retained: it calls back into the view, which stops it
    // when it goes first.
    Action* _animatedScroll = nullptr;
    bool _touchMoved = false;
    Vec2 _maxInset;
    Vec2 _minInset;
    bool _bounceable = false;
    bool _clippingToBounds = false;
    Vec2 _scrollDistance;
    Vec2 _touchPoint;
    float _touchLength = 0;
    std::vector<Touch*> _touches;
    Size _viewSize;
    float _minScale = 0;
    float _maxScale = 0;
    Rect _parentScissorRect;
    bool _scissorRestored = false;
    EventListenerTouchOneByOne* _touchListener = nullptr;
    CustomCommand _beforeDrawCommand;
    CustomCommand _afterDrawCommand;
};

} // namespace extension
} // namespace talp
