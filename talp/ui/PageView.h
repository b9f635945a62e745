// A layout that shows one page at a time out of a horizontal row of pages: drags
// move every page, a release turns to the neighbour past a threshold or glides
// back, and every glide ends with one page-turning event.
#pragma once

#include <functional>

#include "talp/foundation/Macros.h"
#include "talp/foundation/Vector.h"
#include "talp/ui/Layout.h"

namespace talp {
namespace ui {

class PageView : public Layout
{
public:
    enum class EventType : int32_t
    {
        TURNING = 0,
    };
    // Direction the content is dragged in: LEFT brings in pages with higher indices.
    enum class TouchDirection : int32_t
    {
        LEFT = 0,
        RIGHT = 1,
    };
    typedef std::function<void(Ref*, EventType)> ccPageViewCallback;

    TP_CREATE_FUNC(PageView);
    static Ref* createInstance();

    void addWidgetToPage(Widget* widget, ssize_t pageIdx, bool forceCreate);
    void addPage(Layout* page);
    void insertPage(Layout* page, int idx);
    void removePage(Layout* page);
    void removePageAtIndex(ssize_t index);
    void removeAllPages();
    void scrollToPage(ssize_t idx);
    ssize_t getCurPageIndex() const { return _curPageIdx; }
    // This is the live list. Changing it directly neither adds or removes children nor marks the
    // layout dirty, unlike the page methods above.
    Vector<Layout*>& getPages() { return _pages; }
    Layout* getPage(ssize_t index);
    void setCustomScrollThreshold(float threshold);
    float getCustomScrollThreshold() const { return _customScrollThreshold; }
    // Switching this off brings back half the width, computed at the next release.
    void setUsingCustomScrollThreshold(bool flag) { _usingCustomScrollThreshold = flag; }
    bool isUsingCustomScrollThreshold() const { return _usingCustomScrollThreshold; }
    void addEventListener(const ccPageViewCallback& callback);
    bool isAutoScrolling() const { return _isAutoScrolling; }

    std::string getDescription() const override;
    void onEnter() override;
    void update(float dt) override;
    bool init() override;
    bool onTouchBegan(Touch* touch, Event* unusedEvent) override;
    void onTouchMoved(Touch* touch, Event* unusedEvent) override;
    void onTouchEnded(Touch* touch, Event* unusedEvent) override;
    void onTouchCancelled(Touch* touch, Event* unusedEvent) override;
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;
    void setLayoutType(int type) override;
    int getLayoutType() const override;
    void doLayout() override;

    // False means that the row stopped at an edge or that there was nothing to scroll.
    virtual bool scrollPages(float touchOffset);
    virtual void handleMoveLogic(Touch* touch);
    virtual void handleReleaseLogic(Touch* touch);

protected:
    PageView();
    ~PageView() override;

    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

    void movePages(float offset);
    void pageTurningEvent();

    bool _isAutoScrolling = false;
    // Signed distance still to glide: negative when the row has to move left, positive when it has
    // to move right.
    float _autoScrollDistance = 0.0f;
    // Units per second, without a sign; the direction field supplies it.
    float _autoScrollSpeed = 0.0f;
    // 0 moves the row left, 1 moves it right.
    int32_t _autoScrollDirection = 0;
    // During a glide this is already the target page. doLayout pulls it back into range after
    // removals.
    ssize_t _curPageIdx = 0;
    // Pages in display order, the first being leftmost.
    Vector<Layout*> _pages;
    TouchDirection _touchMoveDirection = TouchDirection::LEFT;
    // Leftmost and rightmost page, which stop scrolling at the ends. They are refreshed by
    // doLayout and are null while there are no pages.
    Layout* _leftBoundaryChild = nullptr;
    Layout* _rightBoundaryChild = nullptr;
    float _leftBoundary = 0.0f;
    float _rightBoundary = 0.0f;
    // Without a custom threshold, this holds the half width computed at the last release.
    float _customScrollThreshold = 0.0f;
    bool _usingCustomScrollThreshold = false;
    // Horizontal distance a touch on a child must exceed before it scrolls the pages.
    float _childFocusCancelOffset = 5.0f;
    ccPageViewCallback _eventCallback;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(PageView);
};

} // namespace ui
} // namespace talp
