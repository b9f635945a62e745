// Every reader of JSON files and texts takes a document saved with a leading UTF-8 byte-order
// mark as it takes the same document without one.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <rapidjson/document.h>

// First: it names ::studio from inside talp, which the armature headers would make ambiguous.
#include "talp/editor/readers/CSLoader.h"

#include "game/voice/MediasoupBridge.h"
#include "talp/3d/Bundle3D.h"
#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/components/ComAttribute.h"
#include "talp/editor/readers/timeline/ActionTimeline.h"
#include "talp/editor/readers/timeline/ActionTimelineCache.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/editor/scene/SceneReader.h"
#include "talp/extensions/Manifest.h"
#include "talp/extra/store/StoreLocalQueue.h"
#include "talp/foundation/JsonText.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"
#include "talp/sfu/RemoteParameters.h"
#include "talp/skeleton/SkeletonJson.h"
#include "talp/ui/Widget.h"
#include "tests/support/HeadlessScene.h"

using talp::Node;
namespace json = talp::json;

namespace {

// U+FEFF encoded in UTF-8.
const std::string kMark = "\xEF\xBB\xBF";

// A file of this program's own, named for the case and the form.
std::string writeText(const std::string& name, const std::string& text)
{
    // The process id keeps test processes that run side by side in one directory from overwriting
    // each other's files.
    const std::string path = std::string(TALP_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "_" + name;
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before a reader opens it. Binary mode writes the mark's bytes unchanged.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

// One row per reader. Its function reports whether the text was taken, where possible by checking
// a value out of the document, so that a reader returning an empty result does not pass.
struct ReaderCase
{
    // Also becomes the last part of the test's name, so it has to be unique and made of letters,
    // digits and underscores only.
    const char* name;
    // A small document the reader accepts.
    std::string document;
    // Reads text (the document, with or without the mark) as the reader's input; variant
    // names files apart, since several readers keep what they read by path.
    std::function<bool(const std::string& text, const std::string& variant)> reads;
};

// In-situ parsing writes into the buffer it is given, so it gets a copy of its own and the text of
// the case stays as it was.
std::string insituCopy(const std::string& text)
{
    return text;
}

const std::vector<ReaderCase>& cases()
{
    // Built on the first call and kept for the whole run, so references into it stay valid. Tests
    // are numbered by position in this list, and a row added here becomes a test without further
    // registration.
    static const std::vector<ReaderCase> all = {
        {"json_parse", R"({"a": 1})",
         [](const std::string& text, const std::string&) {
             rapidjson::Document d;
             // This overload is given the length; the next row passes the pointer alone, where the
             // terminating zero marks the end. The type is checked before the member is read.
             return json::parse(d, text.c_str(), text.size()) && d.IsObject() && d["a"].GetInt() == 1;
         }},
        {"json_parse_terminated", R"({"a": 1})",
         [](const std::string& text, const std::string&) {
             rapidjson::Document d;
             return json::parse(d, text.c_str()) && d.IsObject() && d["a"].GetInt() == 1;
         }},
        {"json_parse_insitu", R"({"a": 1})",
         [](const std::string& text, const std::string&) {
             // Strings of an in-situ document may point into the buffer, so the buffer is declared
             // first and is destroyed after the document.
             std::string buffer = insituCopy(text);
             rapidjson::Document d;
             return json::parseInsitu(d, &buffer[0]) && d.IsObject() && d["a"].GetInt() == 1;
         }},
        {"json_parse_insitu_one_pass", R"({"a": 1})",
         [](const std::string& text, const std::string&) {
             std::string buffer = insituCopy(text);
             rapidjson::Document d;
             // &buffer[0] is writable and the string keeps a zero after its last character, which
             // is the end mark the parser needs as no length is passed.
             return json::parseInsituOnePass(d, &buffer[0]) && d.IsObject() && d["a"].GetInt() == 1;
         }},
        {"ui_widgets", R"({"version": "1.0", "widgetTree": {"classname": "Panel", "options": {"width": 40}}})",
         [](const std::string& text, const std::string& variant) {
             const std::string path = writeText("widgets" + variant + ".json", text);
             // The widget itself is not inspected: a null result is how a refused document shows.
             return ::studio::GUIReader::getInstance()->widgetFromJsonFile(path.c_str()) != nullptr;
         }},
        {"ui_nodes", R"({"nodeTree": {"classname": "Node", "options": {}}})",
         [](const std::string& text, const std::string& variant) {
             return talp::CSLoader::createNode(writeText("nodes" + variant + ".json", text)) != nullptr;
         }},
        {"ui_timeline", R"({"action": {"duration": 12}})",
         [](const std::string& text, const std::string& variant) {
             // The text is handed over directly and no file is written; the name, with the variant
             // in it, keeps the forms apart.
             auto* action = ::studio::timeline::ActionTimelineCache::getInstance()->loadAnimationActionWithContent(
                 "timeline" + variant + ".json", text);
             // An action alone is not enough: the duration of 12 has to have come out of the
             // document.
             return action && action->getDuration() == 12;
         }},
        {"scene", R"({"classname": "TPNode", "name": "root", "objecttag": 3})",
         [](const std::string& text, const std::string& variant) {
             const std::string path = writeText("scene" + variant + ".json", text);
             Node* root = ::studio::SceneReader::getInstance()->createNodeWithSceneFile(path);
             // The "objecttag" of the document arrives as the node's tag, so a tag of 3 shows that
             // the content was read and not merely that a node was made.
             return root && root->getTag() == 3;
         }},
        {"component_attributes", R"({"hp": 7})",
         [](const std::string& text, const std::string& variant) {
             ::studio::ComAttribute* attributes = ::studio::ComAttribute::create();
             // The attribute is asked for only after parse has succeeded.
             return attributes->parse(writeText("attributes" + variant + ".json", text)) &&
                    attributes->getInt("hp") == 7;
         }},
        {"armature", R"({"armature_data": [{"name": "hero", "bone_data": []}]})",
         [](const std::string& text, const std::string& variant) {
             auto* manager = talp::studio::ArmatureDataManager::getInstance();
             // All forms define the same "hero", so one left from an earlier form would make a
             // refused file look as if it had been read.
             manager->removeArmatureData("hero");
             const std::string path = writeText("hero" + variant + ".ExportJson", text);
             manager->addArmatureFileInfo(path);
             // Looked up before the file's info is removed, so that the removal has no part in the
             // answer.
             const bool read = manager->getArmatureData("hero") != nullptr;
             // The manager reads a file once per process until its info is removed.
             manager->removeArmatureFileInfo(path);
             return read;
         }},
        {"skeleton", R"({"bones": [{"name": "root"}]})",
         [](const std::string& text, const std::string&) {
             // The document has bones and no attachments, so no atlas is needed. The loader is
             // declared before the reader that is built on it and therefore outlives it.
             spine::AtlasAttachmentLoader loader(nullptr);
             spine::SkeletonJson reader(loader);
             return reader.readText(text) != nullptr;
         }},
        {"bundle_3d", R"({"version": "0.3"})",
         [](const std::string& text, const std::string& variant) {
             // One shared instance serves all forms, so load's own result is checked first and the
             // version does not decide alone.
             talp::Bundle3D* bundle = talp::Bundle3D::getInstance();
             return bundle->load(writeText("bundle" + variant + ".c3t", text)) && bundle->getVersion() == "0.3";
         }},
        {"manifest", R"({"version": "1.2.3", "assets": {}})",
         [](const std::string& text, const std::string& variant) {
             // Created with new and not handed to the release pool, so it is released by hand; the
             // version is compared before that, while the object still exists.
             auto* manifest = new talp::extension::Manifest();
             manifest->loadFromFile(writeText("project" + variant + ".manifest", text));
             const bool read = manifest->getVersion() == "1.2.3";
             manifest->release();
             return read;
         }},
        {"store_settings", R"({"canMakePayments": false})",
         [](const std::string& text, const std::string& variant) {
             using talp::extra::StoreLocalQueue;
             // The path is set first and any existing instance dropped, so that getInstance builds
             // a new one from this file. The second destroyInstance leaves none behind for the
             // next form.
             StoreLocalQueue::setSettingsFile(writeText("store" + variant + ".json", text));
             StoreLocalQueue::destroyInstance();
             // The document says false, so a settings file that was taken shows as payments being
             // off. For the two refused forms the answer has to be true.
             const bool read = !StoreLocalQueue::getInstance()->canMakePayments();
             StoreLocalQueue::destroyInstance();
             return read;
         }},
        {"signalling_transport", R"({"usernameFragment": "u", "password": "p"})",
         [](const std::string& text, const std::string&) {
             // The three texts of a transport, each with the mark when the case has it.
             const std::string mark = text.compare(0, kMark.size(), kMark) == 0 ? kMark : "";
             // The other two texts get the mark only when the first one starts with it. In the two
             // refused forms they are therefore plain, and the refusal has to come from the first
             // text.
             talp::sfu::RemoteParameters parameters;
             return parameters.parse(
                        text, mark + R"([{"ip": "127.0.0.1", "port": 4000}])",
                        mark + R"({"role": "client", "fingerprints": [{"algorithm": "sha-256", "value": "AB"}]})") &&
                    parameters.iceUfrag == "u" && parameters.dtlsRole == "client";
         }},
        {"signalling_message", R"({"method": "join"})",
         [](const std::string& text, const std::string&) {
             rapidjson::Document out;
             // The member is looked up only if the conversion succeeded.
             return MediasoupBridge::jsonToDictionary(text, out) && out.HasMember("method");
         }},
    };
    return all;
}

// The parameter is an index into cases().
class JsonReaders : public testing::TestWithParam<size_t>
{
protected:
    // Attached once for the suite, ahead of the readers that build nodes and widgets.
    static void SetUpTestSuite() { ASSERT_TRUE(talp::test::attachHeadlessView("jsonreaders", 64, 64)); }
};

// Each reader gets four forms in turn: plain, marked, the mark after a space, and two bytes of the
// mark followed by a space. The last two put the byte 0xEF where JSON allows only whitespace or a
// value, so a reader that skips more than an exact leading mark fails here.
TEST_P(JsonReaders, ReadTheDocumentWithAndWithoutAByteOrderMark)
{
    const ReaderCase& c = cases()[GetParam()];
    EXPECT_TRUE(c.reads(c.document, "_plain")) << c.name << " without the mark";
    // The suffix gives this form a file name of its own; a reader that caches by path would
    // otherwise answer from the plain form and never see the mark.
    EXPECT_TRUE(c.reads(kMark + c.document, "_marked")) << c.name << " with the mark";
    // Only a mark at the very start is skipped.
    EXPECT_FALSE(c.reads(" " + kMark + c.document, "_inner")) << c.name << " with the mark after a space";
    // A damaged mark is no mark, also when whitespace follows it.
    EXPECT_FALSE(c.reads("\xEF\xBB " + c.document, "_damaged")) << c.name << " with two bytes of the mark";
}

// Range leaves out its upper end, so the indices run from 0 to the last row.
INSTANTIATE_TEST_SUITE_P(EveryReader, JsonReaders, testing::Range(size_t(0), cases().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             // Names each test after its row instead of its number, so a failure
                             // names the reader and a single reader can be picked with a filter.
                             return std::string(cases()[info.param].name);
                         });

} // namespace
