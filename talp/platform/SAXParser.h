// Event-style XML reading: element starts (with attributes), element ends and text runs are
// reported to a delegator in document order.
#pragma once

#include <string>

namespace talp {

class SAXDelegator
{
public:
    virtual ~SAXDelegator() {}

    // atts holds name, value, name, value, ..., then a null pointer; valid during the call only.
    virtual void startElement(void* ctx, const char* name, const char** atts) = 0;
    virtual void endElement(void* ctx, const char* name) = 0;
    virtual void textHandler(void* ctx, const char* s, int len) = 0;
};

class SAXParser
{
public:
    SAXParser();
    ~SAXParser();

    // The encoding is ignored: documents are UTF-8.
    bool init(const char* encoding);

    // False, without any call to the delegator, when the document is malformed or truncated.
    bool parse(const char* xmlData, size_t dataLength);
    // Reads the file through the file utilities (signed files are deciphered first).
    bool parse(const std::string& filename);

    // Not owned; must be set before parsing.
    void setDelegator(SAXDelegator* delegator);

    SAXDelegator* getDelegator() const { return _delegator; }

private:
    SAXDelegator* _delegator;
};

} // namespace talp
