// A script builds an update pack from the pack it opened and opens the new pack: the textures it
// carried over come with the values getTex gave before (a game places its sprites by them);
// a file of the update folder that replaces an entry comes with zeros, as VERSION does.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"
#include "game/Classes/zqResPack.h"
#include "tests/support/EncodedBytes.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace update_pack_values {

TEST(UpdatePackValues, ATextureCarriedIntoTheNewPackKeepsItsValues)
{
    const std::string bundle = writeBundle("update_pack_values", "");
    ASSERT_FALSE(bundle.empty());
    const std::string png = encoded::opaquePng(4, 4, [](int, int) { return 0x3366CCu; });
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
    ASSERT_TRUE(writeFile(bundle + "/res/sheet_values.txt", "the pack's folder\n"));
    {
        zqResPack pack;
        ASSERT_EQ(pack.open(zqResPack::kWrite, bundle + "/res/old.pack"), zqResPack::kDone);
        ASSERT_EQ(pack.addEntry("1.png", bytes, int32_t(png.size()), 12, -34, 56, -78, 3), zqResPack::kDone);
        ASSERT_EQ(pack.addEntry("2.png", bytes, int32_t(png.size()), 9, 9, 9, 9, 1), zqResPack::kDone);
        ASSERT_EQ(pack.finish(), zqResPack::kDone);
    }
    // The update folder replaces 2.png.
    ASSERT_TRUE(writeFile(bundle + "/update/2.png", png));
    ASSERT_TRUE(writeFile(bundle + "/src/main.lua", R"lua(
local function show(res, id, label)
  local tex, a, b, c, d = res:getTex(id, 0)
  release_print(string.format('%s %d: %s %d %d %d %d', label, id, tex and 'texture' or 'nil', a, b, c, d))
  if tex then tex:release() end
end
local root = tp.FileUtils:getInstance():fullPathForFilename('res/old.pack'):gsub('/res/old.pack$', '')
local old = zqRes:create(1, '', root .. '/res/old.pack', nil)
show(old, 1, 'old')
release_print('written: ' .. old:addFiles2NewPack(root .. '/update', root .. '/res/new.pack', '2.0'))
zqRes:release(old)
local new = zqRes:create(1, '', root .. '/res/new.pack', nil)
show(new, 1, 'new')
show(new, 2, 'new')
release_print('version: ' .. new:getFileData('VERSION'))
zqRes:release(new)
)lua"));
    ProgramRun run({bundle, "--headless", "--frames", "3"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    const std::string out = run.output();
    for (const char* line : {
             "[LUA-print] old 1: texture 12 -34 56 -78\n",
             "[LUA-print] written: 1\n",
             "[LUA-print] new 1: texture 12 -34 56 -78\n",
             "[LUA-print] new 2: texture 0 0 0 0\n",
             "[LUA-print] version: 2.0\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

} // namespace update_pack_values
