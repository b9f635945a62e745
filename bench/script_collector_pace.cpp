// A game that never calls collectgarbage against the same game collecting every 250 frames: a
// bullet-hell run by corvane_halder on a small headless view, whose script holds some 40 MiB
// of live data (so the collector's own pace waits until that has doubled) while 3,000 batched
// bullets fly, fifty of them replaced every frame, twenty particle systems burn, one replaced
// every frame, ten point queries run and a score label is set. Each round runs both, one after
// the other, each a fresh child. Counters, medians and worst rounds: peak_mib_paced and
// peak_mib_collecting (the child's peak resident size), peak_paced_vs_collecting,
// frame_cpu_ms_paced, frame_cpu_ms_collecting (the process's processor time a frame after
// the first 200) and cpu_paced_vs_collecting.
//   build/bench/bench_script_collector_pace    (PACE_ROUNDS=n, 5 by default; PACE_FRAMES=n, 3000)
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
const char* const kBulletHell = R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:createWithPhysics()
local size = director:getWinSize()
local collectEvery = tonumber(os.getenv('PACE_COLLECT')) or 0
local lastFrame = tonumber(os.getenv('PACE_FRAMES'))
-- The game's live data: levels, names, tables.
keep = {}
for i = 1, 400000 do keep[i] = { i, 'item ' .. i } end
local batch = tp.SpriteBatchNode:create(os.getenv('PACE_SHEET'), 3000)
scene:addChild(batch)
local bullets = {}
local function fire()
  local s = tp.Sprite:createWithTexture(batch:getTexture())
  s:setScale(0.1)
  s:setPosition(math.random() * size.width, math.random() * size.height)
  batch:addChild(s)
  bullets[#bullets + 1] = { s = s, vx = math.random() * 4 - 2, vy = math.random() * 4 - 2 }
end
for i = 1, 3000 do fire() end
local systems = {}
local function burn()
  local p = tp.ParticleExplosion:create()
  p:setPosition(math.random() * size.width, math.random() * size.height)
  scene:addChild(p)
  systems[#systems + 1] = p
end
for i = 1, 20 do burn() end
for i = 1, 10 do
  local n = tp.Node:create()
  n:setPosition(i * 15, size.height / 2)
  local body = tp.PhysicsBody:createCircle(6)
  body:setDynamic(false)
  n:setPhysicsBody(body)
  scene:addChild(n)
end
local label = tp.Label:createWithSystemFont('0', 'DejaVu Sans', 12)
label:setPosition(40, size.height - 10)
scene:addChild(label)
local world = scene:getPhysicsWorld()
local frame, score, cpuAt = 0, 0, 0
local function hit() score = score + 1 return true end
local at = { x = 0, y = size.height / 2 }
scene:scheduleUpdateWithPriorityLua(function()
  frame = frame + 1
  for i = 1, #bullets do
    local b = bullets[i]
    local x, y = b.s:getPosition()
    if x < 0 or x > size.width then b.vx = -b.vx end
    if y < 0 or y > size.height then b.vy = -b.vy end
    b.s:setPosition(x + b.vx, y + b.vy)
  end
  for k = 1, 50 do
    table.remove(bullets, 1).s:removeFromParent()
    fire()
  end
  table.remove(systems, 1):removeFromParent()
  burn()
  for i = 1, 10 do
    at.x = i * 15
    world:queryPoint(hit, at)
  end
  label:setString('score ' .. score)
  if collectEvery > 0 and frame % collectEvery == 0 then collectgarbage() end
  if frame == 200 then cpuAt = os.clock() end
  if frame == lastFrame then
    local f = io.open('/proc/self/status')
    local status = f:read('*a')
    f:close()
    release_print(string.format('pace: %s %.6f', status:match('VmHWM:%s*(%d+)'),
      (os.clock() - cpuAt) / (lastFrame - 200)))
    director:endToLua()
  end
end, 0)
director:runWithScene(scene)
)lua";

// One run: the child's peak resident MiB and processor seconds a frame; false when it failed.
bool run(const std::string& bundle, int frames, int collectEvery, double* peakMiB, double* frameCpu)
{
    const std::string command = "PACE_FRAMES=" + std::to_string(frames) +
                                " PACE_COLLECT=" + std::to_string(collectEvery) +
                                " PACE_SHEET='" TALP_DEMO_SHEET "' '" TALP_PROGRAM "' '" + bundle +
                                "' --headless --size 160x120 --frames 1000000 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (!child) return false;
    bool found = false;
    char line[512];
    while (std::fgets(line, sizeof line, child)) {
        const char* at = std::strstr(line, "pace: ");
        double kib = 0;
        if (at && std::sscanf(at, "pace: %lf %lf", &kib, frameCpu) == 2) {
            *peakMiB = kib / 1024;
            found = true;
        }
    }
    return pclose(child) == 0 && found;
}

void BM_ScriptCollectorPace(benchmark::State& state)
{
    const char* roundsText = std::getenv("PACE_ROUNDS");
    const char* framesText = std::getenv("PACE_FRAMES");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 5;
    const int frames = framesText ? std::max(400, std::atoi(framesText)) : 3000;
    char folder[] = "/tmp/script_collector_pace_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no folder for the bundle");
        return;
    }
    const std::string src = std::string(folder) + "/src";
    const std::string mainLua = src + "/main.lua";
    mkdir(src.c_str(), 0777);
    FILE* main = std::fopen(mainLua.c_str(), "w");
    const bool written = main && std::fputs(kBulletHell, main) >= 0;
    if (main) std::fclose(main);
    std::vector<double> peakPaced, peakCollecting, peakRatio, cpuPaced, cpuCollecting, cpuRatio;
    for (auto _ : state) {
        for (int r = 0; written && r < rounds; ++r) {
            double peak[2] = {}, cpu[2] = {};
            if (!run(folder, frames, 0, &peak[0], &cpu[0]) || !run(folder, frames, 250, &peak[1], &cpu[1])) {
                state.SkipWithError("the program run failed");
                break;
            }
            peakPaced.push_back(peak[0]);
            peakCollecting.push_back(peak[1]);
            peakRatio.push_back(peak[0] / peak[1]);
            cpuPaced.push_back(1e3 * cpu[0]);
            cpuCollecting.push_back(1e3 * cpu[1]);
            cpuRatio.push_back(cpu[0] / cpu[1]);
            std::fprintf(
                stderr,
                "round %d: peak %.1f MiB paced, %.1f collecting (%.2fx); %.2f ms a frame against %.2f (%.3fx)\n", r + 1,
                peak[0], peak[1], peak[0] / peak[1], 1e3 * cpu[0], 1e3 * cpu[1], cpu[0] / cpu[1]);
        }
    }
    if (!written) state.SkipWithError("the bundle could not be written");
    unlink(mainLua.c_str());
    rmdir(src.c_str());
    rmdir(folder);
    if (peakRatio.empty()) return;
    reportRounds(state, "peak_mib_paced", peakPaced);
    reportRounds(state, "peak_mib_collecting", peakCollecting);
    reportRounds(state, "peak_paced_vs_collecting", peakRatio);
    reportRounds(state, "frame_cpu_ms_paced", cpuPaced);
    reportRounds(state, "frame_cpu_ms_collecting", cpuCollecting);
    reportRounds(state, "cpu_paced_vs_collecting", cpuRatio);
}
BENCHMARK(BM_ScriptCollectorPace)->Iterations(1)->Unit(benchmark::kSecond);
#endif

} // namespace
