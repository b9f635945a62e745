/*
 * Arranges a container's children, paints its background, clips its contents and moves focus
 * between widgets. Changes to the children, the size or the type only mark the arrangement as
 * dirty; visit then fits the renderers, runs the layout pass and draws, in that order. Clipping
 * queues callbacks around the children's draw commands, which share saved GL state in ClipDraw and
 * a file-wide depth counter, so each begin needs its end. Focus search recurses through nested
 * layouts: before calling into another layout, a layout sets that one's _isFocusPassing to say
 * that focus is arriving there.
 */
#include "talp/ui/Layout.h"

#include <cmath>
#include <limits>
#include <new>

#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/RefHold.h"
#include "talp/platform/GLView.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/scene/DrawNode.h"
#include "talp/scene/LayerColor.h"
#include "talp/ui/LayoutManager.h"
#include "talp/ui/LinearHorizontalLayoutManager.h"
#include "talp/ui/LinearLayoutParameter.h"
#include "talp/ui/LinearVerticalLayoutManager.h"
#include "talp/ui/RelativeLayoutManager.h"
#include "talp/ui/RelativeLayoutParameter.h"
#include "talp/ui/Scale9Sprite.h"
#include "talp/ui/WidgetTextures.h"

namespace talp {
namespace ui {

namespace {

// Stencil-clipping layouts open during rendering, minus one.
GLint s_stencilLayer = -1;

// Registers the class name at static initialisation so that the object factory can create layouts
// by name.
ObjectFactory::TypeInfo s_layoutType("Layout", &Layout::createInstance);

} // namespace

Layout::Layout() = default;

// Created on first use, so a layout that does not clip carries no render commands or saved GL
// state.
Layout::ClipDraw& Layout::clipDraw()
{
    if (!_clipDraw) _clipDraw.reset(new ClipDraw());
    return *_clipDraw;
}

Layout::~Layout()
{
    // The stencil node is not a child, so the tree does not free it; this balances the retain in
    // setClippingEnabled.
    TP_SAFE_RELEASE(_clippingStencil);
}

Ref* Layout::createInstance()
{
    return Layout::create();
}

bool Layout::init()
{
    if (!Widget::init()) return false;
    // A layout keeps the size it is given instead of taking one from a renderer.
    ignoreContentAdaptWithSize(false);
    setContentSize(Size::ZERO);
    setAnchorPoint(Vec2::ZERO);
    // Default way to pick the child that receives focus. It can be replaced from outside, and
    // chooseChildSearch also replaces it while focus moves.
    childSearchCallback = [this](FocusDirection direction, Widget* base) { return nearestChildIndex(direction, base); };
    return true;
}

std::string Layout::getDescription() const
{
    return "Layout";
}

// ---- children ----

void Layout::supplyLayoutParameter(Widget* widget)
{
    switch (_layoutType) {
    case VERTICAL:
    case HORIZONTAL:
        // A parameter of the right kind is kept with its settings; a missing one or one of another
        // kind is replaced by a default.
        if (!dynamic_cast<LinearLayoutParameter*>(widget->getLayoutParameter()))
            widget->setLayoutParameter(LinearLayoutParameter::create());
        break;
    case RELATIVE:
        if (!dynamic_cast<RelativeLayoutParameter*>(widget->getLayoutParameter()))
            widget->setLayoutParameter(RelativeLayoutParameter::create());
        break;
    default:
        break;
    }
}

// The forms without a name all end in the overload that takes a tag, so the parameter and the
// dirty mark are handled there. The form with a name repeats both steps.
void Layout::addChild(Node* child)
{
    if (!child) return;
    addChild(child, child->getLocalZOrder(), child->getTag());
}

void Layout::addChild(Node* child, int localZOrder)
{
    if (!child) return;
    addChild(child, localZOrder, child->getTag());
}

void Layout::addChild(Node* child, int localZOrder, int tag)
{
    if (!child) return;
    // An absolute layout (a scroll view's container, filled with thousands of labels) gives
    // no parameter and skips the type test of each child.
    if (placesByParameter()) {
        // Only widgets carry layout parameters; plain nodes are added as they are.
        if (auto* widget = dynamic_cast<Widget*>(child)) supplyLayoutParameter(widget);
    }
    Widget::addChild(child, localZOrder, tag);
    _doLayoutDirty = true;
}

void Layout::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (!child) return;
    if (placesByParameter()) {
        if (auto* widget = dynamic_cast<Widget*>(child)) supplyLayoutParameter(widget);
    }
    Widget::addChild(child, localZOrder, name);
    _doLayoutDirty = true;
}

// Held across the removal: a child's exit handler may take this layout out of its parent.
void Layout::removeChild(Node* child, bool cleanup)
{
    RefHold self(this);
    Widget::removeChild(child, cleanup);
    _doLayoutDirty = true;
}

void Layout::removeAllChildren()
{
    RefHold self(this);
    Widget::removeAllChildren();
    _doLayoutDirty = true;
}

void Layout::removeAllChildrenWithCleanup(bool cleanup)
{
    RefHold self(this);
    Widget::removeAllChildrenWithCleanup(cleanup);
    _doLayoutDirty = true;
}

// ---- lifecycle ----

void Layout::onEnter()
{
    Widget::onEnter();
    // The stencil node is outside the tree, so enter and exit have to be passed to it by hand.
    if (_clippingStencil) _clippingStencil->onEnter();
    // The parent chain may differ from last time, so both the arrangement and the cached world
    // clipping rectangle are worked out anew.
    _doLayoutDirty = true;
    _clippingRectDirty = true;
}

void Layout::onExit()
{
    Widget::onExit();
    if (_clippingStencil) _clippingStencil->onExit();
}

void Layout::onSizeChanged()
{
    Widget::onSizeChanged();
    // The stencil shape has the content size baked into its vertices and must be redrawn when the
    // size changes.
    drawStencilShape();
    _doLayoutDirty = true;
    _clippingRectDirty = true;
    if (_backGroundImage) {
        // A plain image is recentred but keeps its size; a nine-sliced one is stretched to the new
        // size as well.
        _backGroundImage->setPosition(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
        if (_backGroundScale9Enabled) _backGroundImage->setPreferredSize(_contentSize);
    }
    if (_colorRender) _colorRender->setContentSize(_contentSize);
    if (_gradientRender) _gradientRender->setContentSize(_contentSize);
}

// ---- layout pass ----

void Layout::setLayoutType(int type)
{
    _layoutType = type;
    // Children added under the previous type may have no parameter or one of the wrong kind, so
    // each widget is checked again.
    for (Node* child : _children) {
        if (auto* widget = dynamic_cast<Widget*>(child)) supplyLayoutParameter(widget);
    }
    _doLayoutDirty = true;
}

int Layout::getLayoutType() const
{
    return _layoutType;
}

// Runs the pass at once instead of waiting for the next visit, for callers that need the
// children's positions now.
void Layout::forceDoLayout()
{
    requestDoLayout();
    doLayout();
}

void Layout::doLayout()
{
    if (!_doLayoutDirty) return;
    // Brings the children into their sorted order before a manager places them.
    sortAllChildren();
    // An absolute layout has no manager: its children stay where they were put, and only the flag
    // is cleared.
    if (LayoutManager* manager = createLayoutManager()) manager->doLayout(this);
    // Cleared after the manager has run, so marks set on this layout during the pass do not start
    // another one.
    _doLayoutDirty = false;
}

LayoutManager* Layout::createLayoutManager()
{
    switch (_layoutType) {
    case VERTICAL:
        return LinearVerticalLayoutManager::create();
    case HORIZONTAL:
        return LinearHorizontalLayoutManager::create();
    case RELATIVE:
        return RelativeLayoutManager::create();
    default:
        return nullptr;
    }
}

Size Layout::getLayoutContentSize() const
{
    return _contentSize;
}

const Vector<Node*>& Layout::getLayoutElements() const
{
    return _children;
}

// ---- background ----

void Layout::setBackGroundColorType(BackGroundColorType type)
{
    // Returning early keeps the existing colour node; the code below would otherwise remove it and
    // build it again.
    if (_colorType == type) return;
    // The first switch removes the node of the old type and the second builds that of the new one,
    // so at most one colour node is left.
    switch (_colorType) {
    case BackGroundColorType::NONE:
        if (_colorRender) {
            removeProtectedChild(_colorRender, true);
            _colorRender = nullptr;
        }
        if (_gradientRender) {
            removeProtectedChild(_gradientRender, true);
            _gradientRender = nullptr;
        }
        break;
    case BackGroundColorType::SOLID:
        if (_colorRender) {
            removeProtectedChild(_colorRender, true);
            _colorRender = nullptr;
        }
        break;
    case BackGroundColorType::GRADIENT:
        if (_gradientRender) {
            removeProtectedChild(_gradientRender, true);
            _gradientRender = nullptr;
        }
        break;
    default:
        break;
    }
    _colorType = type;
    switch (_colorType) {
    case BackGroundColorType::SOLID:
        // The new node is filled from the stored values, so a colour or opacity set while no node
        // existed takes effect now.
        _colorRender = LayerColor::create();
        _colorRender->setContentSize(_contentSize);
        _colorRender->setOpacity(_cOpacity);
        _colorRender->setColor(_cColor);
        // Order -2 puts the colour behind the background image, which is added at -1.
        addProtectedChild(_colorRender, -2, -1);
        break;
    case BackGroundColorType::GRADIENT:
        _gradientRender = LayerGradient::create();
        _gradientRender->setContentSize(_contentSize);
        _gradientRender->setOpacity(_cOpacity);
        _gradientRender->setStartColor(_gStartColor);
        _gradientRender->setEndColor(_gEndColor);
        _gradientRender->setVector(_alongVector);
        addProtectedChild(_gradientRender, -2, -1);
        break;
    default:
        break;
    }
}

// Sets the solid colour only. It is stored even when the solid type is not active, so the order of
// this call and setBackGroundColorType does not matter.
void Layout::setBackGroundColor(const Color3B& color)
{
    _cColor = color;
    if (_colorRender) _colorRender->setColor(color);
}

// Stores the gradient's two colours, separate from the solid one.
void Layout::setBackGroundColor(const Color3B& startColor, const Color3B& endColor)
{
    _gStartColor = startColor;
    _gEndColor = endColor;
    if (_gradientRender) {
        _gradientRender->setStartColor(startColor);
        _gradientRender->setEndColor(endColor);
    }
}

void Layout::setBackGroundColorOpacity(uint8_t opacity)
{
    // One opacity serves both the solid and the gradient background and carries over when the type
    // changes.
    _cOpacity = opacity;
    switch (_colorType) {
    case BackGroundColorType::SOLID:
        if (_colorRender) _colorRender->setOpacity(opacity);
        break;
    case BackGroundColorType::GRADIENT:
        if (_gradientRender) _gradientRender->setOpacity(opacity);
        break;
    default:
        break;
    }
}

void Layout::setBackGroundColorVector(const Vec2& vector)
{
    _alongVector = vector;
    if (_gradientRender) _gradientRender->setVector(vector);
}

void Layout::addBackGroundImage()
{
    _backGroundImage = Scale9Sprite::create();
    _backGroundImage->setScale9Enabled(false);
    // Above the colour background at -2 and still below protected children at 0 or higher.
    addProtectedChild(_backGroundImage, -1, -1);
    _backGroundImage->setPosition(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
}

// Holds the image's file name, colour, opacity and insets; made on first need, so a layout without
// an image does not pay for it.
Layout::BackGroundImageLook& Layout::backGroundImageLook()
{
    if (!_backGroundImageLook) _backGroundImageLook.reset(new BackGroundImageLook());
    return *_backGroundImageLook;
}

void Layout::setBackGroundImage(const std::string& fileName, int texType)
{
    // An empty name is not a way to remove the image: it leaves the current one in place.
    if (fileName.empty()) return;
    if (!_backGroundImage) {
        addBackGroundImage();
        _backGroundImage->setScale9Enabled(_backGroundScale9Enabled);
    }
    BackGroundImageLook& look = backGroundImageLook();
    look.fileName = fileName;
    look.texType = texType;
    loadWidgetTexture(_backGroundImage, fileName, texType);
    if (_backGroundScale9Enabled) _backGroundImage->setPreferredSize(_contentSize);
    look.textureSize = _backGroundImage->getContentSize();
    _backGroundImage->setPosition(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
    // Applies colour and opacity that may have been set before there was an image.
    _backGroundImage->setColor(look.color);
    _backGroundImage->setOpacity(look.opacity);
}

void Layout::setBackGroundImageScale9Enabled(bool enabled)
{
    if (_backGroundScale9Enabled == enabled) return;
    _backGroundScale9Enabled = enabled;
    // Switching the mode without an image creates an empty sprite, so that the calls below have
    // something to work on. If the image was removed earlier its stored name is empty, and the
    // reload does nothing.
    if (!_backGroundImage) {
        addBackGroundImage();
        if (_backGroundImageLook) setBackGroundImage(_backGroundImageLook->fileName, _backGroundImageLook->texType);
    }
    _backGroundImage->setScale9Enabled(enabled);
    // setBackGroundImageCapInsets withholds insets from the sprite while nine-slicing is off, so
    // they are sent again once it is on.
    setBackGroundImageCapInsets(getBackGroundImageCapInsets());
}

void Layout::setBackGroundImageCapInsets(const Rect& capInsets)
{
    // Default insets are not worth creating the record for, but once it exists they must be
    // written, or the old insets would remain. The colour and opacity setters follow the same
    // rule.
    if (_backGroundImageLook || !capInsets.equals(Rect::ZERO)) backGroundImageLook().capInsets = capInsets;
    if (_backGroundScale9Enabled && _backGroundImage) _backGroundImage->setCapInsets(capInsets);
}

void Layout::setBackGroundImageColor(const Color3B& color)
{
    if (_backGroundImageLook || color != Color3B::WHITE) backGroundImageLook().color = color;
    if (_backGroundImage) _backGroundImage->setColor(color);
}

void Layout::setBackGroundImageOpacity(uint8_t opacity)
{
    if (_backGroundImageLook || opacity != 255) backGroundImageLook().opacity = opacity;
    if (_backGroundImage) _backGroundImage->setOpacity(opacity);
}

void Layout::removeBackGroundImage()
{
    if (!_backGroundImage) return;
    removeProtectedChild(_backGroundImage, true);
    _backGroundImage = nullptr;
    // The name is cleared so that later code does not reload the removed image; colour, opacity
    // and insets remain for the next one.
    if (_backGroundImageLook) {
        _backGroundImageLook->fileName.clear();
        _backGroundImageLook->textureSize = Size::ZERO;
    }
}

// ---- clipping ----

void Layout::setClippingEnabled(bool enabled)
{
    if (enabled == _clippingEnabled) return;
    _clippingEnabled = enabled;
    // Before any draw: the group's render queue is not taken while the renderer is being filled.
    if (enabled) clipDraw();
    // Scissor clipping needs no node of its own; only the stencil type builds a shape.
    if (_clippingType != ClippingType::STENCIL) return;
    if (enabled) {
        _clippingStencil = DrawNode::create();
        if (_running) _clippingStencil->onEnter();
        // create returns an autoreleased node that has no parent here, so without this retain it
        // would be freed while still in use.
        _clippingStencil->retain();
        drawStencilShape();
    } else if (_clippingStencil) {
        if (_running) _clippingStencil->onExit();
        _clippingStencil->release();
        _clippingStencil = nullptr;
    }
}

void Layout::setClippingType(ClippingType type)
{
    if (type == _clippingType) return;
    const bool clippingEnabled = isClippingEnabled();
    // Turned off under the old type and on again under the new one, so that the stencil node is
    // released or created as needed. Changing the field alone would leave a stencil behind, or
    // none where one is required.
    setClippingEnabled(false);
    _clippingType = type;
    setClippingEnabled(clippingEnabled);
}

void Layout::drawStencilShape()
{
    if (!_clippingStencil) return;
    _clippingStencil->clear();
    // Covers the content area from its origin to the content size. The colour is not seen, since
    // the shape only marks the stencil buffer.
    const Vec2 rect[4] = {Vec2::ZERO, Vec2(_contentSize.width, 0), Vec2(_contentSize.width, _contentSize.height),
                          Vec2(0, _contentSize.height)};
    const Color4F green(0, 1, 0, 1);
    _clippingStencil->drawPolygon(rect, 4, green, 0, green);
}

void Layout::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) return;
    // Sizes and positions must be settled before anything below records draw commands from them.
    adaptRenderers();
    doLayout();
    if (!_clippingEnabled) {
        Widget::visit(renderer, parentTransform, parentFlags);
        return;
    }
    switch (_clippingType) {
    case ClippingType::STENCIL:
        stencilClippingVisit(renderer, parentTransform, parentFlags);
        break;
    case ClippingType::SCISSOR:
        scissorClippingVisit(renderer, parentTransform, parentFlags);
        break;
    default:
        break;
    }
}

void Layout::stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    ClipDraw& d = clipDraw();
    if (!_visible) return;
    // Brings the transform up to date before it is loaded; the children receive the resulting
    // flags to update their own.
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _modelViewTransform);

    // The group gives this layout a render queue of its own, so that commands from other nodes
    // cannot land between the stencil setup and its restoration.
    d.groupCommand.init(_globalZOrder);
    renderer->addCommand(&d.groupCommand);
    renderer->pushGroup(d.groupCommand.getRenderQueueId());

    // The commands must run in the order they are queued: begin, stencil shape, shape drawn,
    // contents, end. They share one global z order, which keeps them from being sorted apart.
    d.beforeVisitCmdStencil.init(_globalZOrder);
    d.beforeVisitCmdStencil.callback = [this]() { beginStencilClip(); };
    renderer->addCommand(&d.beforeVisitCmdStencil);

    // Drawn between the two callbacks, so it writes the stencil bit instead of visible pixels.
    if (_clippingStencil) _clippingStencil->visit(renderer, _modelViewTransform, flags);

    d.afterDrawStencilCmd.init(_globalZOrder);
    d.afterDrawStencilCmd.callback = [this]() { stencilMaskDrawn(); };
    renderer->addCommand(&d.afterDrawStencilCmd);

    sortAllChildren();
    sortAllProtectedChildren();
    ssize_t i = 0;
    // Drawing order is negative children, negative protected children, this node, the remaining
    // protected children, the remaining children. A child at -1 is therefore drawn before the
    // background colour, which is a protected child at -2, and lies behind it.
    for (; i < _children.size(); ++i) {
        Node* child = _children.at(i);
        if (child->getLocalZOrder() >= 0) break;
        child->visit(renderer, _modelViewTransform, flags);
    }
    ssize_t j = 0;
    for (; j < _protectedChildren.size(); ++j) {
        Node* child = _protectedChildren.at(j);
        if (child->getLocalZOrder() >= 0) break;
        child->visit(renderer, _modelViewTransform, flags);
    }
    draw(renderer, _modelViewTransform, flags);
    for (; j < _protectedChildren.size(); ++j)
        _protectedChildren.at(j)->visit(renderer, _modelViewTransform, flags);
    for (; i < _children.size(); ++i)
        _children.at(i)->visit(renderer, _modelViewTransform, flags);

    d.afterVisitCmdStencil.init(_globalZOrder);
    d.afterVisitCmdStencil.callback = [this]() { endStencilClip(); };
    renderer->addCommand(&d.afterVisitCmdStencil);

    // Balances pushGroup; commands added after this go to the enclosing queue again.
    renderer->popGroup();
    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

// Runs when the renderer executes the queue, not during visit, so GL state is read as it is at
// that moment.
void Layout::beginStencilClip()
{
    ClipDraw& d = clipDraw();
    // Depth of this layout among the open stencil clips: 0 for the outermost, 1 for one inside it.
    // It also chooses the stencil bit.
    ++s_stencilLayer;
    GLint stencilBits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    // Deeper than the stencil buffer: draw this level unclipped within its
    // enclosing levels, and keep the stencil shape out of the colour buffer.
    d.stencilOverflow = s_stencilLayer >= stencilBits || s_stencilLayer >= 31;
    // The enclosing level's stencil test is left as it is. Colour writes go off only until
    // stencilMaskDrawn, so that the shape itself does not show.
    if (d.stencilOverflow) {
        glGetBooleanv(GL_COLOR_WRITEMASK, d.savedColorMask);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        return;
    }

    // Each level owns one bit. At depth 2 the mask is 4 and mask_layer_le is 4 | 3 = 7, the
    // level's own bit together with those of the levels around it.
    const GLuint mask = 1u << s_stencilLayer;
    d.mask_layer_le = mask | (mask - 1);

    // Inside another clip, the state saved here is the enclosing level's test, which must apply
    // again once this level ends.
    d.currentStencilEnabled = glIsEnabled(GL_STENCIL_TEST);
    GLint value = 0;
    glGetIntegerv(GL_STENCIL_WRITEMASK, &value);
    d.currentStencilWriteMask = static_cast<GLuint>(value);
    glGetIntegerv(GL_STENCIL_FUNC, &value);
    d.currentStencilFunc = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_REF, &d.currentStencilRef);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &value);
    d.currentStencilValueMask = static_cast<GLuint>(value);
    glGetIntegerv(GL_STENCIL_FAIL, &value);
    d.currentStencilFail = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &value);
    d.currentStencilPassDepthFail = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
    d.currentStencilPassDepthPass = static_cast<GLenum>(value);

    GL::enable(GL_STENCIL_TEST);
    // Limits writes to this level's bit, so clearing and drawing the shape leave the outer levels'
    // bits untouched.
    glStencilMask(mask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &d.currentDepthWriteMask);
    // The shape must not write depth, or it could hide the contents drawn after it.
    glDepthMask(GL_FALSE);

    // GL_NEVER fails each fragment, so no colour is written and only the first stencil operation,
    // the one for failure, takes place. With GL_ZERO it clears this level's bit wherever the quad
    // lands.
    glStencilFunc(GL_NEVER, static_cast<GLint>(mask), mask);
    glStencilOp(GL_ZERO, GL_KEEP, GL_KEEP);
    clearStencilLayer();

    // Fragments still fail, but the failure operation now writes the reference value, so the
    // stencil shape sets this level's bit where it is drawn.
    glStencilFunc(GL_NEVER, static_cast<GLint>(mask), mask);
    glStencilOp(GL_REPLACE, GL_KEEP, GL_KEEP);
}

// Clears through a drawn quad, with the operation chosen by the caller. Both matrices are
// identity, so the corners from -1 to 1 are clip coordinates and cover the whole viewport whatever
// the layout's transform is.
void Layout::clearStencilLayer()
{
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadIdentityMatrix(MATRIX_STACK_MODELVIEW);
    director->pushMatrix(MATRIX_STACK_PROJECTION);
    director->loadIdentityMatrix(MATRIX_STACK_PROJECTION);

    static const Vec2 vertices[4] = {Vec2(-1, -1), Vec2(1, -1), Vec2(1, 1), Vec2(-1, 1)};
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    if (program) {
        const GLfloat color[4] = {1, 1, 1, 1};
        program->use();
        // Has to follow the loading of the identity matrices, as the shader takes its matrices
        // from the director's stacks.
        program->setUniformsForBuiltins();
        program->setUniformLocationWith4fv(program->getUniformLocation("u_color"), color, 1);
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION);
        // The vertices come from client memory; with a buffer bound, GL would read the pointer as
        // an offset into that buffer.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        if (Renderer* renderer = director->getRenderer()) {
            renderer->addBatchCount(1);
            renderer->addVertexCount(4);
        }
    }

    director->popMatrix(MATRIX_STACK_PROJECTION);
    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

// Runs after the shape is drawn and switches from writing the mask to testing against it.
void Layout::stencilMaskDrawn()
{
    ClipDraw& d = clipDraw();
    if (d.stencilOverflow) {
        glColorMask(d.savedColorMask[0], d.savedColorMask[1], d.savedColorMask[2], d.savedColorMask[3]);
        return;
    }
    glDepthMask(d.currentDepthWriteMask);
    // A pixel passes only where the bits of this level and of the levels around it are all set. At
    // depth 2 the value must be 7, so a nested layout cannot draw outside its parents.
    glStencilFunc(GL_EQUAL, static_cast<GLint>(d.mask_layer_le), d.mask_layer_le);
    // The contents are tested but must not alter the mask.
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void Layout::endStencilClip()
{
    ClipDraw& d = clipDraw();
    // An overflowing level changed no stencil state, so there is none to restore.
    if (!d.stencilOverflow) {
        glStencilFunc(d.currentStencilFunc, d.currentStencilRef, d.currentStencilValueMask);
        glStencilOp(d.currentStencilFail, d.currentStencilPassDepthFail, d.currentStencilPassDepthPass);
        glStencilMask(d.currentStencilWriteMask);
        if (!d.currentStencilEnabled) GL::disable(GL_STENCIL_TEST);
    }
    // Also done for an overflowing level, because beginStencilClip raises the counter before it
    // checks the depth.
    --s_stencilLayer;
}

void Layout::scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    ClipDraw& d = clipDraw();
    d.beforeVisitCmdScissor.init(_globalZOrder);
    d.beforeVisitCmdScissor.callback = [this]() { beginScissorClip(); };
    renderer->addCommand(&d.beforeVisitCmdScissor);

    // Goes straight to the node's own traversal: visit has already fitted the renderers and run
    // the layout pass.
    ProtectedNode::visit(renderer, parentTransform, parentFlags);

    d.afterVisitCmdScissor.init(_globalZOrder);
    d.afterVisitCmdScissor.callback = [this]() { endScissorClip(); };
    renderer->addCommand(&d.afterVisitCmdScissor);
}

void Layout::beginScissorClip()
{
    const Rect& r = worldClippingRect();
    GL::enable(GL_SCISSOR_TEST);
    if (GLView* view = Director::getInstance()->getOpenGLView())
        view->setScissorInPoints(r.origin.x, r.origin.y, r.size.width, r.size.height);
}

void Layout::endScissorClip()
{
    GL::disable(GL_SCISSOR_TEST);
}

// Returns the cached rectangle until it is marked dirty; a parent's rectangle is worked out on
// demand through the same method.
const Rect& Layout::worldClippingRect()
{
    if (!_clippingRectDirty) return _clippingRect;

    const Vec2 p = convertToWorldSpace(Vec2::ZERO);
    const AffineTransform t = getNodeToWorldAffineTransform();
    // Takes only the scale parts of the transform, so the rectangle stays parallel to the screen
    // axes, as a scissor box must be.
    const float w = _contentSize.width * t.a;
    const float h = _contentSize.height * t.d;

    _clippingParent = nullptr;
    // Looks for the nearest clipping layout above. The search ends at the first parent that is not
    // a Layout, so clips beyond such a node are not taken into account.
    for (Node* parent = getParent(); parent; parent = parent->getParent()) {
        auto* layout = dynamic_cast<Layout*>(parent);
        if (!layout) break;
        if (layout->isClippingEnabled()) {
            _clippingParent = layout;
            break;
        }
    }

    if (!_clippingParent) {
        _clippingRect = Rect(p.x - w * _anchorPoint.x, p.y - h * _anchorPoint.y, w, h);
    } else {
        // This rectangle is already cut by the parent's own clipping parent, so one intersection
        // here accounts for the whole chain.
        const Rect q = _clippingParent->worldClippingRect();
        float x = p.x - w * _anchorPoint.x;
        float y = p.y - h * _anchorPoint.y;
        float width = w;
        float height = h;
        // With a zero anchor, a parent from 100 to 300 and a child from 80 to 380 give left = -20,
        // so x becomes 100 and the width 280. Then right = 80 brings the width to 200, the
        // parent's own span.
        const float left = p.x - q.origin.x;
        if (left < 0.0f) {
            x = q.origin.x;
            width += left;
        }
        const float right = (p.x + w) - (q.origin.x + q.size.width);
        if (right > 0.0f) width -= right;
        const float top = (p.y + h) - (q.origin.y + q.size.height);
        if (top > 0.0f) height -= top;
        const float bottom = p.y - q.origin.y;
        if (bottom < 0.0f) {
            y = q.origin.y;
            height += bottom;
        }
        // A layout wholly outside its parent would get a negative size, which GL rejects for a
        // scissor box; zero clips everything away.
        if (width < 0.0f) width = 0.0f;
        if (height < 0.0f) height = 0.0f;
        _clippingRect = Rect(x, y, width, height);
    }
    _clippingRectDirty = false;
    return _clippingRect;
}

// ---- cloning ----

Widget* Layout::createCloneInstance()
{
    return Layout::create();
}

// Works through the setters, so the clone builds its own background and stencil nodes instead of
// sharing the model's. Children are not handled here.
void Layout::copySpecialProperties(Widget* widget)
{
    auto* layout = dynamic_cast<Layout*>(widget);
    if (!layout) return;
    setBackGroundImageScale9Enabled(layout->_backGroundScale9Enabled);
    if (layout->_backGroundImageLook)
        setBackGroundImage(layout->_backGroundImageLook->fileName, layout->_backGroundImageLook->texType);
    setBackGroundImageCapInsets(layout->getBackGroundImageCapInsets());
    setBackGroundColorType(layout->_colorType);
    setBackGroundColor(layout->_cColor);
    setBackGroundColor(layout->_gStartColor, layout->_gEndColor);
    setBackGroundColorOpacity(layout->_cOpacity);
    setBackGroundColorVector(layout->_alongVector);
    setLayoutType(layout->_layoutType);
    setClippingEnabled(layout->_clippingEnabled);
    // May follow setClippingEnabled, because changing the type turns clipping off and on again
    // around the switch.
    setClippingType(layout->_clippingType);
    _isInterceptTouch = layout->_isInterceptTouch;
    _loopFocus = layout->_loopFocus;
    _passFocusToChild = layout->_passFocusToChild;
}

// ---- focus search ----

int Layout::indexOfChild(Widget* widget)
{
    const ssize_t n = _children.size();
    for (ssize_t i = 0; i < n; ++i) {
        if (_children.at(i) == widget) return static_cast<int>(i);
    }
    // Callers use -1 for a widget that is not a direct child: nextFocusTarget adds one to it and
    // so begins at the first child.
    return -1;
}

Widget* Layout::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    // Two situations share this method. In this branch focus arrives at the layout, or sits on it;
    // further down, focus is on something inside it and has to move on.
    if (_isFocusPassing || isFocused()) {
        auto* parent = dynamic_cast<Layout*>(getParent());
        // The flag is used up by one call; left set, the next move out of this layout would be
        // taken for an arrival.
        _isFocusPassing = false;
        // A layout that does not pass focus to its children is stepped over by asking its parent
        // for the next target, or is itself the answer when it has no layout above.
        if (!_passFocusToChild) {
            if (parent) {
                parent->_isFocusPassing = true;
                return parent->findNextFocusedWidget(direction, this);
            }
            return this;
        }
        Widget* w = passFocusInto(direction, current);
        // A layout as the result means that no plain widget was found inside, so the search goes
        // on in the parent, starting from this layout.
        if (dynamic_cast<Layout*>(w) && parent) {
            parent->_isFocusPassing = true;
            return parent->findNextFocusedWidget(direction, this);
        }
        return w;
    }
    if (current && (current->isFocused() || dynamic_cast<Layout*>(current))) {
        // For moves across the layout's axis, such as UP in a row. The parent chain is asked when
        // there is more in that direction or an ancestor wraps around; otherwise focus stays where
        // it is.
        auto edgeRule = [&]() -> Widget* {
            if (!isAtContainerEdge(this, direction) || ancestorLoopsFocus(current, direction))
                return Widget::findNextFocusedWidget(direction, this);
            return current;
        };
        if (_layoutType == HORIZONTAL) {
            switch (direction) {
            case FocusDirection::LEFT:
                return previousFocusTarget(direction, current);
            case FocusDirection::RIGHT:
                return nextFocusTarget(direction, current);
            default:
                return edgeRule();
            }
        }
        if (_layoutType == VERTICAL) {
            switch (direction) {
            case FocusDirection::UP:
                return previousFocusTarget(direction, current);
            case FocusDirection::DOWN:
                return nextFocusTarget(direction, current);
            default:
                return edgeRule();
            }
        }
        // Layouts that are neither rows nor columns have no next or previous child, so focus does
        // not move.
        return current;
    }
    return current;
}

// Walks back from current to a focusable child. At the start it wraps to the end when the layout
// loops, and otherwise hands the move to the parent chain if there is somewhere to go.
Widget* Layout::previousFocusTarget(FocusDirection direction, Widget* current)
{
    // Every skipped widget is looked at once at most, so the walk ends.
    for (ssize_t guard = 0; guard <= _children.size(); ++guard) {
        const int i = indexOfChild(current);
        int candidate = -1;
        if (i > 0) {
            candidate = i - 1;
        } else if (!_loopFocus) {
            if (!isAtContainerEdge(current, direction) || ancestorLoopsFocus(this, direction))
                return Widget::findNextFocusedWidget(direction, this);
            break;
        } else {
            // With nothing focusable inside, wrapping round could not find a target.
            if (!hasFocusableChild()) break;
            candidate = static_cast<int>(_children.size()) - 1;
        }
        Widget* c = childWidgetFrom(candidate);
        if (!c) break;
        if (c->isFocusEnabled()) {
            if (auto* layout = dynamic_cast<Layout*>(c)) {
                // Tells the nested layout that focus is arriving, so it picks one of its own
                // children instead of treating the call as a move out.
                layout->_isFocusPassing = true;
                return layout->findNextFocusedWidget(direction, layout);
            }
            dispatchFocusChange(current, c);
            return c;
        }
        // Not focusable: continue from it as if it were the current widget.
        current = c;
    }
    // Reached when the walk found no target: a layout is returned as it is, otherwise the widget
    // that already has the focus.
    return dynamic_cast<Layout*>(current) ? current : _focusedWidget;
}

// Counterpart of previousFocusTarget in the forward direction. With three children and the last
// one current, j is 3, past the end: a looping layout starts again at child 0, another one turns
// to its parents.
Widget* Layout::nextFocusTarget(FocusDirection direction, Widget* current)
{
    // Allows one step more than there are children, which is enough to pass each of them once and
    // ends the walk when it keeps skipping.
    for (ssize_t guard = 0; guard <= _children.size(); ++guard) {
        const int j = current ? indexOfChild(current) + 1 : 0;
        Widget* c = nullptr;
        if (j < static_cast<int>(_children.size())) {
            c = childWidgetFrom(j);
            if (!c) return current;
            if (!c->isFocusEnabled()) {
                current = c;
                continue;
            }
        } else if (!_loopFocus) {
            if (!isAtContainerEdge(current, direction) || ancestorLoopsFocus(this, direction))
                return Widget::findNextFocusedWidget(direction, this);
            break;
        } else {
            if (!hasFocusableChild()) break;
            c = childWidgetFrom(0);
            if (!c) break;
            if (!c->isFocusEnabled()) {
                current = c;
                continue;
            }
        }
        if (auto* layout = dynamic_cast<Layout*>(c)) {
            layout->_isFocusPassing = true;
            return layout->findNextFocusedWidget(direction, layout);
        }
        dispatchFocusChange(current, c);
        return c;
    }
    return dynamic_cast<Layout*>(current) ? current : _focusedWidget;
}

// True when nothing lies further in that direction in this container or in those around it. In a
// row of three, RIGHT from index 1 is not at the edge; from index 2 the answer depends on the
// row's own place in its parent.
bool Layout::isAtContainerEdge(Widget* widget, FocusDirection direction)
{
    if (!widget) return true;
    auto* p = dynamic_cast<Layout*>(widget->getParent());
    if (!p) return true;
    const int i = p->indexOfChild(widget);
    const int n = static_cast<int>(p->getChildren().size());
    const int type = p->getLayoutType();
    if (type == HORIZONTAL) {
        if (direction == FocusDirection::LEFT && i != 0) return false;
        if (direction == FocusDirection::RIGHT && i != n - 1) return false;
    } else if (type == VERTICAL) {
        if (direction == FocusDirection::UP && i != 0) return false;
        if (direction == FocusDirection::DOWN && i != n - 1) return false;
    } else {
        // Without a row or column order no child can be called last, so the edge is taken as not
        // reached.
        return false;
    }
    return isAtContainerEdge(p, direction);
}

// Tells whether a layout above wraps focus along the axis of the move: a looping row counts for
// LEFT and RIGHT, a looping column for the other directions. Layouts that do not loop are passed
// over.
bool Layout::ancestorLoopsFocus(Widget* widget, FocusDirection direction)
{
    if (!widget) return false;
    const bool horizontalMove = direction == FocusDirection::LEFT || direction == FocusDirection::RIGHT;
    for (auto* layout = dynamic_cast<Layout*>(widget->getParent()); layout;
         layout = dynamic_cast<Layout*>(layout->getParent())) {
        if (!layout->isLoopFocus()) continue;
        const int type = layout->getLayoutType();
        if (type == HORIZONTAL) {
            if (horizontalMove) return true;
        } else if (type == VERTICAL) {
            if (!horizontalMove) return true;
        } else {
            return false;
        }
    }
    return false;
}

// Chooses the child that receives focus as it enters this layout, going down through nested
// layouts until a plain widget is found. Returning the layout itself tells the caller that there
// was none.
Widget* Layout::passFocusInto(FocusDirection direction, Widget* current)
{
    if (!hasFocusableChild()) return this;
    Widget* base = _focusedWidget;
    chooseChildSearch(direction, base);
    // chooseChildSearch has just set the callback if it had a reference point; with no callback at
    // all the first focusable child is taken.
    const int index = childSearchCallback ? childSearchCallback(direction, base) : firstFocusableChildIndex();
    Widget* c = childWidgetFrom(index);
    if (!c) return this;
    if (auto* layout = dynamic_cast<Layout*>(c)) {
        layout->_isFocusPassing = true;
        return layout->findNextFocusedWidget(direction, layout);
    }
    dispatchFocusChange(current, c);
    return c;
}

// Decides from which side focus enters. Moving RIGHT from x = 50 towards a first widget at x = 200
// is a normal step, so the nearest child is wanted. From x = 400 the move has wrapped around, and
// the farthest child is the one at the layout's start.
void Layout::chooseChildSearch(FocusDirection direction, Widget* base)
{
    if (!base) return;
    Widget* leaf = firstLeafWidget();
    // Without a plain widget inside there is no reference point: keep the search as it is.
    if (!leaf) return;
    const Vec2 b = worldCenterOf(base);
    const Vec2 f = worldCenterOf(leaf);
    bool nearest = true;
    switch (direction) {
    case FocusDirection::LEFT:
        nearest = b.x > f.x;
        break;
    case FocusDirection::RIGHT:
        nearest = !(b.x > f.x);
        break;
    case FocusDirection::UP:
        // World y grows upwards, so an UP move is a normal step when the widget with focus lies
        // below.
        nearest = b.y < f.y;
        break;
    case FocusDirection::DOWN:
        nearest = b.y > f.y;
        break;
    }
    if (nearest)
        childSearchCallback = [this](FocusDirection d, Widget* w) { return nearestChildIndex(d, w); };
    else
        childSearchCallback = [this](FocusDirection d, Widget* w) { return farthestChildIndex(d, w); };
}

// Compares distances between centres in world space. Children that cannot take focus are skipped,
// and on a tie the lower index wins because the comparison is strict.
int Layout::nearestChildIndex(FocusDirection direction, Widget* base)
{
    // Without another widget to measure from, distance says nothing, so the first focusable child
    // is used.
    if (!base || base == this) return firstFocusableChildIndex();
    const int d = static_cast<int>(direction);
    if (d < 0 || d > 3) return 0;
    const Vec2 c = worldCenterOf(base);
    float best = std::numeric_limits<float>::max();
    int result = 0;
    for (ssize_t k = 0; k < _children.size(); ++k) {
        auto* w = dynamic_cast<Widget*>(_children.at(k));
        if (!w || !w->isFocusEnabled()) continue;
        float distance;
        // A nested layout is represented by its closest focusable widget, not by its own centre.
        if (auto* layout = dynamic_cast<Layout*>(w))
            distance = layout->nearestDistance(base);
        else
            distance = (worldCenterOf(w) - c).length();
        if (distance < best) {
            result = static_cast<int>(k);
            best = distance;
        }
    }
    return result;
}

int Layout::farthestChildIndex(FocusDirection direction, Widget* base)
{
    if (!base || base == this) return firstFocusableChildIndex();
    const int d = static_cast<int>(direction);
    if (d < 0 || d > 3) return 0;
    const Vec2 c = worldCenterOf(base);
    // Starts from the lowest float, so the first distance found replaces it. A nested layout with
    // no focusable widget reports that same value and is not chosen.
    float best = -std::numeric_limits<float>::max();
    int result = 0;
    for (ssize_t k = 0; k < _children.size(); ++k) {
        auto* w = dynamic_cast<Widget*>(_children.at(k));
        if (!w || !w->isFocusEnabled()) continue;
        float distance;
        if (auto* layout = dynamic_cast<Layout*>(w))
            distance = layout->farthestDistance(base);
        else
            distance = (worldCenterOf(w) - c).length();
        if (distance > best) {
            result = static_cast<int>(k);
            best = distance;
        }
    }
    return result;
}

// Searches through nested layouts as well. Without a focusable widget inside it returns the
// largest float, which nearestChildIndex does not accept as an improvement.
float Layout::nearestDistance(Widget* base)
{
    const Vec2 c = worldCenterOf(base);
    float result = std::numeric_limits<float>::max();
    for (Node* node : _children) {
        float distance;
        if (auto* layout = dynamic_cast<Layout*>(node)) {
            distance = layout->nearestDistance(base);
        } else if (auto* w = dynamic_cast<Widget*>(node)) {
            if (!w->isFocusEnabled()) continue;
            distance = (worldCenterOf(w) - c).length();
        } else {
            continue;
        }
        // Cuts the distance to a whole number, so 12.1 and 12.9 count as equal and small offsets
        // do not decide between nested layouts.
        distance = std::trunc(distance);
        if (distance < result) result = distance;
    }
    return result;
}

// Counterpart of nearestDistance; a layout without a focusable widget returns the lowest float
// instead.
float Layout::farthestDistance(Widget* base)
{
    const Vec2 c = worldCenterOf(base);
    float result = -std::numeric_limits<float>::max();
    for (Node* node : _children) {
        float distance;
        if (auto* layout = dynamic_cast<Layout*>(node)) {
            distance = layout->farthestDistance(base);
        } else if (auto* w = dynamic_cast<Widget*>(node)) {
            if (!w->isFocusEnabled()) continue;
            distance = (worldCenterOf(w) - c).length();
        } else {
            continue;
        }
        distance = std::trunc(distance);
        if (distance > result) result = distance;
    }
    return result;
}

int Layout::firstFocusableChildIndex()
{
    for (ssize_t k = 0; k < _children.size(); ++k) {
        auto* w = dynamic_cast<Widget*>(_children.at(k));
        if (w && w->isFocusEnabled()) return static_cast<int>(k);
    }
    // 0 is also the answer when no child can take focus, so callers that need to tell the two
    // apart must check hasFocusableChild, as passFocusInto does.
    return 0;
}

// Gives the widget at index or the next one after it, then wraps to those before. With a plain
// node at index 1 between two widgets, index 1 gives child 2. Null means there are no widgets at
// all; whether the result can take focus is for the caller to check.
Widget* Layout::childWidgetFrom(int index)
{
    const int n = static_cast<int>(_children.size());
    if (index < 0) index = 0;
    for (int k = index; k < n; ++k) {
        if (auto* w = dynamic_cast<Widget*>(_children.at(k))) return w;
    }
    for (int k = 0; k < index && k < n; ++k) {
        if (auto* w = dynamic_cast<Widget*>(_children.at(k))) return w;
    }
    return nullptr;
}

bool Layout::hasFocusableChild()
{
    for (Node* node : _children) {
        auto* w = dynamic_cast<Widget*>(node);
        if (w && w->isFocusEnabled()) return true;
    }
    return false;
}

// Looks into nested layouts in child order and returns the first widget that is not a layout;
// layouts with no such widget inside are passed over.
Widget* Layout::firstLeafWidget()
{
    for (Node* node : _children) {
        if (auto* layout = dynamic_cast<Layout*>(node)) {
            if (Widget* leaf = layout->firstLeafWidget()) return leaf;
        } else if (auto* w = dynamic_cast<Widget*>(node)) {
            return w;
        }
    }
    return nullptr;
}

// For a layout this is the centre of the area its contents take up, not of its own content size,
// which may be much larger or zero.
Vec2 Layout::worldCenterOf(Widget* widget)
{
    if (!widget) return Vec2::ZERO;
    Size size;
    if (auto* layout = dynamic_cast<Layout*>(widget))
        size = layout->accumulatedSize();
    else
        size = widget->getContentSize();
    return widget->convertToWorldSpace(Vec2(size.width / 2, size.height / 2));
}

// Estimates the space taken by the contents: sizes add up along the layout's axis and are averaged
// across it. Three widgets of 100 by 40 without margins in a row sum to 300 by 120; taking off 120
// / 3 * 2 = 80 leaves 300 by 40.
Size Layout::accumulatedSize()
{
    Size sum;
    int count = 0;
    for (Node* node : _children) {
        if (auto* layout = dynamic_cast<Layout*>(node)) {
            sum = sum + layout->accumulatedSize();
        } else if (auto* w = dynamic_cast<Widget*>(node)) {
            // Only plain widgets are counted; a nested layout adds its size to the sum but not to
            // the divisor.
            ++count;
            Size s = w->getContentSize();
            if (LayoutParameter* p = w->getLayoutParameter()) {
                const Margin& m = p->getMargin();
                s = s + Size(m.left + m.right, m.top + m.bottom) * 0.5f;
            }
            sum = sum + s;
        }
    }
    // Without a counted widget there is nothing to overlap: the sum stands.
    if (count == 0) return sum;
    if (_layoutType == HORIZONTAL)
        sum = sum - Size(0, sum.height / count * (count - 1));
    else if (_layoutType == VERTICAL)
        sum = sum - Size(sum.width / count * (count - 1), 0);
    return sum;
}

} // namespace ui
} // namespace talp
