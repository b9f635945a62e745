// The root of a tree that the director runs. It owns a default camera, keeps the
// cameras and lights that entered it, and draws its tree once per camera.
#pragma once

#include <string>
#include <vector>

#include "talp/foundation/Macros.h"
#include "talp/scene/Node.h"

namespace talp {

class BaseLight;
class Camera;
class EventCustom;
class EventListenerCustom;
class Renderer;

class Scene : public Node
{
public:
    TP_CREATE_FUNC(Scene);
    static Scene* createWithSize(const Size& size);

    std::string getDescription() const override;
    bool init() override;
    virtual bool initWithSize(const Size& size);

    using Node::addChild;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void update(float delta) override;

    // One pass per camera, user cameras first and the default camera last.
    virtual void render(Renderer* renderer);
    // A transition joins two scenes and makes their exit and enter calls itself.
    virtual bool isTransition() const { return false; }
    // The scene a transition takes over: it exits that one itself, at its end.
    virtual Scene* getOutScene() const { return nullptr; }

    // In the order they entered the scene.
    const std::vector<Camera*>& getCameras() const { return _cameras; }
    const std::vector<BaseLight*>& getLights() const { return _lights; }
    Camera* getDefaultCamera() const { return _defaultCamera; }

    // Null for a scene created without physics.
    PhysicsWorld* getPhysicsWorld() const { return _physicsWorld ? _physicsWorld->asWorld() : nullptr; }
    // Gives the scene the world the physics library made for it (createSceneWithPhysics):
    // the scene steps it from its update and ends it with itself. False, the world staying
    // the caller's, when the scene has one already.
    bool attachPhysicsWorld(PhysicsWorldLink* world);
    // Hands the physics bodies of the node and every node below it to the scene's world.
    void addChildToPhysicsWorld(Node* child);
    // Whether any scene has a physics world now: nodes skip the physics walks otherwise.
    static bool anyPhysicsWorld() { return s_physicsWorlds > 0; }

protected:
    Scene();
    ~Scene() override;

    void onProjectionChanged(EventCustom* event);

    std::vector<Camera*> _cameras;
    Camera* _defaultCamera = nullptr;
    EventListenerCustom* _projectionListener = nullptr;
    // The director's count of projection changes the default camera was last set up for.
    unsigned _projectionChangesSeen = 0;
    std::vector<BaseLight*> _lights;
    PhysicsWorldLink* _physicsWorld = nullptr;
    static int s_physicsWorlds;

private:
    // A camera and a light register themselves as they join and leave (setScene): each is
    // kept once, in the order it entered.
    void addCamera(Camera* camera);
    void removeCamera(Camera* camera);
    void addLight(BaseLight* light);
    void removeLight(BaseLight* light);

    friend class Camera;
    friend class BaseLight;
    TP_DISALLOW_COPY_AND_ASSIGN(Scene);
};

} // namespace talp
