#!/usr/bin/python3
"""Loopback voice server for the bridge tests: the signalling of the voice rooms over
WebSocket and, with --media, the server's media side as a real WebRTC peer (aiortc,
host candidates on 127.0.0.1 only).

Prints "<port> <control port>" once listening. Every message in and out, and what the
media side hears, goes to --log as JSON lines. A control connection (the second port)
takes JSON commands: {"cmd": "push", "msg": {...}} sends msg to every client,
{"cmd": "drop"} closes every client socket, {"cmd": "bot", "peerId": ..., "room": ...} has a
player join late with a producer (see add_bot).

Rooms steer the answers: "fail..." answers the join with an error, "redirect..." sends
a redirect to --redirect-url first, "slow..." answers createTransport late, "bot..." has a
server-side producer ("bots2..." two) among the existing producers; "mine..." lists a producer
of the joining peer's own id; in rooms named with "anon" the consumed answers carry no peer id.
With --media a bot sends a tone, 440 Hz from "bot-peer" and 1000 Hz from any other; its stream
goes on after a pushed "producerClosed", so only the client can silence it.
"""
import argparse
import asyncio
import json
import math
import signal
import ssl
import sys

import websockets

ap = argparse.ArgumentParser()
ap.add_argument("--log", required=True)
ap.add_argument("--media", action="store_true")
ap.add_argument("--redirect-url", default="")
ap.add_argument("--cert", default="")
ap.add_argument("--key", default="")
args = ap.parse_args()

logf = open(args.log, "a", buffering=1)


def log(entry):
    logf.write(json.dumps(entry, ensure_ascii=False) + "\n")


if args.media:
    import aioice.ice
    import fractions
    import numpy
    from av import AudioFrame
    from aiortc import (RTCCertificate, RTCDtlsFingerprint, RTCDtlsParameters, RTCDtlsTransport,
                        RTCIceCandidate, RTCIceGatherer, RTCIceParameters, RTCIceTransport,
                        RTCRtpReceiver, RTCRtpSender)
    from aiortc.mediastreams import MediaStreamTrack
    from aiortc.rtcrtpreceiver import RemoteStreamTrack
    from aiortc.rtcrtpparameters import (RTCRtcpParameters, RTCRtpCodecParameters, RTCRtpDecodingParameters,
                                         RTCRtpEncodingParameters, RTCRtpReceiveParameters, RTCRtpSendParameters)

    # Loopback only: the tests never reach another address.
    aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

    class Tone(MediaStreamTrack):
        kind = "audio"

        def __init__(self, freq):
            super().__init__()
            self.freq = freq
            self.pts = 0
            self.start = None

        async def recv(self):
            loop = asyncio.get_event_loop()
            if self.start is None:
                self.start = loop.time()
            wait = self.start + self.pts / 48000 - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            t = (numpy.arange(960) + self.pts) / 48000.0
            samples = (numpy.sin(2 * math.pi * self.freq * t) * 12000).astype(numpy.int16)
            frame = AudioFrame.from_ndarray(samples.reshape(1, -1), format="s16", layout="mono")
            frame.sample_rate = 48000
            frame.pts = self.pts
            frame.time_base = fractions.Fraction(1, 48000)
            self.pts += 960
            return frame

OPUS = {"kind": "audio", "mimeType": "audio/opus", "clockRate": 48000, "channels": 2,
        "preferredPayloadType": 111, "parameters": {"minptime": 10, "useinbandfec": 1}}
CAPS = {"codecs": [OPUS], "headerExtensions": []}


class Transport:
    def __init__(self, tid, direction):
        self.id = tid
        self.direction = direction
        self.ice = self.dtls = None
        self.started = None

    async def setup(self):
        if not args.media:
            return ({"usernameFragment": "ufrag" + self.id, "password": "pwd" + self.id, "iceLite": False},
                    [{"foundation": "1", "priority": 1, "ip": "127.0.0.1", "port": 9, "protocol": "udp",
                      "type": "host"}],
                    {"role": "auto", "fingerprints": [{"algorithm": "sha-256", "value": "00"}]})
        gatherer = RTCIceGatherer(iceServers=[])
        await gatherer.gather()
        self.ice = RTCIceTransport(gatherer)
        # The client offers on its send transport and answers on its receive transport.
        gatherer._connection.ice_controlling = self.direction == "recv"
        self.dtls = RTCDtlsTransport(self.ice, [RTCCertificate.generateCertificate()])
        p = gatherer.getLocalParameters()
        cands = [{"foundation": c.foundation, "priority": c.priority, "ip": c.ip, "port": c.port,
                  "protocol": c.protocol, "type": c.type} for c in gatherer.getLocalCandidates()]
        fp = self.dtls.getLocalParameters().fingerprints
        role = "server" if self.direction == "recv" else "client"
        return ({"usernameFragment": p.usernameFragment, "password": p.password, "iceLite": False}, cands,
                {"role": role, "fingerprints": [{"algorithm": f.algorithm, "value": f.value} for f in fp]})

    async def connect(self, dtls):
        if not args.media or self.started:
            return
        ice = dtls.get("iceParameters", {})
        for c in dtls.get("iceCandidates", []):
            await self.ice.addRemoteCandidate(RTCIceCandidate(
                component=1, foundation=str(c.get("foundation", "1")), ip=c["ip"], port=int(c["port"]),
                priority=int(c.get("priority", 1)), protocol=c.get("protocol", "udp"), type=c.get("type", "host")))
        await self.ice.addRemoteCandidate(None)
        remote = RTCDtlsParameters(fingerprints=[RTCDtlsFingerprint(algorithm=f["algorithm"], value=f["value"])
                                                 for f in dtls.get("fingerprints", [])])

        async def run():
            await self.ice.start(RTCIceParameters(usernameFragment=ice.get("usernameFragment"),
                                                  password=ice.get("password")))
            log({"event": "ice", "transport": self.id, "state": self.ice.state})
            await self.dtls.start(remote)
            log({"event": "dtls", "transport": self.id, "state": self.dtls.state})
        self.started = asyncio.ensure_future(run())


def codec_params(rtp):
    c = rtp["codecs"][0]
    return RTCRtpCodecParameters(mimeType=c["mimeType"], clockRate=c["clockRate"], channels=c.get("channels", 2),
                                 payloadType=c["payloadType"], parameters=c.get("parameters", {}))


class Server:
    def __init__(self):
        self.clients = set()
        self.peers = {}  # peerId -> dict(ws, room, transports)
        self.producers = {}  # producerId -> dict(peerId, room, gamedata, track, rtp)
        self.counter = 0
        self.bot_track = None

    def next_id(self, prefix):
        self.counter += 1
        return "%s%d" % (prefix, self.counter)

    async def send(self, ws, msg):
        log({"dir": "out", "msg": msg})
        try:
            await ws.send(json.dumps(msg, ensure_ascii=False))
        except websockets.ConnectionClosed:
            pass

    async def client(self, ws, path=None):
        self.clients.add(ws)
        me = None
        try:
            async for text in ws:
                msg = json.loads(text)
                log({"dir": "in", "msg": msg})
                me = msg.get("peerId", me)
                await self.handle(ws, msg)
        except websockets.ConnectionClosed:
            pass
        finally:
            self.clients.discard(ws)
            log({"event": "closed", "peerId": me})
            await self.leave(me, ws)

    async def leave(self, peer_id, ws):
        p = self.peers.get(peer_id)
        if not p or p["ws"] is not ws:
            return
        del self.peers[peer_id]
        for pid in [k for k, v in self.producers.items() if v["peerId"] == peer_id]:
            await self.close_producer(pid)
        for t in p["transports"].values():
            if t.dtls:
                await t.dtls.stop()
                await t.ice.stop()

    async def close_producer(self, pid):
        prod = self.producers.pop(pid, None)
        if not prod:
            return
        if prod.get("receiver"):
            await prod["receiver"].stop()
        for other_id, other in self.peers.items():
            if other_id != prod["peerId"] and other["room"] == prod["room"]:
                await self.send(other["ws"], {"action": "producerClosed", "producerId": pid})

    async def handle(self, ws, msg):
        action = msg.get("action")
        room = msg.get("roomId", "")
        peer_id = msg.get("peerId", "")
        if action == "joinRoom":
            if room.startswith("fail"):
                await self.send(ws, {"action": "joinRoom", "error": "房间已满"})
                return
            if room.startswith("redirect") and not msg.get("redirected"):
                await self.send(ws, {"action": "redirect", "serverUrl": args.redirect_url, "roomId": room})
                return
            self.peers[peer_id] = {"ws": ws, "room": room, "transports": {}}
            existing = [{"producerId": k, "peerId": v["peerId"], "gamedata": v["gamedata"]}
                        for k, v in self.producers.items() if v["room"] == room and v["peerId"] != peer_id]
            bots = 2 if room.startswith("bots2") else 1 if room.startswith("bot") else 0
            for n in range(bots):
                peer = "bot-peer" if n == 0 else "bot-peer-%d" % (n + 1)
                if any(v["peerId"] == peer and v["room"] == room for v in self.producers.values()):
                    continue
                pid = self.next_id("bot-producer-")
                self.producers[pid] = {"peerId": peer, "room": room, "gamedata": "bot-data"}
                existing.append({"producerId": pid, "peerId": peer, "gamedata": "bot-data"})
            if room.startswith("mine"):
                existing.append({"producerId": "own-producer", "peerId": peer_id, "gamedata": "x"})
                existing.append({"producerId": "anon-producer", "gamedata": "x"})
            await self.send(ws, {"action": "joined", "roomId": room, "routerRtpCapabilities": CAPS,
                                 "existingProducers": existing})
        elif action == "createTransport":
            peer = self.peers.get(peer_id)
            if not peer:
                await self.send(ws, {"action": "createTransport", "error": "not joined"})
                return
            if room.startswith("slow"):
                await asyncio.sleep(1.2)
            t = Transport(self.next_id("transport-"), msg.get("direction"))
            peer["transports"][t.id] = t
            ice, cands, dtls = await t.setup()
            await self.send(ws, {"action": "transportCreated", "id": t.id, "direction": t.direction,
                                 "iceParameters": ice, "iceCandidates": cands, "dtlsParameters": dtls})
        elif action == "connectTransport":
            t = self.peers.get(peer_id, {}).get("transports", {}).get(msg.get("transportId"))
            if t:
                await t.connect(msg.get("dtlsParameters", {}))
            await self.send(ws, {"action": "transportConnected", "transportId": msg.get("transportId")})
        elif action == "produce":
            t = self.peers.get(peer_id, {}).get("transports", {}).get(msg.get("transportId"))
            pid = self.next_id("producer-")
            prod = {"peerId": peer_id, "room": room, "gamedata": msg.get("appData", {}).get("gamedata", ""),
                    "rtp": msg.get("rtpParameters")}
            self.producers[pid] = prod
            if args.media and t:
                asyncio.ensure_future(self.receive(t, pid, prod))
            await self.send(ws, {"action": "produced", "id": pid})
            for other_id, other in self.peers.items():
                if other_id != peer_id and other["room"] == room:
                    await self.send(other["ws"], {"action": "newProducer", "producerId": pid, "peerId": peer_id,
                                                  "gamedata": prod["gamedata"]})
        elif action == "consume":
            prod = self.producers.get(msg.get("producerId"))
            t = self.peers.get(peer_id, {}).get("transports", {}).get(msg.get("transportId"))
            if not prod:
                await self.send(ws, {"action": "consume", "error": "no such producer"})
                return
            cid = self.next_id("consumer-")
            ssrc = 1000 + self.counter
            rtp = {"mid": str(self.counter), "codecs": [dict(OPUS, payloadType=100)],
                   "encodings": [{"ssrc": ssrc}], "rtcp": {"cname": "server-" + cid}}
            del rtp["codecs"][0]["preferredPayloadType"]
            if args.media and t and prod["peerId"].startswith("bot-peer"):
                sending = await self.send_tone(t, rtp, 440 if prod["peerId"] == "bot-peer" else 1000)
                if prod.get("streamFirst"):
                    await sending.wait()
                    await asyncio.sleep(0.5)
            reply = {"action": "consumed", "id": cid, "producerId": msg.get("producerId"), "kind": "audio",
                     "rtpParameters": rtp, "gamedata": prod["gamedata"]}
            if "anon" not in room:
                reply["peerId"] = prod["peerId"]
            await self.send(ws, reply)
        elif action == "closeProducer":
            await self.close_producer(msg.get("producerId"))
        elif action == "leaveRoom":
            await self.leave(peer_id, ws)
        else:
            await self.send(ws, {"action": action, "error": "unknown action"})

    async def receive(self, t, pid, prod):
        rtp = prod["rtp"] or {}
        receiver = RTCRtpReceiver("audio", t.dtls)
        receiver._track = RemoteStreamTrack(kind="audio")
        prod["receiver"] = receiver
        enc = rtp.get("encodings", [{}])[0]
        params = RTCRtpReceiveParameters(codecs=[codec_params(rtp)],
                                         encodings=[RTCRtpDecodingParameters(ssrc=enc.get("ssrc"),
                                                                             payloadType=rtp["codecs"][0]["payloadType"])],
                                         muxId=rtp.get("mid", ""), rtcp=RTCRtcpParameters(mux=True))
        while t.started is None:
            await asyncio.sleep(0.02)
        await t.started
        if pid not in self.producers:
            return
        await receiver.receive(params)

        async def listen():
            frames, energy = 0, 0.0
            try:
                while True:
                    frame = await receiver.track.recv()
                    data = frame.to_ndarray().astype(numpy.float64)
                    frames += 1
                    energy = float(numpy.sqrt(numpy.mean(data * data)))
                    if frames % 10 == 0:
                        log({"event": "audio", "producerId": pid, "frames": frames, "rms": energy})
            except Exception:
                log({"event": "audio-end", "producerId": pid, "frames": frames})
        asyncio.ensure_future(listen())

    async def send_tone(self, t, rtp, freq):
        sender = RTCRtpSender(Tone(freq), t.dtls)
        ssrc = rtp["encodings"][0]["ssrc"]
        sender._ssrc = ssrc
        params = RTCRtpSendParameters(codecs=[codec_params(rtp)], encodings=[RTCRtpEncodingParameters(ssrc=ssrc, payloadType=100)],
                                      muxId=rtp["mid"], rtcp=RTCRtcpParameters(cname=rtp["rtcp"]["cname"],
                                                                               ssrc=ssrc, mux=True))

        async def later():
            while t.started is None:
                await asyncio.sleep(0.02)
            await t.started
            await sender.send(params)
            log({"event": "sending", "ssrc": ssrc})
            sending.set()
        sending = asyncio.Event()
        asyncio.ensure_future(later())
        return sending

    # A player joining late: its producer is announced to the room, and when consumed its
    # stream starts a while before the consumed answer goes out, as a forwarding server may do.
    async def add_bot(self, peer, room):
        pid = self.next_id("bot-producer-")
        self.producers[pid] = {"peerId": peer, "room": room, "gamedata": "bot-data", "streamFirst": True}
        for other in self.peers.values():
            if other["room"] == room:
                await self.send(other["ws"], {"action": "newProducer", "producerId": pid, "peerId": peer,
                                              "gamedata": "bot-data"})

    async def control(self, ws, path=None):
        async for text in ws:
            cmd = json.loads(text)
            if cmd.get("cmd") == "push":
                for c in list(self.clients):
                    await self.send(c, cmd["msg"])
            elif cmd.get("cmd") == "bot":
                await self.add_bot(cmd["peerId"], cmd["room"])
            elif cmd.get("cmd") == "drop":
                for c in list(self.clients):
                    await c.close()
            await ws.send("ok")


async def main():
    server = Server()
    ctx = None
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
    s1 = await websockets.serve(server.client, "127.0.0.1", 0, ssl=ctx)
    s2 = await websockets.serve(server.control, "127.0.0.1", 0)
    print(s1.sockets[0].getsockname()[1], s2.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.get_event_loop().create_future()
    asyncio.get_event_loop().add_signal_handler(signal.SIGTERM, stop.set_result, None)
    await stop


asyncio.run(main())
