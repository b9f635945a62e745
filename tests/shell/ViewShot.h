// A capture of the program's view read back from its PNG, a pixel addressed with y upward from
// the bottom of the view, as the scene places it; and a run of the program on a bundle whose
// script captures views in turn.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ProgramRun.h"
#include "talp/platform/Image.h"

namespace shell_test {

class ViewShot
{
public:
    ViewShot(int width, int height) : _width(width), _height(height) {}
    ~ViewShot()
    {
        if (_image) _image->release();
    }
    ViewShot(const ViewShot&) = delete;
    ViewShot& operator=(const ViewShot&) = delete;

    // False when the file does not decode, or is not of the view's size with at least three
    // channels.
    bool load(const std::string& path)
    {
        if (_image) _image->release();
        _image = new talp::Image();
        if (!_image->initWithImageFile(path) || _image->getWidth() != _width || _image->getHeight() != _height)
            return false;
        _bpp = _image->getDataLen() / (ssize_t(_width) * _height);
        return _bpp >= 3;
    }
    // Channel c (0 red .. 2 blue) at (x, y).
    int channel(int x, int y, int c) const { return _image->getData()[((_height - 1 - y) * _width + x) * _bpp + c]; }
    // The colour at (x, y) as 0xRRGGBB.
    uint32_t rgb(int x, int y) const
    {
        const unsigned char* p = _image->getData() + ((_height - 1 - y) * _width + x) * _bpp;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }

private:
    int _width, _height;
    talp::Image* _image = nullptr;
    ssize_t _bpp = 0;
};

// Lua defining captureSteps(steps, shots, show): shows each step in turn (show(step, index)),
// captures the view two frames later to shots/<step.name>.png and prints "captured <name>:
// <ok>"; after the last it prints "views done" and ends the run. What captureViews reads.
inline const char* const kCaptureStepsLua = R"lua(
function captureSteps(steps, shots, show)
  local director = tp.Director:getInstance()
  local step, wait = 0, 0
  local function nextStep()
    step = step + 1
    local s = steps[step]
    if not s then
      release_print('views done')
      director:endToLua()
      return
    end
    show(s, step)
    wait = 2
  end
  director:getScheduler():scheduleScriptFunc(function()
    if wait == 0 then return end
    wait = wait - 1
    if wait > 0 then return end
    local name = steps[step].name
    tp.utils:captureScreen(function(ok)
      release_print('captured ' .. name .. ': ' .. tostring(ok))
      nextStep()
    end, shots .. '/' .. name .. '.png')
  end, 0, false)
  nextStep()
end
)lua";

// Runs the program headless on the bundle, whose script captures each named view to
// shots/<name>.png, prints "captured <name>: true" for it and, after the last, "views done"
// and ends the run; then loads each capture into its shot. No map line may be logged.
template <typename Shot, size_t N>
void captureViews(const std::string& bundle, const std::string& shots, const char* const (&names)[N], Shot (&taken)[N])
{
    for (const char* name : names)
        unlink((shots + "/" + name + ".png").c_str());
    ASSERT_TRUE(writeFile(shots + "/.keep", ""));
    ProgramRun run({bundle, "--headless", "--frames", "100000"});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitForExit(std::chrono::seconds(180)), 0) << run.output();
    ASSERT_NE(run.output().find("views done"), std::string::npos) << run.output();
    for (const std::string& line : run.lines())
        EXPECT_EQ(line.find("TMX"), std::string::npos) << line;
    for (size_t i = 0; i < N; ++i) {
        EXPECT_NE(run.output().find(std::string("captured ") + names[i] + ": true"), std::string::npos) << run.output();
        ASSERT_TRUE(taken[i].load(shots + "/" + names[i] + ".png")) << names[i];
    }
}

} // namespace shell_test
