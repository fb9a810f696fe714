"""A small HTTP peer for what NGINX cannot play, loopback only.

    with PeerServer("digest", user="u", password="p") as peer:
        run([probe, "-H", "127.0.0.1", "-p", str(peer.port), ...])
        peer.requests   # what it received, in order

A mode is a function that answers one request; register one with
@mode("name"). It gets the handler: the parsed request (`command`, `path`,
`headers`), `read_body()`, `reply(...)`, the raw streams `rfile` and
`wfile` for anything HTTP does not allow, the options given to PeerServer
(`options`) and `stopping`, an Event set when the server stops (a mode
that waits must wait on it, so the server always stops promptly). A mode
registered with @mode("name", on_connect=True) gets the connection before
anything is read from it, for peers that do not speak HTTP at all.

Modes: echo, digest, sequence, samples, silent, body, tunnel, and for
misbehaving servers mute, hangup, garbage, raw, drip, endless,
endless_headers, redirect. Every server runs in a thread of the test
process, stops at the end of its `with` block or after `max_seconds` at
the latest; `connections` counts the connections it accepted. As a
program (python3 -m tests.e2e.peer_server MODE) it prints its port and
serves until its standard input closes.
"""

import hashlib
import hmac
import http.server
import json
import secrets
import select
import socket
import ssl
import sys
import threading
import time
import warnings

LOOPBACK = "127.0.0.1"
MODES = {}
ON_CONNECT = set()


def mode(name, on_connect=False):
    """Registers a function handler -> None as the mode `name`; with
    on_connect it runs before the request is read."""
    def register(fn):
        MODES[name] = fn
        if on_connect:
            ON_CONNECT.add(name)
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

    def handle(self):
        if self.server.peer.mode in ON_CONNECT:
            try:
                MODES[self.server.peer.mode](self)
            except OSError:
                pass  # the client went away: nothing more to say to it
            return
        super().handle()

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

    def send_raw(self, data, interval=0):
        """Writes `data` (bytes) as it is, in pieces of one byte `interval`
        seconds apart when interval > 0; True when it all went out before
        the server stopped and the client went away."""
        try:
            if interval <= 0:
                self.wfile.write(data)
                self.wfile.flush()
                return True
            for i in range(len(data)):
                if self.stopping.wait(interval if i else 0):
                    return False
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
            return True
        except OSError:
            return False

    def drain(self, seconds=5):
        """Reads and drops what the client sends until it closes, the
        server stops or `seconds` pass, so that closing sends no reset
        ahead of what was written."""
        deadline = time.monotonic() + seconds
        self.connection.settimeout(0.1)
        while not self.stopping.is_set() and time.monotonic() < deadline:
            try:
                if not self.connection.recv(65536):
                    return
            except socket.timeout:
                continue
            except OSError:
                return


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def process_request(self, request, client_address):
        self.peer.connections += 1
        super().process_request(request, client_address)

    def handle_error(self, request, client_address):
        # A client that breaks off, or fails the TLS handshake, is what
        # these peers are for: only other errors are shown.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


class _Server6(_Server):
    address_family = socket.AF_INET6


class PeerServer:
    """Serves `mode` on a free loopback port (`port`), in a thread.

    certfile/keyfile: serve HTTPS with this certificate.
    client_ca: with certfile, demand a client certificate signed by it.
    tls_version: with certfile, allow only this ssl.TLSVersion (a name).
    host: the loopback address to listen on, "127.0.0.1" or "::1".
    max_seconds: the server stops by itself after this long.
    Further keyword arguments are the mode's options.
    """

    def __init__(self, mode_name, *, certfile=None, keyfile=None, client_ca=None, tls_version=None, host=LOOPBACK,
                 max_seconds=60, **options):
        if mode_name not in MODES:
            raise ValueError(f"unknown mode {mode_name!r}; known: {sorted(MODES)}")
        self.mode = mode_name
        self.options = options
        self.host = host
        self.requests = []
        self.connections = 0
        self.stopping = threading.Event()
        self._lock = threading.Lock()
        self._certfile, self._keyfile, self._client_ca = certfile, keyfile, client_ca
        self._tls_version = tls_version
        self._max_seconds = max_seconds
        self._server = None
        self._threads = []
        self.port = None

    def url(self, path="/"):
        scheme = "https" if self._certfile else "http"
        host = f"[{self.host}]" if ":" in self.host else self.host
        return f"{scheme}://{host}:{self.port}{path}"

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        self._server = (_Server6 if ":" in self.host else _Server)((self.host, 0), _Handler)
        self._server.peer = self
        if self._certfile:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(self._certfile, self._keyfile)
            if self._client_ca:
                context.verify_mode = ssl.CERT_REQUIRED
                context.load_verify_locations(self._client_ca)
            if self._tls_version:
                with warnings.catch_warnings():  # old versions are deprecated, which is the point
                    warnings.simplefilter("ignore", DeprecationWarning)
                    version = getattr(ssl.TLSVersion, self._tls_version)
                    context.set_ciphers("ALL:@SECLEVEL=0")
                    context.minimum_version = context.maximum_version = version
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


@mode("mute", on_connect=True)
def _mute(handler):
    """Accepts the connection, never reads from it, never answers, until
    the server stops."""
    handler.stopping.wait()


@mode("hangup", on_connect=True)
def _hangup(handler):
    """Ends every connection as soon as it is accepted, without a byte:
    its side closes at once (the client reads the end), then what the
    client sent is drained so that the close sends no reset."""
    handler.connection.shutdown(socket.SHUT_WR)
    handler.drain()


@mode("garbage", on_connect=True)
def _garbage(handler):
    """Sends option `data` (bytes; default some bytes that are neither
    HTTP nor TLS) before reading anything, then closes."""
    if handler.send_raw(handler.options.get("data", b"\x00\x17garbage\xff\xfe" * 64 + b"\r\n\r\n")):
        handler.drain()


@mode("raw")
def _raw(handler):
    """Answers with option `data` (bytes) as it is; with option `stall`
    the connection then stays open, silent, until the server stops, else
    it closes."""
    if handler.send_raw(handler.options["data"]) and handler.options.get("stall"):
        handler.stopping.wait()
    handler.close_connection = True


@mode("drip")
def _drip(handler):
    """Answers with option `data` (bytes) one byte every `interval` (1)
    seconds."""
    handler.send_raw(handler.options["data"], handler.options.get("interval", 1))
    handler.close_connection = True


@mode("endless")
def _endless(handler):
    """A 200 response without a length whose body never ends: pieces of
    option `chunk` (65536) bytes, one every `interval` (0) seconds, until
    the client goes away or the server stops. The server's `sent` counts
    the body bytes that went out."""
    peer = handler.server.peer
    peer.sent = 0
    piece = b"x" * handler.options.get("chunk", 65536)
    interval = handler.options.get("interval", 0)
    if not handler.send_raw(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"):
        return
    while not handler.stopping.wait(interval):
        if not handler.send_raw(piece):
            break
        peer.sent += len(piece)
    handler.close_connection = True


@mode("endless_headers")
def _endless_headers(handler):
    """A status line and then header lines, all different, that never end
    until the client goes away or the server stops; with option `single`
    one header line that never ends."""
    single = handler.options.get("single")
    if not handler.send_raw(b"HTTP/1.1 200 OK\r\n" + (b"X-Long: " if single else b"")):
        return
    n = 0
    while not handler.stopping.is_set():
        if single:
            piece = b"v" * 65536
        else:
            piece = b"".join(b"X-Header-%d: %s\r\n" % (n + i, b"v" * 64) for i in range(1000))
            n += 1000
        if not handler.send_raw(piece):
            break
    handler.close_connection = True


@mode("redirect")
def _redirect(handler):
    """Answers option `status` (302) with option `location` as the
    Location header; "{path}" in it stands for the request's path, so a
    location of "{path}" sends the client back where it was."""
    location = handler.options["location"].replace("{path}", handler.path)
    handler.reply(handler.options.get("status", 302), "moved", [("Location", location)])



@mode("tunnel", on_connect=True)
def _tunnel(handler):
    """A proxy for HTTPS: answers CONNECT to a loopback host with 200 and
    then relays bytes both ways until either side closes; anything else,
    or another target, gets 403. Every CONNECT is kept in `requests`."""
    head = handler.rfile.readline(65537).decode("latin-1").split()
    while handler.rfile.readline(65537).strip():
        pass
    target = head[1] if len(head) == 3 and head[0] == "CONNECT" else ""
    host, _, port = target.rpartition(":")
    host = host.strip("[]")
    handler.server.peer.requests.append({"method": head[0] if head else "", "path": target, "headers": [],
                                         "body": b""})
    if not port.isdigit() or host not in ("127.0.0.1", "::1", "localhost"):
        handler.send_raw(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        return
    try:
        upstream = socket.create_connection((host, int(port)), timeout=10)
    except OSError:
        handler.send_raw(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        return
    with upstream:
        if not handler.send_raw(b"HTTP/1.1 200 Connection established\r\n\r\n"):
            return
        ends = [handler.connection, upstream]
        while not handler.stopping.is_set():
            readable, _, _ = select.select(ends, [], [], 0.1)
            for end in readable:
                data = end.recv(65536)
                if not data:
                    return
                (upstream if end is handler.connection else handler.connection).sendall(data)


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


# The hash of each Digest algorithm (RFC 7616) by its name without "-sess".
DIGEST_HASHES = {"MD5": hashlib.md5, "SHA-256": hashlib.sha256}


def _hex(algorithm, text):
    return DIGEST_HASHES[algorithm.removesuffix("-sess")](text.encode("utf-8")).hexdigest()


@mode("digest")
def _digest(handler):
    """HTTP Digest authentication (RFC 7616, qop=auth) for options `user`,
    `password`, `realm` ("kesp") and `algorithm` (MD5, MD5-sess, SHA-256 or
    SHA-256-sess; default MD5), the one it challenges with. A valid answer to one of its
    challenges gets 200 "digest ok USER"; anything else gets 401 with a
    fresh challenge, and the reason is added to the server's `failures`."""
    if _digest_challenged(handler):
        return
    handler.reply(200, "digest ok " + handler.options["user"])


def _digest_challenged(handler):
    """Answers 401 with a fresh Digest challenge, and returns True, unless
    the request holds a valid answer to an earlier one."""
    peer = handler.server.peer
    realm = handler.options.get("realm", "kesp")
    if not hasattr(peer, "nonces"):
        peer.nonces, peer.opaque, peer.failures = set(), secrets.token_hex(8), []
    problem = _digest_problem(handler, realm, peer)
    if problem is None:
        return False
    peer.failures.append(problem)
    nonce = secrets.token_hex(16)
    peer.nonces.add(nonce)
    algorithm = handler.options.get("algorithm", "MD5")
    challenge = (f'Digest realm="{realm}", qop="auth", algorithm={algorithm}, nonce="{nonce}", '
                 f'opaque="{peer.opaque}"')
    handler.reply(401, "unauthorized", [("WWW-Authenticate", challenge)])
    return True


@mode("sequence")
def _sequence(handler):
    """Answers the n-th request with the n-th entry of option `pages`, the
    last one once they run out: a text or bytes is served with 200, None
    closes the connection without a response. With options `user` and
    `password` every request must pass Digest authentication first (as in
    mode digest); the challenges take no page."""
    if "user" in handler.options and _digest_challenged(handler):
        return
    peer = handler.server.peer
    pages = handler.options["pages"]
    with peer._lock:
        served = getattr(peer, "served", 0)
        peer.served = served + 1
    _serve_page(handler, pages[min(served, len(pages) - 1)])


@mode("samples")
def _samples(handler):
    """Serves pages by time, as a server whose counters move: a request
    that arrives within option `at_once` (0.5) seconds of the page served
    last belongs to that page's sample, a later one begins the next. The
    n-th sample is served from the n-th entry of option `samples`, the last
    one once they run out: a page (as in mode sequence) for each of its
    requests, or a list of pages for its requests in turn, the last once
    they run out. The server's `served` lists (sample, index in it) of
    every page served. Options `user` and `password` as in mode
    sequence."""
    if "user" in handler.options and _digest_challenged(handler):
        return
    peer = handler.server.peer
    samples = handler.options["samples"]
    with peer._lock:
        now = time.monotonic()
        if not hasattr(peer, "served"):
            place = (0, 0)
            peer.served = []
        elif now - peer.last_served <= handler.options.get("at_once", 0.5):
            place = (peer.served[-1][0], peer.served[-1][1] + 1)
        else:
            place = (peer.served[-1][0] + 1, 0)
        peer.served.append(place)
        # Also now: a client may ask again before the answer below is done.
        peer.last_served = now
    entry = samples[min(place[0], len(samples) - 1)]
    pages = entry if isinstance(entry, list) else [entry]
    _serve_page(handler, pages[min(place[1], len(pages) - 1)])
    with peer._lock:
        peer.last_served = time.monotonic()


def _serve_page(handler, page):
    """Serves `page` with 200; None closes the connection without a
    response."""
    if page is None:
        handler.close_connection = True
        try:
            handler.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        return
    handler.reply(200, page, [("Content-Type", "text/plain")])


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
    algorithm = handler.options.get("algorithm", "MD5")
    if p.get("algorithm", "MD5").upper() != algorithm.upper() or p["qop"] != "auth":
        return "algorithm or qop"
    if p["uri"] != handler.path:
        return "uri " + p["uri"]
    if len(p["nc"]) != 8 or any(c not in "0123456789abcdefABCDEF" for c in p["nc"]):
        return "nc " + p["nc"]
    ha1 = _hex(algorithm, f"{p['username']}:{realm}:{handler.options['password']}")
    if algorithm.endswith("-sess"):
        ha1 = _hex(algorithm, f"{ha1}:{p['nonce']}:{p['cnonce']}")
    ha2 = _hex(algorithm, f"{handler.command}:{p['uri']}")
    expected = _hex(algorithm, f"{ha1}:{p['nonce']}:{p['nc']}:{p['cnonce']}:{p['qop']}:{ha2}")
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
