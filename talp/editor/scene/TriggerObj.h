// One trigger of a scene: when one of its events is raised and a condition holds, its actions
// run. Events are custom events named by the decimal event id.
#pragma once

#include <cstdint>

#include <rapidjson/document.h>

#include "talp/foundation/Macros.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Vector.h"
#include "talp/scene/EventListenerCustom.h"

namespace studio {

class BaseTriggerAction;
class BaseTriggerCondition;
class StudioLoader;
struct stExpStudioNode;

class TriggerObj : public talp::Ref
{
public:
    TP_CREATE_FUNC(TriggerObj);
    ~TriggerObj() override;

    virtual bool init();
    virtual bool detect();
    virtual void done();
    virtual void removeAll();
    virtual void serialize(const rapidjson::Value& val);
    virtual void serialize(StudioLoader* loader, stExpStudioNode* node);

    unsigned int getId() const { return _id; }

protected:
    TriggerObj() = default;

private:
    void listenTo(int eventId);

    talp::Vector<BaseTriggerCondition*> _cons;
    talp::Vector<BaseTriggerAction*> _acts;
    unsigned int _id = UINT32_MAX;
    bool _enabled = true;
    talp::Vector<talp::EventListenerCustom*> _listeners;
};

} // namespace studio
