// What nodes and scenes ask of the physics bodies and worlds they carry. The physics library
// implements both (PhysicsBody, PhysicsWorld) and ties them to their node or scene, so the
// scene library links without it.
#pragma once

namespace talp {

class PhysicsBody;
class PhysicsWorld;

class PhysicsBodyLink
{
public:
    // The body itself, as the physics library declares it.
    virtual PhysicsBody* asBody() = 0;
    // Takes the body out of the world it collides in, if any.
    virtual void removeFromWorld() = 0;

protected:
    virtual ~PhysicsBodyLink() = default;
};

class PhysicsWorldLink
{
public:
    virtual ~PhysicsWorldLink() = default;
    virtual PhysicsWorld* asWorld() = 0;
    virtual void addBodyLink(PhysicsBodyLink* body) = 0;
    // The scene's update: steps the world unless the game steps it itself.
    virtual void stepFromScene(float delta) = 0;
};

} // namespace talp
