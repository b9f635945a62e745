// A script that sets a locale with a decimal comma (os.setlocale): the engine still reads the
// numbers of its files with a point, and what it writes reads back the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace {

// The locale is set before the engine reads or writes a file, so every number below passes through
// it. When the locale is refused, the script returns at once: the checks after it would prove
// nothing under the old locale. The numbers it prints are matched with a point, so the script's
// own number printing must ignore the locale as well.
const char kLocaleMain[] = R"LUA(
local director = tp.Director:getInstance()
director:runWithScene(tp.Scene:create())
if not os.setlocale('de_DE.UTF-8') then
  release_print('locale refused')
  director:endToLua()
  return
end
local fu = tp.FileUtils:getInstance()
local m = fu:getValueMapFromFile(fu:fullPathForFilename('res/numbers.plist'))
release_print('plist real ' .. tostring(m.r) .. ' nested ' .. tostring(m.list[1]))
local out = fu:getWritablePath() .. 'written.plist'
fu:writeToFile({x = 2.5}, out)
release_print('read back ' .. tostring(fu:getValueMapFromFile(out).x))
local letter = tp.Label:createWithBMFont('res/font.fnt', 'A'):getLetter(0)
local r = letter:getTextureRect()
release_print('letter ' .. r.x .. ' ' .. r.width .. 'x' .. r.height)
director:endToLua()
)LUA";

const char kLocalePlist[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>r</key><real>1.5</real>
<key>list</key><array><real>0.25</real></array></dict></plist>
)";

// Char 65 is the A the script asks for, and its box has fractions in x, width and height, so a cut
// at the point would show as 2 10x12. The page file names the sheet.png that the test copies next
// to the font.
const char kLocaleFont[] =
    R"(info face="t" size=16 bold=0 italic=0 charset="" unicode=1 stretchH=100 smooth=1 aa=1 padding=0,0,0,0 spacing=1,1
common lineHeight=16 base=13 scaleW=64 scaleH=64 pages=1 packed=0
page id=0 file="sheet.png"
chars count=1
char id=65 x=2.5 y=0 width=10.5 height=12.5 xoffset=0 yoffset=0 xadvance=12 page=0 chnl=15
)";

TEST(ScriptLocale, NumbersInFilesReadTheSameAfterTheScriptSetsADecimalCommaLocale)
{
    const std::string dir = folderOf("script-locale");
    RemovedAtEnd removed{dir};
    // The locale is built for the run alone; the machine needs only the C library's sources.
    const std::string locales = dir + "/locales";
    std::filesystem::create_directories(locales);
    // A missing localedef also gives a non-zero status, so a machine without the tool or its
    // sources skips the test instead of failing it.
    if (std::system(("localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 (the locales package holds its sources)";
    const std::string bundle = writeBundle("script_locale", kLocaleMain);
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/res/numbers.plist", kLocalePlist));
    ASSERT_TRUE(writeFile(bundle + "/res/font.fnt", kLocaleFont));
    std::error_code ec;
    // Overwriting lets a second run work in a bundle folder that already holds the picture.
    std::filesystem::copy_file(std::string(TALP_DEMO_BUNDLE) + "/res/demo_sheet.png", bundle + "/res/sheet.png",
                               std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();

    // LOCPATH makes the C library look for de_DE.UTF-8 in the folder just built.
    ProgramRun run({bundle, "--headless", "--frames", "600"},
                   {"DISPLAY=", "LOCPATH=" + locales, "XDG_DATA_HOME=" + dir + "/data"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << run.output();
    const std::string out = run.output();
    // A refused locale still ends the script in the normal way, so the exit status cannot tell it
    // from a pass.
    ASSERT_EQ(out.find("locale refused"), std::string::npos) << out;
    const struct
    {
        const char* what;
        const char* line;
    } cases[] = {
        {"a property list's reals", "plist real 1.5 nested 0.25"},
        {"a property list the engine wrote", "read back 2.5"},
        {"a bitmap font's glyph box", "letter 2.5 10.5x12.5"},
    };
    for (const auto& c : cases)
        EXPECT_NE(out.find(c.line), std::string::npos) << c.what << ": " << c.line << "\n" << out;
}

} // namespace
