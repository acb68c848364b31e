"""The two-way cloud sync on the web collection's state: "getsyncstate", "getsyncchunk", "update",
"delete" and "uploadcover", told apart from the comparison by the `os` in their `meta` block.

Written from the protocol's description; nothing is shared with the program's encoders. The
envelope is checked byte for byte where the protocol fixes it, so a request the program builds
wrongly is answered 400 instead of being read kindly.
"""

from __future__ import annotations

import datetime
import re
import urllib.parse
import xml.etree.ElementTree as ET

import cloud

ENVELOPE = re.compile(
    r'<\?xml version="1\.0" encoding="utf-8" \?><stashworks><meta><action>(?P<action>[^<]*)</action>'
    r"<appversion>(?P<appversion>[^<]*)</appversion><datasetversion>(?P<datasetversion>[^<]*)</datasetversion>"
    r"<os>(?P<os>[^<]*)</os><user><name>(?P<name>[^<]*)</name><password>(?P<password>[^<]*)</password></user>"
    r"</meta><data>(?P<body>.*)</data></stashworks>", re.DOTALL)
ACTIONS = ("getsyncstate", "getsyncchunk", "update", "delete", "uploadcover")
AFTER_USN = re.compile(r"<afterusn>(-?\d+)</afterusn>")
CHUNK_BODY = re.compile(r"<afterusn>(-?\d+)</afterusn><max>(-?\d+)</max>")
DELETE_BODY = re.compile(r"<deletes><musicinfo><musiclist>(?:<music><hash>[^<]*</hash></music>)+"
                         r"</musiclist></musicinfo></deletes>")
COVER_BODY = re.compile(r"<musicinfo><musiclist><music><hash>[^<]*</hash></music></musiclist></musicinfo>")
UPDATE_OPEN = "<updates><musicinfo><musiclist><music"
UPDATE_CLOSE = "</music></musiclist></musicinfo></updates>"
# What a chunk writes itself; the stored element's own copies are left out.
CHUNK_OWN_FIELDS = ("usn", "deleted", "coverfront", "coverfrontfilesize")
OTHER_CLIENT_PREFIX = "OTHER-CLIENT-"


def check_envelope(entry: dict, root: ET.Element, multipart_form: bool) -> str:
    """The action of a cloud-sync request whose text is the envelope the protocol fixes; raises
    RequestError for anything else."""
    match = ENVELOPE.fullmatch(entry["text"])
    if match is None:
        raise cloud.RequestError("the text is not the cloud-sync envelope: the declaration with no line feed, "
                                 "meta with action, appversion, datasetversion, os and user, then data")
    action = match["action"]
    checks = [(action in ACTIONS, f"unknown action {action!r}"),
              (re.fullmatch(r"\d+\.\d+\.\d+", match["appversion"]), "appversion is not n.n.n"),
              (match["datasetversion"] == "3", "datasetversion is not 3"),
              (match["os"] == "osx", "os is not osx"),
              (re.fullmatch(r"[0-9a-f]{32}", match["password"]),
               "password is not 32 lower-case hexadecimal digits")]
    for passed, message in checks:
        if not passed:
            raise cloud.RequestError(message)
    body = match["body"]
    named = entry["named"]
    named["afterusn"] = ""
    if action == "getsyncstate":
        found = AFTER_USN.fullmatch(body)
        if found is None:
            raise cloud.RequestError("getsyncstate carries more or less than <afterusn>N</afterusn>")
        entry["afterusn"] = int(found[1])
    elif action == "getsyncchunk":
        found = CHUNK_BODY.fullmatch(body)
        if found is None:
            raise cloud.RequestError("getsyncchunk carries more or less than <afterusn>N</afterusn><max>M</max>")
        entry["afterusn"], entry["max"] = int(found[1]), int(found[2])
    elif action == "update":
        data = root.find("data")
        if not (body.startswith(UPDATE_OPEN) and body.endswith(UPDATE_CLOSE)) or \
                cloud.child_names(data) != ["updates"] or cloud.child_names(data[0]) != ["musicinfo"] or \
                cloud.child_names(data[0][0]) != ["musiclist"] or cloud.child_names(data[0][0][0]) != ["music"]:
            raise cloud.RequestError("update does not carry one item as updates/musicinfo/musiclist/music")
        entry["changes"] = {"updates": [cloud.hash_of(data[0][0][0][0])]}
    elif action == "delete":
        if DELETE_BODY.fullmatch(body) is None:
            raise cloud.RequestError("delete does not carry deletes/musicinfo/musiclist/music/hash")
        entry["changes"] = {"deletes": [cloud.hash_of(item) for item in root.find("data")[0][0][0]]}
    elif COVER_BODY.fullmatch(body) is None:
        raise cloud.RequestError("the cover document is not musicinfo/musiclist/music/hash")
    if (action == "uploadcover") != multipart_form:
        raise cloud.RequestError("uploadcover comes as the multipart upload and nothing else does")
    if "afterusn" in entry:
        named["afterusn"] = str(entry["afterusn"])
    return action


def check_upload(entry: dict, form: dict, body: bytes) -> dict:
    """The cover of an upload form: parts q and picturefile, the length told."""
    length = entry["headers"].get("Content-Length")
    if length is None or not length.isdigit() or int(length) != len(body):
        raise cloud.RequestError("the upload does not tell its Content-Length")
    names = [part["name"] for part, _ in form["parts"]]
    if names != ["q", "picturefile"]:
        raise cloud.RequestError(f"the form holds {names}, not q and picturefile")
    picture, image = form["parts"][1]
    if not picture["filename"] or not picture["contentType"]:
        raise cloud.RequestError("the picture has no file name or no content type")
    return {"name": picture["filename"], "contentType": picture["contentType"], "data": image}


class SyncServer:
    """Answers the cloud-sync actions on a CloudState. The caller holds the emulator's lock."""

    def __init__(self, state: "cloud.CloudState"):
        self.state = state

    # ---- replies ----

    def server_time(self) -> str:
        if self.state.time is not None:
            return self.state.time
        return datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S")

    def reply(self, action: str, user_name: str, user_id: str, is_error: bool, code: int, message: str,
              extra: str = "", data: str = "") -> str:
        state = self.state
        return (f"{cloud.REPLY_DECLARATION}<stashworks><meta><action>{cloud.escape_text(action)}</action>"
                f"<time>{cloud.escape_text(self.server_time())}</time><updatecount>{state.change_count}</updatecount>"
                f"<clearcount>{state.clear_count}</clearcount><user><id>{cloud.escape_text(user_id)}</id>"
                f"<name>{cloud.escape_text(user_name)}</name></user>{extra}</meta>"
                f"<response><iserror>{1 if is_error else 0}</iserror><code>{code}</code>"
                f"<message>{cloud.escape_text(message)}</message></response>{data}</stashworks>")

    def cover_address(self, item: "cloud.Item", address: str) -> str:
        return f"{address}{cloud.COVER_PATH}{urllib.parse.quote(item.hash, safe='')}"

    def chunk_item(self, item: "cloud.Item", address: str) -> str:
        element = ET.Element(item.element.tag, item.element.attrib)
        element.text = item.element.text
        placed = False
        for child in item.element:
            if child.tag in CHUNK_OWN_FIELDS:
                continue
            element.append(child)
            if child.tag == "hash" and not placed:
                placed = True
                ET.SubElement(element, "usn").text = str(item.usn)
                ET.SubElement(element, "deleted").text = "0"
                if item.cover is not None:
                    ET.SubElement(element, "coverfront").text = self.cover_address(item, address)
                    ET.SubElement(element, "coverfrontfilesize").text = str(item.cover_size())
        return cloud.element_xml(element)

    def changes_after(self, after: int) -> list[tuple[int, str, "cloud.Item | None"]]:
        """Every change above `after` in usn order: (usn, hash, the item or None for a delete)."""
        changes = [(item.usn, key, item) for key, item in self.state.items.items() if item.usn > after]
        changes += [(usn, key, None) for key, usn in self.state.deleted.items() if usn > after]
        return sorted(changes, key=lambda change: (change[0], change[1]))

    # ---- actions ----

    def apply(self, entry: dict, action: str, root: ET.Element, address: str, cover: dict | None) -> str:
        state = self.state
        user = root.find("meta/user")
        name, password = user.findtext("name") or "", user.findtext("password") or ""
        if state.user_name is None or name != state.user_name or password != state.password_md5:
            entry["outcome"] = "refused: account"
            return self.reply(action, name, "", True, cloud.CODE_ACCOUNT, "Invalid user name or password.")

        def answer(message: str, extra: str = "", data: str = "") -> str:
            return self.reply(action, state.user_name, state.user_id, False, 0, message, extra, data)

        def refuse(code: int, message: str, outcome: str) -> str:
            entry["outcome"] = f"refused: {outcome}"
            return self.reply(action, state.user_name, state.user_id, True, code, message)

        if action == "getsyncstate":
            after = entry["afterusn"]
            updates = sum(1 for item in state.items.values() if item.usn > after)
            deletes = sum(1 for usn in state.deleted.values() if usn > after)
            entry["outcome"] = f"{updates} updates, {deletes} deletes"
            return answer("Sync state.", (
                f"<fullsyncbefore>{cloud.escape_text(state.full_sync_before)}</fullsyncbefore>"
                f"<iscleared>{1 if state.is_cleared else 0}</iscleared><total>{len(state.items)}</total>"
                f"<updates>{updates}</updates><deletes>{deletes}</deletes><sizechunk>{state.size_chunk}</sizechunk>"
                f"<sizeupdates>{state.size_updates}</sizeupdates><sizedeletes>{state.size_deletes}</sizedeletes>"))
        if action == "getsyncchunk":
            after, most = entry["afterusn"], entry["max"]
            remaining = self.changes_after(after)
            taken = remaining[:max(most, 0)]
            if state.chunk_high_usn_stuck:
                high = after
            elif len(taken) == len(remaining):
                # The chunk reaches the server's count: a gap at the top (a cleared cloud) ends the loop.
                high = max(state.change_count, after)
            else:
                high = taken[-1][0] if taken else after
            listed = "".join(self.chunk_item(item, address) if item is not None else
                             f"<music><hash>{cloud.escape_text(key)}</hash><usn>{usn}</usn><deleted>1</deleted></music>"
                             for usn, key, item in taken)
            entry["outcome"] = f"{len(taken)} changes"
            entry["chunkHighUSN"] = high
            return answer(f"Found {len(taken)} changes.", f"<chunkhighusn>{high}</chunkhighusn>",
                          f"<data><musicinfo><musiclist>{listed}</musiclist></musicinfo></data>")
        if action == "update":
            element = root.find("data")[0][0][0][0]
            key = cloud.hash_of(element)
            if not key:
                return refuse(cloud.CODE_NO_HASH, "An item without a hash.", "no hash")
            kept = state.items.get(key)
            usn = state.changed()
            if kept is None:
                kept = state.items[key] = cloud.Item(element, usn)
            else:
                kept.element, kept.usn = element, usn
            state.deleted.pop(key, None)
            entry["concurrent"] = [self.other_client_change() for _ in range(state.concurrent_updates)]
            entry["outcome"] = "applied"
            size = kept.cover_size() if kept.cover is not None else 0
            front = self.cover_address(kept, address) if kept.cover is not None else ""
            fields = (f"<hash>{cloud.escape_text(key)}</hash><usn>{usn}</usn>"
                      f"<coverfront>{cloud.escape_text(front)}</coverfront>"
                      f"<coverfrontlarge>{cloud.escape_text(front)}</coverfrontlarge>"
                      f"<coverfrontfilesize>{size}</coverfrontfilesize>"
                      f"<coverfrontfilesizelarge>{size}</coverfrontfilesizelarge>"
                      "<coverfrontdefault></coverfrontdefault>"
                      "<coverfrontfilesizedefault>0</coverfrontfilesizedefault>")
            return answer("Item updated.", data=f"<data><musicinfo><musiclist><music>{fields}</music>"
                                                f"</musiclist></musicinfo></data>")
        if action == "delete":
            hashes = entry["changes"]["deletes"]
            for key in hashes:
                state.items.pop(key, None)
                state.deleted[key] = state.changed()
            entry["outcome"] = "applied"
            return answer(f"Removed {len(hashes)} items.")
        key = cloud.hash_of(root.find("data")[0][0][0])
        item = state.items.get(key)
        entry["cover"] = {"hash": key, "name": cover["name"], "size": len(cover["data"])}
        if item is None:
            return refuse(cloud.CODE_NOT_FOUND, f"Item not found: {key}", "not found")
        if len(cover["data"]) > state.max_cover_bytes:
            return refuse(cloud.CODE_TOO_LARGE, "The image is too large.", "too large")
        item.cover, item.cover_name, item.cover_type = cover["data"], cover["name"], cover["contentType"]
        item.cover_file, item.reported_size = "", None
        item.usn = state.changed()
        entry["outcome"] = "applied"
        return answer("Cover uploaded.")

    def other_client_change(self) -> str:
        """Another client adds an item meanwhile: it takes the next usn."""
        state = self.state
        while True:
            state.other_client_count += 1
            key = f"{OTHER_CLIENT_PREFIX}{state.other_client_count}"
            if key not in state.items:
                break
        element = cloud.parse_xml(f"<music><hash>{key}</hash><title>Other client {state.other_client_count}</title>"
                                  f"</music>", "another client's item")
        state.items[key] = cloud.Item(element, state.changed())
        state.deleted.pop(key, None)
        return key
