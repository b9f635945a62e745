// The old matrix-stack functions: each works on the director's current matrix stack,
// which starts as the model-view stack and is never switched.
#pragma once

#include "talp/foundation/Mat4.h"

namespace talp {

void kmGLPushMatrix();
// The bottom matrix of the stack stays, so an unbalanced pop changes nothing.
void kmGLPopMatrix();
void kmGLLoadMatrix(const Mat4& matrix);
// top = top x translation(x, y, z)
void kmGLTranslatef(float x, float y, float z);

} // namespace talp
