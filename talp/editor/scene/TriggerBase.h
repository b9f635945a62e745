// What the condition and action classes named in a scene's triggers implement; they register
// with the object factory under their class names. None is part of the engine itself.
#pragma once

#include <rapidjson/document.h>

#include "talp/foundation/Ref.h"

namespace studio {

class StudioLoader;
struct stExpStudioNode;

class BaseTriggerCondition : public talp::Ref
{
public:
    ~BaseTriggerCondition() override = default;

    virtual bool init() { return true; }
    virtual bool detect() { return true; }
    virtual void serialize(const rapidjson::Value& /*val*/) {}
    // The node may be null when the file gives the condition no data.
    virtual void serialize(StudioLoader* /*loader*/, stExpStudioNode* /*node*/) {}
    virtual void removeAll() {}

protected:
    BaseTriggerCondition() = default;
};

class BaseTriggerAction : public talp::Ref
{
public:
    ~BaseTriggerAction() override = default;

    virtual bool init() { return true; }
    virtual void done() {}
    virtual void serialize(const rapidjson::Value& /*val*/) {}
    virtual void serialize(StudioLoader* /*loader*/, stExpStudioNode* /*node*/) {}
    virtual void removeAll() {}

protected:
    BaseTriggerAction() = default;
};

} // namespace studio
