// A script that asks twice for a sprite of a file that is not there gets nil both times, and
// the log says once which file and why.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace {

TEST(MissingImage, OneLineNamesTheFileAndScriptsGetNil)
{
    const std::string bundle = writeBundle("missing_image", R"(
tp.Director:getInstance():runWithScene(tp.Scene:create())
local first = tp.Sprite:create('res/bal.png')
local second = tp.Sprite:create('res/bal.png')
release_print('sprites: ' .. tostring(first) .. ' ' .. tostring(second))
tp.Director:getInstance():endToLua()
)");
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "5"});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("sprites: nil nil"), std::string::npos) << out;
    int naming = 0;
    for (const std::string& line : run.lines()) {
        if (line.find("res/bal.png") == std::string::npos) continue;
        ++naming;
        EXPECT_NE(line.find("cannot load"), std::string::npos) << line;
        EXPECT_NE(line.find("no such file"), std::string::npos) << line;
    }
    EXPECT_EQ(naming, 1) << out;
}

} // namespace
