/*
 * Builds both builder label kinds as engine Label nodes and sets their text, fonts, alignment and
 * dimensions. The two loaders differ in the properties they accept: one takes a font file, the
 * other a system font name, a size, alignments and a box for the text. Names they do not know go
 * on to NodeLoader.
 */
#include "talp/builder/LabelLoaders.h"

#include "talp/text/Label.h"

using namespace talp;

namespace builder {

namespace {

Label* label(Node* node)
{
    // Unchecked, and valid because both makeNode methods return a Label. A subclass that makes
    // another node type could not use the methods built on it.
    return static_cast<Label*>(node);
}

// Truncated to an unsigned size; negative, huge or NaN values of damaged documents give 0.
unsigned dimension(float value)
{
    // 120.9 gives 120 and -5 gives 0, and NaN fails the comparison. The test has to come before
    // the cast, as converting a float outside the unsigned range is undefined; 4294967040 is the
    // largest float below 2 to the power 32.
    return value > 0.0f && value < 4294967040.0f ? unsigned(value) : 0u;
}

} // namespace

Node* LabelBMFontLoader::makeNode(Node*, TPBReader*)
{
    return Label::create();
}

Node* LabelTTFLoader::makeNode(Node*, TPBReader*)
{
    return Label::create();
}

void LabelBMFontLoader::applyTextProperty(Node* node, Node* parent, const char* name, const char* text,
                                          TPBReader* reader)
{
    if (propertyIs(name, "string"))
        label(node)->setString(text);
    else
        NodeLoader::applyTextProperty(node, parent, name, text, reader);
}

void LabelTTFLoader::applyTextProperty(Node* node, Node* parent, const char* name, const char* text, TPBReader* reader)
{
    if (propertyIs(name, "string"))
        label(node)->setString(text);
    else
        NodeLoader::applyTextProperty(node, parent, name, text, reader);
}

void LabelBMFontLoader::applyFontFileProperty(Node* node, Node* parent, const char* name, const char* fontFile,
                                              TPBReader* reader)
{
    // The path already starts with the root path of the document, which parseProperties puts in
    // front.
    if (propertyIs(name, "fntFile"))
        label(node)->setBMFontFilePath(fontFile, Vec2::ZERO);
    else
        NodeLoader::applyFontFileProperty(node, parent, name, fontFile, reader);
}

void LabelTTFLoader::applyFontNameProperty(Node* node, Node* parent, const char* name, const char* fontName,
                                           TPBReader* reader)
{
    // The name comes as stored, without the root path that font files get.
    if (propertyIs(name, "fontName"))
        label(node)->setSystemFontName(fontName);
    else
        NodeLoader::applyFontNameProperty(node, parent, name, fontName, reader);
}

void LabelTTFLoader::applyScaledFloatProperty(Node* node, Node* parent, const char* name, float value,
                                              TPBReader* reader)
{
    if (propertyIs(name, "fontSize"))
        label(node)->setSystemFontSize(value);
    else
        NodeLoader::applyScaledFloatProperty(node, parent, name, value, reader);
}

void LabelTTFLoader::applyLabeledIntegerProperty(Node* node, Node* parent, const char* name, int value,
                                                 TPBReader* reader)
{
    Label* l = label(node);
    // setAlignment takes both directions at once, so each branch passes the label's other one back
    // unchanged. The two properties can then arrive in either order.
    if (propertyIs(name, "horizontalAlignment"))
        l->setAlignment(TextHAlignment(value), l->getVerticalAlignment());
    else if (propertyIs(name, "verticalAlignment"))
        l->setAlignment(l->getHorizontalAlignment(), TextVAlignment(value));
    else
        NodeLoader::applyLabeledIntegerProperty(node, parent, name, value, reader);
}

void LabelTTFLoader::applySizeProperty(Node* node, Node* parent, const char* name, const Size& size, TPBReader* reader)
{
    // A stored 100.8 by -3 reaches the label as 100 by 0.
    if (propertyIs(name, "dimensions"))
        label(node)->setDimensions(dimension(size.width), dimension(size.height));
    else
        NodeLoader::applySizeProperty(node, parent, name, size, reader);
}

} // namespace builder
