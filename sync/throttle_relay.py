#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that passes bytes to another local port at a set rate, a slow link for the sync tests.

Usage: throttle_relay.py TARGET_PORT BYTES_PER_SECOND [CUT_CHANCE CUT_WITHIN [SEED]]

Each direction of each connection moves at about that rate (0: as fast as it
goes). With CUT_CHANCE, that share of the connections is cut, both ways, once a
random number of bytes below CUT_WITHIN has passed (counting both directions):
a link that drops; SEED makes its choices the same from run to run. The bound
port is printed on stdout.
"""
import random
import socket
import sys
import threading
import time

target_port = int(sys.argv[1])
rate = float(sys.argv[2])
cut_chance = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
cut_within = int(sys.argv[4]) if len(sys.argv) > 4 else 0
piece = 16384
if len(sys.argv) > 5:
    random.seed(int(sys.argv[5]))


class Link:
    """The two sockets of one connection and the bytes left before its cut."""

    def __init__(self, client, upstream):
        self.sockets = (client, upstream)
        self.lock = threading.Lock()
        cut = cut_within > 0 and random.random() < cut_chance
        self.left = random.randrange(cut_within) if cut else None

    def allowance(self, size):
        """How many of `size` bytes may pass; fewer means the link is cut after them."""
        with self.lock:
            if self.left is None:
                return size
            passed = min(size, self.left)
            self.left -= passed
            return passed

    def close(self):
        for s in self.sockets:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()


def pump(link, source, sink):
    try:
        while True:
            data = source.recv(piece)
            if not data:
                break
            allowed = link.allowance(len(data))
            sink.sendall(data[:allowed])
            if allowed < len(data):
                break
            if rate > 0:
                time.sleep(len(data) / rate)
    except OSError:
        pass
    link.close()


def serve(client):
    try:
        upstream = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        client.close()
        return
    link = Link(client, upstream)
    threading.Thread(target=pump, args=(link, client, upstream), daemon=True).start()
    threading.Thread(target=pump, args=(link, upstream, client), daemon=True).start()


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    serve(conn)
