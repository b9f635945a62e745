/*
 * Ties the attribute names used by the filter shaders to the engine's fixed vertex slots; a null
 * program is ignored, and colour is bound only on request.
 */
#include "talp/extra/filters/FilterSupport.h"

#include "talp/render/GLProgram.h"

namespace talp {
namespace extension {

void bindPositionAndTexCoord(GLProgram* program, bool withColor)
{
    if (!program) return;
    program->bindAttribLocation(GLProgram::ATTRIBUTE_NAME_POSITION, GLProgram::VERTEX_ATTRIB_POSITION);
    if (withColor) program->bindAttribLocation(GLProgram::ATTRIBUTE_NAME_COLOR, GLProgram::VERTEX_ATTRIB_COLOR);
    program->bindAttribLocation(GLProgram::ATTRIBUTE_NAME_TEX_COORD, GLProgram::VERTEX_ATTRIB_TEX_COORD);
}

} // namespace extension
} // namespace talp
