// A game server on 127.0.0.1 sends the program's socket frames at the edges of the frame
// header: a game frame too short for its game header, then frames after it, and one whose data
// length has its top bit set; and a burst the script closes the socket in. The script prints
// what net_socket_event is given.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "tests/gamenet/LoopbackPeer.h"

using namespace shell_test;

namespace {

const char* const kScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)

local function fields(t, keys)
  if t == nil then return 'nil' end
  local parts, known = {}, 0
  for _, k in ipairs(keys) do
    if t[k] ~= nil then parts[#parts + 1] = k .. '=' .. string.format('%d', t[k]) known = known + 1 end
  end
  local all = 0
  for _ in pairs(t) do all = all + 1 end
  return '{' .. table.concat(parts, ' ') .. '}' .. (all == known and '' or ' and more')
end

-- Adler-32 of the payload, as the test computes it.
local function digest(data)
  local a, b = 1, 0
  for i = 1, #data do
    a = (a + data:byte(i)) % 65521
    b = (b + a) % 65521
  end
  return b * 65536 + a
end

local socket = zqSocket:create(1, 2)
function net_socket_event(t, h, g, data, len)
  local text = 'socket event ' .. t
    .. ' header ' .. fields(h, {'sign', 'reservationByte', 'cmd', 'dataLength', 'dataIndex'})
    .. ' game ' .. fields(g, {'recog', 'ident', 'param', 'tag', 'series'})
    .. ' data ' .. (data and (#data .. ' bytes, digest ' .. string.format('%d', digest(data))) or 'nil')
    .. ' len ' .. (len and string.format('%d', len) or 'nil')
  release_print(text)
  if t == 3 or (g and g.recog == 99) then
    release_print('socket done')
    socket:close()
    tp.Director:getInstance():endToLua()
  end
end
release_print('socket connect ' .. socket:connect('127.0.0.1', PORT))
)";

std::string le(uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += char(v >> (8 * i));
    return s;
}

// A frame whose data length field holds data.size() (up to 65,535).
std::string frame(uint8_t cmd, const std::string& data, int32_t dataIndex)
{
    return std::string("\x44\xFF\x44\xFF", 4) + char(9) + char(cmd) + le(uint32_t(data.size()), 2) +
           le(uint32_t(dataIndex), 4) + data;
}

std::string gameData(int32_t recog, int16_t ident, int16_t param, int16_t tag, int16_t series,
                     const std::string& payload)
{
    return le(uint32_t(recog), 4) + le(uint16_t(ident), 2) + le(uint16_t(param), 2) + le(uint16_t(tag), 2) +
           le(uint16_t(series), 2) + payload;
}

std::string digest(const std::string& data)
{
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return std::to_string(b * 65536 + a);
}

std::string payloadLine(const std::string& payload)
{
    return " data " + std::to_string(payload.size()) + " bytes, digest " + digest(payload) + " len " +
           std::to_string(payload.size());
}

// The lines of the script's net_socket_event in a run of the program whose server sends bytes
// once the script connected; the script ends the run at the close event or a game frame of
// recog 99, which it closes the socket on.
std::vector<std::string> scriptEvents(const char* name, const std::string& bytes)
{
    LoopbackPeer server;
    const std::string bundle = writeBundle(name, "PORT = " + std::to_string(server.port) + "\n" + kScript);
    if (bundle.empty()) {
        ADD_FAILURE() << "no bundle";
        return {};
    }
    // The script ends the run; the frame allowance only bounds a run that hangs.
    // The script closes its socket, which then goes with the script's state: nothing is left.
    ProgramRun run({bundle, "--headless", "--frames", "100000"}, {"DISPLAY="});
    if (!run.started()) {
        ADD_FAILURE() << "the program did not start";
        return {};
    }
    // Start-up on a loaded machine, more under the sanitizer.
    if (!run.waitForLine("socket connect 0", std::chrono::seconds(240)) || !server.accept(60000) ||
        !server.write(bytes) || !run.waitForLine("socket done", std::chrono::seconds(120))) {
        ADD_FAILURE() << run.output();
        return {};
    }
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    std::vector<std::string> events;
    for (const std::string& line : run.lines())
        if (line.find("socket event") != std::string::npos) events.push_back(line.substr(line.find("socket event")));
    return events;
}

const std::string kHeader = " header {sign=-12255420 reservationByte=9 cmd=23 ";

TEST(GameSocketFrames, ShortGameFramesAndLongDataLengthsReachTheScript)
{
    std::string big;
    for (int i = 0; i < 32784 - 12; ++i)
        big += char(i * 7 % 251);
    const std::string after = "after the short one";
    const std::vector<std::string> events =
        scriptEvents("game_socket_frames", frame(23, "keep01", 7) + frame(23, gameData(77, 1, 2, -1, 4, after), 8) +
                                               frame(23, gameData(5, -2, 300, 0, -32768, big), 9) +
                                               frame(23, gameData(99, 0, 0, 0, 0, "tail"), 10));
    const std::string& header = kHeader;
    const std::vector<std::string> expected = {
        "socket event 1 header nil game nil data nil len nil",
        // Six data bytes cannot hold a game header: the frame has none and no payload.
        "socket event 0" + header + "dataLength=6 dataIndex=7} game {} data nil len nil",
        "socket event 0" + header + "dataLength=31 dataIndex=8} game {recog=77 ident=1 param=2 tag=-1 series=4}" +
            payloadLine(after),
        // 32,784 data bytes: the field reads as the signed -32752, the frame is taken whole.
        "socket event 0" + header +
            "dataLength=-32752 dataIndex=9} game {recog=5 ident=-2 param=300 tag=0 series=-32768}" + payloadLine(big),
        "socket event 0" + header + "dataLength=16 dataIndex=10} game {recog=99 ident=0 param=0 tag=0 series=0}" +
            payloadLine("tail"),
    };
    EXPECT_EQ(events, expected);
}

// A burst of frames in one write, several runs of the socket's delivery: every frame reaches the
// script in order up to the one it closes the socket on, and none after it.
TEST(GameSocketFrames, ABurstReachesTheScriptInOrderUpToItsClose)
{
    std::string burst;
    std::vector<std::string> expected = {"socket event 1 header nil game nil data nil len nil"};
    for (int i = 0; i < 300; ++i) {
        const int recog = i == 200 ? 99 : 1000 + i;
        const std::string payload = "p" + std::to_string(i);
        burst += frame(23, gameData(recog, int16_t(i), 0, 0, 0, payload), i);
        if (i <= 200)
            expected.push_back("socket event 0" + kHeader + "dataLength=" + std::to_string(12 + payload.size()) +
                               " dataIndex=" + std::to_string(i) + "} game {recog=" + std::to_string(recog) +
                               " ident=" + std::to_string(i) + " param=0 tag=0 series=0}" + payloadLine(payload));
    }
    EXPECT_EQ(scriptEvents("game_socket_burst", burst), expected);
}

} // namespace
