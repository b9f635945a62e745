// A command that draws itself: the renderer calls its callback where the
// command falls in the order.
#pragma once

#include "talp/render/RenderCommand.h"

#include <functional>

namespace talp {

class CustomCommand : public RenderCommand
{
public:
    CustomCommand();
    ~CustomCommand() override;

    void init(float globalOrder);
    void execute();

    std::function<void()> callback;
};

} // namespace talp
