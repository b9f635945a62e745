// Shared set-up of the menu tests: a running scene on a 200 x 100 headless view,
// touches driven through the event dispatcher, and items of known size.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Camera.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventTouch.h"
#include "talp/scene/Menu.h"
#include "talp/scene/MenuItem.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Touch.h"
#include "tests/support/TouchSceneTest.h"

namespace talp {
namespace test {

constexpr int kMenuViewWidth = 200;
constexpr int kMenuViewHeight = 100;

// The folder holding the generated images.
inline const std::string& menuFixtureDir()
{
    static const std::string dir = writeFixtures("menus");
    return dir;
}

class MenuTest : public TouchSceneTest
{
protected:
    MenuTest() : TouchSceneTest("menus", kMenuViewWidth, kMenuViewHeight) {}

    // A plain node of the given content size, used as an item image.
    static Node* box(float w, float h)
    {
        Node* n = Node::create();
        n->setContentSize(Size(w, h));
        return n;
    }

    static MenuItemSprite* boxItem(float w, float h, const MenuCallback& callback = MenuCallback())
    {
        return MenuItemSprite::create(box(w, h), nullptr, nullptr, callback);
    }

    // The window centre, where a menu's origin sits.
    static Vec2 centre() { return Vec2(kMenuViewWidth / 2.0f, kMenuViewHeight / 2.0f); }
};

} // namespace test
} // namespace talp
