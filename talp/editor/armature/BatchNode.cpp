/*
 * Draws its children itself and gathers neighbouring armatures into a render group. Adding an
 * armature gives it a back pointer to this node and creates the group command on demand; removing
 * it through removeChild clears the pointer. visit prepares the matrix and child order, and draw
 * then opens and closes the group around runs of armatures.
 */
#include "talp/editor/armature/BatchNode.h"

#include "talp/editor/armature/Armature.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GroupCommand.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"

namespace talp {
namespace studio {

BatchNode::~BatchNode()
{
    delete _groupCommand;
}

bool BatchNode::init()
{
    bool ok = Node::init();
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return ok;
}

void BatchNode::addChild(Node* child, int localZOrder, int tag)
{
    Node::addChild(child, localZOrder, tag);
    if (auto* armature = dynamic_cast<Armature*>(child)) {
        armature->setBatchNode(this);
        if (!_groupCommand) _groupCommand = new GroupCommand();
    }
}

void BatchNode::addChild(Node* child, int localZOrder, const std::string& name)
{
    Node::addChild(child, localZOrder, name);
    if (auto* armature = dynamic_cast<Armature*>(child)) {
        armature->setBatchNode(this);
        if (!_groupCommand) _groupCommand = new GroupCommand();
    }
}

void BatchNode::removeChild(Node* child, bool cleanup)
{
    // Cleared before the base call, which may drop the last reference and destroy the child.
    if (auto* armature = dynamic_cast<Armature*>(child)) armature->setBatchNode(nullptr);
    Node::removeChild(child, cleanup);
}

void BatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible || !isVisitableByVisitingCamera()) return;
    uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    // This push needs the matching pop below; the early return comes before it, so the stack stays
    // balanced.
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _modelViewTransform);
    sortAllChildren();
    draw(renderer, _modelViewTransform, flags);
    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

void BatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_children.empty()) return;
    bool pushed = false;
    for (Node* child : _children) {
        if (!child) continue;
        // A run of armatures shares one open group, and another kind of child closes it before
        // being visited: for armature, armature, sprite, the group opens at the first and ends
        // ahead of the sprite.
        if (dynamic_cast<Armature*>(child)) {
            if (!pushed) {
                generateGroupCommand();
                pushed = true;
            }
        } else if (pushed) {
            renderer->popGroup();
            pushed = false;
        }
        child->visit(renderer, transform, flags);
    }
    if (pushed) renderer->popGroup();
}

void BatchNode::generateGroupCommand()
{
    Renderer* renderer = Director::getInstance()->getRenderer();
    if (!_groupCommand) _groupCommand = new GroupCommand();
    _groupCommand->init(_globalZOrder);
    // Queued before the push, so that the command lands in the enclosing queue and not inside its
    // own group.
    renderer->addCommand(_groupCommand);
    renderer->pushGroup(_groupCommand->getRenderQueueId());
}

} // namespace studio
} // namespace talp
