#!/usr/bin/env python3
"""Apache httpd with mod_dav serving one folder, for tests: its own
configuration in a temporary folder, a free port on 127.0.0.1, no system
service, as root or as any other user.

  apache_dav_server.py ROOT USER PASSWORD [--no-locks] [--no-etags]

Prints the port it listens on as its first line, once the server answers, then
runs until SIGTERM or SIGINT, which stop httpd and remove the configuration.
With locks (the default) the folder is a class-2 WebDAV collection (LOCK and
UNLOCK through mod_dav_fs's lock database); --no-locks refuses LOCK and UNLOCK
(403), as a server without locks does. --no-etags sends no
ETag header. Every request is logged to ROOT/../apache-PORT.log."""

import base64
import hashlib
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HTTPD = "/usr/sbin/apache2"
MODULES = "/usr/lib/apache2/modules"
LOADED = ["mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
          "dav", "dav_fs"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def config(root, state, port, locks, etags, run_as):
    lines = [f"LoadModule {m}_module {MODULES}/mod_{m}.so" for m in LOADED]
    lines += [
        f"ServerRoot {state}",
        f"DefaultRuntimeDir {state}",
        f"PidFile {state}/httpd.pid",
        f"Listen 127.0.0.1:{port}",
        "ServerName 127.0.0.1",
        f"ErrorLog {state}/error.log",
        "LogLevel warn",
        "StartServers 1",
        "ServerLimit 2",
        "ThreadsPerChild 16",
        "MaxRequestWorkers 32",
        "Timeout 60",
        "KeepAlive On",
        f"DocumentRoot {root}",
        f"<Directory {root}>",
        "  Dav On",
        "  AuthType Basic",
        "  AuthName dav",
        f"  AuthUserFile {state}/users",
        "  Require valid-user",
        "  Options None",
        "  AllowOverride None",
        "</Directory>",
        "LimitXMLRequestBody 0",
        "LimitRequestBody 0",
    ]
    if run_as:
        lines += [f"User {run_as}", f"Group {run_as}"]
    # The lock database is always named: without one, mod_dav_fs of some 2.4
    # releases answers every PUT 500, and others make one of their own. A
    # server without locks refuses LOCK and UNLOCK instead.
    lines.append(f"DavLockDB {state}/locks/davlock")
    if not locks:
        lines += [
            "<If \"%{REQUEST_METHOD} in { 'LOCK', 'UNLOCK' }\">",
            "  Require all denied",
            "</If>",
        ]
    if not etags:
        lines.append("FileETag None")
    return "\n".join(lines) + "\n"


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = {a for a in sys.argv[1:] if a.startswith("--")}
    if len(args) != 3 or flags - {"--no-locks", "--no-etags"}:
        print(__doc__, file=sys.stderr)
        return 2
    root, user, password = os.path.abspath(args[0]), args[1], args[2]
    os.makedirs(root, exist_ok=True)
    state = tempfile.mkdtemp(prefix="apache-dav-")
    os.makedirs(f"{state}/locks")
    # httpd will not serve as root: its workers become www-data, which must be
    # able to write the folder and the lock database.
    run_as = None
    if os.geteuid() == 0:
        run_as = "www-data"
        pwd.getpwnam(run_as)
        for folder in (root, state, f"{state}/locks"):
            os.chmod(folder, 0o777)
    digest = base64.b64encode(hashlib.sha1(password.encode()).digest()).decode()
    with open(f"{state}/users", "w") as f:
        f.write(f"{user}:{{SHA}}{digest}\n")
    os.chmod(f"{state}/users", 0o644)

    log = open(os.path.join(os.path.dirname(root), "apache-dav.log"), "ab")
    httpd = None
    for _ in range(20):
        port = free_port()
        with open(f"{state}/httpd.conf", "w") as f:
            f.write(config(root, state, port, "--no-locks" not in flags, "--no-etags" not in flags, run_as))
        start_errors = open(f"{state}/start.log", "w+b")
        httpd = subprocess.Popen([HTTPD, "-f", f"{state}/httpd.conf", "-DFOREGROUND"], stdout=log,
                                 stderr=start_errors)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and httpd.poll() is None and not accepts(port):
            time.sleep(0.02)
        if httpd.poll() is None and accepts(port):
            break
        if httpd.poll() is None:
            httpd.kill()
        httpd.wait()
        httpd = None
        start_errors.seek(0)
        said = start_errors.read()
        log.write(said)
        log.flush()
        if b"Address already in use" not in said:  # another process took the port: try another
            break
    if httpd is None:
        shutil.rmtree(state, ignore_errors=True)
        print("httpd did not start", file=sys.stderr)
        return 1

    # The handler only passes the signal on: httpd stops its workers and exits,
    # and the wait below returns (a wait inside the handler would deadlock on
    # the one the handler interrupted).
    def forward(*_):
        try:
            os.kill(httpd.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    signal.signal(signal.SIGTERM, forward)
    signal.signal(signal.SIGINT, forward)
    print(port, flush=True)
    httpd.wait()
    if os.path.exists(f"{state}/error.log"):
        with open(f"{state}/error.log", "rb") as errors:
            shutil.copyfileobj(errors, log)
    shutil.rmtree(state, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
