// A scripted SFU device for the signalling cases: no media, but the library's requests
// (connect, state changes, produce) come the way the real transports make them.
#pragma once

#include "game/voice/MainQueue.h"
#include "talp/sfu/SfuClient.h"

#include <memory>

namespace voice_test {

using namespace talp::sfu;

// Stands in for the SFU library without any media, while still making its listener calls later
// from the main queue, as signalling code has to expect. FakeDevice hands out FakeTransports;
// produce() and consume() return their object at once and queue a task that asks for the
// connection first and, when sending, then announces the producer. The counters and the
// connectTwice switch live in one shared FakeStats, which a test sets beforehand and reads
// afterwards.
struct FakeStats
{
    int connectsAsked = 0;
    int produced = 0;
    int consumed = 0;
    bool connectTwice = false;
};

inline FakeStats& fakeStats()
{
    // One instance for the whole process, so values carry over between tests until something
    // assigns them again.
    static FakeStats s;
    return s;
}

class FakeProducer : public Producer
{
public:
    // Pausing and closing only flip flags here and leave the track as it was.
    explicit FakeProducer(std::shared_ptr<AudioTrack> t) : _track(std::move(t)) {}
    const std::string& id() const override { return _id; }
    std::string kind() const override { return "audio"; }
    std::shared_ptr<AudioTrack> track() const override { return _track; }
    void pause() override { _paused = true; }
    void resume() override { _paused = false; }
    bool isPaused() const override { return _paused; }
    void close() override { _closed = true; }
    bool isClosed() const override { return _closed; }

private:
    // The same for each producer, so ids cannot tell two of them apart.
    std::string _id = "local-producer";
    std::shared_ptr<AudioTrack> _track;
    bool _paused = false, _closed = false;
};

class FakeConsumer : public Consumer
{
public:
    // The track is built from the member `_id`, not the parameter, which has been moved from by
    // then; this relies on `_id` being declared before `_track`.
    FakeConsumer(std::string id, std::string producerId)
        : _id(std::move(id)), _producerId(std::move(producerId)), _track(std::make_shared<AudioTrack>(_id, ""))
    {
        // Starts disabled, so an enabled track shows that the code under test switched it on.
        _track->setEnabled(false);
    }
    const std::string& id() const override { return _id; }
    const std::string& producerId() const override { return _producerId; }
    std::string kind() const override { return "audio"; }
    std::shared_ptr<AudioTrack> track() const override { return _track; }
    void close() override { _closed = true; }
    bool isClosed() const override { return _closed; }
    long long decodedSamples() const override { return 0; }
    // Reads as silence, in line with the zero decoded samples.
    double level() const override { return -160; }

private:
    std::string _id, _producerId;
    std::shared_ptr<AudioTrack> _track;
    bool _closed = false;
};

// One class serves both directions, but produce() is valid only on a transport made with a
// SendTransportListener.
class FakeTransport : public SendTransport, public RecvTransport
{
public:
    FakeTransport(std::string id, std::string dir, TransportListener* l)
        : _id(std::move(id)), _dir(std::move(dir)), _listener(l)
    {
    }
    const std::string& id() const override { return _id; }
    std::string direction() const override { return _dir; }
    const std::string& connectionState() const override { return _state; }
    void close() override { _closed = true; }
    bool isClosed() const override { return _closed; }

    std::shared_ptr<Producer> produce(ProducerListener*, const std::shared_ptr<AudioTrack>& track,
                                      const std::string& appData) override
    {
        if (_closed || !track) return nullptr;
        auto p = std::make_shared<FakeProducer>(track);
        auto* self = this;
        // The task holds only a weak reference, so it does not keep the transport alive, and it
        // does nothing once the transport is destroyed. The raw `self` is used only after that
        // check.
        std::weak_ptr<FakeTransport> alive = _self;
        voicechat::MainQueue::async([self, alive, appData] {
            if (alive.expired()) return;
            // Connecting comes before onProduce, so the listener sees the connect request first
            // even when this is the transport's first use.
            self->connectOnce();
            // The pointer is stored as the base listener type; the cast holds because
            // createSendTransport accepts only a SendTransportListener.
            auto* send = static_cast<SendTransportListener*>(self->_listener);
            ++fakeStats().produced;
            send->onProduce(
                self, "audio",
                R"({"mid":"0","codecs":[{"mimeType":"audio/opus","payloadType":111,"clockRate":48000,"channels":2}],"encodings":[{"ssrc":4242}]})",
                appData, [](const std::string&) {});
        });
        return p;
    }

    std::shared_ptr<Consumer> consume(ConsumerListener*, const std::string& id, const std::string& producerId,
                                      const std::string&, const std::string& rtp) override
    {
        if (_closed || rtp.empty()) return nullptr;
        // Counted at the call, whereas `produced` goes up only when the queued task runs.
        ++fakeStats().consumed;
        auto* self = this;
        std::weak_ptr<FakeTransport> alive = _self;
        voicechat::MainQueue::async([self, alive] {
            if (!alive.expired()) self->connectOnce();
        });
        return std::make_shared<FakeConsumer>(id, producerId);
    }

    void connectOnce()
    {
        if (_connected) return;
        // Set before the listener is called, so a nested or later call cannot connect again. Two
        // consumes on one transport give connectsAsked 1, or 2 with connectTwice, which repeats
        // the request inside this single pass.
        _connected = true;
        ++fakeStats().connectsAsked;
        const char* dtls = R"({"role":"server","fingerprints":[{"algorithm":"sha-256","value":"AA"}]})";
        _listener->onConnect(this, dtls);
        if (fakeStats().connectTwice) {
            ++fakeStats().connectsAsked;
            _listener->onConnect(this, dtls);
        }
        // Updated before the notification, so a listener that asks connectionState() already gets
        // "connected".
        _state = "connected";
        _listener->onConnectionStateChange(this, "connected");
    }

    // Filled in by FakeDevice::make. On a transport built any other way it is empty, which counts
    // as expired, and its queued tasks do nothing.
    std::weak_ptr<FakeTransport> _self;

private:
    std::string _id, _dir, _state = "new";
    // Not owned. Queued tasks call it, so it must stay valid for as long as the transport lives.
    TransportListener* _listener;
    bool _closed = false, _connected = false;
};

class FakeDevice : public Device
{
public:
    bool load(const std::string& caps) override
    {
        // Any text containing "codecs" is accepted. A failed load after a good one unloads the
        // device, and rtpCapabilities() goes back to "{}".
        _loaded = caps.find("codecs") != std::string::npos;
        if (_loaded) _caps = caps;
        return _loaded;
    }
    bool isLoaded() const override { return _loaded; }
    std::string rtpCapabilities() const override { return _loaded ? _caps : "{}"; }
    bool canProduce(const std::string& kind) const override { return _loaded && kind == "audio"; }
    std::shared_ptr<SendTransport> createSendTransport(SendTransportListener* l, const std::string& id,
                                                       const std::string&, const std::string&,
                                                       const std::string&) override
    {
        // The connection parameters are ignored and no load is required, so a transport is
        // returned every time.
        return make(id, "send", l);
    }
    std::shared_ptr<RecvTransport> createRecvTransport(TransportListener* l, const std::string& id, const std::string&,
                                                       const std::string&, const std::string&) override
    {
        return make(id, "recv", l);
    }

private:
    std::shared_ptr<FakeTransport> make(const std::string& id, const char* dir, TransportListener* l)
    {
        auto t = std::make_shared<FakeTransport>(id, dir, l);
        // Can only be set once the shared_ptr exists, hence here and not in the constructor.
        t->_self = t;
        return t;
    }
    bool _loaded = false;
    std::string _caps;
};

} // namespace voice_test
