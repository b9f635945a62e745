/*
 * Creates scroll views and nested-document nodes and applies their properties. Names specific to
 * the scroll view are translated to its setters, and the rest fall through to NodeLoader. A nested
 * document arrives as a finished node, which becomes either the container of a scroll view or the
 * file node of a TPBFile.
 */
#include "talp/builder/ScrollViewLoader.h"

#include "talp/builder/TPBFileLoader.h"
#include "talp/builder/TPBReader.h"
#include "talp/extensions/ScrollView.h"

using namespace talp;
using talp::extension::ScrollView;

namespace builder {

Node* ScrollViewLoader::makeNode(Node*, TPBReader*)
{
    return ScrollView::create();
}

void ScrollViewLoader::applySizeProperty(Node* node, Node* parent, const char* name, const Size& size,
                                         TPBReader* reader)
{
    // The document's contentSize sets the size of the view here, and does not reach the base
    // loader's handling of that name.
    if (propertyIs(name, "contentSize"))
        static_cast<ScrollView*>(node)->setViewSize(size);
    else
        NodeLoader::applySizeProperty(node, parent, name, size, reader);
}

void ScrollViewLoader::applyFlagProperty(Node* node, Node* parent, const char* name, bool value, TPBReader* reader)
{
    auto* view = static_cast<ScrollView*>(node);
    if (propertyIs(name, "clipsToBounds"))
        view->setClippingToBounds(value);
    else if (propertyIs(name, "bounces"))
        view->setBounceable(value);
    else
        NodeLoader::applyFlagProperty(node, parent, name, value, reader);
}

void ScrollViewLoader::applyNestedFileProperty(Node* node, Node* parent, const char* name, Node* fileNode,
                                               TPBReader* reader)
{
    if (propertyIs(name, "container")) {
        auto* view = static_cast<ScrollView*>(node);
        view->setContainer(fileNode);
        // Called after setContainer so that the inset is worked out with the new container in
        // place.
        view->updateInset();
    } else {
        NodeLoader::applyNestedFileProperty(node, parent, name, fileNode, reader);
    }
}

void ScrollViewLoader::applyFloatProperty(Node* node, Node* parent, const char* name, float value, TPBReader* reader)
{
    // One number sets the scale of the node through setScale, so this name does not reach
    // NodeLoader.
    if (propertyIs(name, "scale"))
        node->setScale(value);
    else
        NodeLoader::applyFloatProperty(node, parent, name, value, reader);
}

void ScrollViewLoader::applyLabeledIntegerProperty(Node* node, Node* parent, const char* name, int value,
                                                   TPBReader* reader)
{
    // The stored integer must equal an enumerator of ScrollView::Direction, as the cast does not
    // check it.
    if (propertyIs(name, "direction"))
        static_cast<ScrollView*>(node)->setDirection(ScrollView::Direction(value));
    else
        NodeLoader::applyLabeledIntegerProperty(node, parent, name, value, reader);
}

// ---------------------------------------------------------------- nested documents

Node* TPBFileLoader::makeNode(Node*, TPBReader*)
{
    return TPBFile::create();
}

void TPBFileLoader::applyNestedFileProperty(Node* node, Node* parent, const char* name, Node* fileNode,
                                            TPBReader* reader)
{
    // The checked cast gives null for a node of another class, and the property then goes to the
    // base loader instead.
    auto* file = dynamic_cast<TPBFile*>(node);
    if (file && propertyIs(name, "tpbFile"))
        file->setFileNode(fileNode);
    else
        NodeLoader::applyNestedFileProperty(node, parent, name, fileNode, reader);
}

} // namespace builder
