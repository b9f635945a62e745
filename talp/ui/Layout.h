// The container widget: a colour, gradient or image background, clipping of its
// children by stencil or scissor, a layout type whose manager places the children
// before drawing, and the focus search inside containers.
#pragma once

#include <functional>
#include <memory>

#include <GLES2/gl2.h>

#include "talp/foundation/Macros.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/GroupCommand.h"
#include "talp/ui/LayoutProtocol.h"
#include "talp/ui/Widget.h"

namespace talp {

class DrawNode;
class LayerColor;
class LayerGradient;

namespace ui {

class Scale9Sprite;

class Layout : public Widget, public LayoutProtocol
{
public:
    Layout();
    // Layout types, passed as plain ints.
    enum Type : int32_t
    {
        ABSOLUTE = 0,
        VERTICAL = 1,
        HORIZONTAL = 2,
        RELATIVE = 3,
    };
    enum class ClippingType : int32_t
    {
        STENCIL = 0,
        SCISSOR = 1,
    };
    enum class BackGroundColorType : int32_t
    {
        NONE = 0,
        SOLID = 1,
        GRADIENT = 2,
    };

    TP_CREATE_FUNC(Layout);
    static Ref* createInstance();

    // Virtual operations of the layout, in slot order.
    virtual void setClippingEnabled(bool enabled);
    virtual bool isClippingEnabled() const { return _clippingEnabled; }
    virtual void setLayoutType(int type);
    virtual int getLayoutType() const;
    void doLayout() override;
    LayoutManager* createLayoutManager() override;
    Size getLayoutContentSize() const override;
    const Vector<Node*>& getLayoutElements() const override;

    std::string getDescription() const override;
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Widget::visit;
    bool init() override;
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;

    // Background colour.
    void setBackGroundColorType(BackGroundColorType type);
    BackGroundColorType getBackGroundColorType() const { return _colorType; }
    void setBackGroundColor(const Color3B& color);
    const Color3B& getBackGroundColor() const { return _cColor; }
    void setBackGroundColor(const Color3B& startColor, const Color3B& endColor);
    const Color3B& getBackGroundStartColor() const { return _gStartColor; }
    const Color3B& getBackGroundEndColor() const { return _gEndColor; }
    void setBackGroundColorOpacity(uint8_t opacity);
    uint8_t getBackGroundColorOpacity() const { return _cOpacity; }
    void setBackGroundColorVector(const Vec2& vector);
    const Vec2& getBackGroundColorVector() const { return _alongVector; }

    // Background image.
    void setBackGroundImage(const std::string& fileName, int texType = 0);
    void setBackGroundImageScale9Enabled(bool enabled);
    bool isBackGroundImageScale9Enabled() const { return _backGroundScale9Enabled; }
    void setBackGroundImageCapInsets(const Rect& capInsets);
    const Rect& getBackGroundImageCapInsets() const
    {
        return _backGroundImageLook ? _backGroundImageLook->capInsets : Rect::ZERO;
    }
    void setBackGroundImageColor(const Color3B& color);
    const Color3B& getBackGroundImageColor() const
    {
        return _backGroundImageLook ? _backGroundImageLook->color : Color3B::WHITE;
    }
    void setBackGroundImageOpacity(uint8_t opacity);
    uint8_t getBackGroundImageOpacity() const { return _backGroundImageLook ? _backGroundImageLook->opacity : 255; }
    void removeBackGroundImage();
    const Size& getBackGroundImageTextureSize() const
    {
        return _backGroundImageLook ? _backGroundImageLook->textureSize : Size::ZERO;
    }

    // Clipping.
    void setClippingType(ClippingType type);
    ClippingType getClippingType() const { return _clippingType; }

    void requestDoLayout() { _doLayoutDirty = true; }
    void forceDoLayout();

    // Focus.
    void setLoopFocus(bool loop) { _loopFocus = loop; }
    bool isLoopFocus() const { return _loopFocus; }
    void setPassFocusToChild(bool pass) { _passFocusToChild = pass; }
    bool isPassFocusToChild() const { return _passFocusToChild; }

    // The scissor rectangle in world points, intersected with clipping ancestors.
    const Rect& worldClippingRect();
    // The size the focus search measures a layout by.
    Size accumulatedSize();

    // Focus search into this layout's children; defaults to nearestChildIndex.
    std::function<int(FocusDirection, Widget*)> childSearchCallback;

protected:
    ~Layout() override;

    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    void addBackGroundImage();
    void supplyLayoutParameter(Widget* widget);
    // Only the linear and relative types read a child's layout parameter.
    bool placesByParameter() const
    {
        return _layoutType == VERTICAL || _layoutType == HORIZONTAL || _layoutType == RELATIVE;
    }
    void drawStencilShape();

    void stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    void scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    void beginStencilClip();
    void clearStencilLayer();
    void stencilMaskDrawn();
    void endStencilClip();
    void beginScissorClip();
    void endScissorClip();

    // Focus search helpers.
    Widget* previousFocusTarget(FocusDirection direction, Widget* current);
    Widget* nextFocusTarget(FocusDirection direction, Widget* current);
    bool isAtContainerEdge(Widget* widget, FocusDirection direction);
    bool ancestorLoopsFocus(Widget* widget, FocusDirection direction);
    Widget* passFocusInto(FocusDirection direction, Widget* current);
    void chooseChildSearch(FocusDirection direction, Widget* base);
    int nearestChildIndex(FocusDirection direction, Widget* base);
    int farthestChildIndex(FocusDirection direction, Widget* base);
    float nearestDistance(Widget* base);
    float farthestDistance(Widget* base);
    int firstFocusableChildIndex();
    Widget* childWidgetFrom(int index);
    bool hasFocusableChild();
    Widget* firstLeafWidget();
    Vec2 worldCenterOf(Widget* widget);
    int indexOfChild(Widget* widget);

    bool _backGroundScale9Enabled = false;
    Scale9Sprite* _backGroundImage = nullptr;
    // The background image's file and look, made when one is given or its look leaves the
    // defaults: most panels of a UI file have none, and in each these took 64 bytes.
    struct BackGroundImageLook
    {
        std::string fileName;
        Rect capInsets;
        int32_t texType = 0;
        Size textureSize;
        Color3B color{255, 255, 255};
        uint8_t opacity = 255;
    };
    BackGroundImageLook& backGroundImageLook();
    std::unique_ptr<BackGroundImageLook> _backGroundImageLook;
    BackGroundColorType _colorType = BackGroundColorType::NONE;
    LayerColor* _colorRender = nullptr;
    LayerGradient* _gradientRender = nullptr;
    Color3B _cColor{255, 255, 255};
    Color3B _gStartColor{255, 255, 255};
    Color3B _gEndColor{255, 255, 255};
    Vec2 _alongVector{0.0f, -1.0f};
    uint8_t _cOpacity = 255;
    bool _clippingEnabled = false;
    int32_t _layoutType = 0;
    ClippingType _clippingType = ClippingType::STENCIL;
    DrawNode* _clippingStencil = nullptr;
    Rect _clippingRect;
    Layout* _clippingParent = nullptr;
    bool _clippingRectDirty = true;

    // The stencil and scissor drawing's state, made when clipping is first enabled or drawn: a
    // layout that never clips keeps no render commands (nor the render queue a group takes).
    struct ClipDraw
    {
        GLboolean currentStencilEnabled = GL_FALSE;
        GLuint currentStencilWriteMask = ~0u;
        GLenum currentStencilFunc = GL_ALWAYS;
        GLint currentStencilRef = 0;
        GLuint currentStencilValueMask = ~0u;
        GLenum currentStencilFail = GL_KEEP;
        GLenum currentStencilPassDepthFail = GL_KEEP;
        GLenum currentStencilPassDepthPass = GL_KEEP;
        GLboolean currentDepthWriteMask = GL_TRUE;
        GLuint mask_layer_le = 0;
        // Set when the nesting is deeper than the stencil buffer has bits.
        bool stencilOverflow = false;
        GLboolean savedColorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};

        GroupCommand groupCommand;
        CustomCommand beforeVisitCmdStencil;
        CustomCommand afterDrawStencilCmd;
        CustomCommand afterVisitCmdStencil;
        CustomCommand beforeVisitCmdScissor;
        CustomCommand afterVisitCmdScissor;
    };
    ClipDraw& clipDraw();
    std::unique_ptr<ClipDraw> _clipDraw;

    bool _doLayoutDirty = true;
    bool _isInterceptTouch = false;
    bool _loopFocus = false;
    bool _passFocusToChild = true;
    bool _isFocusPassing = false;

    friend class Widget;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(Layout);
};

} // namespace ui
} // namespace talp
