// A script that asks twice for a sprite of a file that is not there gets nil both times, and
// the log says once which file and why; so does one that reads a text or data file that is not
// there, and gets "".
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace {

// The bundle gets no res/bal.png, so both creates fail. The script prints the two results through
// tostring, which turns nil into text that the test can look for in the program's output.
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
    // An ASSERT, since the output of a run that failed or did not end in time would not bear on
    // the checks below.
    ASSERT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("sprites: nil nil"), std::string::npos) << out;
    int naming = 0;
    // Each line with the path must also hold the failure and its reason, so a bare mention of the
    // file fails here. The count then has to be exactly 1: 0 means the failure was silent, 2 that
    // the second create was logged as well.
    for (const std::string& line : run.lines()) {
        if (line.find("res/bal.png") == std::string::npos) continue;
        ++naming;
        EXPECT_NE(line.find("cannot load"), std::string::npos) << line;
        EXPECT_NE(line.find("no such file"), std::string::npos) << line;
    }
    EXPECT_EQ(naming, 1) << out;
}

// The script puts each result in brackets, so an empty string shows as "[]". A nil would stop the
// script at the concatenation, and the later prints would be missing.
TEST(MissingImage, AFileReadThatFindsNoFileSaysWhichAndWhy)
{
    const std::string bundle = writeBundle("missing_text_file", R"(
local files = tp.FileUtils:getInstance()
local function show(what, text) release_print(what .. ' [' .. text .. ']') end
show('waves', files:getStringFromFile('res/waves.json'))
show('waves again', files:getStringFromFile('res/waves.json'))
show('data', files:getDataFromFile('res/level.bin'))
show('folder', files:getStringFromFile('res'))
show('empty', files:getStringFromFile('res/empty.txt'))
show('there', files:getStringFromFile('res/there.txt'))
tp.Director:getInstance():runWithScene(tp.Scene:create())
tp.Director:getInstance():endToLua()
)");
    ASSERT_FALSE(bundle.empty());
    // These files also give the bundle its res folder, which the read of 'res' must find in order
    // to be refused as not a regular file.
    ASSERT_TRUE(writeFile(bundle + "/res/empty.txt", ""));
    ASSERT_TRUE(writeFile(bundle + "/res/there.txt", "wave 1"));
    ProgramRun run({bundle, "--headless", "--frames", "5"});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    const std::string out = run.output();
    const struct
    {
        // Text looked for anywhere in the output; a closing newline pins the end of the line too.
        const char* said;
        // The exact count wanted; 0 means that reading the file must leave no mention of its path.
        int times;
    } lines[] = {
        {"tp.FileUtils:getStringFromFile: cannot load \"res/waves.json\": no such file\n", 1},
        {"[LUA-print] waves []\n", 1},
        {"[LUA-print] waves again []\n", 1},
        {"tp.FileUtils:getDataFromFile: cannot load \"res/level.bin\": no such file\n", 1},
        {"[LUA-print] data []\n", 1},
        {"tp.FileUtils:getStringFromFile: cannot load \"res\": not a regular file\n", 1},
        // An empty file is read: its text is "".
        {"[LUA-print] empty []\n", 1},
        {"[LUA-print] there [wave 1]\n", 1},
        {"res/empty.txt", 0},
        {"res/there.txt", 0},
    };
    for (const auto& line : lines) {
        int times = 0;
        // The search resumes one character past each match. For waves.json, read twice but logged
        // once, the first find counts 1 and the next returns npos; a second report would give 2
        // and fail.
        for (size_t at = out.find(line.said); at != std::string::npos; at = out.find(line.said, at + 1))
            ++times;
        EXPECT_EQ(times, line.times) << line.said << "\n" << out;
    }
}

} // namespace
