/*
 * Checks the event stream of the SAX parser with a delegate that turns each callback into a line
 * of text. A test sets the recorder on a parser, parses from memory or from a file, then compares
 * the recorded lines. Failed parses must leave the recording empty.
 */
#include "platform_test_env.h"

#include "talp/platform/FileUtils.h"
#include "talp/platform/SAXParser.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace talp;
using namespace talp_test;

namespace {

// Records every event as one line of text.
class Recorder : public SAXDelegator
{
public:
    // Attributes arrive as alternating names and values in one array ended by a null pointer, so
    // a="1" b="2" is recorded as "a 1 b 2".
    void startElement(void* ctx, const char* name, const char** atts) override
    {
        std::string line = std::string("start ") + name;
        for (const char** a = atts; *a; a++)
            line += std::string(" ") + *a;
        events.push_back(line);
        contexts.push_back(ctx);
    }
    void endElement(void*, const char* name) override { events.push_back(std::string("end ") + name); }
    // The text is taken by its length, so the recorder does not depend on a terminating zero.
    void textHandler(void*, const char* s, int len) override
    {
        events.push_back("text [" + std::string(s, static_cast<size_t>(len)) + "]");
    }

    std::vector<std::string> events;
    std::vector<void*> contexts;
};

bool parseText(SAXParser& parser, const std::string& xml)
{
    return parser.parse(xml.data(), xml.size());
}

} // namespace

// The declaration and the comment produce no events, and the empty tile element produces both a
// start and an end. Text keeps its outer spaces and comes as one event with the entity decoded.
TEST(SAXParser, ReportsElementsAttributesAndTextInOrder)
{
    SAXParser parser;
    ASSERT_TRUE(parser.init("UTF-8"));
    Recorder r;
    parser.setDelegator(&r);
    ASSERT_TRUE(parseText(parser, "<?xml version=\"1.0\"?><!-- note --><map a=\"1\" b=\"2\"><tile/>"
                                  "<name>  two  words &amp; more </name></map>"));
    const std::vector<std::string> expected = {"start map a 1 b 2",           "start tile", "end tile", "start name",
                                               "text [  two  words & more ]", "end name",   "end map"};
    EXPECT_EQ(r.events, expected);
    ASSERT_FALSE(r.contexts.empty());
    EXPECT_EQ(r.contexts[0], &parser);
}

// Several of these inputs begin with valid tags, yet no event may arrive, so errors must be found
// before the first callback.
TEST(SAXParser, MalformedOrTruncatedDocumentsFail)
{
    const char* broken[] = {
        "<map><layer></map>",      // mismatched end
        "<map><layer name=\"a\">", // truncated
        "<map a=\"1></map>",       // unterminated attribute
        "",                        // nothing at all
        "just text",               // no element
        "<a></a><b>",              // truncated second root
    };
    for (const char* xml : broken) {
        SAXParser parser;
        Recorder r;
        parser.setDelegator(&r);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(parseText(parser, xml)) << xml;
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(r.events.empty()) << xml;
    }
}

TEST(SAXParser, FilesThroughTheFileUtilities)
{
    const std::string dir = makeTempDir(testRoot());
    writeFile(dir + "/m.tmx", "<map version=\"1.0\"><layer w=\"3\"/></map>");
    SAXParser parser;
    Recorder r;
    parser.setDelegator(&r);
    EXPECT_TRUE(parser.parse(dir + "/m.tmx"));
    EXPECT_EQ(r.events.front(), "start map version 1.0");
    r.events.clear();
    EXPECT_FALSE(parser.parse(dir + "/missing.tmx"));
    EXPECT_TRUE(r.events.empty());
    // No fixture cleans up here, so the test ends the shared instance itself before removing its
    // folder.
    FileUtils::destroyInstance();
    removeTree(dir);
}
