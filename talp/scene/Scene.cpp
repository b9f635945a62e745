#include "talp/scene/Scene.h"

#include <algorithm>
#include <new>

#include "talp/foundation/StringUtils.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Camera.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerCustom.h"
#include "talp/scene/Light.h"
#include "talp/scene/PhysicsLink.h"

namespace talp {

int Scene::s_physicsWorlds = 0;

Scene::Scene()
{
    _ignoreAnchorPointForPosition = true;
    setAnchorPoint(Vec2(0.5f, 0.5f));

    // Held as well as parented: removing every child must not leave a dangling camera.
    _defaultCamera = Camera::create();
    TP_SAFE_RETAIN(_defaultCamera);
    Node::addChild(_defaultCamera);

    _projectionChangesSeen = Director::getInstance()->getProjectionChanges();
    _projectionListener = Director::getInstance()->getEventDispatcher()->addCustomEventListener(
        Director::EVENT_PROJECTION_CHANGED, [this](EventCustom* event) { onProjectionChanged(event); });
    TP_SAFE_RETAIN(_projectionListener);
}

namespace {

template <typename T> void addToSceneList(std::vector<T*>& list, T* item)
{
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

template <typename T> void removeFromSceneList(std::vector<T*>& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

} // namespace

void Scene::addCamera(Camera* camera)
{
    addToSceneList(_cameras, camera);
}

void Scene::removeCamera(Camera* camera)
{
    removeFromSceneList(_cameras, camera);
}

void Scene::addLight(BaseLight* light)
{
    addToSceneList(_lights, light);
}

void Scene::removeLight(BaseLight* light)
{
    removeFromSceneList(_lights, light);
}

Scene::~Scene()
{
    // A camera or light registered here may outlive the scene (held elsewhere, or registered
    // from under another scene): it forgets the scene.
    for (Camera* camera : _cameras)
        camera->_scene = nullptr;
    _cameras.clear();
    for (BaseLight* light : _lights)
        light->_scene = nullptr;
    _lights.clear();
    if (_physicsWorld) {
        delete _physicsWorld;
        _physicsWorld = nullptr;
        --s_physicsWorlds;
    }
    if (_projectionListener) {
        // The director may already be gone at process end; then its dispatcher is too.
        if (Director* director = Director::getInstanceIfExists()) {
            director->getEventDispatcher()->removeEventListener(_projectionListener);
        }
        _projectionListener->release();
    }
    TP_SAFE_RELEASE(_defaultCamera);
}

Scene* Scene::createWithSize(const Size& size)
{
    auto* ret = new (std::nothrow) Scene();
    if (ret && ret->initWithSize(size)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool Scene::attachPhysicsWorld(PhysicsWorldLink* world)
{
    if (!world || _physicsWorld) return false;
    _physicsWorld = world;
    ++s_physicsWorlds;
    scheduleUpdate();
    return true;
}

void Scene::addChildToPhysicsWorld(Node* child)
{
    if (!_physicsWorld || !child) return;
    if (PhysicsBodyLink* body = child->getPhysicsBodyLink()) _physicsWorld->addBodyLink(body);
    for (Node* node : child->getChildren())
        addChildToPhysicsWorld(node);
}

bool Scene::init()
{
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

bool Scene::initWithSize(const Size& size)
{
    setContentSize(size);
    return true;
}

std::string Scene::getDescription() const
{
    return StringUtils::format("<Scene | tag = %d>", _tag);
}

// The node's own addChild hands the subtree's bodies to the world.
void Scene::addChild(Node* child, int localZOrder, int tag)
{
    Node::addChild(child, localZOrder, tag);
}

void Scene::addChild(Node* child, int localZOrder, const std::string& name)
{
    Node::addChild(child, localZOrder, name);
}

void Scene::update(float delta)
{
    Node::update(delta);
    if (_physicsWorld) _physicsWorld->stepFromScene(delta);
}

void Scene::onProjectionChanged(EventCustom* /*event*/)
{
    _projectionChangesSeen = Director::getInstance()->getProjectionChanges();
    if (_defaultCamera) _defaultCamera->initDefault();
}

void Scene::render(Renderer* renderer)
{
    Director* director = Director::getInstance();
    // A game that clears its scene to rebuild it (removeAllChildren) takes the default camera
    // with the rest; without it nothing would be drawn again.
    if (_defaultCamera && !_defaultCamera->getParent()) Node::addChild(_defaultCamera);
    // A change made while the event dispatcher was off (a transition) reached no listener.
    if (_projectionChangesSeen != director->getProjectionChanges()) onProjectionChanged(nullptr);
    const Mat4 transform = getNodeToParentTransform();

    auto pass = [&](const Camera* camera) {
        Camera::setVisitingCamera(camera);
        director->pushMatrix(MATRIX_STACK_PROJECTION);
        director->loadMatrix(MATRIX_STACK_PROJECTION, camera->getViewProjectionMatrix());
        renderer->beginPass();
        visit(renderer, transform, 0);
        renderer->render();
        director->popMatrix(MATRIX_STACK_PROJECTION);
    };

    const Camera* defaultCamera = nullptr;
    // By index: a node visited in a pass may add or remove cameras.
    for (size_t i = 0; i < _cameras.size(); ++i) {
        const Camera* camera = _cameras[i];
        Camera::setVisitingCamera(camera);
        if (camera->getCameraFlag() == 1) {
            defaultCamera = camera;
            continue;
        }
        pass(camera);
    }
    if (defaultCamera) pass(defaultCamera);
    Camera::setVisitingCamera(nullptr);
}

} // namespace talp
