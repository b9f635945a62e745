/*
 * Holds the process-wide audio settings and the device factory in function-local statics, which
 * are built on first use and so do not depend on static initialisation order. Device creation
 * consults the factory, and audio tracks are built from a source description.
 */
#include "talp/sfu/SfuClient.h"

#include "talp/sfu/WebRtcDevice.h"

namespace talp {
namespace sfu {

namespace {

std::string& capture()
{
    static std::string s = "autoaudiosrc";
    return s;
}

std::string& playback()
{
    static std::string s = "autoaudiosink";
    return s;
}

std::function<std::shared_ptr<Device>()>& factory()
{
    static std::function<std::shared_ptr<Device>()> f;
    return f;
}

} // namespace

void MediaSettings::setCaptureSource(const std::string& description)
{
    // An empty description restores the default. References returned earlier by captureSource()
    // see the new text, since they refer to this same string.
    capture() = description.empty() ? "autoaudiosrc" : description;
}

const std::string& MediaSettings::captureSource()
{
    return capture();
}

void MediaSettings::setPlaybackSink(const std::string& description)
{
    playback() = description.empty() ? "autoaudiosink" : description;
}

const std::string& MediaSettings::playbackSink()
{
    return playback();
}

std::shared_ptr<PeerConnectionFactory> PeerConnectionFactory::create()
{
    return std::make_shared<PeerConnectionFactory>();
}

std::shared_ptr<AudioTrack> PeerConnectionFactory::createAudioTrack(const std::string& id,
                                                                    const std::string& source) const
{
    if (source.empty()) return nullptr;
    return std::make_shared<AudioTrack>(id, source);
}

std::shared_ptr<Device> Device::create()
{
    // The first call fetches the stored function, the second runs it; an empty function means the
    // WebRTC device.
    if (factory()) return factory()();
    return createWebRtcDevice();
}

void Device::setFactory(std::function<std::shared_ptr<Device>()> f)
{
    factory() = std::move(f);
}

} // namespace sfu
} // namespace talp
