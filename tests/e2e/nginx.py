"""A real NGINX for tests, on a free loopback port, in a folder of its own.

    with Nginx('location / { return 200 "hi"; }') as web:
        run([probe, "-H", "127.0.0.1", "-p", str(web.port)])

The caller gives the body of the server block; the fixture writes the rest
of the configuration with every log, pid and temp path inside a fresh
temp folder, starts `nginx -p DIR -c CONF -g 'daemon off;'`, waits until
the port accepts connections and stops NGINX at the end whatever happens.

Started as root, NGINX's workers run as nobody: the folder and every file
written through the fixture are made readable to them.

Helpers for what a server block may need: `write_file` (served files),
`htpasswd` (Basic authentication), and with `ssl=True` a second listener
with a self-signed certificate made by `openssl req` (`ssl_port`).

More server blocks go into `http_extra`: @PORT@ is the plain port (for
blocks told apart by name), and more ports are named with
`extra_ports=("tls", ...)`: @PORT:tls@ in the configuration becomes a
free port (`ports["tls"]`), and `listen unix:@DIR@/NAME` sockets named in
`sockets=("NAME", ...)` are waited for like the ports (`socket_path`).
`TestCA` makes a CA of the test's own and certificates signed by it.
`restart()` replaces a running NGINX by a new one on the same ports.
"""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

NGINX = "/usr/sbin/nginx"
ECHO_MODULE = "/usr/lib/nginx/modules/ngx_http_echo_module.so"
LOOPBACK = "127.0.0.1"


def free_port(host=LOOPBACK):
    """A TCP port that nothing listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def wait_for_port(port, deadline, host=LOOPBACK, alive=lambda: True):
    """Waits until `port` accepts a connection; False when `deadline` (a
    time.monotonic() value) passes or `alive()` turns false first."""
    while time.monotonic() < deadline and alive():
        try:
            with socket.create_connection((host, port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def wait_for_unix_socket(path, deadline, alive=lambda: True):
    """Waits until the Unix socket `path` accepts a connection; False when
    `deadline` passes or `alive()` turns false first."""
    while time.monotonic() < deadline and alive():
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(0.5)
                s.connect(path)
                return True
        except OSError:
            time.sleep(0.05)
    return False


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE, timeout=60)


class TestCA:
    """A certificate authority made for one test with `openssl req` (EC
    P-256 keys, one day): `cert` and `key` in `folder`, 0644 like every
    file it writes, so that NGINX's workers read them."""

    def __init__(self, folder, name="ca", cn="kesp test CA"):
        self.folder = folder
        self.cert = os.path.join(folder, name + ".crt")
        self.key = os.path.join(folder, name + ".key")
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-days", "1", "-subj", "/CN=" + cn, "-keyout", self.key, "-out", self.cert)
        self._readable(self.cert, self.key)

    def issue(self, name, dns=(), ip=(), cn=None):
        """A certificate for `dns` names and `ip` addresses, signed by this
        CA, good for servers and clients; returns (certificate, key) paths
        (name.crt, name.key)."""
        cert = os.path.join(self.folder, name + ".crt")
        key = os.path.join(self.folder, name + ".key")
        names = [f"DNS:{d}" for d in dns] + [f"IP:{a}" for a in ip]
        extensions = ["basicConstraints=critical,CA:FALSE", "extendedKeyUsage=serverAuth,clientAuth"]
        if names:
            extensions.append("subjectAltName=" + ",".join(names))
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-days", "1", "-subj", "/CN=" + (cn or name), *[a for e in extensions for a in ("-addext", e)],
                 "-CA", self.cert, "-CAkey", self.key, "-keyout", key, "-out", cert)
        self._readable(cert, key)
        return cert, key

    @staticmethod
    def _readable(*paths):
        for path in paths:
            os.chmod(path, 0o644)


def self_signed_certificate(folder, name="localhost", cn="localhost"):
    """Makes a self-signed certificate and key (RSA 2048, one day, with
    subjectAltName DNS:localhost and IP:127.0.0.1) in `folder` with
    `openssl req`; returns (certificate path, key path), both 0644."""
    cert = os.path.join(folder, name + ".crt")
    key = os.path.join(folder, name + ".key")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
         "-subj", "/CN=" + cn, "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
         "-keyout", key, "-out", cert],
        check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    for path in (cert, key):
        os.chmod(path, 0o644)
    return cert, key


def htpasswd_line(user, password):
    """One htpasswd entry "user:$apr1$..." made with `openssl passwd -apr1`."""
    hashed = subprocess.run(["openssl", "passwd", "-apr1", password], check=True, capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=30).stdout.decode().strip()
    return f"{user}:{hashed}"


class Nginx:
    """One NGINX instance; use as a context manager, or start() and stop().

    server_body: the text inside `server { ... }` (listen lines are added).
    http_extra:  more text for the http block, outside the server block.
    In both, @DIR@ stands for the instance's folder (absolute path).
    ssl:         also listen with TLS on `ssl_port`, self-signed certificate.
    echo_module: load the echo module (echo, echo_read_request_body, ...).
    extra_ports: names of more free ports, @PORT:name@ in the text (@PORT@
                 is `port`).
    sockets:     file names of Unix sockets in the folder that NGINX
                 listens on (listen unix:@DIR@/name), waited for at start.
    """

    START_SECONDS = 15
    STOP_SECONDS = 10

    def __init__(self, server_body, *, http_extra="", ssl=False, echo_module=False, extra_ports=(), sockets=()):
        self.server_body = server_body
        self.http_extra = http_extra
        self.ssl = ssl
        self.echo_module = echo_module
        self.extra_ports = tuple(extra_ports)
        self.sockets = tuple(sockets)
        self.dir = None
        self.port = None
        self.ssl_port = None
        self.ports = {}
        self.cert = None
        self.key = None
        self._proc = None
        self._stderr = None

    # --- files for the server block ---

    def write_file(self, name, content):
        """Writes `content` (str or bytes) to `name` in the folder, 0644;
        returns its absolute path. Usable before start()."""
        self._ensure_dir()
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), mode=0o755, exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
        os.chmod(path, 0o644)
        return path

    def htpasswd(self, users, name="htpasswd"):
        """Writes an htpasswd file for {user: password}; returns its path."""
        return self.write_file(name, "".join(htpasswd_line(u, p) + "\n" for u, p in users.items()))

    def socket_path(self, name):
        """Absolute path of the Unix socket `name` in the folder."""
        return os.path.join(self.dir, name)

    def url(self, path="/", ssl=False):
        return f"{'https' if ssl else 'http'}://{LOOPBACK}:{self.ssl_port if ssl else self.port}{path}"

    # --- life cycle ---

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        self._ensure_dir()
        if self.ssl and not self.cert:
            self.cert, self.key = self_signed_certificate(self.dir)
        # A free port can be taken by someone else before NGINX binds it:
        # try again with fresh ports.
        for _ in range(5):
            self.port = free_port()
            self.ssl_port = free_port() if self.ssl else None
            self.ports = {name: free_port() for name in self.extra_ports}
            for name in self.sockets:  # what a killed earlier try left behind
                if os.path.exists(self.socket_path(name)):
                    os.remove(self.socket_path(name))
            if self._try_start():
                return self
        log = self.error_log()
        self.stop()
        raise RuntimeError("nginx did not start:\n" + log)

    def stop(self):
        try:
            if self._proc and self._proc.poll() is None:
                self._proc.send_signal(signal.SIGTERM)  # fast shutdown, workers included
                try:
                    self._proc.wait(self.STOP_SECONDS)
                except subprocess.TimeoutExpired:
                    self._kill_group()
        finally:
            self._proc = None
            if self._stderr:
                self._stderr.close()
                self._stderr = None
            if self.dir:
                shutil.rmtree(self.dir, ignore_errors=True)
                self.dir = None

    def restart(self):
        """Stops NGINX and starts a new one on the same ports and folder
        (its counters start from zero again; the logs are kept)."""
        if self._proc and self._proc.poll() is None:
            self._proc.send_signal(signal.SIGTERM)
            try:
                self._proc.wait(self.STOP_SECONDS)
            except subprocess.TimeoutExpired:
                self._kill_group()
        # The old master may hold the port a moment after it ended.
        for _ in range(20):
            if self._try_start():
                return self
            time.sleep(0.25)
        raise RuntimeError("nginx did not start again:\n" + self.error_log())

    def error_log(self):
        """What NGINX wrote to its error log and standard error so far."""
        text = ""
        for name in ("error.log", "stderr.log"):
            try:
                with open(os.path.join(self.dir, name), errors="replace") as f:
                    text += f.read()
            except (OSError, TypeError):
                pass
        return text

    # --- internals ---

    def _ensure_dir(self):
        if not self.dir:
            self.dir = tempfile.mkdtemp(prefix="kesp-nginx-")
            os.chmod(self.dir, 0o755)

    def _substitute(self, text):
        text = text.replace("@DIR@", self.dir).replace("@PORT@", str(self.port))
        for name, port in self.ports.items():
            text = text.replace(f"@PORT:{name}@", str(port))
        return text

    def _config(self):
        d = self.dir
        listen = f"        listen {LOOPBACK}:{self.port};\n"
        if self.ssl:
            listen += (f"        listen {LOOPBACK}:{self.ssl_port} ssl;\n"
                       f"        ssl_certificate {self.cert};\n"
                       f"        ssl_certificate_key {self.key};\n")
        module = f"load_module {ECHO_MODULE};\n" if self.echo_module else ""
        return f"""{module}worker_processes 1;
error_log {d}/error.log warn;
pid {d}/nginx.pid;
events {{ worker_connections 64; }}
http {{
    access_log {d}/access.log;
    client_body_temp_path {d}/client_body;
    proxy_temp_path {d}/proxy;
    fastcgi_temp_path {d}/fastcgi;
    uwsgi_temp_path {d}/uwsgi;
    scgi_temp_path {d}/scgi;
    default_type text/plain;
{self._substitute(self.http_extra)}
    server {{
{listen}        server_name localhost;
{self._substitute(self.server_body)}
    }}
}}
"""

    def _try_start(self):
        conf = self.write_file("nginx.conf", self._config())
        if self._stderr:
            self._stderr.close()
        self._stderr = open(os.path.join(self.dir, "stderr.log"), "ab")
        self._proc = subprocess.Popen(
            [NGINX, "-p", self.dir + "/", "-e", os.path.join(self.dir, "error.log"), "-c", conf,
             "-g", "daemon off;"],
            stdin=subprocess.DEVNULL, stdout=self._stderr, stderr=self._stderr, start_new_session=True)
        alive = lambda: self._proc.poll() is None
        deadline = time.monotonic() + self.START_SECONDS
        ports = [self.port] + ([self.ssl_port] if self.ssl else []) + list(self.ports.values())
        if (all(wait_for_port(p, deadline, alive=alive) for p in ports) and
                all(wait_for_unix_socket(self.socket_path(n), deadline, alive=alive) for n in self.sockets)):
            return True
        if alive():
            self._kill_group()
        else:
            self._proc.wait(self.STOP_SECONDS)
        self._proc = None
        return False

    def _kill_group(self):
        # NGINX runs in a session of its own: its group is the master and
        # its workers, which a killed master would leave behind.
        try:
            os.killpg(self._proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self._proc.wait(self.STOP_SECONDS)


class NginxTestCase(unittest.TestCase):
    """Starts one NGINX for the test class from the class attributes
    SERVER_BODY, HTTP_EXTRA, SSL, ECHO_MODULE, EXTRA_PORTS and SOCKETS,
    available as cls.nginx; `setup_files(nginx)` may write files before it
    starts."""

    SERVER_BODY = ""
    HTTP_EXTRA = ""
    SSL = False
    ECHO_MODULE = False
    EXTRA_PORTS = ()
    SOCKETS = ()
    nginx = None

    @classmethod
    def setup_files(cls, nginx):
        pass

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.nginx = Nginx(cls.SERVER_BODY, http_extra=cls.HTTP_EXTRA, ssl=cls.SSL, echo_module=cls.ECHO_MODULE,
                          extra_ports=cls.EXTRA_PORTS, sockets=cls.SOCKETS)
        try:
            cls.setup_files(cls.nginx)
            cls.nginx.start()
        except BaseException:
            cls.nginx.stop()
            raise
        cls.addClassCleanup(cls.nginx.stop)
