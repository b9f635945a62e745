/*
 * Gathers the children that enumerateChildren reports for a name, in the order reported, as
 * unretained pointers; no match gives an empty vector.
 */
#include "talp/foundation/Utils.h"
#include "talp/scene/Node.h"

namespace talp {
namespace utils {

std::vector<Node*> findChildren(const Node& node, const std::string& name)
{
    std::vector<Node*> found;
    node.enumerateChildren(name, [&found](Node* child) {
        found.push_back(child);
        return false;
    });
    return found;
}

} // namespace utils
} // namespace talp
