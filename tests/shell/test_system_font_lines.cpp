// A system-font label wrapped within a width counts the lines it draws, as a label of a font file
// does: a text of one line wrapped at 300 pixels is several lines, each as tall as the label's
// one-line height.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace system_font_lines {

TEST(SystemFontLines, AWrappedLabelCountsTheLinesItDraws)
{
    const std::string bundle = writeBundle("system_font_lines", R"lua(
local text = 'the quick brown fox jumps over the lazy dog and runs far away into the woods'
local function label(dimensions, withBreak)
  local l = tp.Label:createWithSystemFont(withBreak and 'one\ntwo' or text, 'DejaVu Sans', 20)
  if dimensions then l:setDimensions(300, 0) end
  return l
end
local one = label(false)
local wrapped = label(true)
local broken = label(false, true)
release_print(string.format('one %d %d', one:getStringNumLines(), one:getContentSize().height))
release_print(string.format('wrapped %d %d', wrapped:getStringNumLines(), wrapped:getContentSize().height))
release_print(string.format('broken %d', broken:getStringNumLines()))
local ttf = tp.Label:createWithTTF(text, '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 20)
ttf:setDimensions(300, 0)
release_print(string.format('ttf %d', ttf:getStringNumLines()))
)lua");
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "3"});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    const std::string out = run.output();
    int oneLines = 0, oneHeight = 0, lines = 0, height = 0, broken = 0, ttf = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("[LUA-print] one "), "[LUA-print] one %d %d", &oneLines, &oneHeight),
              2)
        << out;
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("[LUA-print] wrapped "), "[LUA-print] wrapped %d %d", &lines, &height),
              2)
        << out;
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("[LUA-print] broken "), "[LUA-print] broken %d", &broken), 1) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("[LUA-print] ttf "), "[LUA-print] ttf %d", &ttf), 1) << out;
    EXPECT_EQ(oneLines, 1) << out;
    EXPECT_EQ(broken, 2) << out;
    ASSERT_GT(oneHeight, 0) << out;
    // The lines drawn, by the label's height: several, as the font file's label counts them.
    EXPECT_GT(lines, 2) << out;
    EXPECT_EQ(lines, (height + oneHeight / 2) / oneHeight) << out;
    EXPECT_NEAR(lines, ttf, 1) << out;
}

} // namespace system_font_lines
