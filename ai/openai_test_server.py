#!/usr/bin/python3
"""A small OpenAI-compatible server for the relay's tests and benchmark.

Listens on 127.0.0.1 (port 0 unless given) and prints its port on the first
line of standard output. Tests script it over HTTP:

  POST /__script {"key": K, "responses": [R, ...]}
      Requests whose path starts with "/K" take the next response R in turn;
      the last one repeats.
  GET  /__requests?key=K   every request received under "/K":
      [{"method", "path", "headers": [[name, value], ...], "body"}]

A response R has "status" (200), "headers" ([[name, value]] or {name: value}),
and one of:
  "body": text sent whole with a Content-Length;
  "events": data texts, each sent as "data: X\\n\\n" and flushed at once;
  "raw": text pieces sent as they are, flushed one by one;
  "raw_bytes": the same, each code point below 256 sent as that byte;
  "timestamps": N  N chat chunks whose content is the send time
      (CLOCK_MONOTONIC, nanoseconds), then "data: [DONE]";
  "fill": {"head": H, "unit": U, "bytes": N, "tail": T}  H, then U repeated
      until N bytes of it went out, then T: a huge answer made on the fly,
      stopped quietly when the client hangs up.
Streams end by closing the connection, or, with "chunked": true, are sent
with chunked transfer coding; "cut": true then drops the connection without
the last chunk. "delay_ms" waits before answering, "interval_ms" between
pieces, "hang": true never answers.
"""
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

lock = threading.Lock()
scripts = {}   # key -> {"responses": [...], "next": int}
received = {}  # key -> [request records]


def chunk(content):
    return json.dumps({"id": "chatcmpl-1", "object": "chat.completion.chunk", "created": 1700000000,
                       "model": "test-model",
                       "choices": [{"index": 0, "delta": {"content": content}, "finish_reason": None}]})


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def reply_json(self, value, status=200):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        url = urlparse(self.path)
        if url.path == "/__script":
            spec = json.loads(body)
            with lock:
                scripts[spec["key"]] = {"responses": spec["responses"], "next": 0}
                received[spec["key"]] = []
            return self.reply_json({"ok": True})
        if url.path == "/__requests":
            key = parse_qs(url.query)["key"][0]
            with lock:
                return self.reply_json(received.get(key, []))
        key = url.path.lstrip("/").split("/", 1)[0]
        with lock:
            script = scripts.get(key)
            if script is not None:
                received[key].append({"method": self.command, "path": self.path,
                                      "headers": [[k, v] for k, v in self.headers.items()],
                                      "body": body.decode("utf-8", "replace")})
                responses = script["responses"]
                response = responses[min(script["next"], len(responses) - 1)]
                script["next"] += 1
        if script is None:
            return self.reply_json({"error": {"message": "no script for " + key}}, 404)
        try:
            self.answer(response)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client stopped reading, as it may

    def answer(self, r):
        if r.get("hang"):
            time.sleep(3600)
            return
        time.sleep(r.get("delay_ms", 0) / 1000)
        self.send_response(r.get("status", 200))
        headers = r.get("headers", [])
        for name, value in headers.items() if isinstance(headers, dict) else headers:
            self.send_header(name, value)
        if "body" in r:
            data = r["body"].encode()
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        chunked = r.get("chunked", False)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        interval = r.get("interval_ms", 0) / 1000

        def write(text):
            data = text.encode() if isinstance(text, str) else text
            if chunked:
                data = b"%x\r\n%s\r\n" % (len(data), data)
            self.wfile.write(data)
            self.wfile.flush()

        if "fill" in r:
            fill = r["fill"]
            if fill.get("head"):
                write(fill["head"])
            unit = fill["unit"].encode()
            block = unit * max(1, (256 * 1024) // len(unit))
            left = fill["bytes"]
            while left > 0:
                piece = block[:left]
                write(piece)
                left -= len(piece)
            if fill.get("tail"):
                write(fill["tail"])
        elif "timestamps" in r:
            for _ in range(r["timestamps"]):
                time.sleep(interval)
                write("data: " + chunk(str(time.monotonic_ns())) + "\n\n")
            write("data: [DONE]\n\n")
        else:
            pieces = r.get("raw") or ["data: " + e + "\n\n" for e in r.get("events", [])]
            if "raw_bytes" in r:
                pieces = [p.encode("latin-1") for p in r["raw_bytes"]]
            for i, piece in enumerate(pieces):
                if i:
                    time.sleep(interval)
                write(piece)
        if chunked and not r.get("cut"):
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()


def exit_with_parent():
    """Ends the server when the test that started it is gone, however it ended."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    threading.Thread(target=exit_with_parent, daemon=True).start()
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
