/*
 * Reads XML in event style on top of tinyxml2, which first builds the full document in memory.
 * Once parsing has succeeded, XmlSaxHander walks the tree and forwards each element start, element
 * end and text run to the delegator. The callbacks therefore run inside parse, on the caller's
 * thread, and a malformed document causes none.
 */
#include "talp/platform/SAXParser.h"

#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"

#include <tinyxml2.h>
#include <vector>

namespace talp {

// Turns tinyxml2's document walk into the delegator's three callbacks.
class XmlSaxHander : public tinyxml2::XMLVisitor
{
public:
    explicit XmlSaxHander(SAXParser* parser) : _ccsaxParserImp(parser) {}

    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* firstAttribute) override
    {
        std::vector<const char*> attsVector;
        for (const tinyxml2::XMLAttribute* attrib = firstAttribute; attrib; attrib = attrib->Next()) {
            attsVector.push_back(attrib->Name());
            attsVector.push_back(attrib->Value());
        }
        // An element without attributes still gets a valid array that holds just this null.
        attsVector.push_back(nullptr);
        // The delegator is looked up for every event, so a callback that calls setDelegator
        // redirects the rest of the walk and must not pass null.
        _ccsaxParserImp->getDelegator()->startElement(_ccsaxParserImp, element.Value(), attsVector.data());
        // Returning true keeps the walk going into children and siblings.
        return true;
    }

    bool VisitExit(const tinyxml2::XMLElement& element) override
    {
        _ccsaxParserImp->getDelegator()->endElement(_ccsaxParserImp, element.Value());
        return true;
    }

    bool Visit(const tinyxml2::XMLText& text) override
    {
        const char* value = text.Value();
        _ccsaxParserImp->getDelegator()->textHandler(_ccsaxParserImp, value,
                                                     static_cast<int>(std::char_traits<char>::length(value)));
        return true;
    }

private:
    SAXParser* _ccsaxParserImp;
};

SAXParser::SAXParser() : _delegator(nullptr) {}

SAXParser::~SAXParser() {}

bool SAXParser::init(const char* /*encoding*/)
{
    return true;
}

bool SAXParser::parse(const char* xmlData, size_t dataLength)
{
    if (!_delegator || !xmlData || dataLength == 0) return false;
    // Entities are decoded, and whitespace within text is kept rather than collapsed.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(xmlData, dataLength) != tinyxml2::XML_SUCCESS) {
        // Reporting a broken document as read would let callers build on half of it.
        logError("SAXParser: %s", document.ErrorStr());
        return false;
    }
    // A document with nothing but a comment parses without error yet has no root.
    if (!document.RootElement()) {
        return refuse("SAXParser: the document has no root element");
    }
    XmlSaxHander handler(this);
    return document.Accept(&handler);
}

bool SAXParser::parse(const std::string& filename)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    if (!fileUtils) return false;
    Data data = fileUtils->getDataFromFile(filename);
    if (data.isNull()) return false;
    // The bytes belong to the local data, which outlives every callback because parse finishes the
    // walk before it returns.
    return parse(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

void SAXParser::setDelegator(SAXDelegator* delegator)
{
    _delegator = delegator;
}

} // namespace talp
