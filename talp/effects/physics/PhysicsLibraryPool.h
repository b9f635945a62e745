// Library bodies and shapes made side by side in blocks of their own kind. The
// library's step walks every body and shape it holds; left to the general heap they
// lie between nodes and components, and the step spends its time waiting on memory.
#pragma once

#include <chipmunk/chipmunk.h>

namespace talp {
namespace physics {

cpBody* newLibraryBody(cpFloat mass, cpFloat moment);
// The caller has taken it out of its space first.
void freeLibraryBody(cpBody* body);

cpShape* newCircleShape(cpBody* body, cpFloat radius, cpVect offset);
cpShape* newSegmentShape(cpBody* body, cpVect a, cpVect b, cpFloat radius);
cpShape* newPolyShape(cpBody* body, int count, const cpVect* verts, cpTransform transform, cpFloat radius);
void freeLibraryShape(cpShape* shape);

} // namespace physics
} // namespace talp
