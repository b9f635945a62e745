// What the builder tests share: a headless director, the documents written by
// make_fixtures.py on the search path, a captured log, frame stepping, and an owner
// that takes members and resolves callbacks.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "talp/actions/ActionManager.h"
#include "talp/builder/NodeLoaderLibrary.h"
#include "talp/builder/TPBMemberVariableAssigner.h"
#include "talp/builder/TPBReader.h"
#include "talp/builder/TPBSelectorResolver.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Director.h"
#include "talp/text/BMFontConfiguration.h"
#include "tests/support/HeadlessScene.h"

namespace builder_test {

constexpr int kSize = 64;

// The static makes writeFixtures run once per process, on first use. Later calls return the same
// directory, so a case must not change the files in it.
inline const std::string& fixtures()
{
    static const std::string dir = talp::test::writeFixtures("builder") + "/builder";
    return dir;
}

inline std::string fixture(const std::string& name)
{
    return fixtures() + "/" + name;
}

// A file that cannot be opened yields an empty vector and no error, so a misspelt name shows only
// in what the caller does with the bytes.
inline std::vector<unsigned char> fileBytes(const std::string& name)
{
    std::ifstream in(fixture(name), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// With no bytes, copy is not called at all and the Data stays as constructed.
inline std::shared_ptr<talp::Data> dataOf(const std::vector<unsigned char>& bytes)
{
    auto data = std::make_shared<talp::Data>();
    // An exact-size heap copy, so that the sanitizer sees any read past the end.
    if (!bytes.empty()) data->copy(bytes.data(), ssize_t(bytes.size()));
    return data;
}

// The forwarder is a plain function without state of its own, so the text lives here. As the
// function is inline, all test files of one program share the same string.
inline std::string& capturedLog()
{
    static std::string text;
    return text;
}

inline void captureLog(const char* text)
{
    capturedLog() += text;
}

// The owner of a load: keeps assigned members and counts resolved callbacks.
class Owner : public talp::Node, public builder::TPBMemberVariableAssigner, public builder::TPBSelectorResolver
{
public:
    // The owner belongs to the release pool on return. A case that clears the pool while it still
    // needs the owner has to retain it first, as the Timelines fixture does.
    static Owner* create()
    {
        auto* owner = new Owner();
        owner->init();
        owner->autorelease();
        return owner;
    }

    // A name assigned twice keeps only the later node.
    bool onAssignMemberVariable(talp::Ref*, const char* name, talp::Node* node) override
    {
        members[name] = node;
        return true;
    }
    // Accepts whatever name it is given, so an unexpected name shows up in resolved and not as a
    // failed load. The two resolvers below do the same for their kinds.
    builder::SEL_MenuHandler onResolveMenuItemSelector(talp::Ref*, const char* name) override
    {
        resolved.push_back(name);
        return static_cast<builder::SEL_MenuHandler>(&Owner::onItem);
    }
    builder::SEL_CallFuncN onResolveCallFuncSelector(talp::Ref*, const char* name) override
    {
        resolved.push_back(name);
        return static_cast<builder::SEL_CallFuncN>(&Owner::onKeyframe);
    }
    talp::extension::Control::Handler onResolveControlSelector(talp::Ref*, const char* name) override
    {
        resolved.push_back(name);
        return static_cast<talp::extension::Control::Handler>(&Owner::onControl);
    }

    void onItem(talp::Ref*) { ++items; }
    void onKeyframe(talp::Node*) { ++keyframes; }
    void onControl(talp::Ref*, talp::extension::Control::EventType) { ++controls; }

    // Plain pointers that hold no reference, valid only as long as the loaded nodes live.
    std::map<std::string, talp::Node*> members;
    // In the order of the requests, with repeated names kept.
    std::vector<std::string> resolved;
    int items = 0;
    int keyframes = 0;
    int controls = 0;
};

class BuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from this function only. A derived SetUp must test IsSkipped() before
        // it goes on, and TearDown runs even so.
        if (!talp::test::attachHeadlessView("builder", kSize, kSize)) GTEST_SKIP() << "no headless GL surface";
        talp::FileUtils::getInstance()->addSearchPath(fixtures(), true);
        // The scale is a static of the reader and would carry over between cases, so it is reset
        // here and again in TearDown.
        builder::TPBReader::setResolutionScale(1.0f);
        capturedLog().clear();
        talp::setLogForwarder(captureLog);
    }
    void TearDown() override
    {
        // The forwarder goes first, so that messages from the clean-up are not captured.
        talp::setLogForwarder(nullptr);
        builder::TPBReader::setResolutionScale(1.0f);
        // The director's action manager is shared by the cases. An action left in it would run on
        // in the next one.
        talp::Director::getInstance()->getActionManager()->removeAllActions();
        talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        // The program empties the bitmap-font configuration cache at shut-down; so does each case.
        talp::BMFontConfiguration::purgeCache();
    }

    // The reader lives until the pool is cleared, so a case that clears the pool early must not
    // use it afterwards.
    builder::TPBReader* newReader()
    {
        auto* reader = new builder::TPBReader(builder::NodeLoaderLibrary::getInstance());
        reader->autorelease();
        return reader;
    }

    // Steps the director's actions in frames of dt seconds.
    void frames(int n, float dt)
    {
        for (int i = 0; i < n; ++i)
            talp::Director::getInstance()->getActionManager()->update(dt);
    }

    bool logged(const std::string& text) const { return capturedLog().find(text) != std::string::npos; }
};

} // namespace builder_test
