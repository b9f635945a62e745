// The world-space box that covers a node and its visible descendants, which the
// script touch hit test and tp.Node:getCascadeBoundingBox use.
#pragma once

#include "talp/foundation/Rect.h"

namespace talp {

class Node;

// Only children and contents of positive width and height count; nothing gives the zero rectangle.
Rect cascadeBoundingBoxOf(Node* node);

} // namespace talp
