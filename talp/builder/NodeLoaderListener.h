// Told when a builder node record has been read completely.
#pragma once

namespace talp {
class Node;
}

namespace builder {

class NodeLoader;

class NodeLoaderListener
{
public:
    virtual ~NodeLoaderListener() = default;

    virtual void onNodeLoaded(talp::Node* node, NodeLoader* nodeLoader) = 0;
};

} // namespace builder
