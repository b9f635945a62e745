#include "talp/render/RenderCommand.h"

namespace talp {

RenderCommand::~RenderCommand() = default;

} // namespace talp
