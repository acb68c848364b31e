"""The emulator's own tests: byte forms built here by hand, so that a fault in the emulator's codec
and the same fault in the program cannot cancel out.

    cd tools/service-emulator && python3 -m unittest -v
"""

from __future__ import annotations

import base64
import http.client
import json
import socket
import subprocess
import sys
import unittest
import urllib.parse
import xml.dom.minidom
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
