// The editor's controller component: takes input through the delegate and makes its owner
// run a per-frame update.
#pragma once

#include "talp/editor/components/InputDelegate.h"
#include "talp/foundation/Macros.h"
#include "talp/scene/Component.h"

namespace studio {

class ComController : public talp::Component, public InputDelegate
{
public:
    TP_CREATE_FUNC(ComController);
    static talp::Ref* createInstance();

    ~ComController() override;

    bool init() override;
    void onEnter() override;
    void onExit() override;
    void update(float delta) override;
    bool isEnabled() const override;
    void setEnabled(bool b) override;

protected:
    ComController();
};

} // namespace studio
