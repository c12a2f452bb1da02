#!/usr/bin/env python3
"""A small HTTP server that answers like a failing WebDAV server, for the sync tests.

Usage: fault_webdav_server.py RULES_JSON REQUEST_LOG [ROOT]

RULES_JSON maps "METHOD /path" to a rule:
  {"status": 200, "body": "text"}     answer with that status and body
  {"status": 200, "cut": 100000}      promise 100000 bytes, send half, close
  {"status": 200, "stall": 100000}    promise 100000 bytes, send half, then wait
  {"hang": true}                       read the request and never answer
With ROOT, the folder is served like a plain WebDAV server that writes uploads
in place (GET, HEAD, PUT, MOVE with Destination and Overwrite, DELETE, PROPFIND
of a file's getcontentlength), and rules may instead spoil the real transfers:
  {"cut_file": true}                   GET: promise the whole file, send a random part, close
  {"drop_upload": true}                PUT: write a random part of the body in place, close
  {"every": 2}                         apply the rule to every second matching request only
  {"rate": 4000000}                    GET and PUT bodies move at about that many bytes a second
  {"move_lies": true}                  MOVE: the file goes nowhere in the folder, the answer is 201
  {"no_length": true}                  PROPFIND: 207 without a getcontentlength value
  {"length_delta": 1}                  PROPFIND: the file's length plus that many bytes
  {"delay": 2.5}                       wait that many seconds before answering
  {"status": 200, "headers": {...}}    answer with these headers too (a "DAV" class, a "Lock-Token")
  {"status": 200, "big": 104857600}    a body of that many spaces, sent as fast as the client takes it
  {"status": 207, "body": "<x", "repeat": 1000}   the body that many times over
      (with "head" and "tail": those before and after it)
  {"status": 200, "big_header": 1048576}  a header line of that many bytes before the body
A run's temporary upload name ("pell.db.uploading-" and the run's tag) matches
the rules and is logged as "pell.db.uploading"; "raw_path" keeps it as sent.
Anything else answers 404 (OPTIONS, LOCK and UNLOCK of a served folder: 405).
Every request is appended to REQUEST_LOG as one JSON line {method, path,
raw_path, authorization, length, destination, overwrite, if, lock_token,
headers (the names of all headers sent)}. The bound port is
printed on stdout.
"""
import http.server
import json
import os
import random
import re
import sys
import threading
import time
import urllib.parse

rules = json.loads(sys.argv[1])
log_path = sys.argv[2]
root = sys.argv[3] if len(sys.argv) > 3 else None
lock = threading.Lock()
seen = {}  # rule key -> matching requests so far


def local_path(url_path):
    name = urllib.parse.unquote(urllib.parse.urlsplit(url_path).path).lstrip("/")
    return os.path.join(root, name)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, data=b""):
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def paced_write(self, data, rate):
        step = 65536
        for start in range(0, len(data), step):
            self.wfile.write(data[start:start + step])
            if rate:
                time.sleep(min(step, len(data) - start) / rate)

    def paced_read(self, length, rate):
        chunks = []
        left = length
        while left > 0:
            chunk = self.rfile.read(min(65536, left))
            if not chunk:
                break
            chunks.append(chunk)
            left -= len(chunk)
            if rate:
                time.sleep(len(chunk) / rate)
        return b"".join(chunks)

    def handle_any(self):
        raw_path = self.raw_path = self.path
        self.path = re.sub(r"\.uploading-[0-9a-z]+$", ".uploading", self.path)
        key = self.command + " " + self.path
        rule = rules.get(key)
        if rule is not None and rule.get("every"):
            with lock:
                seen[key] = seen.get(key, 0) + 1
                if seen[key] % rule["every"] != 0:
                    rule = {k: v for k, v in rule.items() if k == "rate"}
        rule = rule or {}
        length = int(self.headers.get("Content-Length") or 0)
        dropped = rule.get("drop_upload") and self.command == "PUT" and root
        if dropped:
            body = self.rfile.read(random.randint(0, length))
        elif self.command == "PUT" and root:
            body = self.paced_read(length, rule.get("rate"))
        else:
            body = self.rfile.read(length) if length else b""
        with lock, open(log_path, "a") as log:
            log.write(json.dumps({"method": self.command, "path": self.path, "raw_path": raw_path,
                                  "if": self.headers.get("If"),
                                  "authorization": self.headers.get("Authorization"),
                                  "length": len(body),
                                  "destination": self.headers.get("Destination"),
                                  "overwrite": self.headers.get("Overwrite"),
                                  "lock_token": self.headers.get("Lock-Token"),
                                  "headers": list(self.headers.keys())}) + "\n")
        if dropped:
            with open(local_path(self.raw_path), "wb") as f:
                f.write(body)
            self.close_connection = True
            return
        if rule.get("delay"):
            time.sleep(rule["delay"])
        if rule.get("hang"):
            time.sleep(3600)
            return
        if "status" in rule:
            self.send_response(rule["status"])
            if rule.get("big"):
                self.send_header("Content-Length", str(rule["big"]))
                self.end_headers()
                piece = b" " * 65536
                try:
                    for start in range(0, rule["big"], len(piece)):
                        self.wfile.write(piece[:rule["big"] - start])
                except OSError:
                    pass  # the client stopped reading
                self.close_connection = True
                return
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
            data = (rule.get("head", "") + rule.get("body", "") * rule.get("repeat", 1) + rule.get("tail", "")).encode()
            for name, value in rule.get("headers", {}).items():
                self.send_header(name, value)
            if rule.get("big_header"):
                self.send_header("X-Padding", "a" * rule["big_header"])
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        if root:
            self.serve_folder(rule, body)
        else:
            self.answer(404, b"not found")

    def serve_folder(self, rule, body):
        path = local_path(self.raw_path)
        if self.command == "GET":
            if not os.path.isfile(path):
                return self.answer(404)
            with open(path, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if rule.get("cut_file"):
                self.wfile.write(data[:random.randint(0, max(len(data) - 1, 0))])
                self.close_connection = True
                return
            self.paced_write(data, rule.get("rate"))
        elif self.command == "PUT":
            with open(path, "wb") as f:  # in place, like many servers
                f.write(body)
            self.answer(201)
        elif self.command == "MOVE":
            destination = self.headers.get("Destination") or ""
            target = local_path(destination)
            if not os.path.isfile(path):
                return self.answer(404)
            if rule.get("move_lies"):
                os.remove(path)  # as a server that moved it out of the folder
                return self.answer(201)
            exists = os.path.exists(target)
            if exists and self.headers.get("Overwrite", "T") == "F":
                return self.answer(412)
            os.replace(path, target)
            self.answer(204 if exists else 201)
        elif self.command == "PROPFIND":
            if not os.path.isfile(path):
                return self.answer(404)
            # The default namespace, as some servers write it; an empty
            # element in a 404 propstat when the property is withheld.
            if rule.get("no_length"):
                props = ("<propstat><prop><getcontentlength/></prop>"
                         "<status>HTTP/1.1 404 Not Found</status></propstat>")
            else:
                length = os.path.getsize(path) + rule.get("length_delta", 0)
                props = ("<propstat><prop><getcontentlength>%d</getcontentlength></prop>"
                         "<status>HTTP/1.1 200 OK</status></propstat>" % length)
            xml = ('<?xml version="1.0" encoding="utf-8"?><multistatus xmlns="DAV:"><response>'
                   "<href>%s</href>%s</response></multistatus>" % (self.path, props))
            self.answer(207, xml.encode())
        elif self.command == "HEAD":
            if not os.path.isfile(path):
                return self.answer(404)
            self.send_response(200)
            self.send_header("Content-Length", str(os.path.getsize(path)))
            self.end_headers()
        elif self.command == "DELETE":
            if not os.path.isfile(path):
                return self.answer(404)
            os.remove(path)
            self.answer(204)
        else:
            self.answer(405)

    do_GET = do_PUT = do_PROPFIND = do_HEAD = do_MOVE = do_DELETE = handle_any
    do_OPTIONS = do_LOCK = do_UNLOCK = handle_any


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
