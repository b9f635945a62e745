// Callbacks that take away the last reference to the object they run on, under the program: a
// draw handler that removes its own node, a child search whose handler removes each child it is
// given, an image loaded for a script that drops it from the cache, a save whose callback takes
// its render texture out of the scene, a contact handler that removes its listener and its
// body's node, a query handler that removes the node of the shape it was given, and a custom
// event's handler that removes its listener. The object stays usable to the end of the call
// and goes with the frame; the frames go on to the script's end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "ProgramRun.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace callback_lifetimes_owners {

struct OwnerCase
{
    const char* name;
    const char* steps;
    std::vector<const char*> said; // lines the run must print
};

void PrintTo(const OwnerCase& c, std::ostream* os)
{
    *os << c.name;
}

// `gone(object)` says whether a method call on it is refused as on a destroyed object.
const char kPrelude[] = R"lua(
local function gone(object)
  local ok, message = pcall(function() return object:getReferenceCount() end)
  return not ok and tostring(message):find('destroyed') ~= nil
end
)lua";

const OwnerCase kCases[] = {
    // The draw handler runs inside the renderer's command, after the scene was visited.
    {"draw_handler_that_removes_its_node",
     R"lua(
local g
steps[1] = function()
  g = tp.GLNode:create()
  scene:addChild(g)
  local drawn = 0
  g:registerScriptDrawHandler(function()
    -- Past the frame that made it, when the release pool no longer holds it.
    drawn = drawn + 1
    if drawn ~= 3 then return end
    g:setTag(7)
    g:removeFromParent()
    release_print('drawn node after its removal: tag ' .. g:getTag() .. ', parent ' .. tostring(g:getParent()))
  end)
end
steps[6] = function() release_print('drawn node gone: ' .. tostring(gone(g))) end
)lua",
     {"drawn node after its removal: tag 7, parent nil", "drawn node gone: true"}},
    // The search goes on through the children after each one is taken out.
    {"child_search_that_removes_each_child",
     R"lua(
local parent, seen, kids
steps[1] = function()
  parent = tp.Node:create()
  scene:addChild(parent)
  for i = 1, 3 do
    local kid = tp.Node:create()
    kid:setName('kid')
    kid:setTag(i)
    parent:addChild(kid)
  end
end
steps[2] = function()
  seen, kids = {}, {}
  parent:enumerateChildren('kid', function(kid)
    kid:removeFromParent()
    seen[#seen + 1] = kid:getTag() .. (kid:getParent() == nil and ' out' or ' in')
    kids[#kids + 1] = kid
  end)
  release_print('children seen after their removal: ' .. table.concat(seen, ', ') .. '; left ' ..
    parent:getChildrenCount())
end
steps[4] = function()
  local all = true
  for _, kid in ipairs(kids) do all = all and gone(kid) end
  release_print('removed children gone: ' .. tostring(all))
end
)lua",
     {"children seen after their removal: 1 out, 2 out, 3 out; left 0", "removed children gone: true"}},
    // The image written by a save is loaded in the background; the handler takes the texture
    // out of the cache, which held the only reference. The save's own callback takes the
    // render texture out of the scene.
    {"loaded_texture_dropped_from_the_cache_and_a_saved_texture_removed",
     R"lua(
local rt, saved, loaded
steps[1] = function()
  rt = tp.RenderTexture:create(16, 16)
  scene:addChild(rt)
  rt:setTag(5)
  rt:saveToFile('owner_lifetime.png', true, function(t, path)
    saved = path
    t:removeFromParent()
    release_print('saved texture after its removal: tag ' .. t:getTag())
  end)
end
steps[4] = function()
  release_print('saved texture gone: ' .. tostring(gone(rt)))
  local cache = director:getTextureCache()
  cache:addImageAsync(saved, function(texture)
    loaded = texture
    cache:removeTexture(texture)
    release_print('loaded texture after its removal: ' .. texture:getPixelsWide() .. ' wide')
  end)
end
steps[40] = function() release_print('loaded texture gone: ' .. tostring(loaded ~= nil and gone(loaded))) end
)lua",
     {"saved texture after its removal: tag 5", "saved texture gone: true", "loaded texture after its removal: 16 wide",
      "loaded texture gone: true"}},
    // The first contact removes the listener and the falling body's node; the world steps on.
    {"contact_handler_that_removes_its_listener_and_node",
     R"lua(
local listener, faller
steps[1] = function()
  local ground = tp.Node:create()
  ground:setPosition(200, 100)
  scene:addChild(ground)
  local floor = tp.PhysicsBody:createBox({width = 300, height = 20})
  floor:setDynamic(false)
  floor:setContactTestBitmask(0xFFFFFFFF)
  ground:setPhysicsBody(floor)
  faller = tp.Node:create()
  faller:setPosition(200, 125)
  scene:addChild(faller)
  local body = tp.PhysicsBody:createBox({width = 20, height = 20})
  body:setContactTestBitmask(0xFFFFFFFF)
  faller:setPhysicsBody(body)
  listener = tp.EventListenerPhysicsContact:create()
  listener:registerScriptHandler(function(contact)
    director:getEventDispatcher():removeEventListener(listener)
    faller:removeFromParent()
    release_print('contact listener after its removal: enabled ' .. tostring(listener:isEnabled()) ..
      ', node parent ' .. tostring(faller:getParent()))
    return true
  end, 53) -- the handler kind of a contact's begin
  director:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, ground)
end
steps[60] = function()
  release_print('contact listener gone: ' .. tostring(gone(listener)) .. ', node gone: ' .. tostring(gone(faller)))
end
)lua",
     {"contact listener after its removal: enabled true, node parent nil",
      "contact listener gone: true, node gone: true"}},
    // The query's handler removes the node of the shape it is given, then reads the shape.
    {"query_handler_that_removes_its_shapes_node",
     R"lua(
local holder, asked
steps[1] = function()
  holder = tp.Node:create()
  holder:setPosition(100, 300)
  scene:addChild(holder)
  local body = tp.PhysicsBody:createBox({width = 20, height = 20})
  body:setGravityEnable(false)
  holder:setPhysicsBody(body)
end
steps[3] = function()
  asked = 0
  world:queryPoint(function(w, shape)
    asked = asked + 1
    local body = shape:getBody()
    body:getNode():removeFromParent()
    release_print('shape after its node was removed: on its body ' .. tostring(shape:getBody() == body) ..
      ', node parent ' .. tostring(holder:getParent()))
    return true
  end, {x = 100, y = 300})
  release_print('query asked ' .. asked)
end
steps[6] = function() release_print('queried node gone: ' .. tostring(gone(holder))) end
)lua",
     {"shape after its node was removed: on its body true, node parent nil", "query asked 1",
      "queried node gone: true"}},
    // A custom event's handler removes its own listener, the dispatcher's only reference.
    {"custom_event_handler_that_removes_its_listener",
     R"lua(
local listener
steps[1] = function()
  local dispatcher = director:getEventDispatcher()
  listener = tp.EventListenerCustom:create('owner_lifetime', function(event)
    dispatcher:removeEventListener(listener)
    release_print('custom listener after its removal: enabled ' .. tostring(listener:isEnabled()))
  end)
  dispatcher:addEventListenerWithFixedPriority(listener, 1)
  dispatcher:dispatchEvent(tp.EventCustom:new('owner_lifetime'))
  dispatcher:dispatchEvent(tp.EventCustom:new('owner_lifetime'))
end
steps[3] = function() release_print('custom listener gone: ' .. tostring(gone(listener))) end
)lua",
     {"custom listener after its removal: enabled true", "custom listener gone: true"}},
};

// The physics cases need a world: the scene is made with one, as frameSteps' plain scene is not.
std::string ownerSteps(const OwnerCase& c)
{
    std::string main = frameSteps(c.steps, 3, true, kPrelude);
    const std::string plain = "local scene = tp.Scene:create()\n";
    const size_t at = main.find(plain);
    if (at != std::string::npos)
        main.replace(at, plain.size(),
                     "local scene = tp.Scene:createWithPhysics()\nlocal world = scene:getPhysicsWorld()\n");
    return main;
}

class CallbackLifetimesOwners : public testing::TestWithParam<OwnerCase>
{
};

TEST_P(CallbackLifetimesOwners, TheOwnerLastsTheCallAndGoesWithTheFrame)
{
    const OwnerCase& c = GetParam();
    const std::string writable = folderOf(std::string("owner_lifetime_data_") + c.name);
    RemovedAtEnd removeWritable{writable};
    std::string out;
    expectEveryStepMade(writeBundle(std::string("owner_lifetime_") + c.name, ownerSteps(c)), c.said, writable, &out);
    EXPECT_EQ(out.find("LUA ERROR"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(, CallbackLifetimesOwners, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

} // namespace callback_lifetimes_owners
