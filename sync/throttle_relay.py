#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that passes bytes to another local port at a set rate, a slow link for the sync tests.

Usage: throttle_relay.py TARGET_PORT BYTES_PER_SECOND

Each direction of each connection moves at about that rate. The bound port is
printed on stdout.
"""
import socket
import sys
import threading
import time

target_port = int(sys.argv[1])
rate = float(sys.argv[2])
piece = 16384


def pump(source, sink):
    try:
        while True:
            data = source.recv(piece)
            if not data:
                break
            sink.sendall(data)
            time.sleep(len(data) / rate)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client):
    try:
        upstream = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        client.close()
        return
    threading.Thread(target=pump, args=(client, upstream), daemon=True).start()
    threading.Thread(target=pump, args=(upstream, client), daemon=True).start()


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    serve(conn)
