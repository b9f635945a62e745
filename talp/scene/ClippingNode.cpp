/*
 * Draws children only where a stencil node has, or when inverted has not, drawn. visit only queues
 * work: a callback that prepares this level's stencil bit, the stencil node, a callback that
 * switches to testing, the children, and a callback that restores the earlier state. Each nesting
 * level uses one bit of the stencil buffer, tracked by the shared s_layer, so the callbacks must
 * run in that order and the last must match the first.
 */
#include "talp/scene/ClippingNode.h"

#include <new>

#include "talp/foundation/Log.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/scene/DrawingPrimitives.h"

namespace talp {

namespace {

// Stencil layer of the clipping node being drawn; -1 between frames.
GLint s_layer = -1;

// Replaces the program on the node and all its descendants, so the alpha test reaches every part
// of a composite stencil.
void setProgram(Node* node, GLProgram* program)
{
    node->setGLProgram(program);
    for (Node* child : node->getChildren())
        setProgram(child, program);
}

// Every pixel fails the test, so only the stencil operation takes effect.
void drawFullScreenQuad()
{
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    // With both matrices at identity, corners from -1 to 1 cover the whole viewport.
    director->loadIdentityMatrix(MATRIX_STACK_MODELVIEW);
    director->pushMatrix(MATRIX_STACK_PROJECTION);
    director->loadIdentityMatrix(MATRIX_STACK_PROJECTION);
    DrawPrimitives::drawSolidRect(Vec2(-1.0f, -1.0f), Vec2(1.0f, 1.0f), Color4F(1.0f, 1.0f, 1.0f, 1.0f));
    director->popMatrix(MATRIX_STACK_PROJECTION);
    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

} // namespace

ClippingNode::ClippingNode() = default;

ClippingNode::~ClippingNode()
{
    if (_stencil) {
        _stencil->stopAllActions();
        _stencil->release();
        _stencil = nullptr;
    }
}

ClippingNode* ClippingNode::create(Node* stencil)
{
    ClippingNode* node = new (std::nothrow) ClippingNode();
    if (node && node->init(stencil)) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

bool ClippingNode::init()
{
    return init(nullptr);
}

bool ClippingNode::init(Node* stencil)
{
    // Retain first: the new stencil may be the old one.
    if (stencil) stencil->retain();
    if (_stencil) _stencil->release();
    _stencil = stencil;
    // At 1.0 the alpha test is off, because visit applies it only below that.
    _alphaThreshold = 1.0f;
    _inverted = false;
    return true;
}

void ClippingNode::setStencil(Node* stencil)
{
    if (stencil) stencil->retain();
    if (_stencil) _stencil->release();
    _stencil = stencil;
}

bool ClippingNode::hasContent() const
{
    return !_children.empty();
}

void ClippingNode::onEnter()
{
    Node::onEnter();
    // The stencil is not among the children, so its lifecycle calls have to be forwarded by hand.
    if (_stencil) _stencil->onEnter();
}

void ClippingNode::onEnterTransitionDidFinish()
{
    Node::onEnterTransitionDidFinish();
    if (_stencil) _stencil->onEnterTransitionDidFinish();
}

void ClippingNode::onExitTransitionDidStart()
{
    // Leaving runs in the reverse order of entering: stencil first, then this node.
    if (_stencil) _stencil->onExitTransitionDidStart();
    Node::onExitTransitionDidStart();
}

void ClippingNode::onExit()
{
    if (_stencil) _stencil->onExit();
    Node::onExit();
}

void ClippingNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Without children there is nothing to clip, so the stencil is not visited either.
    if (!_visible || !hasContent()) return;

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _modelViewTransform);

    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    // From here until popGroup, commands go into this node's own queue, which keeps the stencil
    // callbacks around the right drawing.
    renderer->pushGroup(_groupCommand.getRenderQueueId());

    _beforeVisitCmd.init(_globalZOrder);
    // Runs when the renderer executes the queue, not now, so the node must still exist then.
    _beforeVisitCmd.callback = [this]() { onBeforeVisit(); };
    renderer->addCommand(&_beforeVisitCmd);

    if (_alphaThreshold < 1.0f && _stencil) {
        GLProgram* program =
            GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV);
        if (program) {
            const GLint alphaValueLocation = program->getUniformLocation(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE);
            program->use();
            program->setUniformLocationWith1f(alphaValueLocation, _alphaThreshold);
            setProgram(_stencil, program);
        }
    }
    if (_stencil) _stencil->visit(renderer, _modelViewTransform, flags);

    _afterDrawStencilCmd.init(_globalZOrder);
    _afterDrawStencilCmd.callback = [this]() { onAfterDrawStencil(); };
    renderer->addCommand(&_afterDrawStencilCmd);

    visitChildrenAndDraw(renderer, flags);

    _afterVisitCmd.init(_globalZOrder);
    _afterVisitCmd.callback = [this]() { onAfterVisit(); };
    renderer->addCommand(&_afterVisitCmd);

    renderer->popGroup();
    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

void ClippingNode::onBeforeVisit()
{
    // Raised even on overflow, since onAfterVisit lowers it in either case.
    ++s_layer;

    GLint stencilBits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    // With 8 stencil bits, levels 0 to 7 fit and level 8 overflows. The limit of 31 keeps 1 <<
    // s_layer within a signed 32-bit integer.
    _layerOverflow = s_layer >= stencilBits || s_layer >= 31;
    if (_layerOverflow) {
        // No bit left for this level: its children are drawn as the enclosing
        // levels allow, and the stencil node must not reach the colour buffer.
        static bool s_warned = false;
        if (!s_warned) {
            talp::log("ClippingNode: nesting level %d exceeds the %d stencil bits; drawn without clipping", s_layer,
                      stencilBits);
            s_warned = true;
        }
        glGetBooleanv(GL_COLOR_WRITEMASK, _savedColorMask);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        return;
    }

    const GLint maskLayer = 1 << s_layer;
    const GLint maskLayerL = maskLayer - 1;
    // At level 2 maskLayer is 4, maskLayerL is 3 and _mask_layer_le is 7: this bit together with
    // those of the enclosing levels.
    _mask_layer_le = maskLayer | maskLayerL;

    // An enclosing level may still be drawing with this state, so it is saved for onAfterVisit to
    // restore.
    _currentStencilEnabled = glIsEnabled(GL_STENCIL_TEST);
    GLint value = 0;
    glGetIntegerv(GL_STENCIL_WRITEMASK, &value);
    _currentStencilWriteMask = static_cast<GLuint>(value);
    glGetIntegerv(GL_STENCIL_FUNC, &value);
    _currentStencilFunc = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_REF, &_currentStencilRef);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &value);
    _currentStencilValueMask = static_cast<GLuint>(value);
    glGetIntegerv(GL_STENCIL_FAIL, &value);
    _currentStencilFail = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &value);
    _currentStencilPassDepthFail = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
    _currentStencilPassDepthPass = static_cast<GLenum>(value);

    GL::enable(GL_STENCIL_TEST);
    // Writes are limited to this level's bit, so clearing it leaves the enclosing levels' masks
    // intact.
    glStencilMask(static_cast<GLuint>(maskLayer));

    glGetBooleanv(GL_DEPTH_WRITEMASK, &_currentDepthWriteMask);
    // Drawing the mask must not touch depth; onAfterDrawStencil restores the setting before the
    // children are drawn.
    glDepthMask(GL_FALSE);

    // Clear this layer's bit everywhere (set it, when inverted).
    glStencilFunc(GL_NEVER, maskLayer, static_cast<GLuint>(maskLayer));
    // GL_NEVER fails every pixel, so the first operation always applies: GL_ZERO clears the bit
    // and GL_REPLACE writes the reference value, here maskLayer.
    glStencilOp(!_inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP);
    drawFullScreenQuad();

    // Set again when drawing: clipping nodes with other thresholds share the
    // program and were all visited before anything was drawn.
    if (_alphaThreshold < 1.0f && _stencil) {
        GLProgram* program =
            GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV);
        if (program) {
            program->use();
            program->setUniformLocationWith1f(program->getUniformLocation(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE),
                                              _alphaThreshold);
        }
    }

    // The stencil node then sets (inverted: clears) the bit wherever it draws.
    glStencilFunc(GL_NEVER, maskLayer, static_cast<GLuint>(maskLayer));
    glStencilOp(!_inverted ? GL_REPLACE : GL_ZERO, GL_KEEP, GL_KEEP);
}

void ClippingNode::onAfterDrawStencil()
{
    // Colour writes come back for the children, which use whatever stencil test the enclosing
    // levels set.
    if (_layerOverflow) {
        glColorMask(_savedColorMask[0], _savedColorMask[1], _savedColorMask[2], _savedColorMask[3]);
        return;
    }
    glDepthMask(_currentDepthWriteMask);
    // Drawn only where this layer's bit and every enclosing layer's bit are set.
    glStencilFunc(GL_EQUAL, _mask_layer_le, static_cast<GLuint>(_mask_layer_le));
    // The children only test the mask; keeping the bits lets siblings drawn later see the same
    // one.
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void ClippingNode::onAfterVisit()
{
    if (!_layerOverflow) {
        glStencilFunc(_currentStencilFunc, _currentStencilRef, _currentStencilValueMask);
        glStencilOp(_currentStencilFail, _currentStencilPassDepthFail, _currentStencilPassDepthPass);
        glStencilMask(_currentStencilWriteMask);
        // The test is switched off only if it was off on entry, as an enclosing clipping node
        // still needs it.
        if (!_currentStencilEnabled) GL::disable(GL_STENCIL_TEST);
    }
    _layerOverflow = false;
    // Back to the enclosing level, or to -1 after the outermost node.
    --s_layer;
}

} // namespace talp
