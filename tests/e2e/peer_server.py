"""A small HTTP peer for what NGINX cannot play, loopback only.

    with PeerServer("digest", user="u", password="p") as peer:
        run([probe, "-H", "127.0.0.1", "-p", str(peer.port), ...])
        peer.requests   # what it received, in order

A mode is a function that answers one request; register one with
@mode("name"). It gets the handler: the parsed request (`command`, `path`,
`headers`), `read_body()`, `reply(...)`, the raw streams `rfile` and
`wfile` for anything HTTP does not allow, the options given to PeerServer
(`options`) and `stopping`, an Event set when the server stops (a mode
that waits must wait on it, so the server always stops promptly).

Modes: echo, digest, silent, body. Every server runs in a thread of the
test process, stops at the end of its `with` block or after `max_seconds`
at the latest. As a program (python3 -m tests.e2e.peer_server MODE) it
prints its port and serves until its standard input closes.
"""

import hashlib
import hmac
import http.server
import json
import secrets
import ssl
import sys
import threading

LOOPBACK = "127.0.0.1"
MODES = {}


def mode(name):
    """Registers a function handler -> None as the mode `name`."""
    def register(fn):
        MODES[name] = fn
        return fn
    return register


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 10  # per socket read: a stalled client cannot hold a thread

    def __getattr__(self, name):
        # Any method, not only the ones http.server knows, goes to the mode.
        if name.startswith("do_"):
            return self._dispatch
        raise AttributeError(name)

    @property
    def options(self):
        return self.server.peer.options

    @property
    def stopping(self):
        return self.server.peer.stopping

    def _dispatch(self):
        body = self.read_body()
        self.server.peer.requests.append({
            "method": self.command, "path": self.path,
            "headers": list(self.headers.items()), "body": body})
        MODES[self.server.peer.mode](self)

    def read_body(self):
        """The request body (bytes), read once; later calls return it again."""
        if not hasattr(self, "_body"):
            length = self.headers.get("Content-Length")
            if length is not None:
                self._body = self.rfile.read(int(length))
            elif "chunked" in self.headers.get("Transfer-Encoding", "").lower():
                chunks = []
                while True:
                    size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                    if size == 0:
                        while self.rfile.readline().strip():
                            pass
                        break
                    chunks.append(self.rfile.read(size))
                    self.rfile.readline()
                self._body = b"".join(chunks)
            else:
                self._body = b""
        return self._body

    def reply(self, status, body=b"", headers=()):
        """Sends a complete response with Content-Length."""
        body = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def log_message(self, format, *args):
        pass  # nothing on standard error


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False


class PeerServer:
    """Serves `mode` on a free loopback port (`port`), in a thread.

    certfile/keyfile: serve HTTPS with this certificate.
    max_seconds: the server stops by itself after this long.
    Further keyword arguments are the mode's options.
    """

    def __init__(self, mode_name, *, certfile=None, keyfile=None, max_seconds=60, **options):
        if mode_name not in MODES:
            raise ValueError(f"unknown mode {mode_name!r}; known: {sorted(MODES)}")
        self.mode = mode_name
        self.options = options
        self.requests = []
        self.stopping = threading.Event()
        self._lock = threading.Lock()
        self._certfile, self._keyfile = certfile, keyfile
        self._max_seconds = max_seconds
        self._server = None
        self._threads = []
        self.port = None

    def url(self, path="/"):
        scheme = "https" if self._certfile else "http"
        return f"{scheme}://{LOOPBACK}:{self.port}{path}"

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        self._server = _Server((LOOPBACK, 0), _Handler)
        self._server.peer = self
        if self._certfile:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(self._certfile, self._keyfile)
            # The handshake runs on first use, in the connection's thread,
            # so a client that never starts one cannot block accepting.
            self._server.socket = context.wrap_socket(self._server.socket, server_side=True,
                                                      do_handshake_on_connect=False)
        self.port = self._server.server_address[1]
        serve = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        limit = threading.Thread(target=self._limit, daemon=True)
        self._threads = [serve, limit]
        for t in self._threads:
            t.start()
        return self

    def _limit(self):
        if not self.stopping.wait(self._max_seconds):
            self._shutdown()

    def _shutdown(self):
        self.stopping.set()
        with self._lock:
            server, self._server = self._server, None
        if server:
            server.shutdown()
            server.server_close()

    def stop(self):
        self._shutdown()
        for t in self._threads:
            if t is not threading.current_thread():
                t.join(10)


# --- modes ---

@mode("echo")
def _echo(handler):
    """200 with a JSON description of the request: method, path (as sent,
    query included), query, headers (list of [name, value] in order) and
    body (bytes as Latin-1 text)."""
    path, _, query = handler.path.partition("?")
    handler.reply(200, json.dumps({
        "method": handler.command, "path": handler.path, "query": query,
        "headers": [[k, v] for k, v in handler.headers.items()],
        "body": handler.read_body().decode("latin-1")}), [("Content-Type", "application/json")])


@mode("silent")
def _silent(handler):
    """Reads the request and never answers, until the server stops."""
    handler.stopping.wait()
    handler.close_connection = True


@mode("body")
def _body(handler):
    """Answers with options `body` (bytes) or `size` bytes of "x", and
    option `status` (200)."""
    body = handler.options.get("body")
    if body is None:
        body = b"x" * handler.options.get("size", 0)
    handler.reply(handler.options.get("status", 200), body)


def parse_auth_params(text):
    """'k=v, k2="v 2"' (quoted strings with backslash escapes) as a dict
    with lower-case keys; None when malformed."""
    params, i, n = {}, 0, len(text)
    while i < n:
        while i < n and text[i] in " \t,":
            i += 1
        if i >= n:
            break
        eq = text.find("=", i)
        if eq < 0:
            return None
        key = text[i:eq].strip().lower()
        i = eq + 1
        while i < n and text[i] in " \t":
            i += 1
        if i < n and text[i] == '"':
            i += 1
            value = []
            while i < n and text[i] != '"':
                if text[i] == "\\" and i + 1 < n:
                    i += 1
                value.append(text[i])
                i += 1
            if i >= n:
                return None
            i += 1
            params[key] = "".join(value)
        else:
            end = text.find(",", i)
            end = n if end < 0 else end
            params[key] = text[i:end].strip()
            i = end
    return params


def _md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


@mode("digest")
def _digest(handler):
    """HTTP Digest authentication (RFC 7616, MD5, qop=auth) for options
    `user`, `password` and `realm` ("kesp"). A valid answer to one of its
    challenges gets 200 "digest ok USER"; anything else gets 401 with a
    fresh challenge, and the reason is added to the server's `failures`."""
    peer = handler.server.peer
    realm = handler.options.get("realm", "kesp")
    if not hasattr(peer, "nonces"):
        peer.nonces, peer.opaque, peer.failures = set(), secrets.token_hex(8), []
    problem = _digest_problem(handler, realm, peer)
    if problem is None:
        handler.reply(200, "digest ok " + handler.options["user"])
        return
    peer.failures.append(problem)
    nonce = secrets.token_hex(16)
    peer.nonces.add(nonce)
    challenge = f'Digest realm="{realm}", qop="auth", algorithm=MD5, nonce="{nonce}", opaque="{peer.opaque}"'
    handler.reply(401, "unauthorized", [("WWW-Authenticate", challenge)])


def _digest_problem(handler, realm, peer):
    """What is wrong with the request's Digest answer, or None."""
    header = handler.headers.get("Authorization")
    if header is None:
        return "no Authorization header"
    scheme, _, rest = header.partition(" ")
    if scheme.lower() != "digest":
        return "scheme " + scheme
    p = parse_auth_params(rest)
    if p is None:
        return "malformed parameters"
    for key in ("username", "realm", "nonce", "uri", "response", "qop", "nc", "cnonce"):
        if key not in p:
            return "missing " + key
    if p["username"] != handler.options["user"] or p["realm"] != realm:
        return "wrong user or realm"
    if p["nonce"] not in peer.nonces or p.get("opaque") != peer.opaque:
        return "unknown nonce or opaque"
    if p.get("algorithm", "MD5").upper() != "MD5" or p["qop"] != "auth":
        return "algorithm or qop"
    if p["uri"] != handler.path:
        return "uri " + p["uri"]
    if len(p["nc"]) != 8 or any(c not in "0123456789abcdefABCDEF" for c in p["nc"]):
        return "nc " + p["nc"]
    ha1 = _md5(f"{p['username']}:{realm}:{handler.options['password']}")
    ha2 = _md5(f"{handler.command}:{p['uri']}")
    expected = _md5(f"{ha1}:{p['nonce']}:{p['nc']}:{p['cnonce']}:{p['qop']}:{ha2}")
    if not hmac.compare_digest(expected, p["response"].lower()):
        return "wrong response"
    return None


def main(argv):
    """python3 -m tests.e2e.peer_server MODE [key=value ...]: prints the
    port, serves until standard input closes (at most 10 minutes). Values
    made of digits are passed as integers."""
    options = {k: int(v) if v.isdigit() else v for k, v in (a.split("=", 1) for a in argv[1:])}
    with PeerServer(argv[0], max_seconds=600, **options) as peer:
        print(peer.port, flush=True)
        sys.stdin.read()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
