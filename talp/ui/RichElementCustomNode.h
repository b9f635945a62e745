// Any node placed inline in rich text; the element keeps it alive across rebuilds.
#pragma once

#include "talp/ui/RichElement.h"

namespace talp {

class Node;

namespace ui {

class RichElementCustomNode : public RichElement
{
public:
    RichElementCustomNode() { _type = Type::CUSTOM; }
    ~RichElementCustomNode() override;

    static RichElementCustomNode* create(int tag, const Color3B& color, uint8_t opacity, Node* customNode);
    bool init(int tag, const Color3B& color, uint8_t opacity, Node* customNode);

    Node* getCustomNode() const { return _customNode; }

protected:
    Node* _customNode = nullptr;
};

} // namespace ui
} // namespace talp
