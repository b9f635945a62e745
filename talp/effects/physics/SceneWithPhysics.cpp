// The physics half of the scene and the node. It lives with the physics library so that the
// scene library reaches bodies and worlds only through their links (PhysicsLink.h) and links
// without it; a program that makes physics scenes or bodies links this library.
#include <new>

#include "talp/effects/physics/PhysicsBody.h"
#include "talp/effects/physics/PhysicsWorld.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scene.h"

namespace talp {

Scene* Scene::createWithPhysics()
{
    auto* ret = new (std::nothrow) Scene();
    if (ret && ret->initWithPhysics()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool Scene::initWithPhysics()
{
    Director* director = Director::getInstanceIfExists();
    if (!director) return false;
    setContentSize(director->getWinSize());
    _physicsWorld = PhysicsWorld::construct(this);
    if (!_physicsWorld) return false;
    _physicsWorldLink = _physicsWorld;
    ++s_physicsWorlds;
    scheduleUpdate();
    return true;
}

void Node::setPhysicsBody(PhysicsBody* body)
{
    _physicsBody = body;
    _physicsBodyLink = body;
}

} // namespace talp
