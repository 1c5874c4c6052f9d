#!/usr/bin/env python3
"""Answers the client's discovery datagrams for a controller on another port, and records the
address each one was sent to, which central-sim cannot see.

discovery_peer.py WS_PORT LOG [SECONDS]

Binds UDP 0.0.0.0:57001. Every datagram becomes one JSON line in LOG: {"from", "to", "text"}; one
that asks {"type":"DISCOVER"} is answered with the controller at 127.0.0.1:WS_PORT. Ends by itself
after SECONDS (default 120).
"""
import json
import socket
import struct
import sys
import time

IP_PKTINFO = 8  # Linux's number; Python names only the IPv6 one

ws_port, log_path = int(sys.argv[1]), sys.argv[2]
deadline = time.monotonic() + (float(sys.argv[3]) if len(sys.argv) > 3 else 120)

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
s.bind(("0.0.0.0", 57001))
reply = json.dumps({"type": "RESPONSE", "serverIp": "127.0.0.1", "wsPort": ws_port}).encode()

with open(log_path, "a", buffering=1) as log:
    while time.monotonic() < deadline:
        s.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            data, ancillary, _, sender = s.recvmsg(4096, socket.CMSG_SPACE(12))
        except socket.timeout:
            break
        to = None
        for level, kind, value in ancillary:
            if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                # struct in_pktinfo: interface index, local address, header destination
                to = socket.inet_ntoa(struct.unpack("i4s4s", value[:12])[2])
        text = data.decode("utf-8", "replace")
        log.write(json.dumps({"from": f"{sender[0]}:{sender[1]}", "to": to, "text": text}) + "\n")
        try:
            asks = json.loads(text).get("type") == "DISCOVER"
        except (ValueError, AttributeError):
            asks = False
        if asks:
            s.sendto(reply, sender)
