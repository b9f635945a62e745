// Binding cases that look at the lines the log gets while a script call runs: a headless
// surface, the director started first (it sets a log forwarder of its own when it starts), and
// the lines of one call gathered into one text.
#pragma once

#include "../luaengine/LuaEngineTestSupport.h"

#include "talp/foundation/Log.h"
#include "tests/support/HeadlessScene.h"

#include <functional>
#include <string>
#include <vector>

namespace bindings_test {

inline std::vector<std::string>& loggedLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void keepLoggedLine(const char* text)
{
    loggedLines().emplace_back(text);
}

class LoggedCallTest : public luaengine_test::LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        ASSERT_TRUE(talp::test::attachHeadlessView("bindings_logged_calls", 32, 32));
        // Made first: the first sprite starts the director, which sets its own log forwarder.
        ASSERT_EQ(run("tp.Sprite:create()"), "");
    }
    void TearDown() override
    {
        talp::setLogForwarder(nullptr);
        LuaEngineTest::TearDown();
    }
    // The lines the log got while call ran, each ended by a line feed.
    static std::string linesLoggedBy(const std::function<void()>& call)
    {
        loggedLines().clear();
        talp::setLogForwarder(keepLoggedLine);
        call();
        talp::setLogForwarder(nullptr);
        std::string all;
        for (const std::string& line : loggedLines())
            all += line + "\n";
        return all;
    }
};

} // namespace bindings_test
