// The 2D geometry value types together: points, sizes and rectangles.
#pragma once

#include "talp/foundation/Rect.h"
#include "talp/foundation/Size.h"
#include "talp/foundation/Vec2.h"
