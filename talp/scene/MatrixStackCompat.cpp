/*
 * Forwards push, pop, load and translate calls to the director's model-view stack. No state is
 * kept here, so these calls mix with other code that uses the same stack through the director.
 */
#include "talp/scene/MatrixStackCompat.h"

#include "talp/scene/Director.h"

namespace talp {

namespace {
const MatrixStackType kCurrentStack = MatrixStackType::MATRIX_STACK_MODELVIEW;
}

void kmGLPushMatrix()
{
    Director::getInstance()->pushMatrix(kCurrentStack);
}

void kmGLPopMatrix()
{
    Director::getInstance()->popMatrix(kCurrentStack);
}

void kmGLLoadMatrix(const Mat4& matrix)
{
    Director::getInstance()->loadMatrix(kCurrentStack, matrix);
}

void kmGLTranslatef(float x, float y, float z)
{
    Mat4 translation;
    Mat4::createTranslation(x, y, z, &translation);
    Director::getInstance()->multiplyMatrix(kCurrentStack, translation);
}

} // namespace talp
