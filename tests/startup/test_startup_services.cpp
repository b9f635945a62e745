// Version text, relay configuration, network path classification and monitor.
#include "game/Classes/startup/NetworkPathMonitor.h"
#include "game/Classes/startup/NetworkType.h"
#include "game/Classes/startup/VelorixConfig.h"
#include "game/Classes/startup/VersionManager.h"
#include "talp/scripting/lua_extensions/PlatformClassRegistry.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

// Quotes go only as a surrounding pair: a lone quote stays as it is, while two quotes with nothing
// between them give an empty text.
TEST(Version, CleaningAndScriptFunction)
{
    EXPECT_STREQ(VersionManager::version(), "1.3.5-334");
    EXPECT_EQ(VersionManager::cleanVersion("\"2.0\""), "2.0");
    EXPECT_EQ(VersionManager::cleanVersion("\""), "\"");
    EXPECT_EQ(VersionManager::cleanVersion("\"\""), "");
    lua_State* L = luaL_newstate();
    // The state has no standard libraries opened, so the registered function has to work without
    // them.
    registerGetVersionName(L);
    ASSERT_EQ(luaL_dostring(L, "return getVersionName()"), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "1.3.5-334");
    lua_close(L);
}

// The cases fix how a line is read: the name is case-sensitive, blanks around name and value are
// dropped, and the first '=' splits them, so "sdk_key=a=b" gives "a=b". A '#' starts a comment
// only at the front of a line, which is why "v#1" survives. An empty value does not end the
// search, but the first filled one does.
TEST(VelorixConfigText, KeyRules)
{
    struct Case
    {
        const char* text;
        const char* key;
    } cases[] = {
        {"# comment\n\nsdk_key=\nsdk_key =  abc \t\n", "abc"},
        {"SDK_KEY=abc\n", ""},
        {"  # sdk_key=hidden\r\nsdk_key=v#1\r\n", "v#1"},
        {"=sdk_key\nsdk_key\nother=1\n", ""},
        {"sdk_key=a=b\nsdk_key=second", "a=b"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VelorixConfig::parseSdkKey(c.text), c.key) << c.text;
}

// Covers where the key is looked for, which statuses count as started, and that a slow relay is
// given up on.
TEST(VelorixConfigText, FolderOrderAndStatus)
{
    std::string root = std::string(TALP_TEST_BINARY_DIR) + "/velorix_bundle";
    mkdir(root.c_str(), 0755);
    mkdir((root + "/config").c_str(), 0755);
    // The folder outlives a run, so a config file left by an earlier one would win over the root
    // file and break the first check.
    std::remove((root + "/config/velorix.config").c_str());
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // loadSdkKey reads it.
    std::ofstream(root + "/velorix.config") << "sdk_key=root\n";
    EXPECT_EQ(VelorixConfig::loadSdkKey(root), "root");
    std::ofstream(root + "/config/velorix.config") << "sdk_key=config\n";
    EXPECT_EQ(VelorixConfig::loadSdkKey(root), "config");
    EXPECT_EQ(VelorixConfig::loadSdkKey(root + "/missing"), "");

    std::string seen;
    auto startWith = [&](int32_t status) {
        return VelorixConfig::startRelay(root, [&](const char* key) {
            seen = key;
            return status;
        });
    };
    // Success is 200 to 299; both ends are tried, along with their neighbours outside.
    EXPECT_TRUE(startWith(200));
    EXPECT_TRUE(startWith(299));
    EXPECT_FALSE(startWith(300));
    EXPECT_FALSE(startWith(199));
    EXPECT_EQ(seen, "config");
    bool called = false;
    // Without a key the start function must not be called at all; its 200 would otherwise count as
    // a success.
    EXPECT_FALSE(VelorixConfig::startRelay(root + "/missing", [&](const char*) {
        called = true;
        return 200;
    }));
    EXPECT_FALSE(called);

    // A relay that does not answer in time does not hold start-up.
    auto t0 = std::chrono::steady_clock::now();
    // The start function needs 600 ms but gets 100, so the result is false although it later
    // returns 200. It captures nothing, because it is still running after startRelay has returned.
    EXPECT_FALSE(VelorixConfig::startRelay(
        root,
        [](const char*) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            return 200;
        },
        100));
    // The limit lies below the 600 ms sleep, so staying under it proves that the call did not wait
    // for the function.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // let the slow start finish
}

TEST(NetworkPath, Classification)
{
    // This reads a value shared by the whole process; the monitor test below writes it and puts it
    // back to 0.
    EXPECT_EQ(currentNetworkType(), 0);
    NetworkInterfaceState lo{"lo", true, true, true, true, false};
    NetworkInterfaceState eth{"eth0", true, true, false, true, false};
    NetworkInterfaceState wlan{"wlan0", true, true, false, true, true};
    // The flags equal those of eth0, so only the name can make this one cellular.
    NetworkInterfaceState wwan{"wwan0", true, true, false, true, false};
    NetworkInterfaceState down{"wlan1", true, false, false, true, true};
    EXPECT_FALSE(NetworkPathMonitor::classify({lo}).satisfied);
    auto wired = NetworkPathMonitor::classify({lo, eth});
    EXPECT_TRUE(wired.satisfied);
    EXPECT_EQ(wired.type(), 0); // wired: satisfied, but neither Wi-Fi nor cellular
    // With a wired and a Wi-Fi interface both up, Wi-Fi decides the type.
    EXPECT_EQ(NetworkPathMonitor::classify({eth, wlan}).type(), 1);
    EXPECT_EQ(NetworkPathMonitor::classify({wwan}).type(), 2);
    EXPECT_EQ(NetworkPathMonitor::classify({down}).type(), 0);
}

TEST(NetworkPath, MonitorReportsAtStartAndStopsPromptly)
{
    NetworkPathMonitor monitor;
    std::promise<NetworkPathState> first;
    // A promise takes a value only once and throws on the second, while the monitor may report
    // again.
    bool set = false;
    ASSERT_TRUE(monitor.start([&](const NetworkPathState& s) {
        currentNetworkTypeValue().store(s.type());
        if (!set) {
            set = true;
            first.set_value(s);
        }
    }));
    // Taking the future after start loses nothing: a value set earlier waits in the promise.
    auto f = first.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto t0 = std::chrono::steady_clock::now();
    monitor.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // The callback stored this machine's real type, so the shared value goes back to what the
    // classification test expects.
    currentNetworkTypeValue().store(0);
}

#include "game/Classes/startup/DeviceFuncs.h"
#include "game/Classes/startup/LifecycleSignals.h"
#include "game/Classes/startup/NetworkGate.h"
#include <csignal>

TEST(DeviceServices, BatteryAndDeviceInfo)
{
    // The fraction is cut, not rounded: 45.6 becomes 45. A level of -1 passes through unscaled.
    EXPECT_EQ(DeviceFuncs::batteryPercent(0.456f), 45);
    EXPECT_EQ(DeviceFuncs::batteryPercent(-1.f), -1);
    EXPECT_EQ(DeviceFuncs::batteryPercent(1.f), 100);
    std::string root = std::string(TALP_TEST_BINARY_DIR) + "/power";
    std::system(("rm -rf '" + root + "' && mkdir -p '" + root + "/AC' '" + root + "/BAT0'").c_str());
    // Both supply folders exist but hold no capacity file, which reads as a negative level.
    EXPECT_LT(DeviceFuncs::readBatteryLevel(root), 0.f);
    std::ofstream(root + "/BAT0/capacity") << "57\n";
    EXPECT_FLOAT_EQ(DeviceFuncs::readBatteryLevel(root), 0.57f);
    EXPECT_EQ(DeviceFuncs::jsonEscape("a\"b\\\n\x01"), "a\\\"b\\\\\\n\\u0001");

    DeviceFuncs::registerPlatformClass();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    registerPlatformClassBridge(L);
    // A battery value of -1 is accepted, so the test also passes on machines without one. If a
    // script assertion fails, its message is on top of the stack and is printed.
    ASSERT_EQ(luaL_dostring(L, "local ok, b = LuaObjcBridge.callStaticMethod('iosFuncs', 'getBattery', nil)\n"
                               "local ok2, info = LuaObjcBridge.callStaticMethod('iosFuncs', 'devicesInfo', nil)\n"
                               "assert(ok and type(b) == 'number' and b >= -1 and b <= 100)\n"
                               "assert(ok2 and info:sub(1, 1) == '{' and info:find('\"model\":'))\n"
                               "return info"),
              0)
        << lua_tostring(L, -1);
    lua_close(L);
}

TEST(Gate, OnlineLeavesAfterHalfASecondOnce)
{
    int calls = 0;
    // A true result adds 1 and a false one 100, so a total of 1 means exactly one call, with true.
    NetworkGate gate([&](bool ok) { calls += ok ? 1 : 100; });
    // The times are handed in, so the half second passes without waiting; it is complete at
    // exactly 500 ms.
    auto t0 = NetworkGate::Clock::now();
    gate.handleNetworkPathStatus(true, t0);
    gate.tick(t0 + std::chrono::milliseconds(400));
    EXPECT_EQ(calls, 0);
    gate.tick(t0 + std::chrono::milliseconds(500));
    EXPECT_EQ(calls, 1);
    // Once the gate has finished, continuing, a new status and a late tick must all leave the
    // count alone.
    gate.continueToGame();
    gate.handleNetworkPathStatus(true, t0);
    gate.tick(t0 + std::chrono::seconds(5));
    EXPECT_EQ(calls, 1);
}

TEST(Gate, OfflineThenContinueTwiceOrRegainedNetwork)
{
    int calls = 0;
    NetworkGate gate([&](bool) { ++calls; });
    gate.handleNetworkPathStatus(false);
    EXPECT_EQ(gate.state(), NetworkGate::State::OFFLINE);
    gate.continueToGame();
    gate.continueToGame();
    EXPECT_EQ(calls, 1);

    int calls2 = 0;
    NetworkGate regained([&](bool) { ++calls2; });
    auto t0 = NetworkGate::Clock::now();
    // Being offline does not finish the gate: when the network returns, the same half-second wait
    // leads to the one call.
    regained.handleNetworkPathStatus(false, t0);
    regained.handleNetworkPathStatus(true, t0);
    regained.tick(t0 + std::chrono::milliseconds(500));
    EXPECT_EQ(calls2, 1);
}

TEST(Lifecycle, JobControlSignalsBecomeEvents)
{
    ASSERT_TRUE(LifecycleSignals::install());
    EXPECT_EQ(LifecycleSignals::poll(), LifecycleSignals::Event::NONE);
    // raise returns only after the handler has run, so the next poll already sees the event.
    // Without the handler this signal would stop the test process.
    raise(SIGTSTP);
    EXPECT_EQ(LifecycleSignals::poll(), LifecycleSignals::Event::ENTER_BACKGROUND);
    raise(SIGCONT);
    EXPECT_EQ(LifecycleSignals::poll(), LifecycleSignals::Event::ENTER_FOREGROUND);
    // The default actions come back so that the test program can be suspended and resumed as usual
    // afterwards.
    signal(SIGTSTP, SIG_DFL);
    signal(SIGCONT, SIG_DFL);
}

#include "game/Classes/startup/ShellStartup.h"

// The outcome depends on the machine's network, so only the return within three seconds is
// checked.
TEST(Gate, RealGateCompletesWithinItsBound)
{
    auto t0 = std::chrono::steady_clock::now();
    ShellStartup::runGate(300);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}
