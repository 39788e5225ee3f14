#!/usr/bin/env python3
"""A stand-in of Velsa Audio's web service: real HTTPS on loopback with a test CA made at start.

It serves what the application calls below the base URL "https://127.0.0.1:<port>/v1":

    GET  /v1/catalog                      the catalogue (by default the built-in catalogue copy)
    POST /v1/downloads/authorise          a one-time bearer token and the installer's download path
    GET  /v1/downloads/<product>/<version>/<filename>   the installer, with that bearer token
    POST /v1/archive/credential           an Archive Backup credential for the product and device
    POST /v1/archive/transfer-credential  a Personal Transfer credential document
    GET  /v1/tavlo/updates/windows/v2/appcast.xml          the application's update feed
    GET  /v1/tavlo/updates/windows/v2/files/<filename>     an update published with publish_update

Updates are signed with an Ed25519 key pair made at start (update_public_key, standard base64);
a tampered update is served with one byte changed after signing.

It checks what the application sends (User-Agent, Accept, no compression or cookies, JSON bodies
written compactly with sorted keys and "schema": 1, no Authorization on service requests, the
bearer token on downloads); a request that breaks a rule is answered 400 with an error envelope and
its problems are recorded. Every request is recorded for tests to inspect.

Faults are scripted per method and path (see Fault): any status with or without an error envelope,
raw or garbage bodies, a slow head or body, truncated, over-long or corrupted bodies, wrong or
missing declared lengths, chunked bodies, a dropped connection. Other certificates (expired, wrong
host) can be put in place for new connections, a port that never accepts can be opened, and a small
CONNECT proxy records the tunnels it makes.

Use it in-process from Python:

    from standin_service import StandinService
    with StandinService() as service:
        service.base_url, service.ca_file
        service.add_fault("GET", "/v1/catalog", status=503, body="<html>down</html>")
        service.requests()

or as a program: `standin_service.py --port N` prints "TAVLO_SERVICE_BASE_URL=..." and
"TAVLO_EXTRA_CA_FILE=..." and serves until interrupted. With --control it reads one JSON command
per line on standard input, answers one JSON line each on standard output, and ends at end of input
(see StandinService.control).
"""

import argparse
import base64
import hashlib
import html
import http.server
import json
import os
import re
import secrets
import select
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional

ROOT = Path(__file__).resolve().parents[2]
BUILTIN_CATALOGUE = ROOT / "src" / "catalog" / "builtin_catalogue.json"
WEB_DOMAIN = "velsaaudio.example"


def _project_version() -> str:
    """The version CMakeLists.txt gives the project, for a test run by hand outside ctest."""
    match = re.search(r"project\(tavlo VERSION (\d+\.\d+\.\d+)", (ROOT / "CMakeLists.txt").read_text())
    return match.group(1)


# The version of the application under test, as the build hands it to the tests.
TAVLO_VERSION = os.environ.get("TAVLO_VERSION") or _project_version()
_MAJOR, _MINOR, _PATCH = (int(part) for part in TAVLO_VERSION.split("."))
EXPECTED_USER_AGENT = f"Velsa Tavlo/{TAVLO_VERSION}"


def newer_version(step: int = 1) -> str:
    """A version `step` patch releases after the application's: an update to it."""
    return f"{_MAJOR}.{_MINOR}.{_PATCH + step}"


def next_major_version(minor: int = 0, patch: int = 0) -> str:
    """A version of the application's next major release, newer than any release of its own."""
    return f"{_MAJOR + 1}.{minor}.{patch}"


def older_version() -> str:
    """A version before the application's, also when its patch or minor number is 0; after a patch
    number of two digits one that sorts after it as text (1.6.9 before 1.6.12)."""
    if _PATCH >= 10:
        return f"{_MAJOR}.{_MINOR}.9"
    if _PATCH:
        return f"{_MAJOR}.{_MINOR}.{_PATCH - 1}"
    return f"{_MAJOR}.{_MINOR - 1}.99" if _MINOR else f"{_MAJOR - 1}.99.99"


WINDOWS = "windows-x64"
ARCHIVE_KEY_ID = "velsa-archive-backup-2026-01"
UPDATE_FEED_PATH = "/v1/tavlo/updates/windows/v2/appcast.xml"
UPDATE_FILES_PATH = "/v1/tavlo/updates/windows/v2/files/"
BODY_CHUNK = 64 * 1024


# --- Certificates ----------------------------------------------------------------------------------

def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class Certificates:
    """A test CA and the server certificates signed by it, made with the openssl command.

    "good": localhost and 127.0.0.1, valid now; "expired": the same names, expired yesterday;
    "wrong-host": valid, but only for wrong-host.example."""

    NAMES = ("good", "expired", "wrong-host")

    def __init__(self, folder: Path):
        self.folder = folder
        self.ca_file = folder / "ca.pem"
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Tavlo stand-in test CA",
                 cwd=folder)
        _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost", cwd=folder)
        self._sign("good", "DNS:localhost,IP:127.0.0.1", days="2")
        # A negative validity puts the end of validity before its start: expired at once.
        self._sign("expired", "DNS:localhost,IP:127.0.0.1", days="-1")
        self._sign("wrong-host", "DNS:wrong-host.example", days="2")
        self.key_file = folder / "server.key"

    def _sign(self, name, names, days):
        extensions = self.folder / f"{name}.ext"
        extensions.write_text(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\n"
                              "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
        _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                 "-days", days, "-extfile", extensions.name, "-out", f"{name}.pem", cwd=self.folder)

    def context(self, name: str) -> ssl.SSLContext:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(self.folder / f"{name}.pem", self.key_file)
        return context


class UpdateSigner:
    """An Ed25519 key pair made with the openssl command; signs updates as the feed's publisher."""

    def __init__(self, folder: Path):
        self.folder = folder
        _openssl("genpkey", "-algorithm", "ed25519", "-out", "update.key", cwd=folder)
        public = subprocess.run(["openssl", "pkey", "-in", "update.key", "-pubout", "-outform", "DER"], cwd=folder,
                                check=True, capture_output=True).stdout
        # The DER form of an Ed25519 public key ends with the 32 raw key bytes.
        self.public_key = base64.b64encode(public[-32:]).decode()

    def sign(self, data: bytes) -> str:
        with tempfile.NamedTemporaryFile(dir=self.folder) as message:
            message.write(data)
            message.flush()
            signature = subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", "update.key",
                                        "-in", message.name], cwd=self.folder, check=True,
                                       capture_output=True).stdout
        return base64.b64encode(signature).decode()


@dataclass
class PublishedUpdate:
    version: str
    filename: str
    data: bytes  # served as it is
    signature: str
    length: int  # declared in the feed
    os: Optional[str]
    arguments: Optional[str]


def standin_update_installer(version: str) -> bytes:
    """A stand-in installer of the application: a shell script that records that it ran."""
    return ("#!/bin/sh\n"
            f"printf 'Velsa Tavlo {version} installer ran with: %s\\n' \"$*\" "
            f"> \"${{TMPDIR:-/tmp}}/tavlo-standin-update-{version}.log\"\n").encode()


# --- Faults and records ----------------------------------------------------------------------------

@dataclass
class Fault:
    """How to answer matching requests instead of, or on top of, the normal answer.

    status/body/json_body/error replace the answer (error gives the envelope {"error": error});
    headers add header lines; delay waits before the head; body_delay waits before each piece of
    `chunk` bytes; truncate sends only that many body bytes and then closes; extra appends that many
    bytes; corrupt flips the last byte; content_length declares that length; no_length sends no
    length and closes after the body; chunked sends the body in chunked coding; drop closes the
    connection without any answer; raw sends these bytes instead of an HTTP answer; endless sends
    the body with no length and then "x" without end, until the client goes; times limits
    how many requests it serves (None: all)."""

    status: Optional[int] = None
    body: Optional[str] = None
    json_body: object = None
    error: Optional[dict] = None
    headers: dict = field(default_factory=dict)
    delay: float = 0.0
    body_delay: float = 0.0
    chunk: int = BODY_CHUNK
    truncate: Optional[int] = None
    extra: int = 0
    corrupt: bool = False
    content_length: Optional[int] = None
    no_length: bool = False
    chunked: bool = False
    drop: bool = False
    raw: Optional[str] = None
    endless: bool = False
    times: Optional[int] = None

    @classmethod
    def from_dict(cls, spec: dict) -> "Fault":
        spec = dict(spec)
        if "json" in spec:
            spec["json_body"] = spec.pop("json")
        return cls(**spec)


@dataclass
class RecordedRequest:
    method: str
    path: str
    headers: dict  # lower-case names; a repeated header keeps its values joined by ", "
    body: bytes
    connection: int  # the same number for requests on one connection
    problems: list

    def json(self):
        return json.loads(self.body)

    def as_dict(self) -> dict:
        return {"method": self.method, "path": self.path, "headers": self.headers,
                "body": self.body.decode("utf-8", "replace"), "connection": self.connection,
                "problems": self.problems}


@dataclass
class Answer:
    status: int
    body: bytes
    headers: dict


def _envelope(status, code, message) -> Answer:
    return Answer(status, json.dumps({"error": {"code": code, "message": message}}).encode(),
                  {"Content-Type": "application/json"})


def _json_answer(value, status=200) -> Answer:
    return Answer(status, json.dumps(value).encode(), {"Content-Type": "application/json"})


# --- What the application sends --------------------------------------------------------------------

def _object_pairs(pairs):
    return _Pairs(pairs)


class _Pairs(dict):
    """An object that remembers its keys in document order."""

    def __init__(self, pairs):
        super().__init__(pairs)
        self.order = [key for key, _ in pairs]


def _check_sorted(value, where, problems):
    if isinstance(value, _Pairs):
        encoded = [key.encode("utf-8") for key in value.order]
        if encoded != sorted(encoded):
            problems.append(f"keys of {where} not in ascending byte order: {value.order}")
        if len(set(value.order)) != len(value.order):
            problems.append(f"a key of {where} given twice")
        for key, element in value.items():
            _check_sorted(element, f"{where}.{key}", problems)
    elif isinstance(value, list):
        for index, element in enumerate(value):
            _check_sorted(element, f"{where}[{index}]", problems)


def check_request_body(raw: bytes, required: tuple) -> tuple:
    """The body read as a JSON object and the problems found in it."""
    problems = []
    try:
        value = json.loads(raw.decode("utf-8"), object_pairs_hook=_object_pairs)
    except (UnicodeDecodeError, ValueError) as error:
        return None, [f"body is not JSON: {error}"]
    if not isinstance(value, dict):
        return None, ["body is not a JSON object"]
    _check_sorted(value, "body", problems)
    if re.search(rb"[ \t\r\n]", re.sub(rb'"(?:[^"\\]|\\.)*"', b'""', raw)):
        problems.append("body is not written compactly")
    schema = value.get("schema")
    if type(schema) is not int or schema != 1:
        problems.append(f"body has schema {schema!r}, not the integer 1")
    for key in required:
        if not isinstance(value.get(key), str):
            problems.append(f"body lacks the string {key!r}")
    return dict(value), problems


def check_headers(method: str, headers: dict, authorised: bool, user_agent: str) -> list:
    problems = []
    if headers.get("user-agent") != user_agent:
        problems.append(f"User-Agent is {headers.get('user-agent')!r}")
    if headers.get("accept") != "*/*":
        problems.append(f"Accept is {headers.get('accept')!r}")
    if headers.get("accept-encoding", "identity") != "identity":
        problems.append(f"asks for compression: {headers['accept-encoding']}")
    if "cookie" in headers:
        problems.append("sends a cookie")
    if method == "POST" and headers.get("content-type") != "application/json":
        problems.append(f"Content-Type is {headers.get('content-type')!r}")
    if not authorised and "authorization" in headers:
        problems.append("a service request carries an Authorization header")
    return problems


# --- The service -----------------------------------------------------------------------------------

def builtin_catalogue() -> dict:
    return json.loads(BUILTIN_CATALOGUE.read_text(encoding="utf-8").replace("@TAVLO_WEB_DOMAIN@", WEB_DOMAIN))


def _installer_builder():
    """tools/make_standin_installers.py, when it is there."""
    tools = ROOT / "tools"
    if not (tools / "make_standin_installers.py").exists():
        return None
    if str(tools) not in sys.path:
        sys.path.insert(0, str(tools))
    import make_standin_installers
    return make_standin_installers


class StandinService:
    """The stand-in service on a loopback port (0: any free port), expecting requests with the
    User-Agent `user_agent`. A context manager."""

    def __init__(self, port: int = 0, host: str = "127.0.0.1", user_agent: str = EXPECTED_USER_AGENT):
        self.user_agent = user_agent
        self._folder = Path(tempfile.mkdtemp(prefix="tavlo-standin-"))
        self.certificates = Certificates(self._folder)
        self.ca_file = str(self.certificates.ca_file)
        self._lock = threading.Lock()
        self._faults = []  # (method, path or prefix ending in "*", Fault)
        self._requests = []
        self._tokens = {}  # token -> download path, each good for one download
        self._downloads = {}  # download path -> bytes registered by a test
        self._installers = {}  # download path -> file of a generated installer
        self._connections = 0
        self._silent_sockets = []
        self._proxy = None
        self.catalogue = builtin_catalogue()
        self.update_signer = UpdateSigner(self._folder)
        self.update_public_key = self.update_signer.public_key
        self._updates = []  # PublishedUpdate, in the feed's order
        self._context = self.certificates.context("good")
        self._server = _Server((host, port), self)
        self.port = self._server.server_address[1]
        self.base_url = f"https://{host}:{self.port}/v1"
        self.update_feed_url = f"https://{host}:{self.port}{UPDATE_FEED_PATH}"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self._server.shutdown()
        self._server.server_close()
        for sock in self._silent_sockets:
            sock.close()
        if self._proxy:
            self._proxy.close()
        shutil.rmtree(self._folder, ignore_errors=True)

    # Scripting.

    def add_fault(self, method: str, path: str, fault: Optional[Fault] = None, **spec) -> None:
        """Answers requests of `method` to `path` (a trailing "*" matches any rest) with the fault;
        the newest matching fault wins."""
        with self._lock:
            self._faults.append((method.upper(), path, fault or Fault(**spec)))

    def clear(self) -> None:
        """Drops every fault, recorded request, registered download and token; the good certificate again."""
        with self._lock:
            self._faults.clear()
            self._requests.clear()
            self._downloads.clear()
            self._tokens.clear()
            self._updates.clear()
            self._context = self.certificates.context("good")

    def use_certificate(self, name: str) -> None:
        """The certificate that new connections are given (Certificates.NAMES)."""
        context = self.certificates.context(name)
        with self._lock:
            self._context = context

    def register_download(self, path: str, data: bytes) -> None:
        """Serves these bytes at the download path (below /v1, such as /downloads/x/1.0/X.exe)."""
        with self._lock:
            self._downloads[path] = bytes(data)

    def publish_update(self, version: str, data: bytes, tampered: bool = False, os: Optional[str] = "windows",
                       length: Optional[int] = None, arguments: Optional[str] = None) -> str:
        """Adds an item to the update feed; gives the download path. A tampered update is signed, then
        one byte of it is changed; `length` declares another length than the data's."""
        filename = f"VelsaTavloSetup-{version}.exe"
        signature = self.update_signer.sign(data)
        served = data[:-1] + bytes([data[-1] ^ 0x01]) if tampered else data
        with self._lock:
            self._updates.append(PublishedUpdate(version, filename, served, signature,
                                                 len(data) if length is None else length, os, arguments))
        return UPDATE_FILES_PATH + filename

    def update_feed(self) -> bytes:
        with self._lock:
            updates = list(self._updates)
        items = []
        for update in updates:
            extra = f' sparkle:os="{update.os}"' if update.os else ""
            if update.arguments:
                extra += f' sparkle:installerArguments="{html.escape(update.arguments, quote=True)}"'
            items.append(
                f"    <item>\n      <title>Velsa Tavlo {update.version}</title>\n"
                f"      <sparkle:version>{update.version}</sparkle:version>\n"
                f"      <enclosure url=\"https://127.0.0.1:{self.port}{UPDATE_FILES_PATH}{update.filename}\"\n"
                f"        length=\"{update.length}\" type=\"application/octet-stream\"{extra}\n"
                f"        sparkle:edSignature=\"{update.signature}\"/>\n    </item>\n")
        return ('<?xml version="1.0" encoding="utf-8"?>\n'
                '<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">\n'
                "  <channel>\n    <title>Velsa Tavlo</title>\n" + "".join(items) + "  </channel>\n</rss>\n").encode()

    def requests(self, path: Optional[str] = None) -> list:
        with self._lock:
            return [r for r in self._requests if path is None or r.path == path]

    def problems(self) -> list:
        return [f"{r.method} {r.path}: {p}" for r in self.requests() for p in r.problems]

    def silent_port(self) -> int:
        """A loopback port that is listening but never accepts: connections are never served."""
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind(("127.0.0.1", 0))
        sock.listen(8)
        self._silent_sockets.append(sock)
        return sock.getsockname()[1]

    def proxy(self) -> "ConnectProxy":
        """A CONNECT proxy on loopback (plain HTTP) that records the targets it tunnels to."""
        if self._proxy is None:
            self._proxy = ConnectProxy()
        return self._proxy

    def control(self, command: dict):
        """One command of the --control protocol; gives the answer's value.

        {"op": "fault", "method", "path", ...Fault fields}   {"op": "clear"}
        {"op": "requests"} (optionally "path")               {"op": "certificate", "name"}
        {"op": "register", "path", "base64"}                 {"op": "catalogue", "json"}
        {"op": "silent_port"}                                {"op": "proxy"}  {"op": "proxy_log"}
        {"op": "update_feed"}: {"url", "publicKey"}          {"op": "publish_update", "version", "base64" or "text", ...}"""
        command = dict(command)
        op = command.pop("op", None)
        if op == "fault":
            method, path = command.pop("method"), command.pop("path")
            self.add_fault(method, path, Fault.from_dict(command))
            return True
        if op == "clear":
            self.clear()
            return True
        if op == "requests":
            return [r.as_dict() for r in self.requests(command.get("path"))]
        if op == "certificate":
            self.use_certificate(command["name"])
            return True
        if op == "register":
            self.register_download(command["path"], base64.b64decode(command["base64"]))
            return True
        if op == "catalogue":
            self.catalogue = command["json"]
            return True
        if op == "silent_port":
            return self.silent_port()
        if op == "update_feed":
            return {"url": self.update_feed_url, "publicKey": self.update_public_key}
        if op == "publish_update":
            data = command.pop("text").encode() if "text" in command else base64.b64decode(command.pop("base64"))
            return self.publish_update(command.pop("version"), data, **command)
        if op == "proxy":
            return self.proxy().port
        if op == "proxy_log":
            return self.proxy().targets()
        raise ValueError(f"unknown op {op!r}")

    # Serving.

    def _tls_context(self):
        with self._lock:
            return self._context

    def _next_connection(self) -> int:
        with self._lock:
            self._connections += 1
            return self._connections

    def _record(self, request: RecordedRequest):
        with self._lock:
            self._requests.append(request)

    def _take_fault(self, method, path) -> Optional[Fault]:
        with self._lock:
            for index in range(len(self._faults) - 1, -1, -1):
                fault_method, pattern, fault = self._faults[index]
                matches = path.startswith(pattern[:-1]) if pattern.endswith("*") else path == pattern
                if fault_method == method and matches:
                    if fault.times is not None:
                        fault.times -= 1
                        if fault.times <= 0:
                            del self._faults[index]
                    return fault
        return None

    def answer(self, method: str, path: str, headers: dict, body: bytes, problems: list) -> Answer:
        """The normal answer to one request; `problems` collects what the request did wrong."""
        is_download = method == "GET" and path.startswith("/v1/downloads/")
        problems += check_headers(method, headers, authorised=is_download, user_agent=self.user_agent)
        if method == "GET" and body:
            problems.append("a GET carries a body")

        if method == "GET" and path == "/v1/catalog":
            return self._refuse(problems) or _json_answer(self.catalogue)
        if method == "POST" and path == "/v1/downloads/authorise":
            value, found = check_request_body(body, ("deviceId", "platform", "product"))
            problems += found
            return self._refuse(problems) or self._authorise(value)
        if method == "POST" and path in ("/v1/archive/credential", "/v1/archive/transfer-credential"):
            value, found = check_request_body(body, ("deviceId", "product"))
            problems += found
            return self._refuse(problems) or self._credential(path, value)
        if is_download:
            # As web servers do, the download is looked up by its percent-decoded path.
            return self._refuse(problems) or self._download(urllib.parse.unquote(path[len("/v1"):]), headers)
        if method == "GET" and path == UPDATE_FEED_PATH:
            return self._refuse(problems) or Answer(200, self.update_feed(), {"Content-Type": "application/rss+xml"})
        if method == "GET" and path.startswith(UPDATE_FILES_PATH):
            with self._lock:
                found = [u for u in self._updates if UPDATE_FILES_PATH + u.filename == path]
            if found:
                return self._refuse(problems) or Answer(200, found[-1].data,
                                                        {"Content-Type": "application/octet-stream"})
        return _envelope(404, "not_found", f"There is no {method} {path}.")

    @staticmethod
    def _refuse(problems) -> Optional[Answer]:
        return _envelope(400, "standin_bad_request", "; ".join(problems)) if problems else None

    def _product(self, product_id):
        for product in self.catalogue.get("products", []):
            if product.get("id") == product_id:
                return product
        return None

    def _authorise(self, body) -> Answer:
        if body["platform"] != WINDOWS:
            return _envelope(400, "unsupported_platform", "Only windows-x64 installers are offered.")
        product = self._product(body["product"])
        release = (product or {}).get("platforms", {}).get(WINDOWS)
        if release is None:
            return _envelope(404, "product_not_found", "This product is not offered.")
        path = f"/downloads/{product['id']}/{release['version']}/{release['filename']}"
        token = secrets.token_hex(24)
        with self._lock:
            self._tokens[token] = path
        return _json_answer({"token": token, "downloadPath": path, "expiresIn": 300})

    def _credential(self, path, body) -> Answer:
        product, device = body["product"], body["deviceId"]
        owner = "owner_" + hashlib.sha256(f"owner {device}".encode()).hexdigest()
        if path.endswith("/credential"):
            key = hashlib.sha256(f"archive {product} {device}".encode()).hexdigest()
            return _json_answer({"schema": 1, "product": product, "ownerId": owner,
                                 "keyId": ARCHIVE_KEY_ID, "key": key})
        transfer = hashlib.sha256(f"transfer {product} {device}".encode()).hexdigest()
        return _json_answer({"schema": 1, "product": product, "deviceId": device, "ownerId": owner,
                             "transferKey": transfer, "issuedAt": "2026-12-01T00:00:00Z"})

    def _download(self, path, headers) -> Answer:
        authorization = headers.get("authorization", "")
        token = authorization[len("Bearer "):] if authorization.startswith("Bearer ") else None
        with self._lock:
            granted = self._tokens.get(token) if token else None
            if granted == path:
                del self._tokens[token]
        if granted != path:
            return _envelope(401, "download_not_authorised", "This download was not authorised.")
        data = self._installer_bytes(path)
        if data is None:
            return _envelope(404, "not_found", "There is no such installer.")
        return Answer(200, data, {"Content-Type": "application/vnd.microsoft.portable-executable"})

    def _installer_bytes(self, path) -> Optional[bytes]:
        with self._lock:
            if path in self._downloads:
                return self._downloads[path]
            made = self._installers.get(path)
        if made is None:
            made = self._make_installer(path)
            if made is None:
                return None
            with self._lock:
                self._installers[path] = made
        return made.read_bytes()

    def _make_installer(self, path) -> Optional[Path]:
        builder = _installer_builder()
        parts = path.split("/")  # "", "downloads", product, version, filename
        if builder is None or len(parts) != 5:
            return None
        try:
            release = builder.find_release(parts[2])
        except KeyError:
            return None
        if release.version != parts[3] or release.filename != parts[4]:
            return None
        target = self._folder / "installers" / release.filename
        target.parent.mkdir(exist_ok=True)
        builder.build_installer(target, release)
        return target


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, service: StandinService):
        self.service = service
        super().__init__(address, _Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so a client that stalls or refuses
        # the certificate never holds up the others.
        try:
            request.settimeout(30)
            tls = self.service._tls_context().wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            _Handler(tls, client_address, self, connection=self.service._next_connection())
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def __init__(self, *args, connection=0, **kwargs):
        self.connection_number = connection
        super().__init__(*args, **kwargs)

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self._serve("GET")

    def do_POST(self):
        self._serve("POST")

    def _serve(self, method):
        service: StandinService = self.server.service
        headers = {}
        for name, value in self.headers.items():
            name = name.lower()
            headers[name] = f"{headers[name]}, {value}" if name in headers else value
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        problems = []
        answer = service.answer(method, self.path, headers, body, problems)
        service._record(RecordedRequest(method, self.path, headers, body, self.connection_number, problems))
        fault = service._take_fault(method, self.path)
        self._send(answer, fault or Fault())

    def _send(self, answer: Answer, fault: Fault):
        if fault.delay:
            time.sleep(fault.delay)
        if fault.drop:
            self.close_connection = True
            return
        if fault.raw is not None:
            self.wfile.write(fault.raw.encode("utf-8"))
            self.close_connection = True
            return
        status, body, headers = answer.status, answer.body, dict(answer.headers)
        if fault.error is not None:
            body, headers = json.dumps({"error": fault.error}).encode(), {"Content-Type": "application/json"}
        elif fault.json_body is not None:
            body, headers = json.dumps(fault.json_body).encode(), {"Content-Type": "application/json"}
        elif fault.body is not None:
            body, headers = fault.body.encode("utf-8"), {"Content-Type": "text/plain"}
        if fault.status is not None:
            status = fault.status
        if fault.corrupt and body:
            body = body[:-1] + bytes([body[-1] ^ 0x01])
        body += b"x" * fault.extra
        headers.update(fault.headers)

        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        declared = fault.content_length if fault.content_length is not None else len(body)
        if fault.chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif not fault.no_length and not fault.endless:
            self.send_header("Content-Length", str(declared))
        if fault.no_length or fault.endless or fault.truncate is not None or declared != len(body):
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()

        sent = body if fault.truncate is None else body[:fault.truncate]
        for offset in range(0, len(sent), max(1, fault.chunk)):
            if fault.body_delay:
                self.wfile.flush()
                time.sleep(fault.body_delay)
            piece = sent[offset:offset + max(1, fault.chunk)]
            try:
                if fault.chunked:
                    self.wfile.write(f"{len(piece):x}\r\n".encode() + piece + b"\r\n")
                else:
                    self.wfile.write(piece)
            except OSError:
                self.close_connection = True
                return
        if fault.endless:
            filler = b"x" * BODY_CHUNK
            try:
                while True:
                    self.wfile.write(filler)
            except OSError:
                return
        if fault.chunked and fault.truncate is None:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()


class ConnectProxy:
    """A plain HTTP proxy on loopback that serves CONNECT only and records each target."""

    def __init__(self):
        self._lock = threading.Lock()
        self._targets = []
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(16)
        self.port = self._listener.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}"
        threading.Thread(target=self._accept, daemon=True).start()

    def targets(self) -> list:
        with self._lock:
            return list(self._targets)

    def close(self):
        self._listener.close()

    def _accept(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._tunnel, args=(client,), daemon=True).start()

    def _tunnel(self, client):
        with client:
            head = b""
            while b"\r\n\r\n" not in head:
                data = client.recv(4096)
                if not data:
                    return
                head += data
            request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
            parts = request_line.split()
            if len(parts) != 3 or parts[0] != "CONNECT":
                client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
                return
            with self._lock:
                self._targets.append(parts[1])
            host, _, port = parts[1].rpartition(":")
            try:
                upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
            except OSError:
                client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            with upstream:
                client.sendall(b"HTTP/1.1 200 Connection Established\r\n\r\n")
                rest = head.split(b"\r\n\r\n", 1)[1]
                if rest:
                    upstream.sendall(rest)
                self._pump(client, upstream)

    @staticmethod
    def _pump(a, b):
        sockets = [a, b]
        while True:
            readable, _, _ = select.select(sockets, [], [], 60)
            if not readable:
                return
            for sock in readable:
                data = sock.recv(65536)
                if not data:
                    return
                (b if sock is a else a).sendall(data)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Serves the stand-in of the Velsa web service on loopback.")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: any free port)")
    parser.add_argument("--update", metavar="VERSION",
                        help="publish a signed stand-in update of the application with this version")
    parser.add_argument("--control", action="store_true",
                        help="read JSON commands from standard input; end at end of input")
    parser.add_argument("--user-agent", default=EXPECTED_USER_AGENT,
                        help=f"the User-Agent requests must carry (default: {EXPECTED_USER_AGENT})")
    options = parser.parse_args(argv)
    # A terminated service still removes its certificates and installers.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with StandinService(options.port, user_agent=options.user_agent) as service:
        print(f"TAVLO_SERVICE_BASE_URL={service.base_url}", flush=True)
        print(f"TAVLO_EXTRA_CA_FILE={service.ca_file}", flush=True)
        if options.update:
            service.publish_update(options.update, standin_update_installer(options.update))
        if not options.control:
            print(f"TAVLO_UPDATE_FEED_URL={service.update_feed_url}", flush=True)
            print(f"TAVLO_UPDATE_PUBLIC_KEY={service.update_public_key}", flush=True)
            try:
                threading.Event().wait()
            except KeyboardInterrupt:
                pass
            return 0
        for line in sys.stdin:
            if not line.strip():
                continue
            try:
                answer = {"ok": service.control(json.loads(line))}
            except Exception as error:  # every failure goes back to the controller as text
                answer = {"error": f"{type(error).__name__}: {error}"}
            print(json.dumps(answer), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
