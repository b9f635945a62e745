// Shared pieces of the store tests: the loopback receipt peer, a bounded main-thread
// pump, and a recorder of the events the store hands to script functions.
#pragma once

#include "talp/extra/store/Store.h"
#include "talp/extra/store/StoreLocalQueue.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/TestStartup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class ReceiptPeer : public PythonPeer
{
public:
    explicit ReceiptPeer(const std::vector<std::string>& args)
        : PythonPeer(std::string(STORE_TEST_DIR) + "/receipt_peer.py", args), port(std::atoi(firstLine.c_str()))
    {
    }
    std::string url(const std::string& scheme, const std::string& path) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(port) + path;
    }

    int port = 0;
};

// Per process: ctest runs the cases of this program in parallel processes.
inline std::string testFile(const std::string& name)
{
    return std::string(TALP_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "-" + name;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs main-thread frames until done() holds or the time runs out.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    auto* scheduler = talp::Director::getInstance()->getScheduler();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        scheduler->update(1.0f / 60);
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

inline void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

struct RecordedEvent
{
    int handler;
    talp::ValueMap event;
    bool onMainThread;
};

// Each test starts from a fresh store and queue reading the settings it writes.
class StoreTest : public ::testing::Test
{
protected:
    static const int kListener = 11;

    void SetUp() override
    {
        talp::extra::Store::purgeSharedStore();
        talp::extra::StoreLocalQueue::destroyInstance();
        events.clear();
        const auto mainThread = std::this_thread::get_id();
        talp::extra::Store::setScriptHandlerCaller([this, mainThread](int handler, const talp::ValueMap& e) {
            events.push_back({handler, e, std::this_thread::get_id() == mainThread});
        });
    }
    void TearDown() override
    {
        talp::extra::Store::purgeSharedStore();
        talp::extra::StoreLocalQueue::destroyInstance();
        // Deliveries still queued find the queue gone and drop themselves.
        pumpFor(20);
        // The start-up's script caller again.
        talp::test::startEngine();
    }

    void useSettings(const std::string& json)
    {
        const std::string path =
            testFile(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_store.json");
        writeFile(path, json);
        talp::extra::StoreLocalQueue::setSettingsFile(path);
    }

    std::vector<RecordedEvent> eventsFor(int handler) const
    {
        std::vector<RecordedEvent> out;
        for (const auto& e : events)
            if (e.handler == handler) out.push_back(e);
        return out;
    }

    // Loads the products and waits for the callback.
    void load(const std::vector<std::string>& ids, int handler = 21)
    {
        talp::extra::Store::sharedStore()->loadProducts(ids, handler);
        ASSERT_TRUE(pumpUntil([&] { return !eventsFor(handler).empty(); }));
    }

    // The transaction table of the n-th listener event.
    talp::ValueMap transactionAt(size_t n) const
    {
        auto list = eventsFor(kListener);
        if (n >= list.size()) return {};
        return list[n].event.at("transaction").asValueMap();
    }

    std::vector<RecordedEvent> events;
};
