#!/usr/bin/env python3
"""A reverse proxy on 127.0.0.1 that rewrites the Host header, for the sync tests.

Usage: host_rewrite_proxy.py TARGET_PORT

Every request goes to 127.0.0.1:TARGET_PORT with "Host: 127.0.0.1:TARGET_PORT"
in place of the client's, all other headers as sent (Destination and If
included), one request per connection ("Connection: close"). The bound port is
printed on stdout.
"""
import socket
import sys
import threading

target_port = int(sys.argv[1])
TIMEOUT = 60  # seconds of silence before a connection is dropped
HEAD_LIMIT = 256 * 1024


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        if len(data) > HEAD_LIMIT:
            return None, b""
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    return head, rest


def serve(client):
    client.settimeout(TIMEOUT)
    try:
        head, body = read_head(client)
        if head is None:
            return
        lines = head.split(b"\r\n")
        kept = [lines[0]]
        length = 0
        for line in lines[1:]:
            name = line.split(b":", 1)[0].strip().lower()
            if name in (b"host", b"connection"):
                continue
            if name == b"content-length":
                length = int(line.split(b":", 1)[1])
            kept.append(line)
        kept.append(b"Host: 127.0.0.1:%d" % target_port)
        kept.append(b"Connection: close")
        while len(body) < length:
            chunk = client.recv(min(65536, length - len(body)))
            if not chunk:
                return
            body += chunk
        upstream = socket.create_connection(("127.0.0.1", target_port), timeout=TIMEOUT)
        try:
            upstream.sendall(b"\r\n".join(kept) + b"\r\n\r\n" + body)
            while True:
                chunk = upstream.recv(65536)
                if not chunk:
                    break
                client.sendall(chunk)
        finally:
            upstream.close()
    except OSError:
        pass
    finally:
        client.close()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(64)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
