/*
 * Builds skeleton animations for scripts from files or from loaded data, handing out only nodes
 * that loaded properly, and drops a node's script handlers when it is destroyed.
 */
#include "talp/scripting/lua-bindings/skeleton/LuaSkeletonAnimation.h"

#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include <new>

LuaSkeletonAnimation::LuaSkeletonAnimation(const std::string& skeletonFile, const std::string& atlasFile, float scale)
    : spine::SkeletonAnimation(skeletonFile, atlasFile, scale)
{
}

LuaSkeletonAnimation::LuaSkeletonAnimation(spine::SkeletonResource* data) : spine::SkeletonAnimation(data) {}

LuaSkeletonAnimation::~LuaSkeletonAnimation()
{
    talp::ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
}

LuaSkeletonAnimation* LuaSkeletonAnimation::createWithFile(const std::string& skeletonFile,
                                                           const std::string& atlasFile, float scale)
{
    auto* node = new (std::nothrow) LuaSkeletonAnimation(skeletonFile, atlasFile, scale);
    if (!node) return nullptr;
    if (!node->isValid()) {
        // Deleting directly is possible only because the node has not been autoreleased yet;
        // afterwards the pool would release it a second time.
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

LuaSkeletonAnimation* LuaSkeletonAnimation::createWithData(spine::SkeletonResource* data)
{
    // Checked before construction, so the constructor is not run with null data.
    if (!data) return nullptr;
    auto* node = new (std::nothrow) LuaSkeletonAnimation(data);
    if (!node) return nullptr;
    if (!node->isValid()) {
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}
