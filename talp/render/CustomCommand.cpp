/*
 * Readies a self-drawing command for the queue; init also clears any earlier viewport fill, so
 * setFillsViewport must follow it.
 */
#include "talp/render/CustomCommand.h"

namespace talp {

CustomCommand::CustomCommand()
{
    _type = Type::CUSTOM_COMMAND;
}

CustomCommand::~CustomCommand() = default;

void CustomCommand::init(float globalOrder)
{
    _globalOrder = globalOrder;
    _fillsViewport = false;
}

void CustomCommand::execute()
{
    if (callback) callback();
}

} // namespace talp
