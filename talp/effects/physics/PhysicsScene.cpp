/*
 * Builds a scene, constructs a physics world for it and hands the world over; a world the scene
 * refuses is deleted here.
 */
#include "talp/effects/physics/PhysicsScene.h"

#include "talp/effects/physics/PhysicsWorld.h"
#include "talp/scene/Scene.h"

namespace talp {

Scene* createSceneWithPhysics()
{
    Scene* scene = Scene::create();
    if (!scene) return nullptr;
    PhysicsWorld* world = PhysicsWorld::construct(scene);
    if (!world) return nullptr;
    if (!scene->attachPhysicsWorld(world)) {
        delete world;
        return nullptr;
    }
    return scene;
}

} // namespace talp
