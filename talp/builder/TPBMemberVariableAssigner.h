// Implemented by owners and nodes that take the members and custom properties a builder
// document assigns to them.
#pragma once

#include "talp/foundation/Value.h"

namespace talp {
class Node;
class Ref;
} // namespace talp

namespace builder {

class TPBMemberVariableAssigner
{
public:
    virtual ~TPBMemberVariableAssigner() = default;

    // True when the target stored the node under the member name.
    virtual bool onAssignMemberVariable(talp::Ref* target, const char* memberVariableName, talp::Node* node) = 0;
    virtual bool onAssignCustomProperty(talp::Ref*, const char*, const talp::Value&) { return false; }
};

} // namespace builder
