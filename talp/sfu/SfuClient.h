// The SFU client: a device loaded with the router's RTP capabilities makes send and
// receive transports from the server's ICE and DTLS parameters; a send transport
// produces a local audio track, a receive transport consumes remote producers.
// Parameters travel as JSON texts in the server's form. Listener calls arrive on the
// main thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace talp {
namespace sfu {

class Transport;
class SendTransport;
class Producer;
class Consumer;

// Where audio comes from and goes to, as GStreamer descriptions: the microphone and
// speaker by default; tests use audiotestsrc and fakesink.
struct MediaSettings
{
    static void setCaptureSource(const std::string& description);
    static const std::string& captureSource();
    static void setPlaybackSink(const std::string& description);
    static const std::string& playbackSink();
};

class TransportListener
{
public:
    virtual ~TransportListener() = default;
    // Once per transport, before its first media flows: the local DTLS parameters (with
    // the local ICE parameters and candidates, which a full-ICE server needs).
    virtual void onConnect(Transport* transport, const std::string& dtlsParameters) = 0;
    // "new", "checking", "connected", "completed", "failed", "disconnected", "closed".
    virtual void onConnectionStateChange(Transport* transport, const std::string& state) = 0;
};

class SendTransportListener : public TransportListener
{
public:
    // Asks the server to produce; `callback` takes the id the server gave, "" when not known yet.
    virtual void onProduce(SendTransport* transport, const std::string& kind, const std::string& rtpParameters,
                           const std::string& appData, const std::function<void(const std::string&)>& callback) = 0;
};

class ProducerListener
{
public:
    virtual ~ProducerListener() = default;
    virtual void onTransportClose(Producer* producer) = 0;
};

class ConsumerListener
{
public:
    virtual ~ConsumerListener() = default;
    virtual void onTransportClose(Consumer* consumer) = 0;
};

// A local or remote audio track; a disabled track sends or plays silence.
class AudioTrack
{
public:
    AudioTrack(std::string id, std::string source) : _id(std::move(id)), _source(std::move(source)) {}
    virtual ~AudioTrack() = default;
    const std::string& id() const { return _id; }
    std::string kind() const { return "audio"; }
    // The GStreamer description of what feeds a local track; "" for a remote one.
    const std::string& source() const { return _source; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }

private:
    std::string _id;
    std::string _source;
    // Read by the media threads.
    std::atomic<bool> _enabled{true};
};

// The media stack's factory of local audio: a source from the capture settings and tracks on it.
class PeerConnectionFactory
{
public:
    static std::shared_ptr<PeerConnectionFactory> create();
    std::string createAudioSource() const { return MediaSettings::captureSource(); }
    std::shared_ptr<AudioTrack> createAudioTrack(const std::string& id, const std::string& source) const;
};

class Producer
{
public:
    virtual ~Producer() = default;
    virtual const std::string& id() const = 0;
    virtual std::string kind() const = 0;
    virtual std::shared_ptr<AudioTrack> track() const = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual bool isPaused() const = 0;
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
};

class Consumer
{
public:
    virtual ~Consumer() = default;
    virtual const std::string& id() const = 0;
    virtual const std::string& producerId() const = 0;
    virtual std::string kind() const = 0;
    virtual std::shared_ptr<AudioTrack> track() const = 0;
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
    // Decoded audio so far: samples at 48 kHz and the newest level in dB (-160 when silent).
    virtual long long decodedSamples() const = 0;
    virtual double level() const = 0;
};

class Transport
{
public:
    virtual ~Transport() = default;
    virtual const std::string& id() const = 0;
    virtual std::string direction() const = 0;
    virtual const std::string& connectionState() const = 0;
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
};

class SendTransport : public virtual Transport
{
public:
    // One live producer at a time; null when the track or the transport cannot send.
    virtual std::shared_ptr<Producer> produce(ProducerListener* listener, const std::shared_ptr<AudioTrack>& track,
                                              const std::string& appData) = 0;
};

class RecvTransport : public virtual Transport
{
public:
    virtual std::shared_ptr<Consumer> consume(ConsumerListener* listener, const std::string& id,
                                              const std::string& producerId, const std::string& kind,
                                              const std::string& rtpParameters) = 0;
};

class Device
{
public:
    // The WebRTC device, or what a test installed with setFactory.
    static std::shared_ptr<Device> create();
    static void setFactory(std::function<std::shared_ptr<Device>()> factory);

    virtual ~Device() = default;
    virtual bool load(const std::string& routerRtpCapabilities) = 0;
    virtual bool isLoaded() const = 0;
    // What this device can receive, for consume requests; "{}" before loading.
    virtual std::string rtpCapabilities() const = 0;
    virtual bool canProduce(const std::string& kind) const = 0;
    virtual std::shared_ptr<SendTransport> createSendTransport(SendTransportListener* listener, const std::string& id,
                                                               const std::string& iceParameters,
                                                               const std::string& iceCandidates,
                                                               const std::string& dtlsParameters) = 0;
    virtual std::shared_ptr<RecvTransport> createRecvTransport(TransportListener* listener, const std::string& id,
                                                               const std::string& iceParameters,
                                                               const std::string& iceCandidates,
                                                               const std::string& dtlsParameters) = 0;
};

} // namespace sfu
} // namespace talp
