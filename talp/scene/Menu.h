// A full-window layer of clickable menu items: it claims a touch that lands on an
// enabled, visible item, shows that item selected while the finger is on it and
// activates it when the touch ends there; it also lines its items up.
#pragma once

#include <cstdint>
#include <string>

#include "talp/foundation/Value.h"
#include "talp/foundation/Vector.h"
#include "talp/scene/Layer.h"

namespace talp {

class MenuItem;

class Menu : public Layer
{
public:
    enum class State : int32_t
    {
        WAITING = 0,
        TRACKING_TOUCH = 1,
    };

    static Menu* create();
    // The list ends with a null item.
    static Menu* create(MenuItem* item, ...);
    static Menu* createWithArray(const Vector<MenuItem*>& arrayOfItems);

    virtual bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool value) { _enabled = value; }

    void alignItemsVertically();
    void alignItemsVerticallyWithPadding(float padding);
    void alignItemsHorizontally();
    void alignItemsHorizontallyWithPadding(float padding);
    // rows[k]: the number of items in row k.
    void alignItemsInColumnsWithArray(const ValueVector& rows);
    // columns[k]: the number of items in column k.
    void alignItemsInRowsWithArray(const ValueVector& columns);

    // The top-most enabled, visible item under the touch, or null.
    MenuItem* getItemForTouch(Touch* touch);

    std::string getDescription() const override;

    void addChild(Node* child) override;
    void addChild(Node* child, int zOrder) override;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    void onEnter() override;
    void onExit() override;
    void setOpacityModifyRGB(bool /*value*/) override {}
    bool isOpacityModifyRGB() const override { return false; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    bool init() override;
    bool initWithArray(const Vector<MenuItem*>& arrayOfItems);

protected:
    Menu() = default;
    ~Menu() override = default;

    bool _enabled = false;
    State _state = State::WAITING;
    // Not retained: the item is one of the menu's children.
    MenuItem* _selectedItem = nullptr;
};

} // namespace talp
