#!/usr/bin/env python3
# Serves a folder on 127.0.0.1 for the updater's tests: the feed and the
# packages are plain files, over HTTPS and, on a second port, over plain HTTP.
# Prints both ports on one line ("HTTPS_PORT HTTP_PORT") once it listens.
#   feed_test_server.py FOLDER CERT.pem KEY.pem
# A few paths answer as hostile servers do instead of serving a file:
#   /to-http/P      302 to http://127.0.0.1:HTTP_PORT/P
#   /endless        200 without a length, zeros for as long as the client reads
#   /declared-huge  200 with a length of 1 GiB, then zeros as /endless
#   /stall          200 with a length of 1 MiB, then one byte every 200 ms
import functools
import http.server
import ssl
import sys
import threading
import time

ZEROS = bytes(64 * 1024)


class Handler(http.server.SimpleHTTPRequestHandler):
    http_port = 0

    def log_message(self, *args):
        pass

    def do_GET(self):
        try:
            if self.path.startswith("/to-http/"):
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:%d/%s" % (self.http_port, self.path[len("/to-http/"):]))
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif self.path in ("/endless", "/declared-huge"):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                if self.path == "/declared-huge":
                    self.send_header("Content-Length", str(1 << 30))
                self.end_headers()
                while True:
                    self.wfile.write(ZEROS)
            elif self.path == "/stall":
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(1 << 20))
                self.end_headers()
                while True:
                    self.wfile.write(b"\0")
                    self.wfile.flush()
                    time.sleep(0.2)
            else:
                super().do_GET()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the client gave up, as it should


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    folder, cert, key = sys.argv[1:4]
    handler = functools.partial(Handler, directory=folder)
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    Handler.http_port = plain.server_address[1]
    secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    for server in (plain, secure):
        server.daemon_threads = True
    print(secure.server_address[1], plain.server_address[1], flush=True)
    serve(plain)
    secure.serve_forever()


if __name__ == "__main__":
    main()
