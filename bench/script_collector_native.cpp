// Games that never call collectgarbage against the same games collecting every 60 frames, run by
// corvane_halder on a small headless view; each round runs both forms side by side, each a
// fresh child, so that they share the machine's load.
// BM_DroppedRenderTextures: a small, steady script heap that makes, draws into and drops a
// 256x256 render texture every frame (PACE_RT_FRAMES=n, 20000 by default): peak_mib_paced,
// peak_mib_collecting, peak_paced_vs_collecting, and grown_mib_paced, the paced child's
// resident growth over the run's second half (flat: about 0).
// BM_ScriptGarbageOnly: some 60 MiB of live script data and half a megabyte of script garbage
// a frame, no native object made (PACE_FRAMES=n, 3000): the peaks and their ratio, and the
// process's processor time a frame after the first 200, paced against collecting.
//   build-rel/bench/bench_script_collector_native    (PACE_ROUNDS=n, 3 by default)
#include "bench/round_timing.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

#if defined(TALP_PROGRAM)
// Both games start from it (their scene, PACE_COLLECT and PACE_FRAMES read) and end with one
// line: "pace: <peak KiB> <resident KiB at half way> <resident KiB at the end> <processor
// seconds a frame after the first 200>".
const char* const kReport = R"lua(
local function resident()
  local f = io.open('/proc/self/statm')
  local text = f:read('*a')
  f:close()
  return tonumber(text:match('%d+ (%d+)')) * 4
end
local halfWay, cpuAt = 0, 0
function pace_frame(frame, lastFrame)
  if frame == 200 then cpuAt = os.clock() end
  if frame == math.floor(lastFrame / 2) then halfWay = resident() end
  if frame == lastFrame then
    local f = io.open('/proc/self/status')
    local status = f:read('*a')
    f:close()
    release_print(string.format('pace: %s %d %d %.6f', status:match('VmHWM:%s*(%d+)'), halfWay, resident(),
      (os.clock() - cpuAt) / (lastFrame - 200)))
    tp.Director:getInstance():endToLua()
  end
end
-- Both games' scene, and how often they collect and for how many frames.
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
director:runWithScene(scene)
local collectEvery = tonumber(os.getenv('PACE_COLLECT')) or 0
local lastFrame = tonumber(os.getenv('PACE_FRAMES'))
)lua";

const char* const kRenderTextures = R"lua(
local frame = 0
scene:scheduleUpdateWithPriorityLua(function()
  frame = frame + 1
  local target = tp.RenderTexture:create(256, 256)
  target:beginWithClear(1, 0, 0, 1)
  target:endToLua()
  if collectEvery > 0 and frame % collectEvery == 0 then collectgarbage() end
  pace_frame(frame, lastFrame)
end, 0)
)lua";

const char* const kScriptGarbage = R"lua(
-- The game's live data: levels, names, tables.
keep = {}
for i = 1, 400000 do keep[i] = { i, 'item ' .. i } end
local frame, recent = 0, {}
scene:scheduleUpdateWithPriorityLua(function()
  frame = frame + 1
  -- A frame's shots, kept for eight frames.
  local made = {}
  for i = 1, 2000 do made[i] = { x = i, y = frame, name = 'shot ' .. i } end
  recent[frame % 8] = made
  if collectEvery > 0 and frame % collectEvery == 0 then collectgarbage() end
  pace_frame(frame, lastFrame)
end, 0)
)lua";

struct Figures
{
    double peakMiB = 0, halfWayMiB = 0, endMiB = 0, frameCpu = 0;
};

// Both forms of a round at once: false when either child failed.
bool runPair(const std::string& bundle, int frames, Figures (&out)[2])
{
    FILE* child[2] = {};
    for (int form = 0; form < 2; ++form) {
        const std::string command = "PACE_FRAMES=" + std::to_string(frames) + " PACE_COLLECT=" + (form ? "60" : "0") +
                                    " '" TALP_PROGRAM "' '" + bundle +
                                    "' --headless --size 160x120 --frames 100000000 2>/dev/null";
        child[form] = popen(command.c_str(), "r");
    }
    bool ok = child[0] && child[1];
    for (int form = 0; form < 2; ++form) {
        if (!child[form]) continue;
        bool found = false;
        char line[512];
        while (std::fgets(line, sizeof line, child[form])) {
            const char* at = std::strstr(line, "pace: ");
            double peak = 0, half = 0, end = 0;
            if (at && std::sscanf(at, "pace: %lf %lf %lf %lf", &peak, &half, &end, &out[form].frameCpu) == 4) {
                out[form].peakMiB = peak / 1024;
                out[form].halfWayMiB = half / 1024;
                out[form].endMiB = end / 1024;
                found = true;
            }
        }
        ok = pclose(child[form]) == 0 && found && ok;
    }
    return ok;
}

// The bundle's folder, made and written; empty when it could not be.
std::string writeBundle(const char* game)
{
    char folder[] = "/tmp/script_collector_native_XXXXXX";
    if (!mkdtemp(folder)) return std::string();
    const std::string src = std::string(folder) + "/src";
    mkdir(src.c_str(), 0777);
    FILE* main = std::fopen((src + "/main.lua").c_str(), "w");
    const bool written = main && std::fputs(kReport, main) >= 0 && std::fputs(game, main) >= 0;
    if (main) std::fclose(main);
    return written ? std::string(folder) : std::string();
}

void removeBundle(const std::string& folder)
{
    if (folder.empty()) return;
    unlink((folder + "/src/main.lua").c_str());
    rmdir((folder + "/src").c_str());
    rmdir(folder.c_str());
}

int envCount(const char* name, int fallback, int least)
{
    const char* text = std::getenv(name);
    return text ? std::max(least, std::atoi(text)) : fallback;
}

void runRounds(benchmark::State& state, const char* game, int frames, bool cpu)
{
    const int rounds = envCount("PACE_ROUNDS", 3, 1);
    const std::string bundle = writeBundle(game);
    if (bundle.empty()) {
        state.SkipWithError("the bundle could not be written");
        return;
    }
    std::vector<double> peakPaced, peakCollecting, peakRatio, grownPaced, cpuRatio;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            Figures f[2];
            if (!runPair(bundle, frames, f)) {
                state.SkipWithError("the program run failed");
                break;
            }
            peakPaced.push_back(f[0].peakMiB);
            peakCollecting.push_back(f[1].peakMiB);
            peakRatio.push_back(f[0].peakMiB / f[1].peakMiB);
            grownPaced.push_back(f[0].endMiB - f[0].halfWayMiB);
            cpuRatio.push_back(f[0].frameCpu / f[1].frameCpu);
            std::fprintf(stderr,
                         "round %d: peak %.1f MiB paced, %.1f collecting (%.2fx); paced grew %.1f MiB over the second "
                         "half; %.2f ms a frame against %.2f\n",
                         r + 1, f[0].peakMiB, f[1].peakMiB, f[0].peakMiB / f[1].peakMiB, f[0].endMiB - f[0].halfWayMiB,
                         1e3 * f[0].frameCpu, 1e3 * f[1].frameCpu);
        }
    }
    removeBundle(bundle);
    if (peakRatio.empty()) return;
    reportRounds(state, "peak_mib_paced", peakPaced);
    reportRounds(state, "peak_mib_collecting", peakCollecting);
    reportRounds(state, "peak_paced_vs_collecting", peakRatio);
    reportRounds(state, "grown_mib_paced", grownPaced);
    if (cpu) reportRounds(state, "cpu_paced_vs_collecting", cpuRatio);
}

void BM_DroppedRenderTextures(benchmark::State& state)
{
    runRounds(state, kRenderTextures, envCount("PACE_RT_FRAMES", 20000, 1000), false);
}
BENCHMARK(BM_DroppedRenderTextures)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ScriptGarbageOnly(benchmark::State& state)
{
    runRounds(state, kScriptGarbage, envCount("PACE_FRAMES", 3000, 400), true);
}
BENCHMARK(BM_ScriptGarbageOnly)->Iterations(1)->Unit(benchmark::kSecond);
#endif

} // namespace
