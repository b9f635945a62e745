// What the scene reader hands to a component's serialize: its entry in a JSON scene, or its
// node in a binary scene together with the loader whose text pool that node reads from.
#pragma once

#include <rapidjson/document.h>

namespace studio {

class StudioLoader;
struct stExpStudioNode;

struct SerializeRecord
{
    const rapidjson::Value* jsonValue = nullptr;
    stExpStudioNode* binaryNode = nullptr;
    StudioLoader* loader = nullptr;
};

} // namespace studio
