"""The emulator's own tests: byte forms built here by hand, so that a fault in the emulator's codec
and the same fault in the program cannot cancel out.

    cd tools/service-emulator && python3 -m unittest -v
"""

from __future__ import annotations

import base64
import hashlib
import http.client
import json
import socket
import subprocess
import sys
import threading
import unittest
import urllib.parse
import xml.dom.minidom
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

import codec
import emulator

HERE = Path(__file__).resolve().parent
FIXTURES = HERE.parent.parent / "tests" / "fixtures" / "services"
HEAD = "150 1 2 3 M"


def deflate_by_hand(data: bytes) -> bytes:
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15, 9, 0)
    return compressor.compress(data) + compressor.flush()


def scramble_by_hand(text: str, prefix: bytes = b"QRSTUVWXAB") -> str:
    encoded = base64.b64encode(prefix + deflate_by_hand(text.encode("utf-8"))).decode()
    return encoded[6:] + encoded[:6]


def with_plus(pattern: str) -> tuple[str, str]:
    """A query whose Base64 text holds a "+", and the catalogue number put in `pattern` for it."""
    for n in range(5000):
        number = f"N{n * 7919}xyz"
        scrambled = scramble_by_hand(pattern.format(number))
        if "+" in scrambled:
            return scrambled, number
    raise AssertionError("no catalogue number gives a plus")


def reply_text(body: bytes) -> str:
    return zlib.decompressobj(-15).decompress(base64.b64decode(body, validate=True)).decode("utf-8")


class EmulatorCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.emulator = emulator.Emulator(0, FIXTURES).start()
        cls.port = cls.emulator.port

    @classmethod
    def tearDownClass(cls):
        cls.emulator.stop()

    def setUp(self):
        self.request("POST", "/_emulator/reset")

    def request(self, method, target, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            connection.request(method, target, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.getheaders(), response.read()
        finally:
            connection.close()

    def control(self, command, **params):
        status, _, body = self.request("POST", f"/_emulator/{command}", json.dumps(params).encode())
        self.assertEqual(status, 200, body)

    def log(self):
        status, _, body = self.request("GET", "/_emulator/log")
        self.assertEqual(status, 200)
        return json.loads(body)

    def raw_exchange(self, target, wait_for_close=True, limit=None):
        """Status line, headers and body bytes as they came, read to the close (or `limit`)."""
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=30)
        try:
            sock.sendall(f"GET {target} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
            data = b""
            while limit is None or len(data) < limit:
                piece = sock.recv(1 << 20)
                if not piece:
                    break
                data += piece
            head, _, body = data.partition(b"\r\n\r\n")
            return head.decode("latin-1"), body, sock
        finally:
            if wait_for_close:
                sock.close()


class QueryDecoding(EmulatorCase):
    def test_a_query_scrambled_by_hand_decodes_into_its_fields(self):
        text = f"{HEAD} Blue%20Hour Ann%20Berg 5012345678900 NR%201999 150%2020000%2040000%2060000 0a0b0c03 en"
        status, _, body = self.request("GET", "/search.php?q=" + scramble_by_hand(text))
        self.assertEqual(status, 200)
        entry = self.log()[-1]
        self.assertEqual(entry["text"], text)
        self.assertEqual(entry["prefix"], "QRSTUVWXAB")
        self.assertTrue(entry["fieldCountMatches"])
        self.assertEqual(entry["named"]["title"], "Blue Hour")
        self.assertEqual(entry["named"]["barcode"], "5012345678900")
        self.assertEqual(entry["named"]["hexID"], "0a0b0c03")
        # The barcode has its own route: three matches straight under the root.
        document = xml.dom.minidom.parseString(reply_text(body))
        self.assertEqual(document.documentElement.tagName, "musicinfo")
        self.assertEqual([node.parentNode for node in document.getElementsByTagName("match")],
                         [document.documentElement] * 3)

    def test_a_pinned_query_decodes(self):
        # Made once by hand; pins the rotation direction and the prefix length.
        pinned = scramble_by_hand(f"{HEAD}  ", b"ABCDEFGHQR")
        self.assertEqual(pinned, base64.b64encode(b"ABCDEFGHQR" + deflate_by_hand(f"{HEAD}  ".encode())).decode()[6:]
                         + "QUJDRE")
        self.assertEqual(codec.unscramble(pinned), (f"{HEAD}  ", b"ABCDEFGHQR"))

    def test_the_empty_text_scrambles_to_16_characters_and_decodes(self):
        empty = scramble_by_hand("")
        self.assertEqual(len(empty), 16)
        self.request("GET", "/missing.php?q=" + empty)
        entry = self.log()[-1]
        self.assertEqual(entry["text"], "")
        self.assertFalse(entry["fieldCountMatches"])

    def test_the_toc_arrives_with_escaped_spaces(self):
        text = f"{HEAD} 150%2020000%2040000%2060000  5012345678900"
        self.request("GET", "/missing.php?q=" + scramble_by_hand(text))
        entry = self.log()[-1]
        self.assertEqual(entry["rawFields"][5], "150%2020000%2040000%2060000")
        self.assertEqual(entry["named"], {"version": "150", "major": "1", "minor": "2", "build": "3",
                                          "platform": "M", "TOC": "150 20000 40000 60000", "hexID": "",
                                          "barcode": "5012345678900"})

    def test_escaped_characters_and_a_plus_in_the_base64_text(self):
        cases = [("%2B", "+"), ("%25", "%"), ("a%20b", "a b"), ("%C3%A9", "é"), ("caf%C3%A9%20+%20%25", "café + %")]
        for escaped, title in cases:
            with self.subTest(title=title):
                # A catalogue number that puts a "+" into the Base64 text: it must not become a space.
                scrambled, number = with_plus(f"{HEAD} {escaped}   {{}}   en")
                self.request("GET", "/search.php?q=" + scrambled)
                self.assertEqual(self.log()[-1]["named"]["title"], title)
                self.assertEqual(self.log()[-1]["named"]["catNumber"], number)

    def test_a_query_that_does_not_decode_is_refused_and_logged(self):
        good, _ = with_plus(f"{HEAD} x   {{}}   en")
        cases = {"no q": "/search.php?x=1", "spaces for plus": "/search.php?q=" + good.replace("+", "%20"),
                 "not rotated": "/search.php?q=" + good[-6:] + good[:-6],
                 "escaped": "/search.php?q=" + urllib.parse.quote(good + "+", safe="")}
        for name, target in cases.items():
            with self.subTest(name):
                status, _, _ = self.request("GET", target)
                self.assertEqual(status, 400)
                self.assertIn("error", self.log()[-1])


class Replies(EmulatorCase):
    def test_details_come_in_the_details_form_with_the_emulators_address(self):
        status, _, body = self.request("GET", "/details.php?q=" + scramble_by_hand(f"{HEAD} 4711 88  en"))
        self.assertEqual(status, 200)
        text = reply_text(body)
        self.assertIn("<script>details</script>", text)
        document = xml.dom.minidom.parseString(text)
        music = document.getElementsByTagName("musiclist")[0].getElementsByTagName("music")[0]
        matches = [node for node in music.childNodes if getattr(node, "tagName", None) == "match"]
        self.assertEqual(len(matches), 1)
        front = music.getElementsByTagName("coverfront")[0].firstChild.data
        self.assertEqual(front, f"http://127.0.0.1:{self.port}/images/front.jpg")
        status, headers, image = self.request("GET", urllib.parse.urlsplit(front).path)
        self.assertEqual((status, image[:2]), (200, b"\xff\xd8"))

    def test_routes_and_their_defaults(self):
        cases = [
            ("/search.php", f"{HEAD} Nothing      en", "<musicinfo>\n</musicinfo>"),
            ("/search.php", f"{HEAD} Blue%20Hour      en", "<script>details</script>"),
            ("/details.php", f"{HEAD}  88  en", "<musicinfo><musiclist></musiclist></musicinfo>"),
            ("/details.php", f"{HEAD} 4712 88  en", "/images/not-a-cover.jpg"),
            ("/missing.php", f"{HEAD} 150%2020000  5012345678900", "<missing>received</missing>"),
            ("/xml/findcover_v2.php", "<stashworks><data><keywords></keywords></data></stashworks>", "<images>"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path, text=text):
                status, _, body = self.request("GET", f"{path}?q={scramble_by_hand(text)}")
                self.assertEqual(status, 200)
                self.assertIn(expected, reply_text(body))

    def test_images_missing_pages_and_paths_out_of_the_folder(self):
        cases = [("/images/missing-back.jpg", 404, "text/html"), ("/images/not-a-cover.jpg", 200, "text/html"),
                 ("/images/back.jpg", 200, "image/jpeg"), ("/images/../routes.json", 404, "text/html")]
        for target, status, kind in cases:
            with self.subTest(target):
                got, headers, _ = self.request("GET", target)
                self.assertEqual(got, status)
                self.assertTrue(dict(headers)["Content-Type"].startswith(kind))

    def test_instant_search_answers_json_and_logs_the_query(self):
        status, _, body = self.request("GET", "/instant/suggest.php?query=caf%C3%A9%20noir")
        self.assertEqual(status, 200)
        self.assertEqual([item["id"] for item in json.loads(body)["suggest"]], ["4711", "4712", "4713"])
        self.assertEqual(self.log()[-1]["query"], {"query": "café noir"})
        self.control("reply", path="suggest.php", fixture="instant_array.json", encoded=False)
        _, _, body = self.request("GET", "/instant/suggest.php?query=x")
        self.assertIsInstance(json.loads(body), list)

    def test_a_cover_search_is_read_into_keywords_and_parameters(self):
        text = ("<stashworks><meta><action>searchimages</action></meta><data><maxresults>40</maxresults>"
                "<title><![CDATA[a]]]]><![CDATA[>b]]></title>"
                '<keywords><keyword type="artist"><![CDATA[Ann Berg]]></keyword>'
                '<keyword type="string"><![CDATA[é]]></keyword></keywords></data></stashworks>')
        self.request("GET", "/findcover_v2.php?q=" + scramble_by_hand(text))
        entry = self.log()[-1]
        self.assertEqual(entry["text"], text)
        self.assertEqual(entry["action"], "searchimages")
        self.assertEqual(entry["params"], {"maxresults": "40", "title": "a]]>b"})
        self.assertEqual(entry["keywords"], [{"type": "artist", "value": "Ann Berg"},
                                             {"type": "string", "value": "é"}])
        self.request("GET", "/find-cover-notify.php?q=" + scramble_by_hand("<stashworks><data>"))
        self.assertIn("xmlError", self.log()[-1])

    def test_a_reply_armed_through_the_control_path(self):
        self.control("reply", path="findcover_v2.php", fixture="images_none.xml", count=1)
        target = "/findcover_v2.php?q=" + scramble_by_hand("<stashworks/>")
        _, _, body = self.request("GET", target)
        self.assertNotIn("<image>", reply_text(body))
        _, _, body = self.request("GET", target)
        self.assertEqual(reply_text(body).count("<image>"), 3)


class SubmissionAndUpload(EmulatorCase):
    def test_a_submission_is_decoded_and_answered_with_a_plain_id(self):
        xml_text = '<?xml%20version="1.0"%20encoding="utf-8"%20?>\n<musicinfo><musiclist><music><title>Blue%20Hour</title></music></musiclist></musicinfo>'
        # A group that puts a "+" into the Base64 text: the form body is not read as URL-encoded.
        for n in range(5000):
            group = f"G{n * 7919}xyz"
            text = f"110 1 2 3 M {xml_text}  English {group} "
            body = b"q=" + base64.b64encode(deflate_by_hand(text.encode()))
            if b"+" in body:
                break
        self.assertIn(b"+", body)
        status, _, answer = self.request("POST", "/xml/music/submit.php", body)
        self.assertEqual(status, 200)
        self.assertRegex(answer.decode(), r"^\d+\n$")
        entry = self.log()[-1]
        self.assertEqual(entry["text"], text)
        self.assertEqual(entry["named"]["xml"].split("\n")[1],
                         "<musicinfo><musiclist><music><title>Blue Hour</title></music></musiclist></musicinfo>")
        self.assertEqual((entry["named"]["language"], entry["named"]["group"]), ("English", group))
        self.control("reply", path="submit.php", text="ERROR")
        _, _, answer = self.request("POST", "/xml/music/submit.php", body)
        self.assertEqual(answer, b"ERROR")

    def test_an_lf_only_multipart_upload_parses(self):
        boundary = "---------------------------2dd40x71w95"
        jpeg = (FIXTURES / "images" / "front.jpg").read_bytes()
        lines = []
        for name, value in (("MAX_FILE_SIZE", "300000"), ("submissionid", "90001"), ("imagecount", "1")):
            lines.append(f'--{boundary}\nContent-Disposition: form-data; name="{name}"\n\n{value}\n'.encode())
        lines.append(f'--{boundary}\nContent-Disposition: form-data; name="picturefile"; filename="front.png"\n'
                     "Content-Type: image/png\n\n".encode() + jpeg)
        lines.append(f"\n\n--{boundary}--\n".encode())
        body = b"".join(lines)
        self.assertNotIn(b"\r", body.replace(jpeg, b""))
        status, _, _ = self.request("POST", "/xml/music/uploadfile.php", body,
                                    {"Content-Type": "multipart/form-data; boundary=" + boundary})
        self.assertEqual(status, 200)
        entry = self.log()[-1]
        self.assertEqual(entry["lineEnding"], "LF")
        self.assertEqual([(part["name"], part.get("value")) for part in entry["parts"]],
                         [("MAX_FILE_SIZE", "300000"), ("submissionid", "90001"), ("imagecount", "1"),
                          ("picturefile", None)])
        picture = entry["parts"][3]
        self.assertEqual((picture["filename"], picture["contentType"], picture["size"], picture["jpeg"],
                          picture["width"], picture["height"]), ("front.png", "image/png", len(jpeg), True, 60, 40))

    def test_a_form_without_its_closing_boundary_is_refused(self):
        boundary = "b0"
        body = f'--{boundary}\nContent-Disposition: form-data; name="a"\n\n1\n'.encode()
        status, _, _ = self.request("POST", "/xml/music/uploadfile.php", body,
                                    {"Content-Type": "multipart/form-data; boundary=" + boundary})
        self.assertEqual(status, 400)
        self.assertIn("closed", self.log()[-1]["error"])


class Faults(EmulatorCase):
    query = "/search.php?q=" + scramble_by_hand(f"{HEAD} x      en")

    def test_faults_that_answer(self):
        cases = [  # kind, status, what the body is
            ("http500", "500", lambda body: b"<html>" in body),
            ("404", "404", lambda body: b"<html>" in body),
            ("empty", "200", lambda body: body == b""),
            ("notbase64", "200", lambda body: self._fails(lambda: base64.b64decode(body, validate=True))),
            ("notdeflate", "200", lambda body: self._fails(lambda: reply_text(body))),
            ("notxml", "200", lambda body: self._fails(lambda: xml.dom.minidom.parseString(reply_text(body)))),
            ("delay", "200", lambda body: reply_text(body).startswith("<?xml")),
        ]
        for kind, status, check in cases:
            with self.subTest(kind):
                self.control("fault", path="search.php", kind=kind, count=1, seconds=0.01)
                head, body, _ = self.raw_exchange(self.query)
                self.assertIn(f" {status} ", head.split("\r\n")[0])
                self.assertTrue(check(body), body[:80])
                self.assertEqual(self.log()[-1]["fault"], kind)

    def _fails(self, call):
        try:
            call()
        except Exception:
            return True
        return False

    def test_a_huge_reply_has_no_length_and_64_mib(self):
        self.control("fault", path="search.php", kind="huge")
        head, body, _ = self.raw_exchange(self.query)
        self.assertNotIn("content-length", head.lower())
        self.assertEqual(len(body), 64 * 1024 * 1024)

    def test_a_close_after_n_bytes(self):
        self.control("fault", path="search.php", kind="close", bytes=5)
        head, body, _ = self.raw_exchange(self.query)
        length = int([line for line in head.split("\r\n") if line.lower().startswith("content-length")][0].split(":")[1])
        self.assertEqual(len(body), 5)
        self.assertGreater(length, 5)

    def test_two_bytes_then_silence_and_silence(self):
        for kind, expected in (("stall", 2), ("silence", 0)):
            with self.subTest(kind):
                self.control("fault", path="search.php", kind=kind, count=1)
                sock = socket.create_connection(("127.0.0.1", self.port), timeout=30)
                try:
                    sock.sendall(f"GET {self.query} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
                    data = b""
                    if expected:
                        while b"\r\n\r\n" not in data or len(data.partition(b"\r\n\r\n")[2]) < expected:
                            data += sock.recv(4096)
                    # Whatever comes later, nothing more is sent while the client waits.
                    sock.settimeout(0.2)
                    with self.assertRaises(socket.timeout):
                        data += sock.recv(4096)
                    self.assertEqual(len(data.partition(b"\r\n\r\n")[2]), expected)
                finally:
                    sock.close()
                self.assertEqual(self.log()[-1]["fault"], kind)

    def test_held_requests_wait_until_released_oldest_first(self):
        self.control("fault", path="details.php", kind="hold")
        answers: dict[str, tuple] = {}

        def ask(album):
            answers[album] = self.request("GET", "/details.php?q=" + scramble_by_hand(f"{HEAD} {album} 88  en"))

        def held():
            return [entry["named"]["tavAlbumID"] for entry in self.log() if entry.get("held")]

        def wait_until(done):
            for _ in range(2000):  # a safety stop only: each turn waits for the emulator's answer
                if done():
                    return
                threading.Event().wait(0.01)
            self.fail("the emulator never got there")

        askers = []
        for album in ("4711", "4712"):
            askers.append(threading.Thread(target=ask, args=(album,)))
            askers[-1].start()
            wait_until(lambda: album in held())
        self.assertEqual(held(), ["4711", "4712"])
        self.assertEqual(answers, {})
        # A path with nothing held lets nothing go.
        status, _, body = self.request("POST", "/_emulator/release", json.dumps({"path": "search.php"}).encode())
        self.assertEqual((status, json.loads(body)["released"]), (200, 0))

        status, _, body = self.request("POST", "/_emulator/release", json.dumps({"path": "/details.php", "count": 1}).encode())
        self.assertEqual((status, json.loads(body)["released"]), (200, 1))
        askers[0].join(30)
        self.assertEqual(answers["4711"][0], 200)
        self.assertIn("<title>Blue Hour", reply_text(answers["4711"][2]))
        self.assertEqual(held(), ["4712"])
        self.assertNotIn("4712", answers)

        # A reset leaves nothing held: the rest get their answers.
        self.request("POST", "/_emulator/reset")
        askers[1].join(30)
        self.assertEqual(answers["4712"][0], 200)

    def test_a_fault_is_armed_per_path_and_for_its_count(self):
        self.control("fault", path="/search.php", kind="404", count=2)
        details = "/details.php?q=" + scramble_by_hand(f"{HEAD} 4711 88  en")
        statuses = [self.request("GET", self.query)[0], self.request("GET", details)[0],
                    self.request("GET", self.query)[0], self.request("GET", self.query)[0]]
        self.assertEqual(statuses, [404, 200, 404, 200])

    def test_a_fault_armed_with_when_answers_only_the_requests_it_names(self):
        body = json.dumps({"path": "details.php", "kind": "404", "count": 1, "when": {"tavAlbumID": "4712"}})
        self.assertEqual(self.request("POST", "/_emulator/fault", body.encode())[0], 200)
        def details(album):
            return "/details.php?q=" + scramble_by_hand(f"{HEAD} {album} 88  en")
        statuses = [self.request("GET", details(album))[0] for album in ("4711", "4712", "4713", "4712")]
        self.assertEqual(statuses, [200, 404, 200, 200])
        self.assertEqual([entry.get("fault") for entry in self.log()[-4:]], [None, "404", None, None])

    def test_bad_control_requests(self):
        cases = [("/_emulator/fault", {"path": "search.php", "kind": "explode"}),
                 ("/_emulator/fault", {"kind": "404"}),
                 ("/_emulator/reply", {"path": "search.php", "fixture": "nowhere.xml"})]
        for target, params in cases:
            with self.subTest(target=target, params=params):
                status, _, _ = self.request("POST", target, json.dumps(params).encode())
                self.assertEqual(status, 400)
        self.assertEqual(self.request("GET", "/_emulator/nothing")[0], 404)



REPLY_HEAD = '<?xml version="1.0" encoding="utf-8"?>\n'
SECRET_MD5 = hashlib.md5(b"secret").hexdigest()
ITEM_1 = ("<music><id>1</id><bpalbumid>4711</bpalbumid><index>1</index><hash>A1B2C3D4-0001</hash>{cover}"
          "<title>Blue Hour</title><artists><artist><displayname>Ann Berg</displayname></artist></artists>"
          "<upc>5012345678900</upc><releasedate><year><displayname>1999</displayname></year></releasedate></music>")
ITEM_2 = ("<music><id>2</id><bpalbumid>4712</bpalbumid><index>2</index><hash>A1B2C3D4-0002</hash>{cover}"
          "<title>Red Morning</title><artists><artist><displayname>Cy Dahl</displayname></artist>"
          "<artist><displayname>Eve Falk</displayname></artist></artists><upc>5012345678917</upc></music>")
ITEM_3 = ("<music><id>3</id><bpalbumid>0</bpalbumid><index>3</index><hash>A1B2C3D4-0003</hash>"
          "<title>Green Night</title><upc></upc></music>")


def comparison_text(action, data="<data></data>", name="ann&amp;co", password_md5=SECRET_MD5, version="1.2.3"):
    return ('<?xml version="1.0" encoding="utf-8" ?>\n<stashworks><meta><appname>Music</appname>'
            f"<appversion>{version}</appversion><platform>M</platform><user><name>{name}</name>"
            f"<password>{password_md5}</password></user><action>{action}</action></meta>{data}</stashworks>")


def reply_by_hand(action, count, message, data="", is_error=0, code=0):
    text = (f"{REPLY_HEAD}<stashworks><meta><action>{action}</action><revision>1</revision>"
            f"<updatecount>{count}</updatecount></meta><response><iserror>{is_error}</iserror><code>{code}</code>"
            f"<message>{message}</message></response>{data}</stashworks>")
    return base64.b64encode(deflate_by_hand(text.encode())), text


def listed(*items):
    return "<data><musicinfo><musiclist>" + "".join(items) + "</musiclist></musicinfo></data>"


def update_data(updates="", inserts="", deletes=""):
    return ("<data>" + "".join(f"<{name}><musicinfo><musiclist>{items}</musiclist></musicinfo></{name}>"
                               for name, items in (("updates", updates), ("inserts", inserts), ("deletes", deletes)))
            + "</data>")


def cover_form(document, image, filename="cover.png", kind="image/png", eol="\n", max_size="500000"):
    boundary = "---------------------------2dd40x71w95"
    lines = [f"--{boundary}", 'Content-Disposition: form-data; name="MAX_FILE_SIZE"', "", max_size,
             f"--{boundary}", 'Content-Disposition: form-data; name="q"', "", scramble_by_hand(document),
             f"--{boundary}", f'Content-Disposition: form-data; name="picturefile"; filename="{filename}"',
             f"Content-Type: {kind}", ""]
    body = "".join(line + eol for line in lines).encode() + image + f"{eol}--{boundary}--{eol}".encode()
    return body, {"Content-Type": "multipart/form-data; boundary=" + boundary, "Content-Length": str(len(body))}


def cover_document(key):
    return comparison_text("uploadcover", f"<data><musicinfo><musiclist><music><hash>{key}</hash></music>"
                                          "</musiclist></musicinfo></data>")


class CloudCase(EmulatorCase):
    def setUp(self):
        super().setUp()
        self.control("cloud/load", fixture="cloud_state.json")

    def post(self, text, prefix="&q="):
        return self.request("POST", "/sync/music", (prefix + scramble_by_hand(text)).encode(),
                            {"Content-Type": "application/x-www-form-urlencoded"})

    def cloud(self):
        status, _, body = self.request("GET", "/_emulator/cloud")
        self.assertEqual(status, 200)
        return json.loads(body)


class CloudComparison(CloudCase):
    def test_fetchup_lists_every_item_byte_for_byte_and_reads_a_plus_in_the_form(self):
        # A version that puts "+" and "/" into the Base64 text: the body is not URL-decoded.
        for n in range(5000):
            text = comparison_text("fetchup", version=f"1.2.{n}")
            if "+" in scramble_by_hand(text) and "/" in scramble_by_hand(text):
                break
        status, _, body = self.post(text)
        self.assertEqual(status, 200)
        expected, _ = reply_by_hand("fetchup", 3, "Found 3 items.",
                                    listed(ITEM_1.format(cover=""), ITEM_2.format(cover=""), ITEM_3))
        self.assertEqual(body, expected)
        entry = self.log()[-1]
        self.assertEqual((entry["form"], entry["protocol"], entry["text"]), ("&q=", "comparison", text))
        self.assertEqual(entry["named"], {"protocol": "comparison", "action": "fetchup", "user": "ann&co"})

    def test_fetchdown_carries_cover_addresses_and_sizes(self):
        status, _, body = self.post(comparison_text("fetchdown"))
        self.assertEqual(status, 200)
        address = f"http://127.0.0.1:{self.port}/cloud/covers/"
        cover = "<coverfront>{}{}</coverfront><coverfrontfilesize>{}</coverfrontfilesize>"
        expected, _ = reply_by_hand("fetchdown", 3, "Found 3 items.", listed(
            ITEM_1.format(cover=cover.format(address, "A1B2C3D4-0001", 1166)),
            ITEM_2.format(cover=cover.format(address, "A1B2C3D4-0002", 1188)), ITEM_3))
        self.assertEqual(body, expected)

    def test_fetchcoverup_names_the_items_without_a_cover(self):
        _, _, body = self.post(comparison_text("fetchcoverup"))
        expected, _ = reply_by_hand("fetchcoverup", 3, "Found 1 items without a cover.",
                                    listed("<music><hash>A1B2C3D4-0003</hash></music>"))
        self.assertEqual(body, expected)

    def test_cover_gets(self):
        cases = [("/cloud/covers/A1B2C3D4-0001", 200, (FIXTURES / "images" / "front.jpg").read_bytes(), "image/jpeg"),
                 ("/cloud/covers/A1B2C3D4-0002", 200, (FIXTURES / "images" / "back.jpg").read_bytes(), "image/jpeg"),
                 ("/cloud/covers/A1B2C3D4-0003", 404, None, "text/html"),
                 ("/cloud/covers/nothing", 404, None, "text/html")]
        for target, status, data, kind in cases:
            with self.subTest(target):
                got, headers, body = self.request("GET", target)
                self.assertEqual(got, status)
                self.assertTrue(dict(headers)["Content-Type"].startswith(kind))
                if data is not None:
                    self.assertEqual(body, data)
                self.assertEqual(self.log()[-1]["endpoint"], "cloudcover")

    def test_update_changes_the_state_and_later_requests_see_it(self):
        changed = ITEM_2.format(cover="").replace("Red Morning", "Red Morning &amp; Noon")
        new = "<music><id>9</id><hash>NEW-0009</hash><title>Grey</title><notes><![CDATA[a <b>]]></notes></music>"
        data = update_data(changed, new, "<music><hash>A1B2C3D4-0001</hash></music><music><hash>ZZ</hash></music>")
        status, _, body = self.post(comparison_text("update", data))
        self.assertEqual(status, 200)
        self.assertEqual(body, reply_by_hand("update", 6, "Updated 1, added 1, removed 2 items.")[0])
        entry = self.log()[-1]
        self.assertEqual(entry["changes"], {"updates": ["A1B2C3D4-0002"], "inserts": ["NEW-0009"],
                                            "deletes": ["A1B2C3D4-0001", "ZZ"], "notFound": ["ZZ"]})
        state = self.cloud()
        self.assertEqual(state["changeCount"], 6)
        self.assertEqual([(item["hash"], item["usn"]) for item in state["items"]],
                         [("A1B2C3D4-0002", 4), ("A1B2C3D4-0003", 3), ("NEW-0009", 5)])
        self.assertEqual(state["items"][0]["fields"]["title"], "Red Morning & Noon")
        self.assertEqual(state["items"][2]["xml"],
                         "<music><id>9</id><hash>NEW-0009</hash><title>Grey</title><notes>a &lt;b&gt;</notes></music>")
        self.assertEqual(state["deleted"], [{"hash": "A1B2C3D4-0001", "usn": 6}])
        # The log's reset leaves the cloud as it is; the next fetch sees the change.
        self.request("POST", "/_emulator/reset")
        _, _, body = self.post(comparison_text("fetchup"))
        self.assertEqual(body, reply_by_hand("fetchup", 6, "Found 3 items.", listed(
            changed, ITEM_3,
            "<music><id>9</id><hash>NEW-0009</hash><title>Grey</title><notes>a &lt;b&gt;</notes></music>"))[0])

    def test_an_lf_only_cover_upload_stores_the_cover(self):
        image = (FIXTURES / "images" / "thumb.jpg").read_bytes()
        body, headers = cover_form(cover_document("A1B2C3D4-0003"), image)
        self.assertNotIn(b"\r", body.replace(image, b""))
        status, _, answer = self.request("POST", "/sync/music", body, headers)
        self.assertEqual(status, 200)
        self.assertEqual(answer, reply_by_hand("uploadcover", 4, "Cover uploaded.")[0])
        entry = self.log()[-1]
        self.assertEqual((entry["lineEnding"], entry["cover"]), ("LF", {"hash": "A1B2C3D4-0003", "name": "cover.png",
                                                                        "size": len(image)}))
        self.assertEqual([(part["name"], part.get("value")) for part in entry["parts"]][:1], [("MAX_FILE_SIZE", "500000")])
        item = self.cloud()["items"][2]
        self.assertEqual((item["usn"], item["cover"]["size"], item["cover"]["contentType"], item["cover"]["md5"]),
                         (4, len(image), "image/png", hashlib.md5(image).hexdigest()))
        got, headers, data = self.request("GET", "/cloud/covers/A1B2C3D4-0003")
        self.assertEqual((got, data, dict(headers)["Content-Type"]), (200, image, "image/png"))
        _, _, body = self.post(comparison_text("fetchcoverup"))
        self.assertEqual(body, reply_by_hand("fetchcoverup", 4, "Found 0 items without a cover.", listed())[0])

    def test_refusals_the_server_answers_with_iserror(self):
        image = (FIXTURES / "images" / "thumb.jpg").read_bytes()
        cases = [  # name, request, code, message
            ("wrong password", lambda: self.post(comparison_text("fetchup", password_md5=hashlib.md5(b"Secret").hexdigest())),
             2, "Invalid user name or password."),
            ("unescaped user", lambda: self.post(comparison_text("fetchdown", name="ann")), 2,
             "Invalid user name or password."),
            ("unknown cover item", lambda: self.request("POST", "/sync/music", *cover_form(cover_document("ZZ"), image)),
             3, "Item not found: ZZ"),
            ("item without hash", lambda: self.post(comparison_text("update", update_data(
                inserts="<music><hash></hash><title>x</title></music>"))), 5, "An item without a hash."),
        ]
        for name, send, code, message in cases:
            with self.subTest(name):
                status, _, body = send()
                self.assertEqual(status, 200)
                action = self.log()[-1]["named"]["action"]
                self.assertEqual(reply_text(body), reply_by_hand(action, 3, message, is_error=1, code=code)[1])
        self.control("cloud/load", fixture="cloud_state.json", maxCoverBytes=len(image) - 1)
        status, _, body = self.request("POST", "/sync/music", *cover_form(cover_document("A1B2C3D4-0003"), image))
        self.assertIn("<iserror>1</iserror><code>4</code><message>The image is too large.</message>", reply_text(body))
        self.assertEqual(self.cloud()["changeCount"], 3)

    def test_requests_the_protocol_does_not_allow_are_refused_and_change_nothing(self):
        image = (FIXTURES / "images" / "thumb.jpg").read_bytes()
        good = comparison_text("fetchup")
        plus = next(text for text in (comparison_text("fetchup", version=f"1.2.{n}") for n in range(5000))
                    if "+" in scramble_by_hand(text))
        post = lambda body, kind="application/x-www-form-urlencoded": self.request(
            "POST", "/sync/music", body, {"Content-Type": kind})
        cases = {
            "q= without &": lambda: self.post(good, prefix="q="),
            "escaped body": lambda: post(("&q=" + urllib.parse.quote(scramble_by_hand(plus), safe="")).encode()),
            "plus as a space": lambda: post(("&q=" + scramble_by_hand(plus).replace("+", " ")).encode()),
            "no declaration": lambda: self.post(good.split("\n", 1)[1]),
            "meta out of order": lambda: self.post(good.replace("<appname>Music</appname>", "").replace(
                "</action>", "</action><appname>Music</appname>")),
            "plain password": lambda: self.post(good.replace(SECRET_MD5, "secret")),
            "unknown action": lambda: self.post(comparison_text("fetchall")),
            "fetch with data": lambda: self.post(comparison_text("fetchdown", "<data><x/></data>")),
            "update without deletes": lambda: self.post(comparison_text("update", update_data().replace(
                "<deletes><musicinfo><musiclist></musiclist></musicinfo></deletes>", ""))),
            "no meta": lambda: self.post('<?xml version="1.0" encoding="utf-8" ?>\n<stashworks><data></data></stashworks>'),
            "not xml": lambda: self.post("<stashworks><meta>"),
            "cover as a form": lambda: self.post(cover_document("A1B2C3D4-0003")),
            "cover with CR LF": lambda: self.request("POST", "/sync/music",
                                                     *cover_form(cover_document("A1B2C3D4-0003"), image, eol="\r\n")),
            "cover without MAX_FILE_SIZE value": lambda: self.request(
                "POST", "/sync/music", *cover_form(cover_document("A1B2C3D4-0003"), image, max_size="300000")),
            "fetch as an upload": lambda: self.request("POST", "/sync/music", *cover_form(good, image)),
        }
        for name, send in cases.items():
            with self.subTest(name):
                status, _, _ = send()
                self.assertEqual(status, 400)
                self.assertIn("error", self.log()[-1])
        self.assertEqual(self.cloud()["changeCount"], 3)
        self.assertNotIn("cover", self.cloud()["items"][2])

    def test_faults_on_the_sync_path_answer_without_changing_the_cloud(self):
        update = comparison_text("update", update_data(deletes="<music><hash>A1B2C3D4-0001</hash></music>"))
        cases = [  # kind, what the decoded body is, whether the change was made
            ("empty", lambda body: body == b"", False),
            ("notbase64", lambda body: self._fails(lambda: base64.b64decode(body, validate=True)), False),
            ("notxml", lambda body: self._fails(lambda: ET.fromstring(reply_text(body))), False),
            ("noresponse", lambda body: ET.fromstring(reply_text(body)).find("response") is None, False),
            ("iserror", lambda body: reply_text(body) == REPLY_HEAD + "<stashworks><response><iserror>1</iserror>"
             "<code>7</code><message>Over quota</message></response></stashworks>", False),
            ("delay", lambda body: "<iserror>0</iserror>" in reply_text(body), True),
        ]
        for kind, check, changed in cases:
            with self.subTest(kind):
                self.control("cloud/load", fixture="cloud_state.json")
                self.control("fault", path="/sync/music", kind=kind, count=1, seconds=0.01, code=7, message="Over quota")
                status, _, body = self.post(update)
                self.assertEqual(status, 200)
                self.assertTrue(check(body), body[:80])
                self.assertEqual(self.log()[-1]["fault"], kind)
                self.assertEqual(self.cloud()["changeCount"], 4 if changed else 3)

    def test_a_fault_armed_for_one_action_and_a_reset_connection(self):
        body = json.dumps({"path": "music", "kind": "reset", "count": 1, "when": {"action": "uploadcover"}})
        self.assertEqual(self.request("POST", "/_emulator/fault", body.encode())[0], 200)
        self.assertEqual(self.post(comparison_text("fetchup"))[0], 200)
        image = (FIXTURES / "images" / "thumb.jpg").read_bytes()
        with self.assertRaises((ConnectionResetError, http.client.RemoteDisconnected)):
            self.request("POST", "/sync/music", *cover_form(cover_document("A1B2C3D4-0003"), image))
        self.assertEqual(self.log()[-1]["fault"], "reset")
        self.assertNotIn("cover", self.cloud()["items"][2])

    def test_the_refused_port_refuses(self):
        status, _, body = self.request("GET", "/_emulator/refused")
        port = json.loads(body)["port"]
        self.assertEqual(json.loads(body)["host"], f"127.0.0.1:{port}")
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=30).close()

    def test_a_state_that_does_not_load_is_refused(self):
        for seed in ({"items": [{"fields": {"title": "no hash"}}]}, {"items": [{"xml": "<music>"}]},
                     {"fixture": "nowhere.json"}, {"fixture": "cloud_state.json", "updateCount": 2},
                     {"fixture": "cloud_state.json", "deleted": [{"hash": "GONE", "usn": 9}]}):
            with self.subTest(seed):
                status, _, _ = self.request("POST", "/_emulator/cloud/load", json.dumps(seed).encode())
                self.assertEqual(status, 400)
                state = self.cloud()
                self.assertEqual((state["changeCount"], len(state["items"]), state["account"]["name"]), (3, 3, "ann&co"))

    def test_the_pages_a_browser_opens(self):
        # The web collection at the address the program opens (the user name percent-encoded),
        # the albums as the cloud holds them now; another name has none; the FAQ, the manual's
        # pages and topics, the support page and the account site answer a short page.
        cases = [("/ann%26co/music", 200, "collection",
                  ["ann&amp;co's music on TAV Cloud", "<p>3 albums</p>", "<li>Ann Berg - Blue Hour (1999)</li>",
                   "<li>Cy Dahl, Eve Falk - Red Morning</li>", "<li>Green Night</li>"]),
                 ("/ann&co/music", 200, "collection", ["<li>Green Night</li>"]),
                 ("/bob/music", 404, "collection", ["No web collection of bob."]),
                 ("/music/faq.php?qid=575", 200, "help", ["stand-in for /music/faq.php."]),
                 ("/music/manual/mac/topic/error-cleared-collection-in-tav-cloud", 200, "help",
                  ["/music/manual/mac/topic/error-cleared-collection-in-tav-cloud"]),
                 ("/music/manual/connectsync.html", 200, "help", ["/music/manual/connectsync.html"]),
                 ("/music/support.php", 200, "help", ["/music/support.php"]),
                 ("/?identity=ann%26co", 200, "help", ["stand-in for /."])]
        for target, status, page, parts in cases:
            with self.subTest(target):
                got, headers, body = self.request("GET", target)
                self.assertEqual(got, status)
                self.assertTrue(dict(headers)["Content-Type"].startswith("text/html"))
                for part in parts:
                    self.assertIn(part, body.decode("utf-8"))
                self.assertEqual(self.log()[-1]["page"], page)
        # The page follows the state: an album the comparison removed is gone from it.
        self.post(comparison_text("update", update_data(deletes="<music><hash>A1B2C3D4-0001</hash></music>")))
        _, _, body = self.request("GET", "/ann%26co/music")
        self.assertIn("<p>2 albums</p>", body.decode("utf-8"))
        self.assertNotIn("Blue Hour", body.decode("utf-8"))
        # A POST to the collection's address is no page, and other paths stay unknown.
        self.assertEqual(self.request("POST", "/ann%26co/music", b"")[0], 400)
        self.assertEqual(self.request("GET", "/music/nothing.php")[0], 404)

    def _fails(self, call):
        try:
            call()
        except Exception:
            return True
        return False


SERVER_TIME = "2026-12-16 04:05:06"
ITEM_3_CHUNK = ("<music><id>3</id><bpalbumid>0</bpalbumid><index>3</index><hash>A1B2C3D4-0003</hash>"
                "<usn>{usn}</usn><deleted>0</deleted><title>Green Night</title><upc></upc></music>")


def sync_text(action, body, name="ann&amp;co", password_md5=SECRET_MD5, version="1.2.3"):
    """The envelope as the protocol fixes it: no line feed after the declaration, nothing between tags."""
    return ('<?xml version="1.0" encoding="utf-8" ?><stashworks><meta>'
            f"<action>{action}</action><appversion>{version}</appversion><datasetversion>3</datasetversion>"
            f"<os>osx</os><user><name>{name}</name><password>{password_md5}</password></user></meta>"
            f"<data>{body}</data></stashworks>")


def sync_reply_by_hand(action, count, message, extra="", data="", clear=0, user_id="1001", name="ann&amp;co",
                       is_error=0, code=0):
    return (f"{REPLY_HEAD}<stashworks><meta><action>{action}</action><time>{SERVER_TIME}</time>"
            f"<updatecount>{count}</updatecount><clearcount>{clear}</clearcount><user><id>{user_id}</id>"
            f"<name>{name}</name></user>{extra}</meta><response><iserror>{is_error}</iserror><code>{code}</code>"
            f"<message>{message}</message></response>{data}</stashworks>")


def sync_state_extra(total, updates, deletes, chunk=100, ups=1, dels=100, cleared=0, before=""):
    return (f"<fullsyncbefore>{before}</fullsyncbefore><iscleared>{cleared}</iscleared><total>{total}</total>"
            f"<updates>{updates}</updates><deletes>{deletes}</deletes><sizechunk>{chunk}</sizechunk>"
            f"<sizeupdates>{ups}</sizeupdates><sizedeletes>{dels}</sizedeletes>")


def sync_update_body(item):
    return f"<updates><musicinfo><musiclist>{item}</musiclist></musicinfo></updates>"


def sync_delete_body(*hashes):
    return ("<deletes><musicinfo><musiclist>" + "".join(f"<music><hash>{key}</hash></music>" for key in hashes)
            + "</musiclist></musicinfo></deletes>")


def sync_cover_form(key, image, filename="cover.jpg", kind="image/jpeg", with_max_size=False, with_length=True):
    """The cloud sync's upload: parts q and picturefile, lines ended by a line feed alone."""
    boundary = "---------------------------2dd40x71w95"
    document = sync_text("uploadcover", f"<musicinfo><musiclist><music><hash>{key}</hash></music>"
                                        "</musiclist></musicinfo>")
    lines = [f"--{boundary}"]
    if with_max_size:
        lines += ['Content-Disposition: form-data; name="MAX_FILE_SIZE"', "", "500000", f"--{boundary}"]
    lines += ['Content-Disposition: form-data; name="q"', "", scramble_by_hand(document), f"--{boundary}",
              f'Content-Disposition: form-data; name="picturefile"; filename="{filename}"', f"Content-Type: {kind}", ""]
    body = "".join(line + "\n" for line in lines).encode() + image + f"\n--{boundary}--\n".encode()
    headers = {"Content-Type": "multipart/form-data; boundary=" + boundary}
    if with_length:
        headers["Content-Length"] = str(len(body))
    return body, headers


class CloudSync(CloudCase):
    def setUp(self):
        super().setUp()
        self.control("cloud/load", fixture="cloud_state.json", time=SERVER_TIME)

    def sync(self, action, body, **envelope):
        status, _, raw = self.post(sync_text(action, body, **envelope), prefix="q=")
        self.assertEqual(status, 200, raw)
        return reply_text(raw)

    def load(self, **fields):
        self.control("cloud/load", fixture="cloud_state.json", time=SERVER_TIME, **fields)

    def item(self, key):
        return next(item for item in self.cloud()["items"] if item["hash"] == key)

    def test_the_sync_state_counts_changes_after_the_usn_sent(self):
        deleted = [{"hash": "GONE-1", "usn": 4}]
        cases = [  # afterusn, total, updates, deletes
            (-1, 3, 3, 1), (0, 3, 3, 1), (2, 3, 1, 1), (3, 3, 0, 1), (4, 3, 0, 0)]
        self.load(deleted=deleted, updateCount=4)
        for after, total, updates, deletes in cases:
            with self.subTest(after):
                text = self.sync("getsyncstate", f"<afterusn>{after}</afterusn>")
                self.assertEqual(text, sync_reply_by_hand("getsyncstate", 4, "Sync state.",
                                                          sync_state_extra(total, updates, deletes)))
                self.assertEqual(self.log()[-1]["named"], {"protocol": "cloudsync", "action": "getsyncstate",
                                                           "user": "ann&co", "afterusn": str(after)})

    def test_the_state_knobs_reach_the_sync_state(self):
        self.load(clearCount=2, isCleared=True, fullSyncBefore="2026-01-01 00:00:00", sizeChunk=0, sizeUpdates=0,
                  sizeDeletes=0, account={"name": "ann&co", "password": "secret", "id": "2002"})
        text = self.sync("getsyncstate", "<afterusn>3</afterusn>")
        self.assertEqual(text, sync_reply_by_hand(
            "getsyncstate", 3, "Sync state.", sync_state_extra(3, 0, 0, 0, 0, 0, 1, "2026-01-01 00:00:00"),
            clear=2, user_id="2002"))

    def test_the_server_time_is_now_without_a_time_in_the_state(self):
        self.control("cloud/load", fixture="cloud_state.json")
        meta = ET.fromstring(self.sync("getsyncstate", "<afterusn>-1</afterusn>")).find("meta")
        self.assertRegex(meta.findtext("time"), r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")

    def test_chunks_page_the_changes_in_usn_order(self):
        # Items stored out of usn order, a delete among them and a gap at the top of the count.
        seed = json.loads((FIXTURES / "cloud_state.json").read_text())
        seed["items"][0]["usn"], seed["items"][2]["usn"] = 5, 1
        self.control("cloud/load", **seed, deleted=[{"hash": "GONE-1", "usn": 3}], updateCount=7, time=SERVER_TIME)
        address = f"http://127.0.0.1:{self.port}/cloud/covers/"
        pages = [  # afterusn, max, items, chunkhighusn
            (-1, 2, ITEM_3_CHUNK.format(usn=1) + ITEM_2.format(cover=f"<usn>2</usn><deleted>0</deleted>"
             f"<coverfront>{address}A1B2C3D4-0002</coverfront><coverfrontfilesize>1188</coverfrontfilesize>"), 2),
            (2, 2, "<music><hash>GONE-1</hash><usn>3</usn><deleted>1</deleted></music>" + ITEM_1.format(
             cover=f"<usn>5</usn><deleted>0</deleted><coverfront>{address}A1B2C3D4-0001</coverfront>"
                   "<coverfrontfilesize>1166</coverfrontfilesize>"), 7),
            (5, 100, "", 7),
            (0, 0, "", 0),
        ]
        for after, most, items, high in pages:
            with self.subTest(after=after, max=most):
                text = self.sync("getsyncchunk", f"<afterusn>{after}</afterusn><max>{most}</max>")
                found = items.count("<music>")
                self.assertEqual(text, sync_reply_by_hand("getsyncchunk", 7, f"Found {found} changes.",
                                                          f"<chunkhighusn>{high}</chunkhighusn>", listed(items)))
                entry = self.log()[-1]
                self.assertEqual((entry["afterusn"], entry["max"], entry["named"]["afterusn"]), (after, most, str(after)))

    def test_the_download_loop_as_the_engine_runs_it_reaches_the_count(self):
        # Item 2 changed twice (a gap at its first usn) and a delete: chunks of one until the count.
        self.sync("update", sync_update_body("<music><hash>A1B2C3D4-0002</hash></music>"))
        self.sync("update", sync_update_body("<music><hash>A1B2C3D4-0002</hash><title>Twice</title></music>"))
        self.sync("delete", sync_delete_body("A1B2C3D4-0003"))
        state = ET.fromstring(self.sync("getsyncstate", "<afterusn>-1</afterusn>")).find("meta")
        target, size = int(state.findtext("updatecount")), int(state.findtext("sizechunk"))
        self.assertEqual((target, state.findtext("updates"), state.findtext("deletes")), (6, "2", "1"))
        position, seen = -1, []
        for _ in range(target + 2):  # bounded: each chunk must make progress
            if position >= target:
                break
            root = ET.fromstring(self.sync("getsyncchunk", f"<afterusn>{position}</afterusn><max>1</max>"))
            high = int(root.findtext("meta/chunkhighusn"))
            self.assertGreater(high, position)
            position = high
            seen += [(m.findtext("hash"), m.findtext("usn"), m.findtext("deleted")) for m in root.iter("music")]
        self.assertEqual(position, target)
        self.assertEqual(size, 100)
        self.assertEqual(seen, [("A1B2C3D4-0001", "1", "0"), ("A1B2C3D4-0002", "5", "0"),
                                ("A1B2C3D4-0003", "6", "1")])
        self.assertEqual([entry["named"]["afterusn"] for entry in self.log() if entry["named"]["action"] == "getsyncchunk"],
                         ["-1", "1", "5"])

    def test_a_stuck_chunk_high_usn_answers_the_usn_sent(self):
        self.load(chunkHighUSNStuck=True)
        root = ET.fromstring(self.sync("getsyncchunk", "<afterusn>1</afterusn><max>100</max>"))
        self.assertEqual(root.findtext("meta/chunkhighusn"), "1")
        self.assertEqual([music.findtext("hash") for music in root.iter("music")], ["A1B2C3D4-0002", "A1B2C3D4-0003"])

    def test_update_stores_the_item_with_the_next_usn_and_answers_its_cover_fields(self):
        address = f"http://127.0.0.1:{self.port}/cloud/covers/"
        cases = [  # hash, the reply's cover fields
            ("A1B2C3D4-0001", f"<coverfront>{address}A1B2C3D4-0001</coverfront><coverfrontlarge>{address}A1B2C3D4-0001"
             "</coverfrontlarge><coverfrontfilesize>1166</coverfrontfilesize><coverfrontfilesizelarge>1166"
             "</coverfrontfilesizelarge>"),
            ("NEW-1", "<coverfront></coverfront><coverfrontlarge></coverfrontlarge><coverfrontfilesize>0"
             "</coverfrontfilesize><coverfrontfilesizelarge>0</coverfrontfilesizelarge>"),
        ]
        for usn, (key, cover) in enumerate(cases, start=4):
            with self.subTest(key):
                sent = f"<music><hash>{key}</hash><title>Sent &amp; kept</title><coverfront>mine</coverfront></music>"
                text = self.sync("update", sync_update_body(sent))
                data = listed(f"<music><hash>{key}</hash><usn>{usn}</usn>{cover}<coverfrontdefault></coverfrontdefault>"
                              "<coverfrontfilesizedefault>0</coverfrontfilesizedefault></music>")
                self.assertEqual(text, sync_reply_by_hand("update", usn, "Item updated.", data=data))
                item = self.item(key)
                self.assertEqual((item["usn"], item["xml"]), (usn, sent))
                self.assertEqual(self.log()[-1]["changes"], {"updates": [key]})
        self.assertEqual(self.item("A1B2C3D4-0001")["cover"]["size"], 1166)
        # The next chunk carries both, the cloud's cover address instead of the one sent.
        root = ET.fromstring(self.sync("getsyncchunk", "<afterusn>3</afterusn><max>10</max>"))
        self.assertEqual([(m.findtext("hash"), m.findtext("usn"), m.findtext("coverfront"), m.findtext("title"))
                          for m in root.iter("music")],
                         [("A1B2C3D4-0001", "4", f"{address}A1B2C3D4-0001", "Sent & kept"),
                          ("NEW-1", "5", None, "Sent & kept")])

    def test_an_update_brings_a_deleted_item_back_and_one_without_a_hash_is_refused(self):
        self.sync("delete", sync_delete_body("A1B2C3D4-0003"))
        self.sync("update", sync_update_body("<music><hash>A1B2C3D4-0003</hash><title>Back</title></music>"))
        state = self.cloud()
        self.assertEqual((state["updateCount"], state["deleted"], self.item("A1B2C3D4-0003")["usn"]), (5, [], 5))
        text = self.sync("update", sync_update_body("<music><hash></hash><title>No hash</title></music>"))
        self.assertEqual(text, sync_reply_by_hand("update", 5, "An item without a hash.", is_error=1, code=5))
        self.assertEqual(self.cloud()["updateCount"], 5)

    def test_another_clients_changes_raise_the_count_between_uploads(self):
        self.load(concurrentUpdates=2)
        counts = []
        for key in ("A1B2C3D4-0001", "A1B2C3D4-0002"):
            root = ET.fromstring(self.sync("update", sync_update_body(f"<music><hash>{key}</hash></music>")))
            counts.append((root.findtext("data/musicinfo/musiclist/music/usn"), root.findtext("meta/updatecount")))
            self.assertEqual(len(self.log()[-1]["concurrent"]), 2)
        # The engine expects one above its own count: 4 and then 7 break that rule by 2 each.
        self.assertEqual(counts, [("4", "6"), ("7", "9")])
        self.assertEqual([(item["hash"], item["usn"]) for item in self.cloud()["items"][3:]],
                         [("OTHER-CLIENT-1", 5), ("OTHER-CLIENT-2", 6), ("OTHER-CLIENT-3", 8), ("OTHER-CLIENT-4", 9)])
        state = ET.fromstring(self.sync("getsyncstate", "<afterusn>4</afterusn>"))
        self.assertEqual((state.findtext("meta/updates"), state.findtext("meta/total")), ("5", "7"))

    def test_delete_marks_each_hash_deleted_with_the_next_usn(self):
        text = self.sync("delete", sync_delete_body("A1B2C3D4-0001", "NEVER-THERE"))
        self.assertEqual(text, sync_reply_by_hand("delete", 5, "Removed 2 items."))
        state = self.cloud()
        self.assertEqual(state["deleted"], [{"hash": "A1B2C3D4-0001", "usn": 4}, {"hash": "NEVER-THERE", "usn": 5}])
        self.assertEqual([item["hash"] for item in state["items"]], ["A1B2C3D4-0002", "A1B2C3D4-0003"])
        self.assertEqual(self.log()[-1]["changes"], {"deletes": ["A1B2C3D4-0001", "NEVER-THERE"]})
        root = ET.fromstring(self.sync("getsyncstate", "<afterusn>3</afterusn>"))
        self.assertEqual((root.findtext("meta/updates"), root.findtext("meta/deletes"), root.findtext("meta/total")),
                         ("0", "2", "2"))

    def test_a_cover_upload_stores_the_picture_with_the_next_usn(self):
        image = (FIXTURES / "images" / "thumb.jpg").read_bytes()
        status, _, raw = self.request("POST", "/sync/music", *sync_cover_form("A1B2C3D4-0003", image))
        self.assertEqual(status, 200)
        self.assertEqual(reply_text(raw), sync_reply_by_hand("uploadcover", 4, "Cover uploaded."))
        item = self.item("A1B2C3D4-0003")
        self.assertEqual((item["usn"], item["cover"]["size"], item["cover"]["name"]), (4, len(image), "cover.jpg"))
        self.assertEqual(self.request("GET", "/cloud/covers/A1B2C3D4-0003")[2], image)
        entry = self.log()[-2]
        self.assertEqual((entry["protocol"], entry["form"], entry["named"]["action"], entry["lineEnding"]),
                         ("cloudsync", "multipart", "uploadcover", "LF"))
        refusals = [  # hash, the picture, code, message
            ("NOT-THERE", image, 3, "Item not found: NOT-THERE"),
            ("A1B2C3D4-0002", b"\xff\xd8" + b"x" * 500000, 4, "The image is too large."),
        ]
        for key, picture, code, message in refusals:
            with self.subTest(key):
                status, _, raw = self.request("POST", "/sync/music", *sync_cover_form(key, picture))
                self.assertEqual(reply_text(raw), sync_reply_by_hand("uploadcover", 4, message, is_error=1, code=code))
        self.assertEqual(self.item("A1B2C3D4-0002")["cover"]["size"], 1188)

    def test_wrong_accounts_are_refused_and_change_nothing(self):
        cases = [  # envelope, what the reply's user name is
            ({"password_md5": hashlib.md5(b"wrong").hexdigest()}, "ann&amp;co"),
            ({"name": "bob"}, "bob"),
            ({"name": ""}, ""),
        ]
        for envelope, name in cases:
            with self.subTest(envelope):
                text = self.sync("update", sync_update_body("<music><hash>X-1</hash></music>"), **envelope)
                self.assertEqual(text, sync_reply_by_hand("update", 3, "Invalid user name or password.",
                                                          user_id="", name=name, is_error=1, code=2))
                self.assertEqual(self.log()[-1]["outcome"], "refused: account")
        self.assertEqual((self.cloud()["updateCount"], len(self.cloud()["items"])), (3, 3))
        self.control("cloud/load", items=[], time=SERVER_TIME)  # no account at all
        self.assertIn("<iserror>1</iserror><code>2</code>", self.sync("getsyncstate", "<afterusn>-1</afterusn>"))

    def test_a_cleared_cloud_answers_its_clear_count_and_an_empty_chunk_that_reaches_the_count(self):
        self.load(items=[], clearCount=1, updateCount=10)
        text = self.sync("getsyncstate", "<afterusn>0</afterusn>")
        self.assertEqual(text, sync_reply_by_hand("getsyncstate", 10, "Sync state.", sync_state_extra(0, 0, 0),
                                                  clear=1))
        text = self.sync("getsyncchunk", "<afterusn>0</afterusn><max>100</max>")
        self.assertEqual(text, sync_reply_by_hand("getsyncchunk", 10, "Found 0 changes.",
                                                  "<chunkhighusn>10</chunkhighusn>", listed(), clear=1))

    def test_requests_the_envelope_does_not_allow_are_refused_and_change_nothing(self):
        delete = sync_delete_body("A1B2C3D4-0001")
        good = sync_text("delete", delete)
        image = (FIXTURES / "images" / "thumb.jpg").read_bytes()
        sync_post = lambda text, prefix="q=": self.post(text, prefix)  # noqa: E731
        cases = {
            "a line feed after the declaration": lambda: sync_post(good.replace("?><stashworks>", "?>\n<stashworks>")),
            "the comparison's &q=": lambda: sync_post(good, "&q="),
            "a second field": lambda: self.request("POST", "/sync/music", f"q={scramble_by_hand(good)}&x=1".encode()),
            "datasetversion 2": lambda: sync_post(good.replace(">3</datasetversion>", ">2</datasetversion>")),
            "os win": lambda: sync_post(good.replace("<os>osx</os>", "<os>win</os>")),
            "appversion n.n": lambda: sync_post(good.replace("1.2.3", "1.2")),
            "capital digest": lambda: sync_post(good.replace(SECRET_MD5, SECRET_MD5.upper())),
            "os before datasetversion": lambda: sync_post(good.replace(
                "<datasetversion>3</datasetversion><os>osx</os>", "<os>osx</os><datasetversion>3</datasetversion>")),
            "a blank between tags": lambda: sync_post(good.replace("</meta><data>", "</meta> <data>")),
            "an unknown action": lambda: sync_post(sync_text("fetchup", "")),
            "an unescaped name": lambda: sync_post(good.replace("ann&amp;co", "ann&co")),
            "two items in one update": lambda: sync_post(sync_text("update", sync_update_body(
                "<music><hash>A</hash></music><music><hash>B</hash></music>"))),
            "an update without musicinfo": lambda: sync_post(sync_text(
                "update", "<updates><musiclist><music><hash>A</hash></music></musiclist></updates>")),
            "a delete of nothing": lambda: sync_post(sync_text("delete", sync_delete_body())),
            "a state without afterusn": lambda: sync_post(sync_text("getsyncstate", "")),
            "a chunk without max": lambda: sync_post(sync_text("getsyncchunk", "<afterusn>1</afterusn>")),
            "a cover as a form": lambda: sync_post(sync_text("uploadcover", "<musicinfo><musiclist><music><hash>"
                                                             "A1B2C3D4-0003</hash></music></musiclist></musicinfo>")),
            "a cover with MAX_FILE_SIZE": lambda: self.request("POST", "/sync/music", *sync_cover_form(
                "A1B2C3D4-0003", image, with_max_size=True)),
            "a cover without Content-Length": lambda: self._send_without_length(*sync_cover_form(
                "A1B2C3D4-0003", image, with_length=False)),
        }
        for name, send in cases.items():
            with self.subTest(name):
                status, _, _ = send()
                self.assertEqual(status, 400)
                self.assertIn("error", self.log()[-1])
        state = self.cloud()
        self.assertEqual((state["updateCount"], len(state["items"]), state["deleted"]), (3, 3, []))
        self.assertNotIn("cover", self.item("A1B2C3D4-0003"))
        self.assertEqual(sync_post(good)[0], 200)  # the same request, well formed
        self.assertEqual(self.cloud()["updateCount"], 4)

    def _send_without_length(self, body, headers):
        """A chunked body: the length is never told."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            connection.request("POST", "/sync/music", body=iter([body]), headers=headers, encode_chunked=True)
            response = connection.getresponse()
            return response.status, response.getheaders(), response.read()
        finally:
            connection.close()

    def test_faults_armed_for_the_chunks_answer_only_the_chunks(self):
        chunk = "<afterusn>-1</afterusn><max>100</max>"
        cases = [  # kind, what the body is
            ("iserror", lambda body: reply_text(body) == REPLY_HEAD + "<stashworks><response><iserror>1</iserror>"
             "<code>7</code><message>Over quota</message></response></stashworks>"),
            ("empty", lambda body: body == b""),
            ("html", lambda body: body.startswith(b"<html>")),
            ("noresponse", lambda body: ET.fromstring(reply_text(body)).find("response") is None),
            ("delay", lambda body: "<chunkhighusn>3</chunkhighusn>" in reply_text(body)),
        ]
        for kind, check in cases:
            with self.subTest(kind):
                self.control("fault", path="/sync/music", kind=kind, count=1, seconds=0.01, code=7,
                             message="Over quota", when={"protocol": "cloudsync", "action": "getsyncchunk"})
                self.assertIn("<iserror>0</iserror>", self.sync("getsyncstate", "<afterusn>-1</afterusn>"))
                self.assertNotIn("fault", self.log()[-1])
                status, _, body = self.post(sync_text("getsyncchunk", chunk), prefix="q=")
                self.assertEqual(status, 200)
                self.assertTrue(check(body), body[:80])
                self.assertEqual((self.log()[-1]["fault"], self.log()[-1]["named"]["action"]), (kind, "getsyncchunk"))

    def test_no_answer_to_one_chunk_named_by_its_afterusn(self):
        self.control("fault", path="music", kind="silence", count=1, when={"action": "getsyncchunk", "afterusn": "2"})
        self.assertIn("<iserror>0</iserror>", self.sync("getsyncchunk", "<afterusn>1</afterusn><max>1</max>"))
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=0.3)
        try:
            with self.assertRaises(socket.timeout):
                connection.request("POST", "/sync/music", ("q=" + scramble_by_hand(
                    sync_text("getsyncchunk", "<afterusn>2</afterusn><max>1</max>"))).encode())
                connection.getresponse()
        finally:
            connection.close()
        self.assertEqual(self.log()[-1]["fault"], "silence")

    def test_a_faulted_update_changes_nothing_and_a_delayed_one_changes_the_cloud_when_it_answers(self):
        update = sync_update_body("<music><hash>A1B2C3D4-0003</hash><title>Late</title></music>")
        for kind, count in (("iserror", 3), ("empty", 3), ("delay", 5)):  # the delayed one and another client's
            with self.subTest(kind):
                self.load(concurrentUpdates=1)
                self.control("fault", path="music", kind=kind, count=1, seconds=0.01,
                             when={"protocol": "cloudsync", "action": "update"})
                status, _, _ = self.post(sync_text("update", update), prefix="q=")
                self.assertEqual(status, 200)
                self.assertEqual(self.cloud()["updateCount"], count)


class CommandLine(unittest.TestCase):
    def test_port_zero_prints_the_kernels_port_first_and_binds_loopback(self):
        process = subprocess.Popen([sys.executable, str(HERE / "emulator.py"), "--port", "0", "--exit-with-stdin"],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = int(process.stdout.readline())
            self.assertGreater(port, 0)
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            connection.request("GET", "/_emulator/port")
            self.assertEqual(json.loads(connection.getresponse().read()), {"port": port})
            connection.close()
            listening = subprocess.run(["ss", "-ltnH", f"sport = :{port}"], capture_output=True, text=True)
            if listening.returncode == 0 and listening.stdout.strip():
                self.assertIn(f"127.0.0.1:{port}", listening.stdout)
        finally:
            process.stdin.close()  # the emulator stops when its input closes
            self.assertEqual(process.wait(timeout=30), 0)
            process.stdout.close()

    def test_the_state_file_is_kept_across_requests_and_cloud_reset_goes_back_to_it(self):
        process = subprocess.Popen([sys.executable, str(HERE / "emulator.py"), "--port", "0", "--exit-with-stdin",
                                    "--state", str(FIXTURES / "cloud_state.json")],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

        def call(method, target, body=None):
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            try:
                connection.request(method, target, body=body)
                response = connection.getresponse()
                return response.status, response.read()
            finally:
                connection.close()

        def hashes():
            return [item["hash"] for item in json.loads(call("GET", "/_emulator/cloud")[1])["items"]]
        try:
            port = int(process.stdout.readline())
            self.assertEqual(hashes(), ["A1B2C3D4-0001", "A1B2C3D4-0002", "A1B2C3D4-0003"])
            update = comparison_text("update", update_data(deletes="<music><hash>A1B2C3D4-0001</hash></music>"))
            status, body = call("POST", "/sync/music", ("&q=" + scramble_by_hand(update)).encode())
            self.assertIn("<iserror>0</iserror>", reply_text(body))
            self.assertEqual(hashes(), ["A1B2C3D4-0002", "A1B2C3D4-0003"])
            call("POST", "/_emulator/reset")  # the per-test reset of the log leaves the cloud alone
            self.assertEqual(hashes(), ["A1B2C3D4-0002", "A1B2C3D4-0003"])
            self.assertEqual(call("POST", "/_emulator/cloud/reset")[0], 200)
            self.assertEqual(hashes(), ["A1B2C3D4-0001", "A1B2C3D4-0002", "A1B2C3D4-0003"])
            self.assertEqual(json.loads(call("GET", "/_emulator/cloud")[1])["changeCount"], 3)
        finally:
            process.stdin.close()
            self.assertEqual(process.wait(timeout=30), 0)
            process.stdout.close()

    def test_terminate_stops_it_cleanly(self):
        process = subprocess.Popen([sys.executable, str(HERE / "emulator.py"), "--port", "0"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        try:
            port = int(process.stdout.readline())
            # Standard input at its end does not stop it without --exit-with-stdin.
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            connection.request("GET", "/_emulator/port")
            self.assertEqual(connection.getresponse().status, 200)
            connection.close()
        finally:
            process.terminate()
            self.assertEqual(process.wait(timeout=30), 0)
            process.stdout.close()


if __name__ == "__main__":
    unittest.main()
