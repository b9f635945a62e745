// Loader of nested-document records: the file node stands for the nested root.
#pragma once

#include "talp/builder/NodeLoader.h"

namespace builder {

class TPBFileLoader : public NodeLoader
{
public:
    TPB_LOADER_CREATE(TPBFileLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    void applyNestedFileProperty(talp::Node* node, talp::Node* parent, const char* name, talp::Node* fileNode,
                                 TPBReader* reader) override;
};

} // namespace builder
