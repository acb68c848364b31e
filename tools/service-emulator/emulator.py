#!/usr/bin/env python3
"""A loopback stand-in for the maker's web services: lookups, cover search, submission, upload,
images and an instant-search JSON path, answered from fixture files; and the account's web
collection, a state of its own that the comparison requests (cloud.py) and the two-way cloud
sync (cloudsync.py) read and change.

    python3 emulator.py --port 0 [--fixtures DIR] [--state FILE]

The first line on standard output is the port. The server binds 127.0.0.1 only. Everything under
"/_emulator/" is the control API: the request log and faults armed per path (see the docs).
"""

from __future__ import annotations

import argparse
import html
import json
import os
import select
import signal
import socket
import struct
import sys
import threading
import time
import urllib.parse
import xml.dom.minidom
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import cloud
import codec
import multipart

DEFAULT_FIXTURES = Path(__file__).resolve().parent.parent.parent / "tests" / "fixtures" / "services"
HOST_PLACEHOLDER = "{{emulator}}"
# What a silent fault waits at most for the client to give up.
SILENCE_LIMIT_SECONDS = 600
HUGE_REPLY_BYTES = 64 * 1024 * 1024

# The fields after the head (version, major, minor, build, platform) of each lookup path.
HEAD = ["version", "major", "minor", "build", "platform"]
LOOKUP_FIELDS = {
    "search.php": HEAD + ["title", "artist", "barcode", "catNumber", "TOC", "hexID", "language"],
    "details.php": HEAD + ["tavAlbumID", "tavDiscID", "empty", "language"],
    "missing.php": HEAD + ["TOC", "hexID", "barcode"],
}
SCRAMBLED_XML = {"findcover_v2.php", "find-cover-notify.php"}
# The maker's web pages the program opens in a browser (beside its manual, under "manual/").
HELP_PAGES = {"faq.php", "support.php"}
FAULT_KINDS = {"silence", "stall", "close", "http500", "404", "empty", "notbase64", "notdeflate",
               "notxml", "huge", "delay", "hold", "noresponse", "iserror", "reset", "html"}


def endpoint_of(path: str) -> str:
    """The name a request is routed and armed by: the last path segment, or the path under
    /images/ and /_emulator/."""
    return path.rstrip("/").rsplit("/", 1)[-1]


def read_image_request(text: str) -> dict:
    """The action, keywords and parameters of a cover search or its report, for the log."""
    try:
        root = xml.dom.minidom.parseString(text.encode("utf-8")).documentElement
    except Exception as error:
        return {"xmlError": str(error)}

    def text_of(node) -> str:
        return "".join(child.data for child in node.childNodes
                       if child.nodeType in (child.TEXT_NODE, child.CDATA_SECTION_NODE))

    read: dict = {"root": root.tagName}
    actions = root.getElementsByTagName("action")
    if actions:
        read["action"] = text_of(actions[0])
    data = [node for node in root.childNodes if getattr(node, "tagName", None) == "data"]
    if data:
        read["keywords"] = [{"type": node.getAttribute("type"), "value": text_of(node)}
                            for node in data[0].getElementsByTagName("keyword")]
        read["params"] = {node.tagName: text_of(node) for node in data[0].childNodes
                          if node.nodeType == node.ELEMENT_NODE and node.tagName != "keywords"}
    return read


class State:
    """The log, the armed faults and replies, shared by the request threads."""

    def __init__(self, fixtures: Path, cloud_seed: dict | None = None):
        self.fixtures = fixtures
        # The account's web collection: kept for the life of the process, not cleared by reset.
        self.cloud = cloud.CloudState(fixtures, cloud_seed)
        # A loopback port held bound but not listening: every connection to it is refused.
        self.refusing: socket.socket | None = None
        self.routes = json.loads((fixtures / "routes.json").read_text(encoding="utf-8"))
        self.lock = threading.Lock()
        self.log: list[dict] = []
        self.faults: dict[str, dict] = {}
        self.replies: dict[str, dict] = {}
        # Requests a "hold" fault keeps waiting, oldest first, each until the control API lets it go.
        self.held: list[tuple[str, dict, threading.Event]] = []
        self.next_submission = 90001
        self.stopping = threading.Event()

    def record(self, entry: dict, hold: threading.Event | None = None) -> None:
        with self.lock:
            entry["index"] = len(self.log)
            self.log.append(entry)
            if hold is not None:
                entry["held"] = True
                self.held.append((entry["endpoint"], entry, hold))

    def release(self, endpoint: str | None = None, count: int | None = None) -> int:
        """Lets held requests go on to their answers, oldest first: those of `endpoint` (every one
        when None), at most `count` of them (all when None). Answers how many went."""
        with self.lock:
            going = [held for held in self.held if endpoint is None or held[0] == endpoint]
            if count is not None:
                going = going[:max(count, 0)]
            for held in going:
                self.held.remove(held)
                held[1]["held"] = False
                held[2].set()
            return len(going)

    def take_armed(self, table: dict, endpoint: str, named: dict | None = None) -> dict | None:
        with self.lock:
            armed = table.get(endpoint)
            if armed is None:
                return None
            # Armed for some requests only: the others pass untouched and do not count.
            when = armed.get("when") or {}
            if any((named or {}).get(key) != value for key, value in when.items()):
                return None
            if armed.get("count") is not None:
                armed["count"] -= 1
                if armed["count"] <= 0:
                    del table[endpoint]
            return dict(armed)

    def release_one(self, hold: threading.Event) -> None:
        with self.lock:
            for held in self.held:
                if held[2] is hold:
                    self.held.remove(held)
                    held[1]["held"] = False
                    break

    def submission_id(self) -> str:
        with self.lock:
            value = self.next_submission
            self.next_submission += 1
            return str(value)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ServiceEmulator/1"
    state: State

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        if os.environ.get("SERVICE_EMULATOR_VERBOSE"):
            sys.stderr.write("emulator: " + (format % args) + "\n")

    # ---- plumbing ----

    def read_body(self) -> bytes:
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        return self.rfile.read(int(length))

    def send(self, status: int, body: bytes, content_type: str = "text/plain; charset=utf-8",
             close: bool = False) -> None:
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, value, status: int = 200) -> None:
        self.send(status, json.dumps(value, ensure_ascii=False, indent=1).encode("utf-8"),
                  "application/json; charset=utf-8")

    def own_address(self) -> str:
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    def fixture_text(self, name: str) -> str:
        text = (self.state.fixtures / name).read_text(encoding="utf-8")
        return text.replace(HOST_PLACEHOLDER, self.own_address())

    def wait_for_client_to_leave(self) -> None:
        """Say nothing more until the client closes the connection (or the emulator stops)."""
        self.close_connection = True
        deadline = time.monotonic() + SILENCE_LIMIT_SECONDS
        sock = self.connection
        while time.monotonic() < deadline and not self.state.stopping.is_set():
            readable, _, _ = select.select([sock], [], [], 0.05)
            if readable:
                try:
                    if not sock.recv(4096, socket.MSG_PEEK):
                        return
                    sock.recv(4096)
                except OSError:
                    return

    def wait_for_release(self, hold: threading.Event) -> None:
        """Keeps a held request until the control API releases it (or the emulator stops)."""
        deadline = time.monotonic() + SILENCE_LIMIT_SECONDS
        while not hold.wait(0.05):
            if self.state.stopping.is_set() or time.monotonic() >= deadline:
                self.state.release_one(hold)
                return

    def do_GET(self):
        self.handle_request(b"")

    def do_HEAD(self):
        self.handle_request(b"")

    def do_POST(self):
        self.handle_request(self.read_body())

    def do_DELETE(self):
        self.handle_request(self.read_body())

    # ---- requests ----

    def handle_request(self, body: bytes) -> None:
        path, _, query = self.path.partition("?")
        if path.startswith("/_emulator/") or path == "/_emulator":
            self.control(path[len("/_emulator"):].strip("/"), query, body)
            return
        endpoint = cloud.COVER_ENDPOINT if path.startswith(cloud.COVER_PATH) else endpoint_of(path)
        entry = {"method": self.command, "path": path, "target": self.path, "endpoint": endpoint,
                 "headers": {name: value for name, value in self.headers.items()},
                 "bodySize": len(body)}
        try:
            reply = self.describe(entry, path, query, body)
        except Exception as error:  # a request the emulator could not read is an answer too
            entry["error"] = f"{type(error).__name__}: {error}"
            reply = {"status": 400, "text": f"emulator: {entry['error']}\n"}
        fault = self.state.take_armed(self.state.faults, endpoint, entry.get("named"))
        if fault is not None:
            entry["fault"] = fault["kind"]
            # A request the cloud did not answer has changed nothing there.
            if "apply" in reply and fault["kind"] not in ("delay", "hold"):
                reply = {"status": 200, "text": ""}
        hold = threading.Event() if fault is not None and fault["kind"] == "hold" else None
        # Logged before answering, so that a request left waiting in silence (or held) is seen at once.
        self.state.record(entry, hold)
        if fault is not None:
            self.answer_with_fault(fault, reply, hold)
        else:
            self.answer(reply)

    def web_page(self, entry: dict, path: str) -> dict | None:
        """The pages a browser opens from the program: the account's web collection at
        /<user name>/music, the FAQ and help pages, and the account site at the root. None for
        any other path."""
        segments = [segment for segment in path.split("/") if segment]
        if len(segments) == 2 and segments[1] == cloud.SYNC_ENDPOINT:
            user = urllib.parse.unquote(segments[0])
            entry["page"] = "collection"
            entry["user"] = user
            with self.state.lock:
                page = self.state.cloud.collection_page(user)
            if page is None:
                return {"status": 404, "html": "<html><body><h1>404 Not Found</h1>"
                                               f"<p>No web collection of {html.escape(user)}.</p></body></html>"}
            return {"status": 200, "html": page}
        if not segments or segments[-1] in HELP_PAGES or "manual" in segments[:-1]:
            entry["page"] = "help"
            what = html.escape(urllib.parse.unquote(path))
            return {"status": 200, "html": "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>TAV help</title>"
                                           f"</head><body><h1>TAV help</h1><p>The service emulator's stand-in for {what}."
                                           "</p></body></html>\n"}
        return None

    def describe(self, entry: dict, path: str, query: str, body: bytes) -> dict:
        """Reads the request into the log entry and picks the normal reply."""
        endpoint = entry["endpoint"]
        if self.command in ("GET", "HEAD"):
            page = self.web_page(entry, path)
            if page is not None:
                return self.state.take_armed(self.state.replies, endpoint) or page
        if endpoint == cloud.SYNC_ENDPOINT and self.command == "POST":
            reply = self.state.cloud.describe(entry, body, self.headers.get("Content-Type", ""),
                                              self.own_address())
            return self.state.take_armed(self.state.replies, endpoint) or reply
        if endpoint == cloud.COVER_ENDPOINT:
            entry["hash"] = urllib.parse.unquote(path[len(cloud.COVER_PATH):])
            with self.state.lock:
                item = self.state.cloud.cover_of(path[len(cloud.COVER_PATH):])
                reply = None if item is None else {"status": 200, "bytes": item.cover,
                                                   "contentType": item.cover_type}
            return self.state.take_armed(self.state.replies, endpoint) or reply or \
                {"status": 404, "html": "<html><body><h1>404 Not Found</h1></body></html>"}
        if endpoint in LOOKUP_FIELDS or endpoint in SCRAMBLED_XML:
            raw = codec.query_value(self.path)
            if raw is None:
                raise codec.DecodeError('no "q=" in the query')
            entry["q"] = raw
            text, prefix = codec.unscramble(raw)
            entry["text"] = text
            entry["prefix"] = prefix.decode("ascii")
            if endpoint in SCRAMBLED_XML:
                entry.update(read_image_request(text))
            if endpoint in LOOKUP_FIELDS:
                raw_fields, fields = codec.split_fields(text)
                entry["rawFields"] = raw_fields
                entry["fields"] = fields
                names = LOOKUP_FIELDS[endpoint]
                entry["fieldCountMatches"] = len(fields) == len(names)
                entry["named"] = dict(zip(names, fields))
        if endpoint == "submit.php":
            form = body.decode("utf-8")
            if not form.startswith("q="):
                raise codec.DecodeError('the body does not start with "q="')
            entry["q"] = form[2:]
            text = codec.unzipped(form[2:])
            entry["text"] = text
            fields = text.split(" ")
            entry["fields"] = fields
            if len(fields) >= 9:
                entry["named"] = {"protocol": fields[0], "major": fields[1], "minor": fields[2],
                                  "build": fields[3], "platform": fields[4],
                                  "xml": fields[5].replace("%20", " "),
                                  "language": fields[7], "group": fields[8]}
        if endpoint == "uploadfile.php":
            form = multipart.parse(body, self.headers.get("Content-Type", ""))
            entry["lineEnding"] = form["lineEnding"]
            parts = []
            for part, data in form["parts"]:
                if part["filename"] is not None:
                    eol = b"\n" if form["lineEnding"] == "LF" else b"\r\n"
                    # The form closes its file with one more line end before the boundary.
                    if data.endswith(eol):
                        data = data[:-len(eol)]
                    part["size"] = len(data)
                    size = multipart.jpeg_size(data)
                    part["jpeg"] = size is not None
                    if size is not None:
                        part["width"], part["height"] = size
                parts.append(part)
            entry["parts"] = parts
        if query and "q" not in entry:
            entry["query"] = {name: values[-1] for name, values
                              in urllib.parse.parse_qs(query, keep_blank_values=True).items()}
        return self.normal_reply(entry, path)

    def normal_reply(self, entry: dict, path: str) -> dict:
        endpoint = entry["endpoint"]
        armed = self.state.take_armed(self.state.replies, endpoint)
        if armed is not None:
            return armed
        if path.startswith("/images/"):
            name = path[len("/images/"):]
            file = (self.state.fixtures / "images" / name).resolve()
            if (self.state.fixtures / "images").resolve() not in file.parents or not file.is_file():
                return {"status": 404, "html": "<html><body><h1>404 Not Found</h1></body></html>"}
            data = file.read_bytes()
            # A page under an image's name is served as what it is: the "cover" that is no image.
            kind = "text/html; charset=utf-8" if data.lstrip().startswith(b"<") else "image/jpeg"
            return {"status": 200, "bytes": data, "contentType": kind}
        if endpoint == "submit.php":
            return {"status": 200, "text": self.state.submission_id() + "\n"}
        route = self.state.routes.get(endpoint)
        if route is None:
            return {"status": 404, "html": "<html><body><h1>404 Not Found</h1></body></html>"}
        named = entry.get("named", {})
        for case in route.get("cases", []):
            if all(named.get(key) == value for key, value in case["when"].items()):
                return dict(case["reply"])
        return dict(route["default"])

    def reply_bytes(self, reply: dict) -> tuple[int, bytes, str]:
        """Status, body and content type of a reply description."""
        status = reply.get("status", 200)
        if "fixture" in reply:
            text = self.fixture_text(reply["fixture"])
            if reply.get("encoded", True):
                return status, codec.zipped(text).encode("ascii"), "text/plain; charset=utf-8"
            kind = "application/json; charset=utf-8" if reply["fixture"].endswith(".json") \
                else "text/html; charset=utf-8"
            return status, text.encode("utf-8"), kind
        if "xml" in reply:  # a reply text given through the control API, sent encoded
            return status, codec.zipped(reply["xml"]).encode("ascii"), "text/plain; charset=utf-8"
        if "html" in reply:
            return status, reply["html"].encode("utf-8"), "text/html; charset=utf-8"
        if "json" in reply:
            return status, json.dumps(reply["json"]).encode("utf-8"), "application/json"
        if "bytes" in reply:
            return status, reply["bytes"], reply.get("contentType", "application/octet-stream")
        return status, reply.get("text", "").encode("utf-8"), "text/plain; charset=utf-8"

    def answer(self, reply: dict) -> None:
        if "apply" in reply:
            with self.state.lock:
                reply = {"status": reply["status"], "xml": reply["apply"]()}
        status, body, kind = self.reply_bytes(reply)
        self.send(status, body, kind)

    def answer_with_fault(self, fault: dict, reply: dict, hold: threading.Event | None = None) -> None:
        kind = fault["kind"]
        count = int(fault.get("bytes", 2))
        try:
            if kind == "silence":
                self.wait_for_client_to_leave()
            elif kind in ("stall", "close"):
                _, body, content_type = self.reply_bytes(reply)
                body = (body + b"=" * (count + 64))  # longer than what is sent, whatever it was
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[:count])
                self.wfile.flush()
                if kind == "stall":
                    self.wait_for_client_to_leave()
                else:
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
            elif kind == "http500":
                self.send(500, b"<html><head><title>500 Internal Server Error</title></head>"
                               b"<body><h1>Internal Server Error</h1></body></html>",
                          "text/html; charset=utf-8")
            elif kind == "404":
                self.send(404, b"<html><body><h1>404 Not Found</h1></body></html>",
                          "text/html; charset=utf-8")
            elif kind == "empty":
                self.send(200, b"")
            elif kind == "html":
                # A proxy's or a host's error page where the encoded reply should be.
                self.send(200, b"<html><head><title>Service Unavailable</title></head>"
                               b"<body><h1>Service Unavailable</h1></body></html>", "text/html; charset=utf-8")
            elif kind == "notbase64":
                self.send(200, b"<html>this is not Base64 at all: ***</html>")
            elif kind == "notdeflate":
                self.send(200, codec.base64.b64encode(b"\xff\xfe\xfd no deflate stream here"))
            elif kind == "notxml":
                self.send(200, codec.zipped("This is not XML <<< & >>>").encode("ascii"))
            elif kind == "noresponse":
                self.send(200, codec.zipped(cloud.no_response_reply()).encode("ascii"))
            elif kind == "iserror":
                text = cloud.error_reply(int(fault.get("code", 1)), fault.get("message", "Emulated server error."))
                self.send(200, codec.zipped(text).encode("ascii"))
            elif kind == "reset":
                # A reset instead of an answer: linger off makes close() send RST, not FIN.
                self.close_connection = True
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
            elif kind == "huge":
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                chunk = b"QUJD" * 16384
                for _ in range(HUGE_REPLY_BYTES // len(chunk)):
                    self.wfile.write(chunk)
            elif kind == "hold":
                self.wait_for_release(hold)
                self.answer(reply)
            elif kind == "delay":
                deadline = time.monotonic() + float(fault.get("seconds", 5))
                while time.monotonic() < deadline and not self.state.stopping.is_set():
                    time.sleep(0.02)
                self.answer(reply)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    # ---- control API ----

    def control(self, command: str, query: str, body: bytes) -> None:
        params = {name: values[-1] for name, values in urllib.parse.parse_qs(query).items()}
        if body:
            try:
                params.update(json.loads(body.decode("utf-8")))
            except ValueError as error:
                self.send_json({"error": f"the body is not JSON: {error}"}, 400)
                return
        state = self.state
        if command == "log":
            if self.command == "DELETE":
                with state.lock:
                    state.log.clear()
                self.send_json({"ok": True})
            else:
                with state.lock:
                    self.send_json(list(state.log))
        elif command == "fault":
            kind = params.get("kind")
            endpoint = params.get("path")
            if not endpoint or kind not in FAULT_KINDS:
                self.send_json({"error": f"fault needs a path and a kind of {sorted(FAULT_KINDS)}"}, 400)
                return
            armed = {"kind": kind}
            for key in ("bytes", "count", "seconds"):
                if key in params:
                    armed[key] = float(params[key]) if key == "seconds" else int(params[key])
            if "code" in params:
                armed["code"] = int(params["code"])
            if "message" in params:
                armed["message"] = str(params["message"])
            if isinstance(params.get("when"), dict):
                armed["when"] = {str(key): str(value) for key, value in params["when"].items()}
            with state.lock:
                state.faults[endpoint_of(endpoint)] = armed
            self.send_json({"ok": True, "armed": armed})
        elif command == "reply":
            endpoint = params.pop("path", None)
            if not endpoint or not ({"fixture", "xml", "text", "html", "json"} & params.keys()):
                self.send_json({"error": "reply needs a path and one of fixture, xml, text, html, json"}, 400)
                return
            if "fixture" in params and not (state.fixtures / params["fixture"]).is_file():
                self.send_json({"error": f"no fixture {params['fixture']}"}, 400)
                return
            for key in ("status", "count"):
                if key in params:
                    params[key] = int(params[key])
            if "encoded" in params:
                params["encoded"] = params["encoded"] in (True, "1", "true")
            with state.lock:
                state.replies[endpoint_of(endpoint)] = params
            self.send_json({"ok": True})
        elif command == "release":
            count = int(params["count"]) if "count" in params else None
            endpoint = endpoint_of(params["path"]) if params.get("path") else None
            self.send_json({"ok": True, "released": state.release(endpoint, count)})
        elif command == "reset":
            # Nothing stays held behind a reset: what was held gets its answer.
            state.release()
            with state.lock:
                state.log.clear()
                state.faults.clear()
                state.replies.clear()
            self.send_json({"ok": True})
        elif command == "cloud" and self.command == "GET":
            with state.lock:
                snapshot = state.cloud.to_json()
            self.send_json(snapshot)
        elif command == "cloud/reset":
            with state.lock:
                state.cloud.reset()
            self.send_json({"ok": True})
        elif command == "cloud/load":
            try:
                seed = params
                if "fixture" in params:  # the file, with the other parameters put over it
                    seed = {**cloud.load_seed(state.fixtures / params["fixture"]),
                            **{key: value for key, value in params.items() if key != "fixture"}}
                with state.lock:
                    state.cloud.load(seed)
            except Exception as error:  # the state stays as it was
                self.send_json({"error": f"the state does not load: {type(error).__name__}: {error}"}, 400)
                return
            self.send_json({"ok": True})
        elif command == "refused":
            with state.lock:
                if state.refusing is None:
                    state.refusing = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                    state.refusing.bind(("127.0.0.1", 0))
                port = state.refusing.getsockname()[1]
            self.send_json({"port": port, "host": f"127.0.0.1:{port}"})
        elif command == "port":
            self.send_json({"port": self.server.server_address[1]})
        else:
            self.send_json({"error": f"unknown control {command!r}: log, fault, release, reply, reset, cloud, refused"}, 404)


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that give up (time-outs, cancels) reset their connections: that is no fault here.
        if isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            return
        super().handle_error(request, client_address)


class Emulator:
    """The server on a thread of its own: for the unit tests and for embedding."""

    def __init__(self, port: int = 0, fixtures: Path = DEFAULT_FIXTURES, cloud_seed: dict | None = None):
        self.state = State(Path(fixtures), cloud_seed)
        handler = type("BoundHandler", (Handler,), {"state": self.state})
        self.server = QuietServer(("127.0.0.1", port), handler)
        self.thread: threading.Thread | None = None

    @property
    def port(self) -> int:
        return self.server.server_address[1]

    def start(self) -> "Emulator":
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return self

    def stop(self) -> None:
        self.state.stopping.set()
        self.server.shutdown()
        self.server.server_close()
        if self.state.refusing is not None:
            self.state.refusing.close()


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Loopback emulator of the web services.")
    parser.add_argument("--port", type=int, required=True, help="0 takes a free port from the kernel")
    parser.add_argument("--fixtures", type=Path, default=DEFAULT_FIXTURES)
    parser.add_argument("--state", type=Path,
                        help="a JSON file with the cloud account and its items, loaded at start and by cloud/reset")
    parser.add_argument("--exit-with-stdin", action="store_true",
                        help="stop when standard input closes, so a parent that dies takes it along")
    args = parser.parse_args(argv)
    emulator = Emulator(args.port, args.fixtures, cloud.load_seed(args.state) if args.state else None)
    print(emulator.port, flush=True)
    signal.signal(signal.SIGTERM, lambda *_: emulator.state.stopping.set())
    emulator.start()
    try:
        if args.exit_with_stdin:
            threading.Thread(target=lambda: (sys.stdin.buffer.read(), emulator.state.stopping.set()),
                             daemon=True).start()
        while not emulator.state.stopping.wait(0.5):
            pass
    except KeyboardInterrupt:
        pass
    finally:
        emulator.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
