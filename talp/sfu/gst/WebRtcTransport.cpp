/*
 * Runs one audio-only WebRTC session per transport on a GStreamer pipeline around webrtcbin,
 * sending a microphone or receiving remote streams. No SDP comes from the server: its ICE and DTLS
 * parameters arrive as plain values, and its side of the offer or answer is written here as text.
 * GStreamer's threads post results to the main thread, where advance() moves negotiation one step
 * on whenever a step or the ICE gathering finishes. Pad probes on the streaming threads mute,
 * count and measure audio, reaching the main thread's state through mutexes and atomics. A session
 * must be owned by a shared_ptr before start() is called.
 */
#include "talp/sfu/gst/WebRtcTransport.h"
#include "talp/foundation/JsonText.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/NumberCast.h"
#include "talp/sfu/SfuWire.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

namespace talp {
namespace sfu {

using wire::member;
using wire::number;

namespace {

// Writes the value as compact JSON, with no spaces or line breaks, and copies the text out before
// the buffer goes.
std::string jsonText(const rapidjson::Value& v)
{
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    v.Accept(w);
    return buf.GetString();
}

// Draws n characters from the 62 letters and digits. The table's sizeof is 63 because it counts
// the closing zero, hence the "- 1": without it a token could contain a zero byte.
std::string randomToken(size_t n)
{
    static std::mt19937 rng(std::random_device{}());
    static const char abc[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += abc[rng() % (sizeof(abc) - 1)];
    return s;
}

// The value of the first "a=<name>:" line of an SDP text.
std::string sdpAttribute(const std::string& sdp, const std::string& name)
{
    // SDP lines end in CRLF and getline cuts at the LF, so the CR is dropped by hand. With name
    // "setup", the line "a=setup:actpass" gives "actpass". The first match wins, wherever it
    // stands in the text, and a missing attribute gives an empty string.
    std::istringstream in(sdp);
    std::string line;
    std::string prefix = "a=" + name + ":";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    }
    return "";
}

// The DTLS parameters the server hears, with the local ICE parameters and candidates:
// a full-ICE server needs them to check the pair from its side.
std::string localParameters(const std::string& sdp, const std::vector<std::string>& candidates, bool answering)
{
    rapidjson::Document d(rapidjson::kObjectType);
    auto& a = d.GetAllocator();
    // A sending transport passes answering as false, so its own "actpass" offer gives "server". A
    // receiving transport passes true and its answer settles the role: "active" gives "client",
    // "passive" gives "server", and anything else gives "auto".
    std::string setup = sdpAttribute(sdp, "setup");
    // An offer says actpass; the answer on the server's side makes this end the DTLS server.
    std::string role = setup == "active" ? "client" : (setup == "passive" || !answering ? "server" : "auto");
    d.AddMember("role", rapidjson::Value(role.c_str(), a), a);
    rapidjson::Value fps(rapidjson::kArrayType);
    std::string fp = sdpAttribute(sdp, "fingerprint");
    // The attribute reads "<algorithm> <value>", so "sha-256 AB:CD" splits at the first space into
    // "sha-256" and "AB:CD". Without a space the fingerprints array stays empty.
    size_t sp = fp.find(' ');
    if (sp != std::string::npos) {
        rapidjson::Value f(rapidjson::kObjectType);
        f.AddMember("algorithm", rapidjson::Value(fp.substr(0, sp).c_str(), a), a);
        f.AddMember("value", rapidjson::Value(fp.substr(sp + 1).c_str(), a), a);
        fps.PushBack(f, a);
    }
    d.AddMember("fingerprints", fps, a);
    rapidjson::Value ice(rapidjson::kObjectType);
    ice.AddMember("usernameFragment", rapidjson::Value(sdpAttribute(sdp, "ice-ufrag").c_str(), a), a);
    ice.AddMember("password", rapidjson::Value(sdpAttribute(sdp, "ice-pwd").c_str(), a), a);
    d.AddMember("iceParameters", ice, a);
    rapidjson::Value cands(rapidjson::kArrayType);
    for (const auto& line : candidates) {
        // "candidate:<foundation> <component> <protocol> <priority> <ip> <port> typ <type> ..."
        std::istringstream in(line.compare(0, 10, "candidate:") == 0 ? line.substr(10) : line);
        std::string foundation, component, protocol, priority, ip, port, typ, type;
        in >> foundation >> component >> protocol >> priority >> ip >> port >> typ >> type;
        // Component 1 is RTP. RTCP shares its port, since the descriptions written here ask for
        // rtcp-mux, so other components are of no use. A line too short to reach "typ" is dropped
        // here too.
        if (component != "1" || typ != "typ") continue;
        // The protocol may come in either case, so it is lowered before the comparison; "UDP"
        // passes and "TCP" is left out.
        for (auto& c : protocol)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (protocol != "udp") continue;
        rapidjson::Value c(rapidjson::kObjectType);
        c.AddMember("foundation", rapidjson::Value(foundation.c_str(), a), a);
        c.AddMember("priority", int64_t(talp::toIntegerClamped<long long>(sfu::wire::numberOfText(priority.c_str()))),
                    a);
        c.AddMember("ip", rapidjson::Value(ip.c_str(), a), a);
        c.AddMember("port", std::atoi(port.c_str()), a);
        c.AddMember("protocol", "udp", a);
        c.AddMember("type", rapidjson::Value(type.c_str(), a), a);
        cands.PushBack(c, a);
    }
    d.AddMember("iceCandidates", cands, a);
    return jsonText(d);
}

// The ICE and DTLS lines of the server's side of one m-section.
std::string remoteTransportLines(const RemoteParameters& r, bool offering)
{
    // The lines go inside an m-section, so the callers write the "m=" line first. Offer and answer
    // share everything but the setup line.
    std::ostringstream s;
    s << "a=ice-ufrag:" << r.iceUfrag << "\r\n";
    s << "a=ice-pwd:" << r.icePwd << "\r\n";
    for (const auto& f : r.fingerprints)
        s << "a=fingerprint:" << f.first << " " << f.second << "\r\n";
    // An offer leaves the DTLS role open with actpass, while an answer has to choose. A server
    // whose role is "server" waits as passive; with any other role it is active and opens the
    // handshake, which makes this end the DTLS server.
    if (offering)
        s << "a=setup:actpass\r\n";
    else
        s << "a=setup:" << (r.dtlsRole == "server" ? "passive" : "active") << "\r\n";
    for (const auto& c : r.candidates)
        s << "a=candidate:" << c.foundation << " 1 " << c.protocol << " " << c.priority << " " << c.ip << " " << c.port
          << " typ " << c.type << "\r\n";
    s << "a=end-of-candidates\r\n";
    return s.str();
}

// Gives the state the name that WebRTC's browser API uses for it, which is also what the listener
// receives. A value outside the switch falls through to "new".
const char* iceStateName(GstWebRTCICEConnectionState s)
{
    switch (s) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
        return "new";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
        return "checking";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
        return "connected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
        return "completed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
        return "failed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
        return "disconnected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
        return "closed";
    }
    return "new";
}

// What a receive branch counts, shared with its streaming thread.
struct BranchStats
{
    // The streaming thread writes samples and level while the main thread reads them, and playing
    // goes the other way, so the three are atomics and need no lock. The level is in dB relative
    // to full scale, with -160 standing for silence.
    std::atomic<long long> samples{0};
    std::atomic<double> level{-160.0};
    std::atomic<bool> playing{true};
};

// A consumer's stream as the server described it.
struct StreamEntry
{
    uint32_t ssrc = 0; // 0: not given
    size_t order = 0;  // of consuming
    std::shared_ptr<BranchStats> stats;
};

// What the streaming threads may touch: set at construction, or under the lock.
struct Shared
{
    // Set in start() before the signals are connected, and not changed afterwards, so handlers
    // read it without the lock. The same holds for playbackSink; pipeline and streams do change
    // and need the lock.
    std::function<void(std::function<void()>)> toMainThread;
    GstElement* pipeline = nullptr;
    std::string playbackSink;
    std::mutex lock;
    std::map<std::string, StreamEntry> streams; // by mid

    // Under the lock. The consumer whose stream carries this ssrc (the newest, should the
    // server give one twice); failing that, the one of the pad's mid, but only when its server
    // gave no ssrc to tell it by.
    std::shared_ptr<BranchStats> consumerOf(uint32_t ssrc, const std::string& mid) const
    {
        // A match by ssrc beats a match by mid. If two entries carry ssrc 5000 with orders 0 and
        // 2, the one with order 2 is taken. An entry without an ssrc is skipped here, as 0 means
        // "not given".
        const StreamEntry* found = nullptr;
        for (const auto& s : streams)
            if (s.second.ssrc && s.second.ssrc == ssrc && (!found || s.second.order > found->order)) found = &s.second;
        if (found) return found->stats;
        // The pad's mid counts only for an entry that has no ssrc. If the entry names another
        // ssrc, these packets are not its own, and null makes the branch play silence.
        auto it = streams.find(mid);
        if (it != streams.end() && !it->second.ssrc) return it->second.stats;
        return nullptr;
    }
};

// One playback branch: the ssrc its packets carry and the mid of the pad it came on.
// webrtcbin hands a stream whose ssrc it has not yet been told of (its packets came before
// the description naming it) to a new pad of another transceiver, so the pad's mid alone
// would make that stream follow another consumer.
struct BranchSource
{
    std::shared_ptr<Shared> shared;
    std::string mid;
    // Written by rtpProbe and read through consumer(). The ssrc is stored before seen is set, so
    // whoever finds seen true also finds a valid ssrc.
    std::atomic<uint32_t> ssrc{0};
    std::atomic<bool> seen{false};

    std::shared_ptr<BranchStats> consumer() const
    {
        // Before the first RTP header has been read there is nothing to match, and an ssrc of 0
        // must not be taken for a real one.
        if (!seen) return nullptr;
        std::lock_guard<std::mutex> lock(shared->lock);
        return shared->consumerOf(ssrc, mid);
    }
};

class Session;

// The user data of every signal: the session may be gone when a signal arrives, so
// handlers only post to the main thread, where the session is looked up again.
struct Relay
{
    // Weak, because the session owns the pipeline that holds the handlers: a strong pointer here
    // would form a ring and the session would never be destroyed.
    std::weak_ptr<Session> session;
    std::shared_ptr<Shared> shared;
};

// GLib calls this when a handler's closure is destroyed, so each connection frees its own Relay.
void deleteRelay(gpointer data, GClosure*)
{
    delete static_cast<Relay*>(data);
}

class Session : public std::enable_shared_from_this<Session>
{
public:
    // Nothing is connected here, because weak_from_this() is still empty during construction. The
    // pipeline and the signals wait for start().
    Session(std::string id, std::string direction, TransportListener* listener, RemoteParameters remote)
        : _id(std::move(id)), _direction(std::move(direction)), _listener(listener), _remote(std::move(remote)),
          _shared(std::make_shared<Shared>())
    {
    }
    virtual ~Session() { shutdown(); }

    // Builds the pipeline and sets it playing, but negotiates nothing; that begins with the first
    // produce() or consume(). On failure it returns false, and the destructor's shutdown()
    // releases what was made.
    bool start(const TransportHost& host)
    {
        _shared->toMainThread = host.toMainThread;
        _shared->playbackSink = host.playbackSink;
        _pipeline = gst_pipeline_new(nullptr);
        _webrtc = gst_element_factory_make("webrtcbin", nullptr);
        if (!_pipeline || !_webrtc) {
            refuse("[sfu] webrtcbin unavailable");
            if (_webrtc) gst_object_unref(_webrtc);
            _webrtc = nullptr;
            return false;
        }
        // A second reference, which onPadAdded borrows under the lock. It is separate from
        // _pipeline, which belongs to the main thread and is read without a lock.
        _shared->pipeline = GST_ELEMENT(gst_object_ref(_pipeline));
        // Puts every m-section on one ICE and DTLS transport. The rest of the code counts on this:
        // there is one set of remote candidates and one onConnect.
        g_object_set(_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        // The bin takes over webrtcbin here, so _webrtc is from now on a borrowed pointer that
        // lives as long as _pipeline.
        gst_bin_add(GST_BIN(_pipeline), _webrtc);
        // The local addresses have to be set before gathering starts, and the handlers connected
        // before the pipeline runs, or early candidates and state changes would be missed.
        restrictToLoopback();
        connect("on-ice-candidate", G_CALLBACK(onIceCandidate));
        connect("notify::ice-gathering-state", G_CALLBACK(onGatheringState));
        connect("notify::ice-connection-state", G_CALLBACK(onConnectionState));
        connect("pad-added", G_CALLBACK(onPadAdded));
        if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            return refuse("[sfu] The transport's pipeline does not start");
        }
        return true;
    }

    void shutdown()
    {
        // close() and the destructors both lead here, so a second call has to do nothing. The null
        // _pipeline is the mark that the work is done.
        if (!_pipeline) return;
        // Going to NULL stops the streaming threads first. The handlers are then found by
        // function, because each connection has a Relay of its own and there is no common data
        // pointer to match.
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        g_signal_handlers_disconnect_matched(_webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)onIceCandidate,
                                             nullptr);
        g_signal_handlers_disconnect_matched(_webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)onGatheringState,
                                             nullptr);
        g_signal_handlers_disconnect_matched(_webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)onConnectionState,
                                             nullptr);
        g_signal_handlers_disconnect_matched(_webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)onPadAdded,
                                             nullptr);
        // Releasing the pipeline also releases the webrtcbin inside it, which is why both pointers
        // are cleared together.
        gst_object_unref(_pipeline);
        _pipeline = nullptr;
        _webrtc = nullptr;
        // Unref outside the lock: a streaming thread takes it under a pad lock, and the last
        // unref of the pipeline takes pad locks too.
        GstElement* shared = nullptr;
        {
            std::lock_guard<std::mutex> lock(_shared->lock);
            // From here on onPadAdded finds null and builds no further branch.
            std::swap(shared, _shared->pipeline);
        }
        if (shared) gst_object_unref(shared);
    }

    // Internal to this file: the transports and the signal handlers share it all.
    // Runs f on the main thread while the session lives.
    static void post(const std::weak_ptr<Session>& weak, const std::shared_ptr<Shared>& shared,
                     std::function<void(Session&)> f)
    {
        // Without a dispatcher the work is dropped, not run on the calling thread, because f
        // expects to be on the main thread.
        if (!shared->toMainThread) return;
        // The queued task holds the session weakly, so waiting work does not prolong its life.
        // Once it runs, the locked pointer keeps the session alive until f returns, even if f
        // leads a listener to drop the transport.
        shared->toMainThread([weak, f] {
            if (auto s = weak.lock()) f(*s);
        });
    }
    void postSelf(std::function<void(Session&)> f) { post(weak_from_this(), _shared, std::move(f)); }

    void connect(const char* signal, GCallback cb)
    {
        // Each connection gets a new Relay, which GLib hands to deleteRelay when the handler is
        // disconnected or webrtcbin is destroyed.
        g_signal_connect_data(_webrtc, signal, cb, new Relay{weak_from_this(), _shared}, deleteRelay, GConnectFlags(0));
    }

    void restrictToLoopback()
    {
        // g_object_get returns a new reference to the ICE object and to the agent, so both are
        // released below. If there is no ICE object, the defaults stay in force.
        GstWebRTCICE* ice = nullptr;
        g_object_get(_webrtc, "ice-agent", &ice, nullptr);
        if (!ice) return;
        NiceAgent* agent = nullptr;
        // The ICE object's class decides which properties it has. Each is looked up first, because
        // reading or setting one that is absent makes GLib print a warning.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp"))
            g_object_set(ice, "ice-tcp", FALSE, nullptr);
        if (agent) {
            // Only the addresses the server can reach us on: loopback and the server's own.
            std::vector<std::string> addresses{"127.0.0.1"};
            for (const auto& c : _remote.candidates)
                if (c.ip.find(':') == std::string::npos && c.ip != "127.0.0.1" &&
                    std::find(addresses.begin(), addresses.end(), c.ip) == addresses.end() &&
                    c.ip.compare(0, 4, "127.") == 0)
                    addresses.push_back(c.ip);
            // Once an agent has been given local addresses, libnice gathers on those and no longer
            // goes through the machine's interfaces.
            for (const auto& a : addresses) {
                NiceAddress addr;
                nice_address_init(&addr);
                if (nice_address_set_from_string(&addr, a.c_str())) nice_agent_add_local_address(agent, &addr);
            }
            g_object_unref(agent);
        }
        gst_object_unref(ice);
    }

    static void onIceCandidate(GstElement*, guint, gchar* candidate, gpointer data)
    {
        // The text belongs to the signal emission, so it is copied before the work is posted.
        // _candidates itself is touched on the main thread alone and needs no lock.
        auto* r = static_cast<Relay*>(data);
        std::string c = candidate ? candidate : "";
        post(r->session, r->shared, [c](Session& s) { s._candidates.push_back(c); });
    }
    static void onGatheringState(GstElement* webrtc, GParamSpec*, gpointer data)
    {
        auto* r = static_cast<Relay*>(data);
        GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
        g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
        // The server hears the candidates in one go through onConnect, so the intermediate states
        // do not matter. Candidates were posted before this, so with a dispatcher that keeps order
        // the list is full when _gathered is set.
        if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
        post(r->session, r->shared, [](Session& s) {
            s._gathered = true;
            s.advance();
        });
    }
    static void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data)
    {
        auto* r = static_cast<Relay*>(data);
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "ice-connection-state", &state, nullptr);
        std::string name = iceStateName(state);
        // The check runs on the main thread, where _state and _closed live. A repeated state is
        // not reported twice, and nothing that was still queued is reported after close().
        post(r->session, r->shared, [name](Session& s) {
            if (s._closed || s._state == name) return;
            s._state = name;
            if (s._listener) s._listener->onConnectionStateChange(s.transport(), name);
        });
    }
    // Incoming media: decoded and played at once (a pad left unlinked would stop the stream).
    static void onPadAdded(GstElement*, GstPad* pad, gpointer data)
    {
        auto* r = static_cast<Relay*>(data);
        // webrtcbin also emits pad-added for the sink pad that a sending transport requests for
        // its microphone; only source pads carry incoming media.
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        std::string mid;
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        // The pad's transceiver gives the mid, or leaves it empty when none has been assigned. The
        // mid is the fallback for finding the consumer when the server gave no ssrc.
        g_object_get(pad, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            gchar* m = nullptr;
            g_object_get(transceiver, "mid", &m, nullptr);
            if (m) mid = m;
            g_free(m);
            gst_object_unref(transceiver);
        }
        // The extra reference is taken under the lock, so shutdown() on the main thread cannot
        // free the pipeline while the branch is being built. Null means that the transport is
        // already closing.
        GstElement* pipeline = nullptr;
        {
            std::lock_guard<std::mutex> lock(r->shared->lock);
            if (r->shared->pipeline) pipeline = GST_ELEMENT(gst_object_ref(r->shared->pipeline));
        }
        if (!pipeline) return;
        // Every stream gets a playback branch: its consumer may be made after its first
        // packets, and until it is, the branch plays silence.
        std::string desc = "rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! "
                           "audio/x-raw,format=S16LE,rate=48000,channels=1 ! identity name=meter ! " +
                           r->shared->playbackSink;
        GError* error = nullptr;
        // TRUE gives the bin ghost pads for its unlinked ends, which is where the "sink" pad used
        // below comes from.
        GstElement* bin = gst_parse_bin_from_description(desc.c_str(), TRUE, &error);
        if (!bin) {
            logError("[sfu] Playback branch failed: %s", error ? error->message : "?");
            if (error) g_error_free(error);
            gst_object_unref(pipeline);
            return;
        }
        if (error) g_error_free(error);
        // Both probes share one BranchSource: rtpProbe, on webrtcbin's pad, writes the ssrc, and
        // meterProbe, behind the decoder, uses it to find the consumer. Each probe owns a
        // heap-allocated shared_ptr that release deletes along with the probe.
        auto source = std::make_shared<BranchSource>();
        source->shared = r->shared;
        source->mid = mid;
        auto release = [](gpointer p) { delete static_cast<std::shared_ptr<BranchSource>*>(p); };
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), rtpProbe,
                          new std::shared_ptr<BranchSource>(source), release);
        GstElement* meter = gst_bin_get_by_name(GST_BIN(bin), "meter");
        GstPad* src = gst_element_get_static_pad(meter, "src");
        gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, meterProbe, new std::shared_ptr<BranchSource>(source),
                          release);
        gst_object_unref(src);
        gst_object_unref(meter);
        // The order matters. The probes are in place before data can flow, the bin must be in the
        // pipeline before its pad can be linked, and since a newly added bin does not follow a
        // running pipeline by itself, its state is synchronised last.
        gst_bin_add(GST_BIN(pipeline), bin);
        GstPad* sink = gst_element_get_static_pad(bin, "sink");
        if (gst_pad_link(pad, sink) != GST_PAD_LINK_OK) log("[sfu] Incoming stream %s not linked", mid.c_str());
        gst_object_unref(sink);
        gst_element_sync_state_with_parent(bin);
        gst_object_unref(pipeline);
    }
    // Notes the ssrc of the branch's packets.
    static GstPadProbeReturn rtpProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto& source = *static_cast<std::shared_ptr<BranchSource>*>(data);
        // Packets may come one by one or as a list. One packet is enough to learn the ssrc, so the
        // first of a list is taken.
        GstBuffer* buf = nullptr;
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
            GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
            if (list && gst_buffer_list_length(list)) buf = gst_buffer_list_get(list, 0);
        } else
            buf = GST_PAD_PROBE_INFO_BUFFER(info);
        // The fixed RTP header is 12 bytes, and its top two bits hold version 2. Anything shorter
        // or different passes on without touching the source.
        guint8 head[12];
        if (!buf || gst_buffer_extract(buf, 0, head, sizeof(head)) != sizeof(head) || head[0] >> 6 != 2)
            return GST_PAD_PROBE_OK;
        // The ssrc is in bytes 8 to 11, high byte first: 00 00 30 39 gives 12345. It is stored
        // again for each buffer, so a change of ssrc on the pad is followed.
        source->ssrc = uint32_t(head[8]) << 24 | uint32_t(head[9]) << 16 | uint32_t(head[10]) << 8 | head[11];
        source->seen = true;
        return GST_PAD_PROBE_OK;
    }
    // Counts what is decoded for the branch's consumer and measures it; a disabled or closed
    // consumer, or none yet, plays silence.
    static GstPadProbeReturn meterProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        // Looked up anew for every buffer, since the consumer may be registered long after the
        // branch was made.
        auto stats = (*static_cast<std::shared_ptr<BranchSource>*>(data))->consumer();
        GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buf) return GST_PAD_PROBE_OK;
        if (!stats || !stats->playing) {
            // The buffer may be shared, and making it writable may return a copy while giving up
            // the old one. The probe's info must therefore be pointed at the result, or the
            // pipeline would go on with a released buffer.
            buf = gst_buffer_make_writable(buf);
            GST_PAD_PROBE_INFO_DATA(info) = buf;
            GstMapInfo map;
            if (gst_buffer_map(buf, &map, GST_MAP_WRITE)) {
                // Zero bytes are silence because the branch fixes the format to signed 16-bit. The
                // buffer is blanked and not dropped, so the sink keeps being fed. Silenced samples
                // are not counted.
                std::memset(map.data, 0, map.size);
                gst_buffer_unmap(buf, &map);
            }
            if (stats) stats->level = -160.0;
            return GST_PAD_PROBE_OK;
        }
        GstMapInfo map;
        if (!gst_buffer_map(buf, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
        // Two bytes make one mono sample, so a 20 ms buffer at 48 kHz has 1920 bytes and n is 960.
        size_t n = map.size / 2;
        double sum = 0;
        const int16_t* s = reinterpret_cast<const int16_t*>(map.data);
        for (size_t i = 0; i < n; ++i)
            sum += double(s[i]) * s[i];
        gst_buffer_unmap(buf, &map);
        stats->samples += (long long)n;
        // The root mean square is scaled to full scale and put in dB: a constant 16384 gives 0.5
        // and about -6.02 dB. An empty or all-zero buffer gives 0, whose logarithm is minus
        // infinity, so it is set to -160 directly.
        double rms = n ? std::sqrt(sum / double(n)) / 32768.0 : 0;
        stats->level = rms > 0 ? std::max(-160.0, 20 * std::log10(rms)) : -160.0;
        return GST_PAD_PROBE_OK;
    }

    // Asks webrtcbin for something and hands the answer's SDP text to the main thread.
    void request(const char* signal, GstWebRTCSessionDescription* arg, const char* replyField,
                 std::function<void(Session&, const std::string&)> done)
    {
        struct Pending
        {
            std::weak_ptr<Session> session;
            std::shared_ptr<Shared> shared;
            std::string field;
            std::function<void(Session&, const std::string&)> done;
        };
        // The context lives on the heap until the promise is freed, because the reply comes on
        // another thread. A null replyField, as setDescription passes, means that success alone
        // counts, and done then receives an empty text.
        auto* p = new Pending{weak_from_this(), _shared, replyField ? replyField : "", std::move(done)};
        GstPromise* promise = gst_promise_new_with_change_func(
            [](GstPromise* promise, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                std::string sdp;
                // This runs once the promise has changed state, so the wait returns at once. An
                // interrupted or expired promise counts as a failure, and so does a reply with an
                // "error" field or one that lacks the expected description.
                bool ok = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
                const GstStructure* reply = ok ? gst_promise_get_reply(promise) : nullptr;
                if (reply && gst_structure_has_field(reply, "error")) ok = false;
                if (ok && !p->field.empty()) {
                    GstWebRTCSessionDescription* desc = nullptr;
                    if (reply)
                        gst_structure_get(reply, p->field.c_str(), GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
                    if (desc) {
                        gchar* text = gst_sdp_message_as_text(desc->sdp);
                        sdp = text;
                        g_free(text);
                        gst_webrtc_session_description_free(desc);
                    } else
                        ok = false;
                }
                // Copied out of p, since p is deleted with the promise and that may happen before
                // the posted task runs.
                auto done = p->done;
                post(p->session, p->shared, [done, ok, sdp](Session& s) {
                    if (!ok) {
                        // On failure done is not called: the chain of steps ends here and the
                        // transport is reported as failed.
                        logError("[sfu] Negotiation step failed on transport %s", s._id.c_str());
                        s.fail();
                        return;
                    }
                    done(s, sdp);
                });
            },
            p, [](gpointer data) { delete static_cast<Pending*>(data); });
        if (arg)
            g_signal_emit_by_name(_webrtc, signal, arg, promise);
        else
            g_signal_emit_by_name(_webrtc, signal, nullptr, promise);
        // Gives up this function's reference; webrtcbin holds its own for as long as the request
        // is pending.
        gst_promise_unref(promise);
    }

    static GstWebRTCSessionDescription* description(GstWebRTCSDPType type, const std::string& text)
    {
        // The new description takes over the parsed message, so the caller frees just the one
        // object. Text that does not parse gives null.
        GstSDPMessage* sdp = nullptr;
        if (gst_sdp_message_new_from_text(text.c_str(), &sdp) != GST_SDP_OK) return nullptr;
        return gst_webrtc_session_description_new(type, sdp);
    }

    void setDescription(const char* signal, GstWebRTCSDPType type, const std::string& text,
                        std::function<void(Session&, const std::string&)> done)
    {
        // Text that does not parse fails the transport at once, without a request. Otherwise
        // webrtcbin takes its own copy during the emission, so the description can be freed while
        // the request is still running.
        GstWebRTCSessionDescription* desc = description(type, text);
        if (!desc) {
            log("[sfu] Bad session description on transport %s", _id.c_str());
            fail();
            return;
        }
        request(signal, desc, nullptr, std::move(done));
        gst_webrtc_session_description_free(desc);
    }

    void addRemoteCandidates()
    {
        // Both callers do this after the remote description has been set. The m-line index is
        // always 0, because the m-sections are bundled on the first one's transport.
        for (const auto& c : _remote.candidates) {
            std::ostringstream s;
            s << "candidate:" << c.foundation << " 1 " << c.protocol << " " << c.priority << " " << c.ip << " "
              << c.port << " typ " << c.type;
            g_signal_emit_by_name(_webrtc, "add-ice-candidate", 0u, s.str().c_str());
        }
    }

    void fail()
    {
        // A transport reports "failed" at most once in a row, and a closed one stays "closed".
        if (_state == "failed" || _closed) return;
        _state = "failed";
        if (_listener) _listener->onConnectionStateChange(transport(), "failed");
    }

    // Called when a negotiation step or the gathering finished.
    virtual void advance() = 0;
    // Session is not itself a Transport, so the derived class supplies the pointer that listeners
    // are given.
    virtual Transport* transport() = 0;

    std::string _id;
    std::string _direction;
    // Not owned: the listener has to outlive the session or its last callback.
    TransportListener* _listener;
    RemoteParameters _remote;
    std::shared_ptr<Shared> _shared;
    GstElement* _pipeline = nullptr;
    GstElement* _webrtc = nullptr;
    std::vector<std::string> _candidates;
    // These flags and the strings around them belong to the main thread and record how far
    // negotiation has come. advance() can therefore be called at any time and picks up at the next
    // open step.
    bool _gathered = false;
    bool _connectAsked = false;
    std::string _localSdp;
    std::string _state = "new";
    bool _closed = false;
};

// A session seen as one kind of transport.
template <class Kind> class SessionTransport : public Session, public Kind
{
public:
    using Session::Session;
    ~SessionTransport() override { shutdown(); }
    const std::string& id() const override { return _id; }
    std::string direction() const override { return _direction; }
    const std::string& connectionState() const override { return _state; }
    bool isClosed() const override { return _closed; }

protected:
    Transport* transport() override { return this; }
};

// What the send branch's gate reads on the streaming thread.
struct SendGate
{
    // Guards the three fields as one: the probe must not see the track of one producer with the
    // flags of another.
    std::mutex lock;
    std::shared_ptr<AudioTrack> track;
    bool paused = false;
    bool live = false;
};

// A handle on the transport's shared gate: pausing, resuming and closing change what gateProbe
// lets through, while the pipeline keeps running. The track tells which producer owns the gate.
class WebRtcProducer : public Producer
{
public:
    WebRtcProducer(std::shared_ptr<AudioTrack> track, std::shared_ptr<SendGate> gate)
        : _id(randomToken(16)), _track(std::move(track)), _gate(std::move(gate))
    {
    }
    const std::string& id() const override { return _id; }
    std::string kind() const override { return "audio"; }
    std::shared_ptr<AudioTrack> track() const override { return _track; }
    // Passing !_closed as live lets a closed producer be paused or resumed without opening the
    // gate again.
    void pause() override { set(true, !_closed); }
    void resume() override { set(false, !_closed); }
    bool isPaused() const override { return _paused; }
    void close() override
    {
        if (_closed) return;
        // Set before onClosed is called, because stopCapture() asks the producer whether it is
        // closed and would otherwise leave the microphone running.
        _closed = true;
        set(_paused, false);
        if (onClosed) onClosed();
    }
    bool isClosed() const override { return _closed; }

    ProducerListener* listener = nullptr;
    // Main thread: lets the transport release the microphone.
    std::function<void()> onClosed;

private:
    void set(bool paused, bool live)
    {
        _paused = paused;
        std::lock_guard<std::mutex> lock(_gate->lock);
        // If producer A is closed late, after B has taken the gate with another track, A's call
        // arrives with live false and must not silence B. A live producer takes the gate whoever
        // held it.
        if (_gate->track != _track && !live) return; // a newer producer owns the gate
        _gate->paused = paused;
        _gate->live = live;
        _gate->track = _track;
    }
    std::string _id;
    std::shared_ptr<AudioTrack> _track;
    std::shared_ptr<SendGate> _gate;
    bool _paused = false;
    bool _closed = false;
};

class WebRtcSendTransport : public SessionTransport<SendTransport>
{
public:
    WebRtcSendTransport(const std::string& id, SendTransportListener* listener, const RemoteParameters& remote)
        : SessionTransport(id, "send", listener, remote), _sendListener(listener), _gate(std::make_shared<SendGate>())
    {
        static std::mt19937 rng(std::random_device{}());
        // The remainder runs from 0 to 0x7FFFFFEF, so the ssrc lies between 1 and 0x7FFFFFF0: not
        // 0, which elsewhere means "not given", and within a signed 32-bit number.
        _ssrc = (rng() % 0x7FFFFFF0u) + 1;
    }
    void close() override
    {
        // The flags are set first, so a listener that calls back in finds the transport closed.
        // The gate is shut before the pipeline stops, and the producer's listener hears of it
        // last. The producer object is not closed here; its listener is told.
        if (_closed) return;
        _closed = true;
        _state = "closed";
        {
            std::lock_guard<std::mutex> lock(_gate->lock);
            _gate->live = false;
        }
        shutdown();
        if (auto p = _producer.lock())
            if (!p->isClosed() && p->listener) p->listener->onTransportClose(p.get());
    }

    std::shared_ptr<Producer> produce(ProducerListener* listener, const std::shared_ptr<AudioTrack>& track,
                                      const std::string& appData) override
    {
        if (_closed || !track || track->kind() != "audio") return nullptr;
        // One producer at a time, as the branch, the ssrc and the gate exist once. A producer that
        // was closed or dropped by its owner does not block the next one.
        if (auto live = _producer.lock())
            if (!live->isClosed()) {
                return refuse("[sfu] Transport %s already has a live producer", _id.c_str());
            }
        // The capture branch is built for the first producer and reused by later ones. A failed
        // attempt leaves _branch null, so a later call can try again.
        if (!_branch && !addBranch(track->source())) return nullptr;
        if (_captureStopped) {
            bool restarted = true;
            // The lock is taken off before the source is brought to its parent's state. The sync
            // call stands left of the "&&", so each source is started even if one before it
            // failed.
            forEachSource([&](GstElement* source) {
                gst_element_set_locked_state(source, FALSE);
                restarted = gst_element_sync_state_with_parent(source) && restarted;
            });
            if (!restarted) {
                return refuse("[sfu] The audio source does not restart");
            }
            _captureStopped = false;
        }
        auto producer = std::make_shared<WebRtcProducer>(track, _gate);
        producer->listener = listener;
        // The producer may outlive the transport, so it holds it weakly, and closing it after that
        // does nothing.
        std::weak_ptr<Session> weak = weak_from_this();
        producer->onClosed = [weak] {
            if (auto s = weak.lock()) static_cast<WebRtcSendTransport&>(*s).stopCapture();
        };
        // Takes the gate for this track, live and unpaused. Audio from the branch stays zeroed
        // until then.
        producer->resume();
        _producer = producer;
        _appData = appData;
        _wantProduce = true;
        // The offer is made once. A later producer reuses the negotiated session and its ssrc, so
        // it just needs advance() to announce it through onProduce.
        if (!_offered) {
            _offered = true;
            request("create-offer", nullptr, "offer", [](Session& s, const std::string& sdp) {
                auto& t = static_cast<WebRtcSendTransport&>(s);
                t.setDescription("set-local-description", GST_WEBRTC_SDP_TYPE_OFFER, sdp,
                                 [sdp](Session& s2, const std::string&) {
                                     auto& t2 = static_cast<WebRtcSendTransport&>(s2);
                                     // Stored after webrtcbin has accepted the offer; a non-empty
                                     // _localSdp is how advance() knows that this step is over.
                                     t2._localSdp = sdp;
                                     t2.advance();
                                 });
            });
        } else
            postSelf([](Session& s) { s.advance(); });
        return producer;
    }

    // No live producer: the microphone is let go until the next one.
    void stopCapture()
    {
        // _branch belongs to the pipeline and is not cleared by shutdown(), so the _closed check
        // also keeps a late call from using it after the pipeline has gone.
        if (!_branch || _captureStopped || _closed) return;
        if (auto p = _producer.lock())
            if (!p->isClosed()) return;
        // Only the source stops: the payloader keeps its sequence numbers, which the
        // peer's SRTP replay window expects to go on from where they were.
        forEachSource([](GstElement* source) {
            // The locked state keeps a state change of the enclosing bin from starting the source
            // again before produce() unlocks it.
            gst_element_set_locked_state(source, TRUE);
            gst_element_set_state(source, GST_STATE_NULL);
        });
        _captureStopped = true;
    }

    template <class F> void forEachSource(F f)
    {
        // Visits the elements of the branch that are sources, which leaves the converter, encoder
        // and payloader alone. The value is reset after each step to give back the reference it
        // holds on the element.
        GstIterator* it = gst_bin_iterate_sources(GST_BIN(_branch));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            f(GST_ELEMENT(g_value_get_object(&item)));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
    }

protected:
    bool addBranch(const std::string& source)
    {
        std::ostringstream desc;
        // The gate sits before the encoder and the format there is fixed to 16-bit samples, so
        // zeroing a buffer gives real silence that is still encoded and sent. Payload type 111 and
        // the ssrc must agree with the answer and the parameters written in advance().
        desc << source
             << " ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! identity name=gate"
                " ! opusenc ! rtpopuspay pt=111 ssrc="
             << _ssrc
             << " ! capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000\"";
        GError* error = nullptr;
        GstElement* bin = gst_parse_bin_from_description(desc.str().c_str(), TRUE, &error);
        if (!bin) {
            logError("[sfu] Audio source failed: %s", error ? error->message : "?");
            if (error) g_error_free(error);
            return false;
        }
        if (error) g_error_free(error);
        GstElement* gate = gst_bin_get_by_name(GST_BIN(bin), "gate");
        GstPad* gatePad = gst_element_get_static_pad(gate, "src");
        // The probe owns a shared_ptr to the gate, so the gate outlasts the transport's own
        // pointer if the streaming thread still needs it.
        gst_pad_add_probe(gatePad, GST_PAD_PROBE_TYPE_BUFFER, gateProbe, new std::shared_ptr<SendGate>(_gate),
                          [](gpointer p) { delete static_cast<std::shared_ptr<SendGate>*>(p); });
        gst_object_unref(gatePad);
        gst_object_unref(gate);
        gst_bin_add(GST_BIN(_pipeline), bin);
        GstPad* src = gst_element_get_static_pad(bin, "src");
        // Requesting the pad makes webrtcbin create the transceiver that the offer describes. It
        // is set to send-only, which the recvonly answer in advance() matches.
        GstPad* sink = gst_element_request_pad_simple(_webrtc, "sink_%u");
        bool linked = sink && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
        if (linked) {
            GstWebRTCRTPTransceiver* tr = nullptr;
            g_object_get(sink, "transceiver", &tr, nullptr);
            if (tr) {
                g_object_set(tr, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
                gst_object_unref(tr);
            }
        }
        gst_object_unref(src);
        if (sink) gst_object_unref(sink);
        // Removing the bin from the pipeline also frees it, since the pipeline held its only
        // reference. _branch has not been set yet, so nothing points to it.
        if (!linked) {
            refuse("[sfu] Audio source not linked to the transport");
            gst_bin_remove(GST_BIN(_pipeline), bin);
            return false;
        }
        gst_element_sync_state_with_parent(bin);
        _branch = bin;
        return true;
    }

    // Silence unless a live, unpaused producer with an enabled track owns the gate.
    static GstPadProbeReturn gateProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto& gate = *static_cast<std::shared_ptr<SendGate>*>(data);
        bool open;
        {
            std::lock_guard<std::mutex> lock(gate->lock);
            // The state is read under the lock, and the buffer is zeroed after the lock is
            // released, so the main thread does not wait for it.
            open = gate->live && !gate->paused && gate->track && gate->track->isEnabled();
        }
        if (open) return GST_PAD_PROBE_OK;
        // The writable buffer may be a copy, so it is put back into the probe's info before it is
        // changed.
        GstBuffer* buf = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GST_PAD_PROBE_INFO_DATA(info) = buf;
        GstMapInfo map;
        if (gst_buffer_map(buf, &map, GST_MAP_WRITE)) {
            std::memset(map.data, 0, map.size);
            gst_buffer_unmap(buf, &map);
        }
        return GST_PAD_PROBE_OK;
    }

    void advance() override
    {
        // Two things finish in either order, the local offer and the ICE gathering. Each calls
        // advance(), and the later one gets past this line.
        if (_closed || _localSdp.empty() || !_gathered) return;
        // First pass: the server's answer is composed and set. _answered is raised before the
        // request, so a call that comes while it is pending does not send a second answer.
        if (!_answered) {
            _answered = true;
            std::string mid = sdpAttribute(_localSdp, "mid");
            // The answer must name the same m-section as the offer. "0" stands in if the offer
            // carries no mid.
            _mid = mid.empty() ? "0" : mid;
            std::ostringstream a;
            // The text mirrors the one m-section of the offer from the server's side: recvonly
            // against its sendonly, with the same payload type 111. Port 9 is the usual
            // placeholder, as the real addresses come from the ICE candidates.
            a << "v=0\r\no=- " << _ssrc << " 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
              << "a=group:BUNDLE " << _mid << "\r\n"
              << "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 127.0.0.1\r\n"
              << "a=mid:" << _mid << "\r\na=recvonly\r\na=rtcp-mux\r\n"
              << remoteTransportLines(_remote, false) << "a=rtpmap:111 OPUS/48000/2\r\n"
              << "a=fmtp:111 minptime=10;useinbandfec=1\r\n";
            setDescription("set-remote-description", GST_WEBRTC_SDP_TYPE_ANSWER, a.str(),
                           [](Session& s, const std::string&) {
                               auto& t = static_cast<WebRtcSendTransport&>(s);
                               t.addRemoteCandidates();
                               t._ready = true;
                               t.advance();
                           });
            return;
        }
        // The answer has been sent to webrtcbin but is not yet accepted; its completion calls
        // advance() again.
        if (!_ready) return;
        if (!_connectAsked) {
            // onConnect is called once in the transport's life and before the first onProduce,
            // since the server needs the DTLS parameters before media. The listener may close the
            // transport inside the call, hence the check after it.
            _connectAsked = true;
            _listener->onConnect(this, localParameters(_localSdp, _candidates, false));
            if (_closed) return;
        }
        if (_wantProduce) {
            // Cleared before the listener is called, so one produce() leads to no more than one
            // onProduce. A producer closed while negotiation was still running is not announced.
            _wantProduce = false;
            auto producer = _producer.lock();
            if (!producer || producer->isClosed()) return;
            std::ostringstream rtp;
            // Describes the stream just as the branch sends it: the same mid, payload type 111 and
            // ssrc, with the transport's id as the cname.
            rtp << R"({"mid":")" << _mid
                << R"(","codecs":[{"mimeType":"audio/opus","payloadType":111,"clockRate":48000,"channels":2,)"
                << R"("parameters":{"minptime":10,"useinbandfec":1}}],"encodings":[{"ssrc":)" << _ssrc
                << R"(}],"rtcp":{"cname":")" << _id << R"(","reducedSize":true}})";
            // The callback does nothing with the id it receives; the producer keeps the random one
            // it was built with.
            _sendListener->onProduce(this, "audio", rtp.str(), _appData, [](const std::string&) {});
        }
    }

private:
    SendTransportListener* _sendListener;
    std::shared_ptr<SendGate> _gate;
    // Weak: the caller of produce() owns the producer, and dropping it is enough to make room for
    // another.
    std::weak_ptr<WebRtcProducer> _producer;
    GstElement* _branch = nullptr;
    unsigned _ssrc = 1;
    std::string _mid;
    std::string _appData;
    bool _offered = false;
    bool _answered = false;
    bool _ready = false;
    bool _wantProduce = false;
    bool _captureStopped = false;
};

// Shares its BranchStats with the playback branch, so it reads the sample count and level, and
// silences playback, without touching the pipeline.
class WebRtcConsumer : public Consumer
{
public:
    WebRtcConsumer(std::string id, std::string producerId, std::shared_ptr<BranchStats> stats)
        : _id(std::move(id)), _producerId(std::move(producerId)), _track(std::make_shared<Track>(_id, stats)),
          _stats(std::move(stats))
    {
    }
    const std::string& id() const override { return _id; }
    const std::string& producerId() const override { return _producerId; }
    std::string kind() const override { return "audio"; }
    std::shared_ptr<AudioTrack> track() const override { return _track; }
    void close() override
    {
        // The stream's entry in Shared stays where it is. The branch still finds these stats and,
        // with playing false, fills its buffers with silence.
        _closed = true;
        _stats->playing = false;
    }
    bool isClosed() const override { return _closed; }
    long long decodedSamples() const override { return _stats->samples; }
    double level() const override { return _stats->level; }

    ConsumerListener* listener = nullptr;

private:
    // A remote track: disabling it silences its playback.
    class Track : public AudioTrack
    {
    public:
        Track(const std::string& id, std::shared_ptr<BranchStats> stats) : AudioTrack(id, ""), _stats(std::move(stats))
        {
            // BranchStats starts with playing true, so this call is what keeps a new consumer
            // silent until its track is enabled. _stats is already set by then.
            setEnabled(false);
        }
        void setEnabled(bool enabled) override
        {
            AudioTrack::setEnabled(enabled);
            if (_stats) _stats->playing = enabled;
        }

    private:
        std::shared_ptr<BranchStats> _stats;
    };

    // The order of these members matters: _track is built from the finished _id and a copy of the
    // stats pointer before _stats moves that pointer away.
    std::string _id, _producerId;
    std::shared_ptr<AudioTrack> _track;
    std::shared_ptr<BranchStats> _stats;
    bool _closed = false;
};

class WebRtcRecvTransport : public SessionTransport<RecvTransport>
{
public:
    WebRtcRecvTransport(const std::string& id, TransportListener* listener, const RemoteParameters& remote)
        : SessionTransport(id, "recv", listener, remote)
    {
    }
    void close() override
    {
        if (_closed) return;
        _closed = true;
        _state = "closed";
        shutdown();
        // consume() refuses once _closed is set, so a listener that calls it from here cannot
        // change _entries during the loop. Consumers already closed or released are passed over.
        for (auto& e : _entries)
            if (auto c = e.consumer.lock())
                if (!c->isClosed()) {
                    c->close();
                    if (c->listener) c->listener->onTransportClose(c.get());
                }
    }

    std::shared_ptr<Consumer> consume(ConsumerListener* listener, const std::string& id, const std::string& producerId,
                                      const std::string& kind, const std::string& rtpParameters) override
    {
        // Everything is checked before anything is stored, so a refused consumer leaves neither a
        // stream nor an entry behind.
        if (_closed || kind != "audio") return nullptr;
        rapidjson::Document rtp;
        if (!talp::json::parse(rtp, rtpParameters.c_str(), rtpParameters.size()) || !rtp.IsObject() ||
            !rtp.HasMember("codecs") || !rtp["codecs"].IsArray() || rtp["codecs"].Empty()) {
            return refuse("[sfu] Consumer %s without codecs", id.c_str());
        }
        Entry e;
        // The first codec decides; further ones are not looked at. The MIME type is compared in
        // lower case, so "audio/OPUS" is accepted.
        const auto& codec = rtp["codecs"][0];
        std::string mime = member(codec, "mimeType");
        for (auto& ch : mime)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (mime != "audio/opus") {
            return refuse("[sfu] Consumer %s is not Opus", id.c_str());
        }
        e.payloadType = int(number(codec, "payloadType", 100));
        // Without a mid the consumer gets the count of entries so far: the third one becomes "2".
        e.mid = member(rtp, "mid", std::to_string(_entries.size()));
        if (rtp.HasMember("encodings") && rtp["encodings"].IsArray() && !rtp["encodings"].Empty())
            e.ssrc = number(rtp["encodings"][0], "ssrc", 0);
        e.cname = rtp.HasMember("rtcp") ? member(rtp["rtcp"], "cname", "remote") : "remote";
        // The mid names the m-section and is the key in Shared::streams, so it has to be unique.
        // Entries of closed consumers remain in the list, and their mids stay taken.
        for (const auto& other : _entries)
            if (other.mid == e.mid) {
                return refuse("[sfu] Consumer %s repeats mid %s", id.c_str(), e.mid.c_str());
            }
        auto stats = std::make_shared<BranchStats>();
        {
            // The stream is registered before negotiation starts, so packets that arrive early
            // find their consumer. An ssrc of 4294967296 does not fit in 32 bits and is stored as
            // 0. The entry count serves as the order, which grows with each consumer.
            std::lock_guard<std::mutex> lock(_shared->lock);
            // An ssrc RTP cannot carry tells nothing: the pad's mid stands.
            uint32_t ssrc = e.ssrc > 0 && e.ssrc <= 0xFFFFFFFFLL ? uint32_t(e.ssrc) : 0;
            _shared->streams[e.mid] = StreamEntry{ssrc, _entries.size(), stats};
        }
        auto consumer = std::make_shared<WebRtcConsumer>(id, producerId, stats);
        consumer->listener = listener;
        e.consumer = consumer;
        _entries.push_back(e);
        // Marks that the description no longer covers every entry. Several consumers added before
        // advance() runs share one offer.
        _dirty = true;
        postSelf([](Session& s) { s.advance(); });
        return consumer;
    }

protected:
    struct Entry
    {
        std::string mid;
        int payloadType = 100;
        long long ssrc = 0;
        std::string cname;
        // Weak: the caller owns the consumer, and the entry stays after it has gone.
        std::weak_ptr<WebRtcConsumer> consumer;
    };

    std::string offer()
    {
        std::ostringstream o;
        // Writes the server's whole offer anew, with a version one higher each time. Entries are
        // added at the end and not removed, so the m-sections keep their order from one offer to
        // the next, as SDP requires.
        o << "v=0\r\no=- 7 " << ++_version << " IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE";
        for (const auto& e : _entries)
            o << " " << e.mid;
        o << "\r\n";
        for (const auto& e : _entries) {
            o << "m=audio 9 UDP/TLS/RTP/SAVPF " << e.payloadType << "\r\nc=IN IP4 127.0.0.1\r\n"
              << "a=mid:" << e.mid << "\r\na=sendonly\r\na=rtcp-mux\r\n"
              << remoteTransportLines(_remote, true) << "a=rtpmap:" << e.payloadType << " OPUS/48000/2\r\n"
              << "a=fmtp:" << e.payloadType << " minptime=10;useinbandfec=1\r\n";
            // Naming the ssrc lets webrtcbin assign the packets to this m-section. Without one,
            // the line is left out.
            if (e.ssrc) o << "a=ssrc:" << e.ssrc << " cname:" << e.cname << "\r\n";
        }
        return o.str();
    }

    void advance() override
    {
        if (_closed) return;
        // One negotiation runs at a time. A consumer added meanwhile sets _dirty again, and the
        // advance() at the end of the running one starts the next. The steps are: set the offer,
        // create the answer, set the answer.
        if (!_negotiating && _dirty) {
            _dirty = false;
            _negotiating = true;
            setDescription("set-remote-description", GST_WEBRTC_SDP_TYPE_OFFER, offer(),
                           [](Session& s, const std::string&) {
                               auto& t = static_cast<WebRtcRecvTransport&>(s);
                               // The server's candidates hold for the whole transport, so they are
                               // added after the first offer and not again.
                               if (!t._candidatesAdded) {
                                   t._candidatesAdded = true;
                                   t.addRemoteCandidates();
                               }
                               t.request("create-answer", nullptr, "answer", [](Session& s2, const std::string& sdp) {
                                   auto& t2 = static_cast<WebRtcRecvTransport&>(s2);
                                   t2.setDescription("set-local-description", GST_WEBRTC_SDP_TYPE_ANSWER, sdp,
                                                     [sdp](Session& s3, const std::string&) {
                                                         auto& t3 = static_cast<WebRtcRecvTransport&>(s3);
                                                         t3._localSdp = sdp;
                                                         // Cleared before advance() is called, or neither a
                                                         // waiting offer nor onConnect would get through.
                                                         t3._negotiating = false;
                                                         t3.advance();
                                                     });
                               });
                           });
            return;
        }
        // onConnect needs a local answer and the full list of candidates. If another consumer is
        // already waiting, its negotiation goes first and the connect follows after it.
        if (_negotiating || _localSdp.empty() || !_gathered) return;
        if (!_connectAsked) {
            _connectAsked = true;
            // Here the role comes from webrtcbin's answer, so the parameters are built with
            // answering set to true. Later negotiations do not repeat the call.
            _listener->onConnect(this, localParameters(_localSdp, _candidates, true));
        }
    }

private:
    std::vector<Entry> _entries;
    bool _dirty = false;
    bool _negotiating = false;
    bool _candidatesAdded = false;
    int _version = 0;
};

} // namespace

std::shared_ptr<SendTransport> createWebRtcSendTransport(SendTransportListener* listener, const std::string& id,
                                                         const RemoteParameters& remote, const TransportHost& host)
{
    // The shared_ptr must exist before start(), because the signal handlers take weak_from_this().
    // If start() fails, t is the sole owner and its destruction releases the pipeline.
    auto t = std::make_shared<WebRtcSendTransport>(id, listener, remote);
    if (!t->start(host)) return nullptr;
    return t;
}

std::shared_ptr<RecvTransport> createWebRtcRecvTransport(TransportListener* listener, const std::string& id,
                                                         const RemoteParameters& remote, const TransportHost& host)
{
    // As for sending: owned first, then started, and null if the pipeline cannot be made or does
    // not start.
    auto t = std::make_shared<WebRtcRecvTransport>(id, listener, remote);
    if (!t->start(host)) return nullptr;
    return t;
}

} // namespace sfu
} // namespace talp
