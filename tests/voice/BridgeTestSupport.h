// The loopback voice server (voice_server.py) and a fixture that drives the voice room
// bridge from script and reads back what the server saw and what the script heard.
#pragma once

#include "VoiceTestSupport.h"
#include "tests/support/PythonPeer.h"

#include "game/Classes/startup/VoiceScripts.h"
#include "game/voice/MediasoupBridge.h"
#include "talp/audio/AudioSession.h"
#include "talp/network/WebSocket.h"
#include "talp/sfu/SfuClient.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <memory>
#include <sstream>

namespace voice_test {

// Runs a loopback voice server as a child process and drives the bridge against it from Lua, so
// that a test can compare two records: the server's log, one JSON object per line, and the Lua
// table `heard`, which the bridge's callback fills. A test builds a VoiceServer, calls
// initAndLogin, then waits with pumpUntilHeard or waitServer, which pump the main thread between
// checks. sendControl uses a second socket to make the server act by itself, for example to drop
// the connection. Log lines returned by messages() go to field() to pick out one value.
class VoiceServer : public PythonPeer
{
public:
    explicit VoiceServer(const std::string& logPath, std::vector<std::string> extra = {})
        : PythonPeer(std::string(VOICE_TEST_DIR) + "/voice_server.py", withLog(logPath, std::move(extra))), log(logPath)
    {
        // A first line of "5001 5002" gives port 5001 and controlPort 5002. If it does not parse,
        // both stay 0, which a test can assert on before it goes on.
        std::sscanf(firstLine.c_str(), "%d %d", &port, &controlPort);
    }
    std::string url(const char* scheme = "ws") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/";
    }

    // The messages of one direction ("in" from the bridge, "out" to it) with an action, in order.
    std::vector<std::string> messages(const std::string& dir, const std::string& action = "") const
    {
        std::vector<std::string> out;
        std::ifstream f(log);
        std::string line;
        while (std::getline(f, line)) {
            rapidjson::Document d;
            d.Parse(line.c_str());
            // The parse check comes first, because a line still being written is not valid JSON
            // yet; it is skipped, and a later call finds it since each call rereads the file.
            if (d.HasParseError() || !d.HasMember("dir") || dir != d["dir"].GetString()) continue;
            const auto& m = d["msg"];
            if (!action.empty() && (!m.HasMember("action") || action != m["action"].GetString())) continue;
            // The whole log line is kept, with the message still inside "msg"; field() unwraps it.
            out.push_back(line);
        }
        return out;
    }
    // Media side events ("ice", "dtls", "audio", ...), as their lines.
    std::vector<std::string> events(const std::string& kind) const
    {
        // A plain text match, so it relies on the single space after the colon. The closing quote
        // in the pattern keeps "audio" from also matching "audio-end".
        std::vector<std::string> out;
        std::ifstream f(log);
        std::string line;
        while (std::getline(f, line))
            if (line.find("\"event\": \"" + kind + "\"") != std::string::npos) out.push_back(line);
        return out;
    }

    int port = 0;
    int controlPort = 0;
    std::string log;

private:
    // Static because it runs while the base class arguments are built, before this object's own
    // members exist.
    static std::vector<std::string> withLog(const std::string& path, std::vector<std::string> extra)
    {
        // Removed before the process starts, so counts never include lines from an earlier run.
        std::remove(path.c_str());
        std::vector<std::string> a{"--log", path};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
};

// Sends commands to the server's control port.
class ControlClient : public talp::network::WebSocket::Delegate
{
public:
    void onOpen(talp::network::WebSocket*) override { open = true; }
    // Any message counts as an acknowledgement, whatever it says.
    void onMessage(talp::network::WebSocket*, const talp::network::WebSocket::MessageData&) override { ++acks; }
    void onClose(talp::network::WebSocket*) override { open = false; }
    void onError(talp::network::WebSocket*, const talp::network::WebSocket::ErrorCode&) override {}
    bool open = false;
    int acks = 0;
};

class BridgeTest : public VoiceScriptTest
{
protected:
    void SetUp() override
    {
        // Has to come first: it sets up the Lua state and the class bridge that the script below
        // calls.
        VoiceScriptTest::SetUp();
        VoiceScripts::registerPlatformClasses();
        VoiceScripts::installDeliveries();
        // run() gives back the error text, so "" means success. The callback looks up the global
        // `heard` on each call, which lets heard() swap in a new table without registering it
        // again.
        ASSERT_EQ(run(R"(
            heard = {}
            function bridge(method, args) return LuaObjcBridge.callStaticMethod('MediasoupBridge', method, args) end
            bridge('setLuaCallback', {callbackId = function(json) heard[#heard + 1] = json end})
        )"),
                  "");
    }
    void TearDown() override
    {
        // The bridge and the control socket go first, then a short pump lets work already queued
        // run while the Lua state still exists.
        MediasoupBridge::reset();
        control.reset();
        pumpFor(20);
        // The session is one shared instance, so a permission changed by one test would otherwise
        // carry over into the next.
        auto* session = talp::AudioSession::getInstance();
        session->setRecordPermission(talp::AudioSession::RecordPermission::Granted);
        session->setRecordPermissionAnswer(true);
        VoiceScriptTest::TearDown();
    }

    std::string logPath(const char* tag)
    {
        // Gives names such as "FirstPlayerLeaves-server.log". Two servers in one test need
        // different tags, since each deletes the log it is given.
        return scratch(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + tag +
                       ".log");
    }

    // "type result msg" of each callback heard so far, " | " between them; forgets them.
    std::string heard()
    {
        std::string out;
        int n = std::stoi(text("#heard"));
        for (int i = 1; i <= n; ++i) {
            rapidjson::Document d;
            std::string json = text("heard[" + std::to_string(i) + "]");
            d.Parse(json.c_str());
            if (d.HasParseError()) {
                // Text that is not JSON is passed through as it is, so it shows up in a failed
                // comparison.
                out += (out.empty() ? "" : " | ") + json;
                continue;
            }
            std::string entry = d["type"].GetString();
            if (d.HasMember("result")) entry += " " + std::to_string(d["result"].GetInt());
            if (d.HasMember("msg")) entry += std::string(" ") + d["msg"].GetString();
            // Used only when there is no "msg". A callback with type "realtimeVoice", yunvaid
            // "bot-peer" and gameData "bot-data" becomes "realtimeVoice bot-peer bot-data".
            if (d.HasMember("yunvaid") && !d.HasMember("msg")) entry += std::string(" ") + d["yunvaid"].GetString();
            if (d.HasMember("gameData")) entry += std::string(" ") + d["gameData"].GetString();
            out += (out.empty() ? "" : " | ") + entry;
        }
        run("heard = {}");
        return out;
    }
    std::string lastHeard() { return text("heard[#heard]"); }

    // The bounds are generous: a loaded machine only makes these waits longer.
    bool pumpUntilHeard(const std::string& fragment, int timeoutMs = 30000)
    {
        // Searches everything since the last heard(), so an older match satisfies it at once; call
        // heard() first when waiting for a repeat. The `true` turns Lua patterns off, and the
        // fragment must not contain a single quote.
        return pumpUntil("(function() for _, j in ipairs(heard) do if j:find('" + fragment +
                             "', 1, true) then return true end end return false end)()",
                         timeoutMs);
    }

    bool waitServer(const VoiceServer& server, const std::string& dir, const std::string& action, size_t count,
                    int timeoutMs = 30000)
    {
        // Counts cover the whole log, not just what is new: after one join, waiting for a rejoin
        // means asking for 2.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (server.messages(dir, action).size() < count) {
            if (std::chrono::steady_clock::now() >= end) return false;
            pumpFor(10);
        }
        return true;
    }

    void initAndLogin(const VoiceServer& server, const std::string& room, const std::string& token = "")
    {
        // A failed ASSERT leaves only this helper, and the calling test runs on. The arguments are
        // pasted into single-quoted Lua strings.
        ASSERT_EQ(run("bridge('initSDK', {signalingUrl = '" + server.url() + "'})"), "");
        ASSERT_EQ(run("bridge('loginWithRoomID', {roomID = '" + room + "', token = '" + token + "'})"), "");
        ASSERT_TRUE(pumpUntilHeard("加入房间成功"));
    }

    void sendControl(const VoiceServer& server, const std::string& json)
    {
        // Connects on first use and keeps the socket for later calls, until TearDown.
        if (!control) {
            control = std::make_unique<talp::network::WebSocket>();
            ASSERT_TRUE(
                control->init(controlDelegate, "ws://127.0.0.1:" + std::to_string(server.controlPort) + "/control"));
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!controlDelegate.open && std::chrono::steady_clock::now() < end)
                pumpFor(10);
            ASSERT_TRUE(controlDelegate.open);
        }
        // Read before sending, so that the reply to this command is what raises the count.
        int acks = controlDelegate.acks;
        control->send(json);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (controlDelegate.acks == acks && std::chrono::steady_clock::now() < end)
            pumpFor(10);
        ASSERT_GT(controlDelegate.acks, acks);
    }

    static std::string field(const std::string& line, const char* key)
    {
        rapidjson::Document d;
        d.Parse(line.c_str());
        if (d.HasParseError()) return "";
        const auto& m = d.HasMember("msg") ? d["msg"] : d;
        if (!m.HasMember(key)) return "<none>";
        if (m[key].IsString()) return m[key].GetString();
        if (m[key].IsBool()) return m[key].GetBool() ? "true" : "false";
        if (m[key].IsInt()) return std::to_string(m[key].GetInt());
        return "<value>";
    }

    // Declared before `control` so that it is destroyed after the socket that calls it.
    ControlClient controlDelegate;
    std::unique_ptr<talp::network::WebSocket> control;
};

} // namespace voice_test
