// Screen captures a game asks for one after another, under the program: a burst in one frame and
// a retry asked from the completion of the last capture. Each request writes its own file and
// runs its own completion once; a completion that asks for the next no longer has its own
// callback overwritten while it runs.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "ProgramRun.h"
#include "talp/platform/Image.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace capture_requests {

// The green of the centre of the picture in file; -1 when it cannot be read.
int centreGreen(const std::string& file)
{
    int green = -1;
    talp::Image* image = new talp::Image();
    if (image->initWithImageFile(file) && image->getWidth() > 0 && image->getHeight() > 0) {
        const ssize_t bpp = image->getDataLen() / (image->getWidth() * image->getHeight());
        green =
            image->getData()[(size_t(image->getHeight() / 2) * image->getWidth() + image->getWidth() / 2) * bpp + 1];
    }
    image->release();
    return green;
}

TEST(CaptureRequests, ABurstAndARetryFromTheCompletionEachRunOnce)
{
    const std::string writable = folderOf("capture_requests");
    RemovedAtEnd removed{writable};
    const std::string bundle = writeBundle("capture_requests", frameSteps(R"lua(
scene:addChild(tp.LayerColor:create({r = 0, g = 255, b = 0, a = 255}))
local calls = {}
local function completion(name, after)
  return function(ok, path)
    calls[name] = (calls[name] or 0) + 1
    release_print('captured ' .. name .. ' ' .. tostring(ok) .. ' ' .. calls[name])
    if after then after() end
  end
end
steps[2] = function()
  for i = 1, 3 do tp.utils:captureScreen(completion('burst' .. i), 'burst' .. i .. '.png') end
end
-- Each completion asks for the next, three deep, the last a retry of the same file.
steps[4] = function()
  tp.utils:captureScreen(completion('first', function()
    tp.utils:captureScreen(completion('second', function()
      tp.utils:captureScreen(completion('retry'), 'second.png')
      collectgarbage()
    end), 'second.png')
  end), 'first.png')
end
steps[8] = function()
  local names = {}
  for name, n in pairs(calls) do names[#names + 1] = name .. '=' .. n end
  table.sort(names)
  release_print('completions ' .. table.concat(names, ' '))
end
)lua",
                                                                          4, true));
    std::string out;
    expectEveryStepMade(bundle, {"completions burst1=1 burst2=1 burst3=1 first=1 retry=1 second=1"}, writable, &out);
    EXPECT_EQ(out.find(" false "), std::string::npos) << out;
    for (const char* name : {"burst1", "burst2", "burst3", "first", "second"})
        EXPECT_EQ(centreGreen(writable + "/corvane_halder/" + name + ".png"), 255) << name;
}

} // namespace capture_requests
