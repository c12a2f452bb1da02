#!/usr/bin/env python3
"""A small HTTP server that answers like a failing WebDAV server, for the sync tests.

Usage: fault_webdav_server.py RULES_JSON REQUEST_LOG

RULES_JSON maps "METHOD /path" to a rule:
  {"status": 200, "body": "text"}     answer with that status and body
  {"status": 200, "cut": 100000}      promise 100000 bytes, send half, close
  {"status": 200, "stall": 100000}    promise 100000 bytes, send half, then wait
  {"hang": true}                       read the request and never answer
Anything else answers 404. Every request is appended to REQUEST_LOG as one JSON
line {method, path, authorization, length}. The bound port is printed on stdout.
"""
import http.server
import json
import sys
import threading
import time

rules = json.loads(sys.argv[1])
log_path = sys.argv[2]
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with log_lock, open(log_path, "a") as log:
            log.write(json.dumps({"method": self.command, "path": self.path,
                                  "authorization": self.headers.get("Authorization"),
                                  "length": len(body)}) + "\n")
        rule = rules.get(self.command + " " + self.path, {"status": 404, "body": "not found"})
        if rule.get("hang"):
            time.sleep(3600)
            return
        self.send_response(rule.get("status", 200))
        promised = rule.get("cut") or rule.get("stall")
        if promised:
            self.send_header("Content-Length", str(promised))
            self.end_headers()
            self.wfile.write(b"x" * (promised // 2))
            self.wfile.flush()
            if rule.get("stall"):
                time.sleep(3600)
            self.close_connection = True
            return
        data = rule.get("body", "").encode()
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_PUT = do_PROPFIND = do_HEAD = handle_any


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
