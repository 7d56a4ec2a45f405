"""Tests for the platform simulator: run with
    python3 -m unittest discover -s tools/platform-sim
Each test starts its own simulator on a free port and stops it afterwards.
"""

import faulthandler
import hashlib
import json
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from urllib.parse import parse_qs, urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
SIM = os.path.join(HERE, "sim.py")
TIMEOUT = 3.0          # any single socket or process wait
SUITE_LIMIT = 60       # the whole run, as a last resort against a hang

APP_INI = b"[version]\r\ncurrentversion=3.0.0.0\r\nupgraderange=\r\n"


def setUpModule():
    faulthandler.dump_traceback_later(SUITE_LIMIT, exit=True)


def tearDownModule():
    faulthandler.cancel_dump_traceback_later()


def pattern(size):
    return bytes(i % 251 for i in range(size))


class Sim:
    """A running simulator subprocess."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([sys.executable, SIM] + list(args),
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([self.proc.stdout], [], [], TIMEOUT)
        line = self.proc.stdout.readline().decode() if ready else ""
        if not line.startswith("PORT "):
            self.stop()
            raise RuntimeError("simulator did not start: %r" % line)
        self.port = int(line.split()[1])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(TIMEOUT)
        self.proc.stdout.close()

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT)

    def send(self, target, method="GET", body=None, headers=()):
        """Send one request on a new connection and return the socket."""
        sock = self.connect()
        lines = ["%s %s HTTP/1.1" % (method, target), "Host: 127.0.0.1:%d" % self.port,
                 "Connection: close"] + list(headers)
        if body is not None:
            lines.append("Content-Length: %d" % len(body))
        head = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
        sock.sendall(head + (body or b""))
        return sock

    def request(self, target, **kw):
        """-> (status, {lower-case name: value}, body, ending) reading to EOF."""
        with self.send(target, **kw) as sock:
            data, ending = b"", "eof"
            try:
                while True:
                    chunk = sock.recv(65536)
                    if not chunk:
                        break
                    data += chunk
            except ConnectionResetError:
                ending = "reset"
        return parse_response(data) + (ending,)

    def get(self, target, **kw):
        status, headers, body, _ = self.request(target, **kw)
        return status, headers, body

    def log(self, path=None):
        status, _, body = self.get("/_sim/log" + ("?path=" + path if path else ""))
        return [json.loads(line) for line in body.decode("utf-8").splitlines()]


def parse_response(data):
    if not data:
        return None, {}, b""
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return int(lines[0].split()[1]), headers, body


class SimTestCase(unittest.TestCase):
    args = ()

    def setUp(self):
        self.sim = Sim(*self.args)
        self.addCleanup(self.sim.stop)


class RequestLogTest(SimTestCase):
    CASES = [
        # raw query, expected first values, expected repeated values
        ("name=%E5%BC%A0%20%E4%B8%89", {"name": "张 三"}, None),
        ("a=1+2&b=1%2B2", {"a": "1 2", "b": "1+2"}, None),
        ("bad=%FF%FEok", {"bad": "\xff\xfeok"}, None),
        ("k=1&k=2&k=", {"k": "1"}, ["1", "2", ""]),
        ("flag&empty=", {"flag": "", "empty": ""}, None),
        ("%E5%90%8D=%E5%80%BC", {"名": "值"}, None),
    ]

    def test_query_decoding(self):
        for raw, query, repeated in self.CASES:
            with self.subTest(raw=raw):
                self.sim.get("/_sim/reset")
                self.sim.get("/ps.gif?" + raw)
                (entry,) = self.sim.log()
                self.assertEqual(entry["query"], query)
                self.assertEqual(entry["raw_query"], raw)
                if repeated:
                    self.assertEqual(entry["query_all"]["k"], repeated)

    def test_unescaped_utf8_bytes_in_request_line(self):
        with self.sim.connect() as sock:
            sock.sendall("GET /ps.gif?u=张三 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
                         .encode("utf-8"))
            sock.recv(4096)
        (entry,) = self.sim.log()
        self.assertEqual(entry["query"], {"u": "张三"})
        self.assertEqual(entry["raw_query"], "u=张三")

    def test_entries_headers_and_filtering(self):
        self.sim.get("/web/ajax70?gid=8357", headers=["Referer: http://a/b", "Cookie: s=1",
                                                      "x-Odd-Case: v"])
        self.sim.get("/ps.gif?id=2")
        self.sim.get("/_sim/fault?path=/nothing&mode=none")    # control: not logged
        self.sim.get("/_fault/reset/x")                         # faults are logged
        entries = self.sim.log()
        self.assertEqual([e["path"] for e in entries], ["/web/ajax70", "/ps.gif", "/_fault/reset/x"])
        self.assertEqual([e["seq"] for e in entries], [1, 2, 3])
        headers = entries[0]["headers"]
        self.assertEqual((headers["Referer"], headers["Cookie"], headers["x-Odd-Case"]),
                         ("http://a/b", "s=1", "v"))
        self.assertEqual([e["query"] for e in self.sim.log("/ps.gif")], [{"id": "2"}])


class FilesTest(SimTestCase):
    APP = "/Tovra/dqv/official/app.ini"
    UPDATER = "/Tovra/dqv/official/Tovradqv.exe"

    def test_set_delete_and_reset(self):
        blob = bytes(range(256)) * 8
        self.assertEqual(self.sim.get(self.UPDATER)[0], 404)
        self.assertEqual(self.sim.get("/_sim/file?path=" + self.UPDATER, method="PUT",
                                      body=blob)[0], 200)
        self.assertEqual(self.sim.get("/_sim/file?path=" + self.APP, method="POST",
                                      body=b"[version]\r\ncurrentversion=3.0.0.1\r\n")[0], 200)
        status, headers, body = self.sim.get(self.UPDATER)
        self.assertEqual((status, headers["content-length"], body), (200, str(len(blob)), blob))
        self.assertIn(b"3.0.0.1", self.sim.get(self.APP)[2])

        self.sim.get("/_sim/file?path=" + self.APP, method="DELETE")
        self.assertEqual(self.sim.get(self.APP)[2], APP_INI)

        self.sim.get("/_sim/fault?path=/ps.gif&mode=status&arg=500")
        self.sim.get("/_sim/reset")
        self.assertEqual(self.sim.log(), [])
        self.assertEqual(self.sim.get(self.UPDATER)[0], 404)
        self.assertEqual(self.sim.get("/ps.gif")[0], 200)

    def test_set_fault_mangles_the_set_file(self):
        body = b"0123456789" * 10
        self.sim.get("/_sim/file?path=/f.bin", method="PUT", body=body)
        self.sim.get("/_sim/fault?path=/f.bin&mode=short&arg=7")
        status, headers, got, ending = self.sim.request("/f.bin")
        self.assertEqual((status, headers["content-length"], got, ending),
                         (200, "100", body[:7], "eof"))
        self.sim.get("/_sim/fault?path=/f.bin&mode=none")
        self.assertEqual(self.sim.get("/f.bin")[2], body)

    def test_bad_control_requests(self):
        for target in ["/_sim/fault?path=/x&mode=bogus", "/_sim/fault?mode=zero",
                       "/_sim/fault?path=/x&mode=status&arg=abc", "/_sim/file?path=x"]:
            with self.subTest(target=target):
                self.assertEqual(self.sim.get(target, method="PUT" if "file" in target
                                              else "GET")[0], 400)


class FaultModeTest(SimTestCase):
    def check(self, target, status, headers, body, ending):
        length = headers.get("content-length")
        return {
            "status": lambda: self.assertEqual((status, body, length), (399, b"status 399", "10")),
            "no-length": lambda: (self.assertIsNone(length), self.assertEqual(body, APP_INI),
                                  self.assertEqual(ending, "eof")),
            "zero": lambda: self.assertEqual((status, length, body), (200, "0", b"")),
            "short": lambda: self.assertEqual((length, body, ending), ("1000", pattern(100), "eof")),
            "short-real": lambda: self.assertEqual((length, body),
                                                   (str(len(APP_INI)), APP_INI[:len(APP_INI) // 2])),
            "long": lambda: self.assertEqual((length, body), (str(len(APP_INI)), APP_INI + b"X" * 5)),
            "reset": lambda: self.assertEqual((status, ending), (None, "reset")),
            "large": lambda: self.assertEqual(
                (length, hashlib.sha256(body).hexdigest()),
                ("300000", hashlib.sha256(pattern(300000)).hexdigest())),
            "huge-headers": lambda: (self.assertGreater(len(str(headers)), 60000),
                                     self.assertEqual(body, APP_INI)),
            "redirect-loop": lambda: self.assertEqual((status, headers["location"]), (302, target)),
            "redirect": lambda: self.assertEqual((status, headers["location"]), (302, "/dqv.html")),
            "slow": lambda: self.assertEqual(body, APP_INI),
        }

    CASES = [
        ("status", "/_fault/status/399/x"),
        ("no-length", "/_fault/no-length/Tovra/dqv/official/app.ini"),
        ("zero", "/_fault/zero/app.ini"),
        ("short", "/_fault/short/app.ini"),
        ("short-real", "/_fault/short/Tovra/dqv/official/app.ini"),
        ("long", "/_fault/long/5/Tovra/dqv/official/app.ini"),
        ("reset", "/_fault/reset/app.ini"),
        ("large", "/_fault/large/300000/Tovradqv.exe"),
        ("huge-headers", "/_fault/huge-headers/Tovra/dqv/official/app.ini"),
        ("redirect-loop", "/_fault/redirect-loop/a.html?x=%E5%BC%A0&y=1"),
        ("redirect", "/_fault/redirect/a.html"),
        ("slow", "/_fault/slow/20/Tovra/dqv/official/app.ini"),
    ]

    def test_path_faults_at_socket_level(self):
        for name, target in self.CASES:
            with self.subTest(mode=name):
                started = time.monotonic()
                self.check(target, *self.sim.request(target))[name]()
                if name == "slow":
                    self.assertGreater(time.monotonic() - started, 0.2)

    def test_set_fault_on_a_real_path(self):
        self.sim.get("/_sim/fault?path=/Tovra/dqv/official/app.ini&mode=short")
        status, headers, body, ending = self.sim.request("/Tovra/dqv/official/app.ini?v=1")
        self.assertEqual((headers["content-length"], body), (str(len(APP_INI)), APP_INI[:25]))
        self.sim.get("/_sim/fault?path=/ps.gif&mode=redirect-loop")
        self.assertEqual(self.sim.get("/ps.gif?id=2")[1]["location"], "/ps.gif?id=2")

    def read_stalled_headers(self, sock):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(4096)
            self.assertTrue(chunk, "connection closed before the headers")
            data += chunk
        return parse_response(data)

    def test_stall_holds_while_others_are_served(self):
        with self.sim.send("/_fault/stall/30/Tovra/dqv/official/app.ini") as sock:
            status, headers, body = self.read_stalled_headers(sock)
            self.assertEqual((status, headers["content-length"]), (200, str(len(APP_INI))))
            sock.settimeout(0.2)
            try:
                while len(body) < len(APP_INI) // 2:
                    chunk = sock.recv(4096)
                    self.assertTrue(chunk, "connection closed during the stall")
                    body += chunk
                self.assertRaises(socket.timeout, sock.recv, 4096)
            finally:
                sock.settimeout(TIMEOUT)
            self.assertEqual(body, APP_INI[:len(APP_INI) // 2])
            self.assertEqual(self.sim.get("/ps.gif")[0], 200)

    def read_some(self, target, size):
        """The first size bytes of the answer, which does not end by itself."""
        with self.sim.send(target) as sock:
            data = b""
            while len(data) < size:
                chunk = sock.recv(65536)
                self.assertTrue(chunk, "the answer ended")
                data += chunk
        return data

    def test_answers_that_never_end(self):
        status, headers, body = parse_response(self.read_some("/_fault/endless/x", 3 << 20))
        self.assertEqual((status, headers.get("content-length")), (200, None))
        self.assertEqual(body[:1000], pattern(1000))
        status, headers, body = parse_response(self.read_some("/_fault/huge-length/x", 3 << 20))
        self.assertEqual((status, headers["content-length"]), (200, str(10 * 2 ** 40)))
        status, headers, body = parse_response(self.read_some("/_fault/huge-length/123/x", 1 << 20))
        self.assertEqual(headers["content-length"], "123")
        head = self.read_some("/_fault/endless-headers/x", 3 << 20)
        self.assertTrue(head.startswith(b"HTTP/1.1 200"))
        self.assertNotIn(b"\r\n\r\n", head)
        self.assertEqual(self.sim.get("/ps.gif")[0], 200)

    def test_a_paced_large_body_keeps_to_its_line(self):
        started = time.monotonic()
        status, headers, body, _ = self.sim.request("/_fault/large/1000000/x?mbit=40")
        took = time.monotonic() - started
        self.assertEqual((status, headers["content-length"]), (200, "1000000"))
        self.assertEqual(hashlib.sha256(body).hexdigest(), hashlib.sha256(pattern(1000000)).hexdigest())
        # 8 Mbit at 40 Mbit/s: 0.2 s, less the first piece, which goes at once.
        self.assertGreater(took, 0.18)

    def test_drip_sends_one_byte_at_a_time(self):
        started = time.monotonic()
        status, headers, body, _ = self.sim.request("/_fault/drip/50/Tovra/dqv/official/app.ini")
        self.assertEqual((status, body), (200, APP_INI))
        self.assertGreater(time.monotonic() - started, 0.05 * (len(APP_INI) - 1) * 0.9)
        with self.sim.send("/_fault/drip/x") as sock:
            sock.settimeout(0.5)
            data = b""
            while b"\r\n\r\n" not in data:
                data += sock.recv(4096)
            # The head and the first byte are separate writes and may come apart.
            body = data.partition(b"\r\n\r\n")[2] or sock.recv(4096)
            self.assertEqual(len(body), 1)
            self.assertRaises(socket.timeout, sock.recv, 4096)

    def test_drip_headers_sends_one_header_byte_at_a_time_without_end(self):
        with self.sim.send("/_fault/drip-headers/50/x") as sock:
            sock.settimeout(TIMEOUT)
            data = b""
            while b"\r\nX" not in data:
                data += sock.recv(4096)
            self.assertTrue(data.startswith(b"HTTP/1.1 200"))
            started = time.monotonic()
            for _ in range(20):
                chunk = sock.recv(4096)
                self.assertEqual(len(chunk), 1, "one byte at a time, and no end")
                data += chunk
            self.assertGreater(time.monotonic() - started, 0.05 * 20 * 0.9)
            self.assertIn(b"X-Sim-Drip: xx", data)
            self.assertNotIn(b"\r\n\r\n", data)
        self.assertEqual(self.sim.get("/ps.gif")[0], 200)

    def test_sigterm_during_stall_exits_promptly(self):
        sock = self.sim.send("/_fault/stall/x")
        self.addCleanup(sock.close)
        self.read_stalled_headers(sock)
        started = time.monotonic()
        self.sim.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.sim.proc.wait(TIMEOUT), 0)
        self.assertLess(time.monotonic() - started, 2)


class OneWriteTest(SimTestCase):
    # Answers a client waits for, whole in their first segment: a head written
    # apart from its body would come first and leave the body behind.
    TARGETS = ["/ps.gif?n=1", "/Tovra/dqv/official/app.ini", "/web/ajax70?x=1",
               "/dqv/wd/index.html", "/_fault/status/500/x", "/_fault/redirect/a.html",
               "/_fault/large/1000/x", "/missing.html"]

    def test_each_answer_comes_in_one_piece_on_a_kept_connection(self):
        with self.sim.connect() as sock:
            for target in self.TARGETS:
                with self.subTest(target=target):
                    sock.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % target).encode())
                    data = sock.recv(1 << 20)
                    head, _, body = data.partition(b"\r\n\r\n")
                    length = parse_response(data)[1].get("content-length")
                    self.assertIsNotNone(length, head)
                    self.assertGreaterEqual(len(body), int(length))


class LoginFlowTest(SimTestCase):
    CASES = [
        ("/qq?client_id=8357&redirect=x&go=1&username=%E5%BC%A0+%E4%B8%89", "张 三", "qq"),
        ("/weibo?client_id=8357&go=1", "weibo_user", "weibo"),
        ("/connect/qrconnect?appid=wx8357&redirect_uri=x&go=1", "wx_user", "weixin"),
    ]

    def test_provider_redirects_to_forward_page(self):
        host = "127.0.0.1:%d" % self.sim.port
        for target, name, origin in self.CASES:
            with self.subTest(target=target):
                status, headers, _ = self.sim.get(target)
                self.assertEqual(status, 302)
                location = urlsplit(headers["location"])
                self.assertEqual((location.netloc, location.path), (host, "/server/wan/"))
                (forward,) = parse_qs(location.query)["forward"]
                login = urlsplit(forward)
                self.assertEqual((login.netloc, login.path), (host, "/dqv/wd/index.html"))
                self.assertEqual(parse_qs(login.query),
                                 {"wd_username": [name], "from": [origin]})
                page = self.sim.get(location.path + "?" + location.query)[2].decode("utf-8")
                self.assertIn('href="%s"' % forward.replace("&", "&amp;"), page)

    def test_pages_carry_the_url_conventions(self):
        host = "127.0.0.1:%d" % self.sim.port
        pages = {
            "/dqv/wd/index.html?referer=r&frm=f&showlogintype=3": [
                'action="/dqv/wd/index.html"', 'name="wd_username"',
                'name="showlogintype" value="3"',
                'href="//%s/qq?client_id=8357&amp;redirect=' % host, 'target="_blank"',
                'window.open(&quot;//%s/weibo?client_id=8357' % host,
                'href="//%s/connect/qrconnect?appid=wx8357&amp;redirect_uri=' % host,
                'href="/files/TovraExplorerSetup.exe"', 'href="javascript:', 'href="about:blank"'],
            "/dqv/wd/index.html?wd_username=%E5%BC%A0": [
                'href="/dqv/wd/play.html?wd_username=%E5%BC%A0&amp;wd_entergame=1&amp;wd_server=12"'],
            "/dqv/wd/play.html?wd_username=a&wd_entergame=1&wd_server=12": [
                "<title>潮汐行者OL - 12服</title>", "document.title",
                'href="/dqv/wd/index.html?wd_returnlogin=1"'],
            "/pay.html?gid=8357&sid=12&uid=%E5%BC%A0": ["<b>8357</b>", "<b>12</b>", "<b>张</b>"],
        }
        for target, expected in pages.items():
            with self.subTest(target=target):
                status, headers, body = self.sim.get(target)
                self.assertEqual((status, headers["content-type"]), (200, "text/html; charset=utf-8"))
                for text in expected:
                    self.assertIn(text, body.decode("utf-8"))


class CommandLineTest(unittest.TestCase):
    def test_help_documents_everything(self):
        out = subprocess.run([sys.executable, SIM, "--help"], stdout=subprocess.PIPE,
                             timeout=TIMEOUT, check=True).stdout.decode("utf-8")
        if HERE not in sys.path:
            sys.path.insert(0, HERE)
        import sim
        for word in list(sim.FAULTS) + ["--port", "--port-file", "--log", "--host-name", "--fault",
                                        "/_sim/log", "/_sim/reset", "/_sim/file",
                                        "/_sim/fault", "/_fault/", "PUT", "DELETE"]:
            self.assertIn(word, out)

    def test_port_file_log_file_and_host_name(self):
        with tempfile.TemporaryDirectory() as tmp:
            port_file, log_file = os.path.join(tmp, "port"), os.path.join(tmp, "log.jsonl")
            sim = Sim("--port-file", port_file, "--log", log_file, "--host-name", "web.test:81")
            try:
                with open(port_file) as f:
                    self.assertEqual(int(f.read()), sim.port)
                self.assertIn('href="//web.test:81/qq?',
                              sim.get("/dqv/wd/index.html")[2].decode("utf-8"))
                sim.get("/ps.gif?n=%E5%BC%A0")
            finally:
                sim.stop()
            with open(log_file, encoding="utf-8") as f:
                entries = [json.loads(line) for line in f]
            self.assertEqual([(e["path"], e["query"]) for e in entries],
                             [("/dqv/wd/index.html", {}), ("/ps.gif", {"n": "张"})])


class PresetFaultTest(SimTestCase):
    args = ("--fault", "/Tovra/dqv/official/app.ini=delay/1500", "--fault", "/ps.gif=status/503")

    def test_faults_set_from_the_command_line(self):
        with self.sim.send("/Tovra/dqv/official/app.ini") as sock:
            sock.settimeout(0.5)
            self.assertRaises(socket.timeout, sock.recv, 4096)
            sock.settimeout(TIMEOUT)
            data = b""
            while not data.endswith(APP_INI):
                chunk = sock.recv(4096)
                self.assertTrue(chunk, "the connection closed before the answer")
                data += chunk
        self.assertEqual(parse_response(data)[::2], (200, APP_INI))
        self.assertEqual(self.sim.get("/ps.gif")[0], 503)
        self.assertEqual(self.sim.get("/web/ajax70")[0], 200)


class BadStartTest(unittest.TestCase):
    """What a script starting the simulator wrongly is told: one line, no port."""

    def run_sim(self, *args):
        done = subprocess.run([sys.executable, SIM] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TIMEOUT)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def test_each_bad_start_is_one_line_and_fails(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, tmp)
        missing = os.path.join(tmp, "missing")
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = str(taken.getsockname()[1])
        cases = [
            # arguments, exit code, words of the line
            (["--port", "http"], 2, "--port"),
            (["--port", "65536"], 2, "--port"),
            (["--port", "-1"], 2, "--port"),
            (["--colour"], 2, "--colour"),
            (["--log"], 2, "--log"),
            (["--fault", "/x=bogus"], 2, "--fault"),
            (["--fault", "x=delay"], 2, "--fault"),
            (["--fault", "/x=delay/soon"], 2, "--fault"),
            (["--port", port], 1, "127.0.0.1:" + port),
            (["--log", os.path.join(missing, "log.jsonl")], 1, "log.jsonl"),
            (["--log", tmp], 1, tmp),
            (["--port-file", os.path.join(missing, "port")], 1, missing),
        ]
        for args, code, words in cases:
            with self.subTest(args=args):
                status, out, err = self.run_sim(*args)
                self.assertEqual((status, out), (code, ""))
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("sim.py: ") and words in err, err)


if __name__ == "__main__":
    unittest.main()
