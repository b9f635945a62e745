// The content scale the text classes size glyphs and pages by.
#pragma once

#include "talp/scene/Director.h"

namespace talp {

// 1 while no director exists yet: fonts and labels may be made before the first scene.
inline float textContentScale()
{
    Director* director = Director::getInstanceIfExists();
    return director ? director->getContentScaleFactor() : 1.0f;
}

} // namespace talp
