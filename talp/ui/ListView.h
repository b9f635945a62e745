// A scroll view that lines up an ordered list of item widgets in one direction,
// with a gap between neighbours and a cross-axis gravity; item order, item
// placement data and the inner length are recomputed in one pass per layout.
#pragma once

#include <functional>

#include "talp/foundation/Macros.h"
#include "talp/foundation/Vector.h"
#include "talp/ui/ScrollView.h"

namespace talp {
namespace ui {

class ListView : public ScrollView
{
public:
    // Cross-axis placement, passed as plain ints.
    enum Gravity : int32_t
    {
        LEFT = 0,
        RIGHT = 1,
        CENTER_HORIZONTAL = 2,
        TOP = 3,
        BOTTOM = 4,
        CENTER_VERTICAL = 5,
    };
    enum class EventType : int32_t
    {
        ON_SELECTED_ITEM_START = 0,
        ON_SELECTED_ITEM_END = 1,
    };
    typedef std::function<void(Ref*, EventType)> ccListViewCallback;

    TP_CREATE_FUNC(ListView);
    static Ref* createInstance();

    void setItemModel(Widget* model);
    Widget* getItemModel() const { return _model; }
    void pushBackDefaultItem();
    void insertDefaultItem(ssize_t index);
    void pushBackCustomItem(Widget* item);
    void insertCustomItem(Widget* item, ssize_t index);
    void removeItem(ssize_t index);
    void removeLastItem();
    void removeAllItems();
    Widget* getItem(ssize_t index) const;
    Vector<Widget*>& getItems() { return _items; }
    ssize_t getIndex(Widget* item) const;
    void setGravity(int gravity);
    int getGravity() const { return _gravity; }
    void setItemsMargin(float margin);
    float getItemsMargin() const { return _itemsMargin; }
    void requestRefreshView() { _refreshViewDirty = true; }
    void refreshView();
    ssize_t getCurSelectedIndex() const { return _curSelectedIndex; }
    void addEventListener(const ccListViewCallback& callback);
    using ScrollView::addEventListener;

    std::string getDescription() const override;
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    bool init() override;
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;
    void doLayout() override;
    void setDirection(int dir) override;

protected:
    ListView();
    ~ListView() override;

    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

    void remedyLayoutParameter(Widget* item);
    void selectedItemEvent(TouchEventType event);
    // Whether the widget just added is a new child of the inner container, and so an item.
    bool isItemChild(Widget* widget) const;
    // Drops the items that are no longer children of the inner container.
    void pruneItems();

    Widget* _model = nullptr;
    Vector<Widget*> _items;
    int32_t _gravity = CENTER_VERTICAL;
    float _itemsMargin = 0.0f;
    ssize_t _curSelectedIndex = 0;
    bool _refreshViewDirty = true;
    ccListViewCallback _listViewEventListener;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(ListView);
};

} // namespace ui
} // namespace talp
