#!/usr/bin/env python3
"""Loopback HTTP(S) server for the download tests (standard library only).

  httpStub.py serve --port-file F [--tls CERT KEY]
      Serves on 127.0.0.1 at a free port and writes the port to F.
  httpStub.py start --dir D
      Makes a throwaway CA and a "localhost" certificate in D with the openssl
      command line, starts a plain and a TLS server in the background (stdio
      to files in D, so they keep no caller's pipes open) and returns once
      both have written D/http.port and D/https.port. The CA is D/ca.pem;
      D/other-ca.pem is a CA that signed nothing.
  httpStub.py start --dir D --root R
      Starts only a plain server that serves the folder R (see below); no
      certificates are made.
  httpStub.py stop --dir D
      Kills the servers that start left behind (pid files in D).

Paths served with --root R: every file below R at its relative path, 404 for
anything else. A file with a marker file "<name>.stall" beside it is sent half
and then the server goes silent.

Paths served otherwise:
  /downloads/11/ok.bin     1 MiB of binary data (every byte value, CR and LF)
  /downloads/11/text.txt   a small text file with LF and CRLF line ends
  /downloads/11/missing.bin  404
  /downloads/11/moved.bin    302 to ok.bin
  /downloads/11/stall.bin  headers and part of the body, then silence
  /downloads/11/reset.bin  part of the body, then a connection reset
  /probe/TOKEN             a small body; counts the requests for TOKEN
  /hits/TOKEN              how many requests /probe/TOKEN has seen
"""
import argparse
import http.server
import os
import select
import signal
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

OK_BYTES = 1024 * 1024
# Text-mode traps first (CRLF, LF LF, lone CR, Ctrl-Z, NUL), then every byte value.
OK_BLOCK = bytes([13, 10, 10, 13, 26, 0]) + bytes(range(256))
OK_BODY = (OK_BLOCK * (OK_BYTES // len(OK_BLOCK) + 1))[:OK_BYTES]
TEXT_BODY = b"first line\nsecond line\r\nthird line\n"
STALL_SECONDS = 120
PARTIAL_BYTES = 64 * 1024

_hits = {}
_hits_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

    def _answer(self, status, body, content_type="application/octet-stream", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def _start_partial(self, body=OK_BODY, sent=PARTIAL_BYTES):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:sent])
        self.wfile.flush()

    def _stall(self, body=OK_BODY, sent=PARTIAL_BYTES):
        self._start_partial(body, sent)
        # Stay silent, but give the thread back once the client hangs up.
        deadline = time.monotonic() + STALL_SECONDS
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable and not self.connection.recv(1, socket.MSG_PEEK):
                return

    def _reset(self):
        self._start_partial()
        # Linger 0 makes close() send RST instead of FIN.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        os.close(self.connection.detach())

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/downloads/11/ok.bin":
            self._answer(200, OK_BODY)
        elif path == "/downloads/11/text.txt":
            self._answer(200, TEXT_BODY, "text/plain")
        elif path == "/downloads/11/moved.bin":
            self._answer(302, b"<html>moved</html>\n", "text/html", [("Location", "/downloads/11/ok.bin")])
        elif path == "/downloads/11/stall.bin":
            self._stall()
        elif path == "/downloads/11/reset.bin":
            self._reset()
        elif path.startswith("/probe/"):
            with _hits_lock:
                _hits[path[7:]] = _hits.get(path[7:], 0) + 1
            self._answer(200, b"probe\n", "text/plain")
        elif path.startswith("/hits/"):
            with _hits_lock:
                count = _hits.get(path[6:], 0)
            self._answer(200, str(count).encode(), "text/plain")
        else:
            self._answer(404, b"not found\n", "text/plain")


class StaticHandler(Handler):
    """Serves the files below the server's root folder."""

    def do_GET(self):
        root = os.path.realpath(self.server.static_root)
        relative = urllib.parse.unquote(self.path.split("?", 1)[0]).lstrip("/")
        path = os.path.realpath(os.path.join(root, relative))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            self._answer(404, b"not found\n", "text/plain")
            return
        with open(path, "rb") as f:
            body = f.read()
        if os.path.exists(path + ".stall"):
            self._stall(body, len(body) // 2)
        else:
            self._answer(200, body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    tls_context = None

    def finish_request(self, request, client_address):
        if self.tls_context is None:
            return super().finish_request(request, client_address)
        try:
            # The handshake runs here, on the request's thread, not in accept().
            secure = self.tls_context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError) as e:
            sys.stderr.write("TLS handshake failed: %s\n" % e)
            return
        try:
            super().finish_request(secure, client_address)
        finally:
            secure.close()


def _write_atomically(path, text):
    temp = path + ".tmp"
    with open(temp, "w") as f:
        f.write(text)
    os.replace(temp, path)


def _serve(args):
    server = Server(("127.0.0.1", 0), StaticHandler if args.root else Handler)
    server.static_root = args.root
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.tls_context = context
    _write_atomically(args.port_file, "%d\n" % server.server_address[1])
    server.serve_forever()


def _openssl(*arguments, cwd):
    subprocess.run(["openssl", *arguments], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def _make_certificates(folder):
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=DNS:localhost\n")
    # other-ca.pem signs nothing: a client that trusts only it must refuse the server.
    for name in ("ca", "other-ca"):
        _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "30",
                 "-keyout", name + ".key", "-out", name + ".pem", "-subj", "/CN=Loopback Test " + name,
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-keyout", "server.key",
               "-out", "server.csr", "-subj", "/CN=localhost", cwd=folder)
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
               "-CAcreateserial", "-days", "30", "-sha256", "-extfile", "server.ext",
               "-out", "server.pem", cwd=folder)


def _is_stub(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return b"httpStub.py" in f.read()
    except OSError:
        return False


def _stop(folder):
    for name in ("http", "https"):
        pid_file = os.path.join(folder, name + ".pid")
        try:
            with open(pid_file) as f:
                pid = int(f.read())
        except (OSError, ValueError):
            continue
        if _is_stub(pid):
            os.kill(pid, signal.SIGTERM)
        for leftover in (pid_file, os.path.join(folder, name + ".port")):
            try:
                os.remove(leftover)
            except OSError:
                pass


def _start(folder, root):
    os.makedirs(folder, exist_ok=True)
    _stop(folder)  # servers of a run that was killed before its cleanup
    if root:
        os.makedirs(root, exist_ok=True)
        instances = {"http": ["--root", os.path.abspath(root)]}
    else:
        _make_certificates(folder)
        instances = {"http": [], "https": ["--tls", "server.pem", "server.key"]}
    processes = []
    for name, extra in instances.items():
        with open(os.path.join(folder, name + ".log"), "wb") as log, open(os.devnull, "rb") as nothing:
            process = subprocess.Popen(
                [sys.executable, os.path.abspath(__file__), "serve", "--port-file", name + ".port", *extra],
                cwd=folder, stdin=nothing, stdout=log, stderr=log, start_new_session=True)
        processes.append(process)
        _write_atomically(os.path.join(folder, name + ".pid"), "%d\n" % process.pid)
    deadline = time.monotonic() + 20
    while not all(os.path.exists(os.path.join(folder, n + ".port")) for n in instances):
        if time.monotonic() > deadline or any(p.poll() is not None for p in processes):
            _stop(folder)
            sys.exit("httpStub: the servers wrote no port files; see the .log files in " + folder)
        time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    serve = commands.add_parser("serve")
    serve.add_argument("--port-file", required=True)
    serve.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    serve.add_argument("--root")
    start = commands.add_parser("start")
    start.add_argument("--dir", required=True)
    start.add_argument("--root")
    commands.add_parser("stop").add_argument("--dir", required=True)
    args = parser.parse_args()
    if args.command == "serve":
        _serve(args)
    elif args.command == "start":
        _start(os.path.abspath(args.dir), args.root)
    else:
        _stop(os.path.abspath(args.dir))


if __name__ == "__main__":
    main()
