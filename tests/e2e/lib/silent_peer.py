#!/usr/bin/env python3
"""A controller that never gets anywhere, for the quitting tests.

silent_peer.py tcp PORT  accepts TCP connections and never answers the WebSocket handshake
silent_peer.py ws PORT   completes the handshake, reads what the client sends, never answers
Ends by itself after 60 s.
"""
import base64
import hashlib
import socket
import sys
import threading
import time

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def serve_ws(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return
        data += chunk
    key = ""
    for line in data.decode("latin-1").split("\r\n"):
        if line.lower().startswith("sec-websocket-key:"):
            key = line.split(":", 1)[1].strip()
    accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
    conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n").encode())
    while conn.recv(4096):
        pass


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(16)
    print("listening", flush=True)
    if mode == "tcp":
        time.sleep(60)  # the kernel completes each TCP handshake; nobody ever reads
        return
    server.settimeout(60)
    try:
        while True:
            conn, _ = server.accept()
            threading.Thread(target=serve_ws, args=(conn,), daemon=True).start()
    except socket.timeout:
        pass


if __name__ == "__main__":
    main()
