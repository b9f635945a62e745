// The layer through which scripts read builder documents: makes readers, reads a document
// with or without itself as owner, names the script class of a loaded node, and attaches
// script handlers to the menu items and controls a document holds.
#pragma once

#include "talp/scene/Layer.h"

namespace builder {
class TPBReader;
}

class TPBProxy : public talp::Layer
{
public:
    static TPBProxy* create();
    ~TPBProxy() override;

    builder::TPBReader* createTPBReader();
    talp::Node* readTPBFromFile(const char* fileName, builder::TPBReader* reader, bool setOwner = false);
    // The script class name scripts should treat the node as; null for no node.
    const char* getNodeTypeName(talp::Node* node);
    // A menu item's click, or the control events of the mask, run the handler.
    void setCallback(talp::Node* node, int handle, int controlEvents = 0);

protected:
    TPBProxy() = default;
};
