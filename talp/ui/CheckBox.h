// A two-state widget of five sprites: background, pressed background, the cross
// shown while checked, and the disabled background and cross. A completed tap
// toggles it.
#pragma once

#include <functional>
#include <string>

#include "talp/foundation/Macros.h"
#include "talp/ui/Widget.h"

namespace talp {

// A forward declaration is enough, since this header only handles Sprite pointers.
class Sprite;

namespace ui {

class CheckBox : public Widget
{
public:
    CheckBox();
    // The values are passed on as plain integers to the editor callback, so renumbering them
    // changes what it receives.
    enum class EventType : int32_t
    {
        SELECTED = 0,
        UNSELECTED = 1,
    };
    // The first argument is the box that was tapped, already in its new state.
    typedef std::function<void(Ref*, EventType)> ccCheckBoxCallback;

    TP_CREATE_FUNC(CheckBox);
    // Returns an autoreleased box, or null if allocation or init fails; retain it to keep it.
    // Empty names leave the matching image unset.
    static CheckBox* create(const std::string& backGround, const std::string& backGroundSelected,
                            const std::string& cross, const std::string& backGroundDisabled,
                            const std::string& frontCrossDisabled, int texType = 0);
    static Ref* createInstance();

    // Does the same set-up as init() and then loads the images; call one or the other, not both.
    virtual bool init(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
                      const std::string& backGroundDisabled, const std::string& frontCrossDisabled, int texType = 0);

    std::string getDescription() const override;
    bool init() override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    void loadTextures(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
                      const std::string& backGroundDisabled, const std::string& frontCrossDisabled, int texType = 0);
    // The only loader that also passes its image size on to the widget; the others are fitted to
    // whatever size the widget has.
    void loadTextureBackGround(const std::string& backGround, int texType = 0);
    void loadTextureBackGroundSelected(const std::string& backGroundSelected, int texType = 0);
    void loadTextureFrontCross(const std::string& cross, int texType = 0);
    void loadTextureBackGroundDisabled(const std::string& backGroundDisabled, int texType = 0);
    void loadTextureFrontCrossDisabled(const std::string& frontCrossDisabled, int texType = 0);
    // Does not notify the listener, so it can be called from inside one without a loop.
    void setSelected(bool selected);
    bool isSelected() const { return _isSelected; }
    // Holds a single listener: a second call replaces the first, and an empty function turns the
    // reports off.
    void addEventListener(const ccCheckBoxCallback& callback) { _checkBoxEventCallback = callback; }

    // These five getters return null until initRenderer has run, and the caller receives no
    // reference of its own.
    Sprite* getRendererBackground() const { return _backGroundBoxRenderer; }
    Sprite* getRendererBackgroundSelected() const { return _backGroundSelectedBoxRenderer; }
    Sprite* getRendererFrontCross() const { return _frontCrossRenderer; }
    Sprite* getRendererBackgroundDisabled() const { return _backGroundBoxDisabledRenderer; }
    Sprite* getRendererFrontCrossDisabled() const { return _frontCrossDisabledRenderer; }

protected:
    // Protected, so outside code cannot delete a box directly and has to go through reference
    // counting.
    ~CheckBox() override;

    void initRenderer() override;
    void onSizeChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    // Where a completed tap toggles the box; an override must call this version to keep that.
    void releaseUpEvent() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    void sendEvent(EventType type);
    // Loads one of the five images; false when the name is empty or already loaded.
    bool loadImage(Sprite* renderer, std::string& storedName, int32_t& storedType, const std::string& name, int texType,
                   bool& adaptDirty);
    void fitRenderer(Sprite* renderer);

    // Plain pointers set once in initRenderer and not released by this class; they are added as
    // protected children there.
    Sprite* _backGroundBoxRenderer = nullptr;
    Sprite* _backGroundSelectedBoxRenderer = nullptr;
    Sprite* _frontCrossRenderer = nullptr;
    Sprite* _backGroundBoxDisabledRenderer = nullptr;
    Sprite* _frontCrossDisabledRenderer = nullptr;
    // True only until init clears it along with the cross; afterwards it changes through
    // setSelected.
    bool _isSelected = true;
    ccCheckBoxCallback _checkBoxEventCallback;
    // Each type belongs with the file name below it; loadImage updates the pair together and
    // compares both to skip a repeated load.
    int32_t _backGroundTexType = 0;
    int32_t _backGroundSelectedTexType = 0;
    int32_t _frontCrossTexType = 0;
    int32_t _backGroundDisabledTexType = 0;
    int32_t _frontCrossDisabledTexType = 0;
    std::string _backGroundFileName;
    std::string _backGroundSelectedFileName;
    std::string _frontCrossFileName;
    std::string _backGroundDisabledFileName;
    std::string _frontCrossDisabledFileName;
    // One flag per sprite, set by a load or a size change and cleared by adaptRenderers once
    // fitted. They start true so that the first pass fits all five.
    bool _backGroundBoxRendererAdaptDirty = true;
    bool _backGroundSelectedBoxRendererAdaptDirty = true;
    bool _frontCrossRendererAdaptDirty = true;
    bool _backGroundBoxDisabledRendererAdaptDirty = true;
    bool _frontCrossDisabledRendererAdaptDirty = true;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(CheckBox);
};

} // namespace ui
} // namespace talp
