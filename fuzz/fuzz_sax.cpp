// The XML event reader, with a delegator that reads every event it is given.
#include "talp/platform/SAXParser.h"

#include <cstdint>
#include <cstring>

namespace {

// Adds up the lengths of names and attribute strings and the values of text bytes, so that what
// the parser hands over is read to its end. One reader and one parser serve each input.
class Reader : public talp::SAXDelegator
{
public:
    void startElement(void*, const char* name, const char** atts) override
    {
        sum += std::strlen(name);
        // The list may be null; otherwise a null entry ends it.
        for (int i = 0; atts && atts[i]; ++i)
            sum += std::strlen(atts[i]);
    }
    void endElement(void*, const char* name) override { sum += std::strlen(name); }
    void textHandler(void*, const char* s, int len) override
    {
        // Bounded by the length given, not by a terminator.
        for (int i = 0; i < len; ++i)
            sum += (unsigned char)s[i];
    }
    size_t sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader reader;
    talp::SAXParser parser;
    parser.init("UTF-8");
    parser.setDelegator(&reader);
    parser.parse(reinterpret_cast<const char*>(data), size);
    return 0;
}
