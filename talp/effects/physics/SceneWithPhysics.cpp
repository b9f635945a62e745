// The physics half of the scene. It lives with the physics library so that the
// scene library reaches the world only through its virtual operations and links
// without it; a program that makes physics scenes links this library.
#include <new>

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
    ++s_physicsWorlds;
    scheduleUpdate();
    return true;
}

} // namespace talp
