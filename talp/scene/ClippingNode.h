// A node whose children are drawn only inside (or, inverted, outside) the shape
// its stencil node draws, through one bit of the GL stencil buffer per nesting level.
#pragma once

#include "talp/foundation/Macros.h"
#include "talp/platform/GLExtensions.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/GroupCommand.h"
#include "talp/scene/Node.h"

namespace talp {

class ClippingNode : public Node
{
public:
    TP_CREATE_FUNC(ClippingNode);
    static ClippingNode* create(Node* stencil);

    Node* getStencil() const { return _stencil; }
    void setStencil(Node* stencil);
    // Below 1, stencil fragments whose texture alpha is at most the threshold do not clip.
    float getAlphaThreshold() const { return _alphaThreshold; }
    void setAlphaThreshold(float alphaThreshold) { _alphaThreshold = alphaThreshold; }
    bool isInverted() const { return _inverted; }
    void setInverted(bool inverted) { _inverted = inverted; }

    virtual bool hasContent() const;

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExitTransitionDidStart() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    bool init() override;
    virtual bool init(Node* stencil);

protected:
    ClippingNode();
    ~ClippingNode() override;

    void onBeforeVisit();
    void onAfterDrawStencil();
    void onAfterVisit();

    Node* _stencil = nullptr;
    float _alphaThreshold = 0.0f;
    bool _inverted = false;

    GLboolean _currentStencilEnabled = GL_FALSE;
    GLuint _currentStencilWriteMask = ~0u;
    GLenum _currentStencilFunc = GL_ALWAYS;
    GLint _currentStencilRef = 0;
    GLuint _currentStencilValueMask = ~0u;
    GLenum _currentStencilFail = GL_KEEP;
    GLenum _currentStencilPassDepthFail = GL_KEEP;
    GLenum _currentStencilPassDepthPass = GL_KEEP;
    GLboolean _currentDepthWriteMask = GL_TRUE;

    GLint _mask_layer_le = 0;

    GroupCommand _groupCommand;
    CustomCommand _beforeVisitCmd;
    CustomCommand _afterDrawStencilCmd;
    CustomCommand _afterVisitCmd;

private:
    // Set while this level found no stencil bit left: it then clips nothing.
    bool _layerOverflow = false;
    GLboolean _savedColorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};

    TP_DISALLOW_COPY_AND_ASSIGN(ClippingNode);
};

} // namespace talp
