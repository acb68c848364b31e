"""The account's web collection: one account, its items by hash, their covers, a data revision and
a change counter, and the comparison requests that read and change them.

Requests to the sync path are told apart by their decoded `meta` block: `appname` marks the
web-collection comparison, `os` the two-way cloud sync (cloudsync.py). Everything here is
written from the protocol's description; nothing is shared with the program's encoders.
"""

from __future__ import annotations

import base64
import hashlib
import html
import json
import re
import urllib.parse
import xml.etree.ElementTree as ET
from pathlib import Path

import cloudsync
import codec
import multipart

SYNC_ENDPOINT = "music"
COVER_PATH = "/cloud/covers/"
COVER_ENDPOINT = "cloudcover"
DECLARATION = '<?xml version="1.0" encoding="utf-8" ?>\n'
REPLY_DECLARATION = '<?xml version="1.0" encoding="utf-8"?>\n'
BOUNDARY = "---------------------------2dd40x71w95"
FETCHES = ("fetchup", "fetchdown", "fetchcoverup")
ACTIONS = FETCHES + ("update", "uploadcover")
META_ORDER = ["appname", "appversion", "platform", "user", "action"]
DEFAULT_MAX_COVER_BYTES = 500000
DEFAULT_USER_ID = "1001"

# Codes of the replies that say the request failed.
CODE_ACCOUNT = 2
CODE_NOT_FOUND = 3
CODE_TOO_LARGE = 4
CODE_NO_HASH = 5


class RequestError(codec.DecodeError):
    """A request the comparison protocol does not allow: answered 400 and logged."""


def md5_hex(text: str) -> str:
    return hashlib.md5(text.encode("utf-8")).hexdigest()


# ---- XML written the same way every time, so replies can be compared byte for byte ----

def escape_text(text: str) -> str:
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def escape_attribute(text: str) -> str:
    return escape_text(text).replace('"', "&quot;")


def element_xml(element: ET.Element) -> str:
    """The element as text: character references resolved, only & < > (and " in attributes)
    escaped, an empty element written as a start and an end tag."""
    attributes = "".join(f' {name}="{escape_attribute(value)}"' for name, value in element.attrib.items())
    inner = escape_text(element.text or "") + "".join(
        element_xml(child) + escape_text(child.tail or "") for child in element)
    return f"<{element.tag}{attributes}>{inner}</{element.tag}>"


def element_fields(element: ET.Element):
    """Text for a leaf; for an element with children a dictionary, repeated names as lists."""
    children = list(element)
    if not children:
        return element.text or ""
    fields: dict = {}
    repeated: set = set()
    for child in children:
        value = element_fields(child)
        if child.tag in repeated:
            fields[child.tag].append(value)
        elif child.tag in fields:
            fields[child.tag] = [fields[child.tag], value]
            repeated.add(child.tag)
        else:
            fields[child.tag] = value
    return fields


def fields_xml(name: str, value) -> str:
    """The inverse of element_fields, for seed files."""
    if isinstance(value, list):
        return "".join(fields_xml(name, one) for one in value)
    if isinstance(value, dict):
        return f"<{name}>" + "".join(fields_xml(key, one) for key, one in value.items()) + f"</{name}>"
    return f"<{name}>{escape_text(str(value))}</{name}>"


def parse_xml(text: str, what: str) -> ET.Element:
    try:
        return ET.fromstring(text.encode("utf-8"))
    except ET.ParseError as error:
        raise RequestError(f"{what} is not XML: {error}") from None


def child_names(element: ET.Element) -> list[str]:
    return [child.tag for child in element]


def hash_of(item: ET.Element) -> str:
    found = item.findall("hash")
    return (found[-1].text or "") if found else ""


class Item:
    def __init__(self, element: ET.Element, usn: int):
        self.hash = hash_of(element)
        self.element = element
        self.usn = usn
        self.cover: bytes | None = None
        self.cover_name = ""
        self.cover_type = ""
        self.cover_file = ""
        # A size to report instead of the cover's own (a cloud that disagrees with its file).
        self.reported_size: int | None = None

    def xml(self) -> str:
        return element_xml(self.element)

    def cover_size(self) -> int | None:
        if self.reported_size is not None:
            return self.reported_size
        return len(self.cover) if self.cover is not None else None

    def to_json(self) -> dict:
        out = {"hash": self.hash, "usn": self.usn, "xml": self.xml(), "fields": element_fields(self.element)}
        if self.cover is not None:
            out["cover"] = {"name": self.cover_name, "contentType": self.cover_type, "size": len(self.cover),
                            "md5": hashlib.md5(self.cover).hexdigest()}
            if self.cover_file:
                out["cover"]["file"] = self.cover_file
        if self.reported_size is not None:
            out["reportedSize"] = self.reported_size
        return out


class CloudState:
    """What the account holds. The caller holds the emulator's lock around every call."""

    def __init__(self, fixtures: Path, seed: dict | None = None):
        self.fixtures = fixtures
        self.seed = seed or {}
        self.load(self.seed)

    # ---- state ----

    def load(self, seed: dict) -> None:
        """Replaces the whole state, or raises and leaves it as it was."""
        fresh = CloudState.__new__(CloudState)
        fresh.fixtures = self.fixtures
        fresh.read(seed)
        for name, value in vars(fresh).items():
            setattr(self, name, value)

    def read(self, seed: dict) -> None:
        account = seed.get("account") or {}
        self.user_name: str | None = account.get("name")
        if "passwordMD5" in account:
            self.password_md5 = str(account["passwordMD5"]).lower()
        else:
            self.password_md5 = md5_hex(account.get("password", ""))
        self.user_id = str(account.get("id", DEFAULT_USER_ID))
        self.revision = int(seed.get("revision", 1))
        # One counter for both protocols: the comparison's change count is the sync's update count.
        self.change_count = int(seed.get("updateCount", seed.get("changeCount", 0)))
        self.clear_count = int(seed.get("clearCount", 0))
        self.is_cleared = bool(seed.get("isCleared", False))
        self.full_sync_before = str(seed.get("fullSyncBefore", ""))
        self.time: str | None = None if seed.get("time") is None else str(seed["time"])
        self.size_chunk = int(seed.get("sizeChunk", 100))
        self.size_updates = int(seed.get("sizeUpdates", 1))
        self.size_deletes = int(seed.get("sizeDeletes", 100))
        self.chunk_high_usn_stuck = bool(seed.get("chunkHighUSNStuck", False))
        self.concurrent_updates = int(seed.get("concurrentUpdates", 0))
        self.other_client_count = 0
        self.max_cover_bytes = int(seed.get("maxCoverBytes", DEFAULT_MAX_COVER_BYTES))
        self.items: dict[str, Item] = {}
        self.deleted: dict[str, int] = {entry["hash"]: int(entry.get("usn", 0)) for entry in seed.get("deleted", [])}
        for number, entry in enumerate(seed.get("items", [])):
            if "xml" in entry:
                element = parse_xml(entry["xml"], f"item {number} of the state")
            else:
                fields = dict(entry.get("fields", {}))
                if "hash" in entry:
                    fields = {"hash": entry["hash"], **{k: v for k, v in fields.items() if k != "hash"}}
                element = parse_xml(fields_xml("music", fields), f"item {number} of the state")
            item = Item(element, int(entry.get("usn", 0)))
            if not item.hash:
                raise ValueError(f"item {number} of the state has no hash")
            cover = entry.get("cover")
            if cover:
                if "file" in cover:
                    item.cover = (self.fixtures / "images" / cover["file"]).read_bytes()
                    item.cover_file = cover["file"]
                else:
                    item.cover = base64.b64decode(cover["base64"], validate=True)
                item.cover_name = cover.get("name", cover.get("file", "cover.jpg"))
                item.cover_type = cover.get("contentType", "image/jpeg")
            if "reportedSize" in entry:
                item.reported_size = int(entry["reportedSize"])
            self.items[item.hash] = item
        highest = max([item.usn for item in self.items.values()] + list(self.deleted.values()) + [0])
        if highest > self.change_count:
            raise ValueError(f"the update count {self.change_count} is below a usn of the state ({highest})")

    def reset(self) -> None:
        self.load(self.seed)

    def to_json(self) -> dict:
        account = None if self.user_name is None else {"name": self.user_name, "passwordMD5": self.password_md5,
                                                       "id": self.user_id}
        return {"account": account, "revision": self.revision, "changeCount": self.change_count,
                "updateCount": self.change_count, "clearCount": self.clear_count, "isCleared": self.is_cleared,
                "fullSyncBefore": self.full_sync_before, "time": self.time, "sizeChunk": self.size_chunk,
                "sizeUpdates": self.size_updates, "sizeDeletes": self.size_deletes,
                "chunkHighUSNStuck": self.chunk_high_usn_stuck, "concurrentUpdates": self.concurrent_updates,
                "maxCoverBytes": self.max_cover_bytes, "items": [item.to_json() for item in self.items.values()],
                "deleted": [{"hash": key, "usn": usn} for key, usn in self.deleted.items()]}

    def collection_page(self, user: str) -> str | None:
        """The account's web collection as its owner sees it in a browser: a plain HTML list of
        the albums, in the state's order. None for a name that is not the account's."""
        if self.user_name is None or user != self.user_name:
            return None
        rows = []
        for item in self.items.values():
            title = item.element.findtext("title") or ""
            artists = ", ".join(name.text or "" for name in item.element.findall("artists/artist/displayname"))
            year = item.element.findtext("releasedate/year/displayname") or ""
            words = " - ".join(part for part in (artists, title) if part) or item.hash
            if year:
                words += f" ({year})"
            rows.append(f"<li>{html.escape(words)}</li>")
        name = html.escape(self.user_name)
        return (f"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>{name}'s music on TAV Cloud</title></head>"
                f"<body><h1>{name}'s music on TAV Cloud</h1><p>{len(rows)} albums</p>"
                f"<ul>{''.join(rows)}</ul></body></html>\n")

    def cover_of(self, quoted_hash: str) -> Item | None:
        item = self.items.get(urllib.parse.unquote(quoted_hash))
        return item if item is not None and item.cover is not None else None

    def changed(self) -> int:
        self.change_count += 1
        return self.change_count

    # ---- replies ----

    def reply(self, action: str, is_error: bool, code: int, message: str, data: str = "") -> str:
        return (f"{REPLY_DECLARATION}<stashworks><meta><action>{escape_text(action)}</action>"
                f"<revision>{self.revision}</revision><updatecount>{self.change_count}</updatecount></meta>"
                f"<response><iserror>{1 if is_error else 0}</iserror><code>{code}</code>"
                f"<message>{escape_text(message)}</message></response>{data}</stashworks>")

    def item_for_reply(self, item: Item, action: str, address: str) -> str:
        if action == "fetchcoverup":
            return f"<music><hash>{escape_text(item.hash)}</hash></music>"
        element = ET.Element(item.element.tag, item.element.attrib)
        element.text = item.element.text
        for child in item.element:
            # What the program sent as its own cover's address is no address of the cloud's.
            if child.tag not in ("coverfront", "coverfrontfilesize"):
                element.append(child)
            if child.tag == "hash" and action == "fetchdown":
                size = item.cover_size()
                if item.cover is not None:
                    front = ET.SubElement(element, "coverfront")
                    front.text = f"{address}{COVER_PATH}{urllib.parse.quote(item.hash, safe='')}"
                if size is not None:
                    ET.SubElement(element, "coverfrontfilesize").text = str(size)
        return element_xml(element)

    # ---- requests ----

    def read_form(self, entry: dict, body: bytes) -> ET.Element:
        """The "&q=" form of the four non-cover actions."""
        try:
            form = body.decode("ascii")
        except UnicodeDecodeError:
            raise RequestError("the body is not ASCII") from None
        if form.startswith("&q="):
            entry["form"] = "&q="
        elif form.startswith("q="):
            entry["form"] = "q="
        else:
            raise RequestError('the body starts neither with "&q=" nor with "q="')
        raw = form[len(entry["form"]):]
        if "&" in raw:
            raise RequestError('more than one field after "q="')
        entry["q"] = raw
        return self.read_document(entry, raw)

    def read_document(self, entry: dict, raw: str) -> ET.Element:
        text, prefix = codec.unscramble(raw)
        entry["text"] = text
        entry["prefix"] = prefix.decode("ascii")
        root = parse_xml(text, "the request")
        meta = root.find("meta")
        if root.tag != "stashworks" or meta is None:
            raise RequestError("no stashworks/meta block")
        names = child_names(meta)
        if "appname" in names:
            entry["protocol"] = "comparison"
        elif "os" in names:
            entry["protocol"] = "cloudsync"
        else:
            raise RequestError(f"a meta block of no known protocol: {names}")
        user = meta.find("user")
        entry["meta"] = {name: (meta.findtext(name) or "") for name in names if name != "user"}
        if user is not None:
            entry["meta"]["user"] = {"name": user.findtext("name") or "", "password": user.findtext("password") or ""}
        entry["named"] = {"protocol": entry["protocol"], "action": meta.findtext("action") or "",
                          "user": user.findtext("name") or "" if user is not None else ""}
        return root

    def check_comparison(self, entry: dict, root: ET.Element) -> str:
        """The document as the comparison writes it; answers the action."""
        text = entry["text"]
        if not text.startswith(DECLARATION + "<stashworks><meta>"):
            raise RequestError("the request does not open with the declaration, a line feed and <stashworks><meta>")
        if child_names(root) != ["meta", "data"]:
            raise RequestError(f"stashworks holds {child_names(root)}, not meta and data")
        meta = root.find("meta")
        if child_names(meta) != META_ORDER:
            raise RequestError(f"meta holds {child_names(meta)}, not {META_ORDER}")
        if child_names(meta.find("user")) != ["name", "password"]:
            raise RequestError("user holds no name and password")
        checks = [(meta.findtext("appname") == "Music", "appname is not Music"),
                  (re.fullmatch(r"\d+\.\d+\.\d+", meta.findtext("appversion") or ""), "appversion is not n.n.n"),
                  (meta.findtext("platform") == "M", "platform is not M"),
                  (re.fullmatch(r"[0-9a-f]{32}", meta.find("user").findtext("password") or ""),
                   "password is not 32 lower-case hexadecimal digits")]
        for passed, message in checks:
            if not passed:
                raise RequestError(message)
        action = meta.findtext("action") or ""
        if action not in ACTIONS:
            raise RequestError(f"unknown action {action!r}")
        if action in FETCHES and not text.endswith("</meta><data></data></stashworks>"):
            raise RequestError(f"{action} carries more than <data></data>")
        return action

    def read_changes(self, entry: dict, data: ET.Element) -> dict:
        sections = {}
        if child_names(data) != ["updates", "inserts", "deletes"]:
            raise RequestError(f"data holds {child_names(data)}, not updates, inserts and deletes")
        for section in data:
            if child_names(section) != ["musicinfo"] or child_names(section[0]) != ["musiclist"]:
                raise RequestError(f"{section.tag} does not hold musicinfo/musiclist")
            items = list(section[0][0])
            if any(item.tag != "music" for item in items):
                raise RequestError(f"{section.tag} holds elements other than music")
            sections[section.tag] = items
        for element in sections["deletes"]:
            if child_names(element) != ["hash"]:
                raise RequestError(f"a delete holds {child_names(element)}, not a hash alone")
        entry["changes"] = {name: [hash_of(item) for item in items] for name, items in sections.items()}
        return sections

    def describe(self, entry: dict, body: bytes, content_type: str, address: str) -> dict:
        """Reads a POST to the sync path into the log entry. The reply it answers changes the
        state only when it is sent (see `apply`), so a faulted request changes nothing."""
        if content_type.lower().startswith("multipart/form-data"):
            form = multipart.parse(body, content_type)
            entry["lineEnding"] = form["lineEnding"]
            if form["lineEnding"] != "LF":
                raise RequestError("the upload's lines end with CR LF, not with a line feed alone")
            parts = {}
            entry["parts"] = []
            for part, data in form["parts"]:
                logged = dict(part)
                if part["filename"] is not None:
                    size = multipart.jpeg_size(data)
                    logged["jpeg"] = size is not None
                    if size is not None:
                        logged["width"], logged["height"] = size
                entry["parts"].append(logged)
                parts[part["name"]] = (part, data)
            if "q" not in parts or parts["q"][0]["filename"] is not None:
                raise RequestError("the form has no q field")
            entry["q"] = parts["q"][0]["value"]
            root = self.read_document(entry, entry["q"])
            if entry["protocol"] == "cloudsync":
                entry["form"] = "multipart"
                action = cloudsync.check_envelope(entry, root, multipart_form=True)
                cover = cloudsync.check_upload(entry, form, body)
                return {"status": 200, "apply": lambda: cloudsync.SyncServer(self).apply(entry, action, root,
                                                                                          address, cover)}
            action = self.check_comparison(entry, root)
            names = [part["name"] for part in entry["parts"]]
            if names != ["MAX_FILE_SIZE", "q", "picturefile"]:
                raise RequestError(f"the form holds {names}, not MAX_FILE_SIZE, q and picturefile")
            if action != "uploadcover":
                raise RequestError(f"{action} comes as a form, not as a multipart upload")
            if parts["MAX_FILE_SIZE"][0]["value"] != "500000":
                raise RequestError("MAX_FILE_SIZE is not 500000")
            data = root.find("data")
            path = [child_names(data), child_names(data[0]) if len(data) else [],
                    child_names(data[0][0]) if len(data) and len(data[0]) else []]
            if path != [["musicinfo"], ["musiclist"], ["music"]] or child_names(data[0][0][0]) != ["hash"]:
                raise RequestError("the cover document is not data/musicinfo/musiclist/music/hash")
            picture, image = parts["picturefile"]
            if not picture["filename"] or not picture["contentType"]:
                raise RequestError("the picture has no file name or no content type")
            cover = {"hash": hash_of(data[0][0][0]), "name": picture["filename"],
                     "contentType": picture["contentType"], "data": image}
            entry["cover"] = {"hash": cover["hash"], "name": cover["name"], "size": len(image)}
            return {"status": 200, "apply": lambda: self.apply(entry, action, root, address, cover)}
        root = self.read_form(entry, body)
        if entry["protocol"] == "cloudsync":
            if entry["form"] != "q=":
                raise RequestError('a cloud-sync request\'s body starts with "q=", not with "&q="')
            action = cloudsync.check_envelope(entry, root, multipart_form=False)
            return {"status": 200, "apply": lambda: cloudsync.SyncServer(self).apply(entry, action, root,
                                                                                      address, None)}
        action = self.check_comparison(entry, root)
        if entry["form"] != "&q=":
            raise RequestError('a comparison request\'s body starts with "&q="')
        if action == "uploadcover":
            raise RequestError("uploadcover comes as a multipart upload")
        sections = self.read_changes(entry, root.find("data")) if action == "update" else None
        return {"status": 200, "apply": lambda: self.apply(entry, action, root, address, sections)}

    def apply(self, entry: dict, action: str, root: ET.Element, address: str, extra) -> str:
        """Answers the request and makes its change: the reply's XML text."""
        user = root.find("meta/user")
        name, password = user.findtext("name") or "", user.findtext("password") or ""
        if self.user_name is None or name != self.user_name or password != self.password_md5:
            entry["outcome"] = "refused: account"
            return self.reply(action, True, CODE_ACCOUNT, "Invalid user name or password.")
        if action in FETCHES:
            items = [item for item in self.items.values() if action != "fetchcoverup" or item.cover is None]
            listed = "".join(self.item_for_reply(item, action, address) for item in items)
            entry["outcome"] = f"{len(items)} items"
            message = f"Found {len(items)} items without a cover." if action == "fetchcoverup" \
                else f"Found {len(items)} items."
            return self.reply(action, False, 0, message,
                              f"<data><musicinfo><musiclist>{listed}</musiclist></musicinfo></data>")
        if action == "update":
            sections = extra
            for item in sections["updates"] + sections["inserts"]:
                if not hash_of(item):
                    entry["outcome"] = "refused: no hash"
                    return self.reply(action, True, CODE_NO_HASH, "An item without a hash.")
            not_found = []
            for item in sections["updates"] + sections["inserts"]:
                key = hash_of(item)
                kept = self.items.get(key)
                usn = self.changed()
                if kept is None:
                    if item in sections["updates"]:
                        not_found.append(key)
                    self.items[key] = Item(item, usn)
                else:
                    kept.element, kept.usn = item, usn
                self.deleted.pop(key, None)
            for item in sections["deletes"]:
                key = hash_of(item)
                if self.items.pop(key, None) is None:
                    not_found.append(key)
                else:
                    self.deleted[key] = self.changed()
            entry["changes"]["notFound"] = not_found
            counts = [len(sections[name]) for name in ("updates", "inserts", "deletes")]
            entry["outcome"] = "applied"
            return self.reply(action, False, 0, "Updated {}, added {}, removed {} items.".format(*counts))
        cover = extra
        item = self.items.get(cover["hash"])
        if item is None:
            entry["outcome"] = "refused: not found"
            return self.reply(action, True, CODE_NOT_FOUND, f"Item not found: {cover['hash']}")
        if len(cover["data"]) > self.max_cover_bytes:
            entry["outcome"] = "refused: too large"
            return self.reply(action, True, CODE_TOO_LARGE, "The image is too large.")
        item.cover, item.cover_name, item.cover_type = cover["data"], cover["name"], cover["contentType"]
        item.cover_file, item.reported_size = "", None
        item.usn = self.changed()
        entry["outcome"] = "applied"
        return self.reply(action, False, 0, "Cover uploaded.")


def error_reply(code: int, message: str) -> str:
    """A reply that says the request failed, for the faults."""
    return (f"{REPLY_DECLARATION}<stashworks><response><iserror>1</iserror><code>{code}</code>"
            f"<message>{escape_text(message)}</message></response></stashworks>")


def no_response_reply() -> str:
    return f"{REPLY_DECLARATION}<stashworks><meta><revision>1</revision></meta></stashworks>"


def load_seed(path: Path) -> dict:
    return json.loads(path.read_text(encoding="utf-8"))
