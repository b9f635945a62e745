// A game that opens one screen from three UI files, its members written in three orders: as
// written by hand (class, options, children), as an editor sorts them (children before their
// parent's class, the tree last) and with the tree before the version and the sprite sheets.
// Through the program each gives the same widgets, in the same places, and the sheet's frame is
// found whichever side of the tree the file names it.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"
#include "tests/support/EncodedBytes.h"

using namespace shell_test;

namespace {

const char kMain[] = R"LUA(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local function describe(node, depth, out)
  local size = node:getContentSize()
  local x, y = node:getPosition()
  out[#out + 1] = string.rep(' ', depth) .. node:getName() .. ' ' .. x .. ',' .. y .. ' ' ..
    size.width .. 'x' .. size.height
  for _, child in ipairs(node:getChildren()) do describe(child, depth + 1, out) end
  return out
end
local reader = tps.GUIReader:getInstance()
local lines = {}
for _, name in ipairs({'written', 'sorted', 'tree_first'}) do
  local ui = reader:widgetFromJsonFile('res/' .. name .. '.json')
  lines[name] = ui and table.concat(describe(ui, 0, {}), '\n') or 'none'
  if ui then scene:addChild(ui) end
end
release_print('screen:\n' .. lines.written)
release_print('sorted same: ' .. tostring(lines.sorted == lines.written) ..
  ', tree first same: ' .. tostring(lines.tree_first == lines.written))
)LUA";

// A frame of the sheet, 8 x 8 in the middle of the picture beside it.
const char kSheet[] = R"PLIST(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>frames</key><dict><key>dot.png</key><dict>
<key>frame</key><string>{{4,4},{8,8}}</string><key>offset</key><string>{0,0}</string>
<key>sourceSize</key><string>{8,8}</string></dict></dict><key>metadata</key><dict>
<key>format</key><integer>1</integer><key>textureFileName</key><string>sheet.png</string></dict></dict></plist>
)PLIST";

std::string widget(const std::string& cls, const std::string& name, const std::string& options,
                   const std::string& children, bool sorted)
{
    const std::string kids = "\"children\": [" + children + "]";
    const std::string own =
        "\"classname\": \"" + cls + "\", \"options\": {\"name\": \"" + name + "\", " + options + "}";
    return "{" + (sorted ? kids + ", " + own : own + ", " + kids) + "}";
}

std::string screen(bool sorted)
{
    const std::string title =
        widget("Label", "title", "\"x\": 2, \"y\": 3, \"text\": \"Hi\", \"fontSize\": 10", "", sorted);
    const std::string button = widget(
        "Button", "ok", "\"x\": 10, \"y\": 20, \"ignoreSize\": false, \"width\": 30, \"height\": 12", title, sorted);
    const std::string dot = widget("ImageView", "dot",
                                   "\"x\": 50, \"y\": 5, \"fileNameData\": {\"path\": \"dot.png\", "
                                   "\"plistFile\": \"sheet.plist\", \"resourceType\": 1}",
                                   "", sorted);
    const std::string item = widget("Button", "item", "\"width\": 20, \"height\": 8", "", sorted);
    const std::string list =
        widget("ListView", "list", "\"x\": 0, \"y\": 40, \"width\": 40, \"height\": 30", item + "," + item, sorted);
    return widget("Panel", "root", "\"width\": 80, \"height\": 80", button + "," + dot + "," + list, sorted);
}

TEST(ProgramUiFileOrders, EveryOrderOfAFilesMembersOpensTheSameScreen)
{
    const std::string bundle = writeBundle("ui_file_orders", kMain);
    ASSERT_FALSE(bundle.empty());
    const std::string version = "\"version\": \"1.6.0.0\"", sheets = "\"textures\": [\"sheet.plist\"]";
    ASSERT_TRUE(writeFile(bundle + "/res/written.json",
                          "{" + version + ", " + sheets + ", \"widgetTree\": " + screen(false) + "}"));
    ASSERT_TRUE(writeFile(bundle + "/res/sorted.json", "{\"designHeight\": 80, \"designWidth\": 80, " + sheets + ", " +
                                                           version + ", \"widgetTree\": " + screen(true) + "}"));
    ASSERT_TRUE(writeFile(bundle + "/res/tree_first.json",
                          "{\"widgetTree\": " + screen(false) + ", " + version + ", " + sheets + "}"));
    ASSERT_TRUE(writeFile(bundle + "/res/sheet.plist", kSheet));
    ASSERT_TRUE(writeFile(bundle + "/res/sheet.png", encoded::opaquePng(16, 16, [](int, int) { return 0xFFFFFFu; })));
    ProgramRun run({bundle, "--headless", "--frames", "3"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(90)), 0) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("sorted same: true, tree first same: true"), std::string::npos) << out;
    // The sheet's frame sized the image; the button's title moved by its parent's anchor; the
    // list holds both items.
    for (const char* line : {" dot 50,5 8x8", " ok 10,20 30x12", "title 17,9", "  item "})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

} // namespace
