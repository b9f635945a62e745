// A scene with its own physics world. The scene holds the world through its link
// (talp/scene/PhysicsLink.h), steps it from its update and ends it with itself, so the scene
// library links without this one.
#pragma once

namespace talp {

class Scene;

// Autoreleased, sized to the window; null when the world cannot be made.
Scene* createSceneWithPhysics();

} // namespace talp
