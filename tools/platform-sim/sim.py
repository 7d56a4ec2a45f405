#!/usr/bin/env python3
"""Local stand-in for every platform host, served from one loopback port.

The client builds each URL as "http://" + host + a fixed path. Point every
host setting at 127.0.0.1:PORT and this server answers all of them; only the
paths tell the hosts apart. Python standard library only (3.9+).
"""

import argparse
import html
import itertools
import json
import os
import re
import signal
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from string import Template
from urllib.parse import quote, unquote_to_bytes

GAME = "潮汐行者OL"
SERVERS = [(1, "潮起"), (2, "听涛"), (12, "远航")]
APP_ID = "8357"

APP_INI = b"[version]\r\ncurrentversion=3.0.0.0\r\nupgraderange=\r\n"
GIF_1X1 = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
           b"!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00"
           b"\x00\x02\x02D\x01\x00;")
INSTALLER = b"placeholder installer, not a program\r\n"

# Built-in static answers: path -> (body, content type).  The updater
# (/Tovra/dqv/official/Tovradqv.exe) is deliberately absent: it answers 404
# until a test sets it with PUT /_sim/file.
STATIC = {
    "/Tovra/dqv/official/app.ini": (APP_INI, "text/plain"),
    "/files/TovraExplorerSetup.exe": (INSTALLER, "application/octet-stream"),
    "/ps.gif": (GIF_1X1, "image/gif"),
    "/web/ajax70": (b"ok", "text/plain; charset=utf-8"),
    "/web/ajax71": (b"ok", "text/plain; charset=utf-8"),
}
TYPES_BY_EXT = {
    ".ini": "text/plain", ".txt": "text/plain; charset=utf-8",
    ".html": "text/html; charset=utf-8", ".gif": "image/gif",
    ".json": "application/json", ".exe": "application/octet-stream",
}
HTML_TYPE = "text/html; charset=utf-8"


# ---------------------------------------------------------------- helpers

def decode_text(raw):
    """Bytes to text: UTF-8 when valid, otherwise latin-1 so no byte is lost."""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


def escape_high(data):
    """%-escape the bytes above 0x7F, leaving the rest as it is."""
    return re.sub(rb"[\x80-\xff]", lambda m: b"%%%02X" % m.group()[0], data)


def parse_query(raw_query):
    """Split a raw query (text as read off the wire) into decoded pairs.

    '+' is a space and %XX are bytes, decoded as UTF-8 per value.
    """
    pairs = []
    for part in raw_query.split("&"):
        if not part:
            continue
        key, _, value = part.partition("=")
        pairs.append(tuple(
            decode_text(unquote_to_bytes(s.encode("latin-1").replace(b"+", b" ")))
            for s in (key, value)))
    return pairs


def first_values(pairs):
    query = {}
    for key, value in pairs:
        query.setdefault(key, value)
    return query


def encode_query(pairs):
    return "&".join(quote(k, safe="") + "=" + quote(v, safe="") for k, v in pairs)


def content_type_for(path):
    return TYPES_BY_EXT.get(os.path.splitext(path)[1].lower(),
                            "application/octet-stream")


PATTERN_BLOCK = bytes(i % 251 for i in range(251 * 256))


def large_chunks(size):
    """Deterministic filler: the byte at offset i is i % 251."""
    while size > 0:
        yield PATTERN_BLOCK[:size]
        size -= len(PATTERN_BLOCK)


def filler(size=1000):
    return next(large_chunks(size), b"")


# ---------------------------------------------------------------- pages

LAYOUT = Template("""<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8">
<meta http-equiv="X-UA-Compatible" content="IE=edge">
<title>$title</title>
<style>
body{font-family:"Microsoft YaHei",SimSun,sans-serif;font-size:14px;margin:0;
 padding:16px 24px;background:#f3efe6;color:#333}
h1{font-size:22px;color:#1d5c8c;margin:0 0 12px}
h2{font-size:16px;color:#555;margin:8px 0}
.box{background:#fff;border:1px solid #ddd;padding:10px 14px;margin:0 0 12px}
table.q td,table.q th{border:1px solid #ccc;padding:2px 8px;text-align:left}
a{color:#1d5c8c;margin-right:12px}
.note{color:#a33}
</style></head><body>
$body
$script
</body></html>
""")


def esc(value):
    return html.escape(str(value), quote=True)


def page(title, body, script=""):
    text = LAYOUT.substitute(title=esc(title), body=body, script=script)
    return Response(200, text.encode("utf-8"), HTML_TYPE)


def query_table(pairs):
    if not pairs:
        return "<p>（没有参数）</p>"
    rows = "".join("<tr><td>%s</td><td>%s</td></tr>" % (esc(k), esc(v))
                   for k, v in pairs)
    return '<table class="q"><tr><th>参数</th><th>值</th></tr>%s</table>' % rows


def hidden_fields(pairs):
    return "".join('<input type="hidden" name="%s" value="%s">' % (esc(k), esc(v))
                   for k, v in pairs)


def open_button(label, url):
    onclick = "window.open(%s)" % json.dumps(url)
    return '<button type="button" onclick="%s">%s</button>' % (esc(onclick), esc(label))


def login_page(req):
    name = req.query.get("wd_username", "")
    back = "http://%s/dqv/wd/index.html" % req.host
    qq = "//%s/qq?client_id=%s&redirect=%s" % (req.host, APP_ID, quote(back, safe=""))
    weibo = "//%s/weibo?client_id=%s&redirect=%s" % (req.host, APP_ID, quote(back, safe=""))
    wechat = "//%s/connect/qrconnect?appid=wx%s&redirect_uri=%s" % (
        req.host, APP_ID, quote(back, safe=""))
    if name:
        links = "".join(
            '<li><a href="/dqv/wd/play.html?wd_username=%s&amp;wd_entergame=1'
            '&amp;wd_server=%d">%d服 · %s</a></li>' % (esc(quote(name, safe="")), n, n, s)
            for n, s in SERVERS)
        main = ('<h2>欢迎，%s</h2><p>请选择服务器：</p><ul>%s</ul>'
                '<p><a href="/dqv/wd/index.html?wd_returnlogin=1">换个账号</a></p>'
                % (esc(name), links))
    else:
        keep = [(k, v) for k, v in req.pairs if k not in ("wd_username", "wd_returnlogin")]
        main = ('<h2>账号登录</h2><form method="get" action="/dqv/wd/index.html">%s'
                '<p><label>用户名 <input name="wd_username"></label></p>'
                '<p><label>密　码 <input type="password"></label></p>'
                '<p><button type="submit">登录</button></p></form>' % hidden_fields(keep))
    notice = '<p class="note">已退出游戏，请重新登录。</p>' if "wd_returnlogin" in req.query else ""
    body = (
        '<h1>%s · 登录</h1>%s<div class="box">%s</div>'
        '<div class="box"><h2>其他方式登录</h2><p>'
        '<a href="%s" target="_blank">QQ 登录（新窗口）</a>%s</p><p>'
        '<a href="%s" target="_blank">微博登录（新窗口）</a>%s</p><p>'
        '<a href="%s">微信扫码登录</a></p></div>'
        '<div class="box"><h2>其他链接</h2><p>'
        '<a href="http://%s/news.html?from=login" target="_blank">游戏新闻</a>'
        '<a href="/files/TovraExplorerSetup.exe">下载登录器</a>'
        '<a href="javascript:void(0)">javascript: 链接</a>'
        '<a href="about:blank">about:blank</a></p></div>'
        '<div class="box"><h2>收到的参数</h2>%s</div>'
    ) % (GAME, notice, main, esc(qq), open_button("QQ 登录（弹出）", qq),
         esc(weibo), open_button("微博登录（弹出）", weibo), esc(wechat),
         esc(req.host), query_table(req.pairs))
    return page(GAME + " - 登录", body)


PLAY_SCRIPT = Template("""<script type="text/javascript">
var frame = 0;
setInterval(function () {
  frame = frame + 1;
  document.getElementById("frame").innerHTML = "第 " + frame + " 帧";
}, 100);
setTimeout(function () { document.title = $later; }, 1000);
</script>""")


def play_page(req):
    server = req.query.get("wd_server", "1")
    name = req.query.get("wd_username", "")
    title = "%s - %s服" % (GAME, server)
    pay = "/pay.html?gid=%s&sid=%s&uid=%s" % (APP_ID, quote(server, safe=""),
                                              quote(name, safe=""))
    note = "" if req.query.get("wd_entergame") == "1" else \
        '<p class="note">缺少 wd_entergame=1</p>'
    body = (
        '<h1>%s</h1>%s<p>玩家：%s '
        '<a href="/dqv/wd/index.html?wd_returnlogin=1">返回登录</a>'
        '<a href="%s" target="_blank">充值（新窗口）</a>'
        '<a href="/kefu.html?gid=%s" target="_blank">客服</a></p>'
        '<div id="stage" style="width:960px;height:540px;background:#123;'
        'color:#9cf;text-align:center;line-height:540px;font-size:24px">'
        '游戏画面 · <span id="frame">第 0 帧</span></div>'
    ) % (esc(title), note, esc(name), esc(pay), APP_ID)
    later = json.dumps(title + " · 已连接")
    return page(title, body, PLAY_SCRIPT.substitute(later=later))


def provider_page(label, action, login_from):
    def handler(req):
        if req.query.get("go") == "1":
            return provider_redirect(req, req.query.get("username") or login_from + "_user",
                                     login_from)
        keep = [(k, v) for k, v in req.pairs if k not in ("go", "username")]
        body = ('<h1>%s 帐号登录</h1><div class="box"><p>应用 %s 请求使用你的帐号登录。</p>'
                '<form method="get" action="%s">%s<input type="hidden" name="go" value="1">'
                '<p><label>帐号 <input name="username" value="%s_10001"></label></p>'
                '<p><label>密码 <input type="password"></label></p>'
                '<p><button type="submit">授权并登录</button></p></form></div>'
                '<div class="box"><h2>收到的参数</h2>%s</div>'
                ) % (label, esc(req.query.get("client_id", "")), action,
                     hidden_fields(keep), login_from, query_table(req.pairs))
        return page(label + " 登录", body)
    return handler


def provider_redirect(req, name, login_from):
    login = "http://%s/dqv/wd/index.html?wd_username=%s&from=%s" % (
        req.host, quote(name, safe=""), login_from)
    location = "http://%s/server/wan/?forward=%s" % (req.host, quote(login, safe=""))
    return Response(302, b"", "text/plain", [("Location", location)])


def qr_page(req):
    if req.query.get("go") == "1":
        return provider_redirect(req, req.query.get("username") or "wx_user", "weixin")
    cells = "".join(
        "<tr>%s</tr>" % "".join(
            '<td style="width:8px;height:8px;background:%s"></td>'
            % ("#000" if (r * 7 + c * 13 + r * c) % 5 < 2 else "#fff") for c in range(21))
        for r in range(21))
    scanned = "/connect/qrconnect?" + encode_query(
        [p for p in req.pairs if p[0] != "go"] + [("go", "1")])
    body = ('<h1>微信登录</h1><div class="box"><p>请使用微信扫描二维码登录</p>'
            '<table cellspacing="0" style="border:8px solid #fff">%s</table>'
            '<p><a href="%s">已扫码</a></p></div>'
            '<div class="box"><h2>收到的参数</h2>%s</div>'
            ) % (cells, esc(scanned), query_table(req.pairs))
    return page("微信登录", body)


def forward_page(req):
    target = req.query.get("forward", "")
    link = '<p><a id="forward" href="%s">%s</a></p>' % (esc(target), esc(target)) \
        if target else '<p class="note">缺少 forward 参数</p>'
    return page("正在进入游戏", '<h1>正在进入游戏…</h1><div class="box">'
                '<p>正在跳转，如果没有反应请点击：</p>%s</div>' % link)


def echo_page(title, keys=()):
    def handler(req):
        facts = "".join("<p>%s：<b>%s</b></p>" % (esc(k), esc(req.query.get(k, "")))
                        for k in keys)
        return page(title, '<h1>%s</h1><div class="box">%s%s</div>'
                    % (title, facts, query_table(req.pairs)))
    return handler


ROUTES = {
    "/dqv/wd/index.html": login_page,
    "/dqv/wd/play.html": play_page,
    "/qq": provider_page("QQ", "/qq", "qq"),
    "/weibo": provider_page("微博", "/weibo", "weibo"),
    "/connect/qrconnect": qr_page,
    "/server/wan/": forward_page,
    "/kefu.html": echo_page("客服中心"),
    "/bbs.html": echo_page("玩家论坛"),
    "/dqv.html": echo_page(GAME + " 官网"),
    "/pay.html": echo_page("充值中心", ("gid", "sid", "uid")),
    "/news.html": echo_page("新闻公告"),
}


# ---------------------------------------------------------------- state

class Response:
    def __init__(self, status, body, ctype, headers=()):
        self.status, self.body, self.ctype, self.headers = status, body, ctype, list(headers)


class Request:
    """wire_query: the query as read, bytes above 0x7F already %-escaped."""

    def __init__(self, path, wire_query, host, raw_query=None):
        self.path, self.wire_query, self.host = path, wire_query, host
        self.raw_query = wire_query if raw_query is None else raw_query
        self.pairs = parse_query(wire_query)
        self.query = first_values(self.pairs)


class State:
    def __init__(self, log_path=None):
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.log, self.seq = [], 0
        self.files, self.faults = {}, {}
        self.log_file = open(log_path, "a", encoding="utf-8") if log_path else None
        self.host = ""

    def record(self, entry):
        with self.lock:
            self.seq += 1
            entry = dict(seq=self.seq, **entry)
            self.log.append(entry)
            if self.log_file:
                self.log_file.write(json.dumps(entry, ensure_ascii=False) + "\n")
                self.log_file.flush()

    def reset(self):
        with self.lock:
            self.log, self.files, self.faults = [], {}, {}

    def respond(self, req):
        """The normal (fault-free) answer for a request."""
        with self.lock:
            stored = self.files.get(req.path)
        if stored:
            return Response(200, *stored)
        if req.path in STATIC:
            return Response(200, *STATIC[req.path])
        if req.path in ROUTES:
            return ROUTES[req.path](req)
        return Response(404, ("<h1>404 未找到</h1><p>%s</p>" % esc(req.path)).encode(),
                        HTML_TYPE)

    def content(self, req):
        """Body a fault mangles: the path's normal 200 body, else filler."""
        resp = self.respond(req)
        if resp.status == 200 and resp.body:
            return resp.body, resp.ctype
        return filler(), "application/octet-stream"


# ---------------------------------------------------------------- faults

def send_head(h, status, ctype, length=None, extra=(), close=True, body=b""):
    """The head, sent in one write with body: the whole body, or its first piece."""
    h.send_response(status, None if status in h.responses else "Status")
    h.send_header("Content-Type", ctype)
    if length is not None:
        h.send_header("Content-Length", str(length))
    for name, value in extra:
        h.send_header(name, value)
    if close:
        h.send_header("Connection", "close")
        h.close_connection = True
    h.end_headers(body)


def fault_status(h, arg, req):
    body = ("status %d" % arg).encode()
    if arg in (204, 304):
        body = b""
    send_head(h, arg, "text/plain", len(body), close=False, body=body)


def fault_no_length(h, arg, req):
    body, ctype = h.state.content(req)
    send_head(h, 200, ctype, body=body)


def fault_zero(h, arg, req):
    send_head(h, 200, h.state.content(req)[1], 0, close=False)


def fault_short(h, arg, req):
    body, ctype = h.state.content(req)
    sent = min(arg, len(body) - 1) if arg is not None else min(100, len(body) // 2)
    send_head(h, 200, ctype, len(body), body=body[:sent])


def fault_long(h, arg, req):
    body, ctype = h.state.content(req)
    send_head(h, 200, ctype, len(body), body=body + b"X" * arg)


def fault_reset(h, arg, req):
    sock = h.connection
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    h.rfile.close()
    h.wfile.close()
    sock.close()
    h.close_connection = True


def fault_stall(h, arg, req):
    body, ctype = h.state.content(req)
    send_head(h, 200, ctype, len(body), body=body[:max(1, len(body) // 2)])
    h.state.stop.wait(arg)


def fault_delay(h, arg, req):
    if not h.state.stop.wait(arg / 1000.0):
        h.send(h.state.respond(req))


def fault_slow(h, arg, req):
    body, ctype = h.state.content(req)
    send_head(h, 200, ctype, len(body))
    step = max(1, -(-len(body) // 20))
    for start in range(0, len(body), step):
        if start and h.state.stop.wait(arg / 1000.0):
            return
        h.wfile.write(body[start:start + step])


class Pace:
    """Holds writes back to a line of `mbit` megabits a second (none: no limit)."""

    def __init__(self, mbit):
        self.bytes_per_s = mbit * 1e6 / 8 if mbit else None
        self.start, self.sent = time.monotonic(), 0

    def wait(self, stop, size):
        """Waits until size more bytes may go; False when the simulator stops meanwhile."""
        if self.bytes_per_s:
            ahead = self.start + self.sent / self.bytes_per_s - time.monotonic()
            if ahead > 0.001 and stop.wait(ahead):
                return False
        self.sent += size
        return not stop.is_set()


def fault_large(h, arg, req):
    # ?mbit=N sends the body at a line's pace, N megabits a second.
    mbit = req.query.get("mbit", "")
    pace = Pace(int(mbit) if mbit.isdigit() else 0)
    chunks = large_chunks(arg if h.command != "HEAD" else 0)
    first = next(chunks, b"")
    pace.wait(h.state.stop, len(first))
    send_head(h, 200, "application/octet-stream", arg, close=False, body=first)
    for chunk in chunks:
        if not pace.wait(h.state.stop, len(chunk)):
            h.close_connection = True
            return
        h.wfile.write(chunk)


def fault_huge_headers(h, arg, req):
    body, ctype = h.state.content(req)
    extra = [("X-Sim-Filler-%03d" % i, "x" * 1000) for i in range(max(1, arg // 1024))]
    send_head(h, 200, ctype, len(body), extra, body=body)


def stream_until_stopped(h, chunk):
    """Writes chunk again and again until the client goes or the simulator stops."""
    try:
        while not h.state.stop.is_set():
            h.wfile.write(chunk)
    except OSError:
        pass
    h.close_connection = True


def fault_endless(h, arg, req):
    send_head(h, 200, "application/octet-stream")
    stream_until_stopped(h, PATTERN_BLOCK)


def fault_huge_length(h, arg, req):
    send_head(h, 200, "application/octet-stream", arg)
    stream_until_stopped(h, PATTERN_BLOCK)


def fault_drip(h, arg, req):
    body, ctype = h.state.content(req)
    send_head(h, 200, ctype, len(body))
    try:
        for i in range(len(body)):
            if i and h.state.stop.wait(arg / 1000.0):
                return
            h.wfile.write(body[i:i + 1])
            h.wfile.flush()
    except OSError:
        pass


def fault_endless_headers(h, arg, req):
    h.send_response(200)
    h.flush_headers()
    line = b"X-Sim-Endless: " + b"x" * 1000 + b"\r\n"
    stream_until_stopped(h, line * 64)


def fault_drip_headers(h, arg, req):
    h.send_response(200)
    h.flush_headers()
    line = b"X-Sim-Drip: " + b"x" * 60 + b"\r\n"
    try:
        for i in itertools.count():
            if i and h.state.stop.wait(arg / 1000.0):
                break
            h.wfile.write(line[i % len(line):i % len(line) + 1])
            h.wfile.flush()
    except OSError:
        pass
    h.close_connection = True


def fault_redirect_loop(h, arg, req):
    path = escape_high(h.target()[0]).decode("ascii")
    self_url = path + ("?" + req.wire_query if req.wire_query else "")
    send_head(h, 302, "text/plain", 0, [("Location", self_url)], close=False)


def fault_redirect(h, arg, req):
    send_head(h, 302, "text/plain", 0, [("Location", "/dqv.html")], close=False)


# mode -> (handler, default arg, description)
FAULTS = {
    "status": (fault_status, 500, "answer with status ARG, body 'status ARG'"),
    "no-length": (fault_no_length, None, "200 without Content-Length; close ends the body"),
    "zero": (fault_zero, None, "200 with Content-Length: 0"),
    "short": (fault_short, None, "announce the full length, send ARG bytes "
                                 "(default min(100, half)), then close"),
    "long": (fault_long, 100, "send ARG bytes more than Content-Length, then close"),
    "reset": (fault_reset, None, "read the request, then reset the connection (RST)"),
    "stall": (fault_stall, 3600, "send headers and half the body, then hold ARG seconds"),
    "delay": (fault_delay, 5000, "hold ARG ms, then the normal answer"),
    "slow": (fault_slow, 250, "send the body in ~20 pieces, ARG ms apart"),
    "large": (fault_large, 10 * 1024 * 1024, "ARG bytes, byte i = i % 251, streamed "
                                             "(?mbit=N: at N megabits a second)"),
    "huge-headers": (fault_huge_headers, 64 * 1024, "about ARG bytes of extra headers"),
    "endless": (fault_endless, None, "200 without Content-Length, a body that never ends"),
    "huge-length": (fault_huge_length, 10 * 2 ** 40, "Content-Length ARG (10 TiB), streamed without end"),
    "drip": (fault_drip, 20000, "the whole body, one byte every ARG ms"),
    "endless-headers": (fault_endless_headers, None, "a status line, then headers without end"),
    "drip-headers": (fault_drip_headers, 20000, "a status line, then header bytes without end, "
                                                "one every ARG ms"),
    "redirect-loop": (fault_redirect_loop, None, "302 to the very same URL"),
    "redirect": (fault_redirect, None, "302 to /dqv.html"),
}


def fault_from_path(path):
    """'/_fault/<mode>[/<arg>]/<rest>' -> (mode, arg, '/<rest>') or None."""
    parts = path.split("/")[2:]
    if not path.startswith("/_fault/") or not parts or parts[0] not in FAULTS:
        return None
    mode, rest, arg = parts[0], parts[1:], None
    if rest and rest[0].isdigit():
        arg, rest = int(rest[0]), rest[1:]
    return mode, arg, "/" + "/".join(rest)


# ---------------------------------------------------------------- handler

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "platform-sim"
    timeout = 300
    verbose = False
    # Small answers go out at once instead of waiting for the client's delayed ACK.
    disable_nagle_algorithm = True

    @property
    def state(self):
        return self.server.state

    def log_message(self, fmt, *args):
        if self.verbose:
            sys.stderr.write("%s - %s\n" % (self.address_string(), fmt % args))

    def end_headers(self, body=b""):
        # The head and body in one write: a body written on its own would be
        # held back by Nagle's algorithm until the head is acknowledged.
        self._headers_buffer.append(b"\r\n")
        self._headers_buffer.append(body)
        self.flush_headers()

    def parse_request(self):
        # http.server splits the request line on any whitespace, which
        # includes byte 0xA0 read as latin-1, so raw UTF-8 in a URL would be
        # refused. Escape such bytes for parsing and keep the line for the log.
        self.wire_line = self.raw_requestline
        self.raw_requestline = escape_high(self.raw_requestline)
        return super().parse_request()

    def target(self):
        """(path, query) of the request target, as bytes received."""
        target = self.wire_line.split()[1]
        if target.startswith((b"http://", b"https://")):
            target = b"/" + (target.split(b"/", 3)[3:] or [b""])[0]
        path, _, query = target.partition(b"?")
        return path, query

    def do_GET(self):
        path, query = self.target()
        path, wire_query = decode_text(path), escape_high(query).decode("ascii")
        data = self.read_body()
        if path.startswith("/_sim/"):
            return self.control(path, first_values(parse_query(wire_query)), data)
        req = Request(path, wire_query, self.state.host, decode_text(query))
        self.state.record(self.log_entry(req))
        fault = fault_from_path(path)
        if fault is None:
            with self.state.lock:
                fault = self.state.faults.get(path)
            if fault:
                fault = fault + (path,)
        if fault:
            mode, arg, content_path = fault
            handler, default, _ = FAULTS[mode]
            return handler(self, default if arg is None else arg,
                           Request(content_path, wire_query, self.state.host))
        self.send(self.state.respond(req))

    do_HEAD = do_POST = do_PUT = do_DELETE = do_GET

    def log_entry(self, req):
        query_all = {}
        for key, value in req.pairs:
            query_all.setdefault(key, []).append(value)
        headers = {}
        for name, value in self.headers.items():
            headers[name] = headers[name] + ", " + value if name in headers else value
        return {"time": time.time(), "method": self.command, "path": req.path,
                "query": req.query, "query_all": query_all,
                "raw_query": req.raw_query, "headers": headers}

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline().strip():
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send(self, resp, close=False):
        self.send_response(resp.status)
        self.send_header("Content-Type", resp.ctype)
        self.send_header("Content-Length", str(len(resp.body)))
        for name, value in resp.headers:
            self.send_header(name, value)
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers(resp.body if self.command != "HEAD" else b"")

    def reply(self, status, text):
        self.send(Response(status, text.encode("utf-8"), "text/plain; charset=utf-8"))

    # -- /_sim/ control interface

    def control(self, path, args, data):
        name = path[len("/_sim/"):]
        if name == "log":
            with self.state.lock:
                entries = [e for e in self.state.log
                           if "path" not in args or e["path"] == args["path"]]
            return self.reply(200, "".join(json.dumps(e, ensure_ascii=False) + "\n"
                                           for e in entries))
        if name == "reset":
            self.state.reset()
            return self.reply(200, "ok\n")
        if name == "file":
            return self.control_file(args, data)
        if name == "fault":
            return self.control_fault(args)
        self.reply(404, "unknown control; see sim.py --help\n")

    def control_file(self, args, data):
        target = args.get("path", "")
        if not target.startswith("/"):
            return self.reply(400, "path=/... is required\n")
        if self.command == "DELETE":
            with self.state.lock:
                self.state.files.pop(target, None)
            return self.reply(200, "ok\n")
        if self.command not in ("PUT", "POST"):
            return self.reply(405, "use PUT, POST or DELETE\n")
        ctype = args.get("type") or STATIC.get(target, (None, content_type_for(target)))[1]
        with self.state.lock:
            self.state.files[target] = (data, ctype)
        self.reply(200, "ok %d bytes\n" % len(data))

    def control_fault(self, args):
        target, mode, arg = args.get("path", ""), args.get("mode", ""), args.get("arg")
        if not target.startswith("/"):
            return self.reply(400, "path=/... is required\n")
        if mode != "none" and mode not in FAULTS:
            return self.reply(400, "unknown mode; modes: none %s\n" % " ".join(FAULTS))
        if arg is not None and not arg.isdigit():
            return self.reply(400, "arg must be a number\n")
        with self.state.lock:
            if mode == "none":
                self.state.faults.pop(target, None)
            else:
                self.state.faults[target] = (mode, int(arg) if arg else None)
        self.reply(200, "ok\n")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], (ConnectionError, socket.timeout, ValueError)):
            super().handle_error(request, client_address)


# ---------------------------------------------------------------- main

HELP = """\
pages and endpoints (all hosts share the port; only paths differ):
  web       /dqv/wd/index.html?...            login page; &wd_username=NAME lists servers
            /dqv/wd/play.html?wd_username=NAME&wd_entergame=1&wd_server=N
                                              game page, title "%(game)s - N服",
                                              set again after 1 s to "... · 已连接"
            /kefu.html /bbs.html /dqv.html /pay.html /news.html   echo their query
            /files/TovraExplorerSetup.exe     placeholder download
  login     /qq?...  /weibo?...               provider form; &go=1 (the form's submit)
                                              302 -> http://HOST/server/wan/?forward=
                                              <encoded http://HOST/dqv/wd/index.html
                                              ?wd_username=NAME&from=qq|weibo>
                                              (NAME from &username=, else qq_user ...)
  wechat    /connect/qrconnect?...            fake QR code; link "已扫码" (&go=1)
                                              redirects the same way, from=weixin
  game      /server/wan/?forward=URL          forwarding page linking to URL
  download  /Tovra/dqv/official/app.ini       version file (currentversion=3.0.0.0)
            /Tovra/dqv/official/Tovradqv.exe  404 until set with /_sim/file
  stats     /ps.gif?...                       1x1 GIF
  presence  /web/ajax70?... /web/ajax71?...   "ok"

request log: every request except /_sim/ is one JSON line:
  {"seq", "time", "method", "path", "query" (first value per key, '+' and %%XX
  decoded, UTF-8 else latin-1), "query_all" (every value per key),
  "raw_query", "headers" (names as received)}.  seq never restarts.

control interface:
  GET    /_sim/log[?path=/P]        log as JSON lines, optionally one path only
  GET    /_sim/reset                clear log, set files and faults
  PUT    /_sim/file?path=/P[&type=T]  body becomes the 200 answer for /P (POST too)
  DELETE /_sim/file?path=/P         back to the built-in answer
  GET    /_sim/fault?path=/P&mode=M[&arg=N]   fault for /P; mode=none clears it
  any    /_fault/M[/N]/REST         fault M without setup; its body is what /REST
                                    would answer with 200 (else 1000 filler bytes)

fault modes (a fault's body is the path's set file or normal page):
%(faults)s
"""


def help_text():
    rows = "\n".join("  %-14s %-10s %s" % (mode, "" if d is None else "ARG=%d" % d, text)
                     for mode, (_, d, text) in FAULTS.items())
    return HELP % {"game": GAME, "faults": rows}


class Parser(argparse.ArgumentParser):
    def error(self, message):
        # One line for the scripts that start the simulator, not usage and message.
        self.exit(2, "%s: %s\n" % (self.prog, message))


def port_number(text):
    if not text.isdigit() or int(text) > 65535:
        raise argparse.ArgumentTypeError("%r is not a port number (0 to 65535)" % text)
    return int(text)


def preset_fault(text):
    """'/P=MODE[/N]' -> (path, (mode, arg)), as /_sim/fault sets it."""
    path, _, fault = text.rpartition("=")
    mode, _, arg = fault.partition("/")
    if not path.startswith("/") or mode not in FAULTS or (arg and not arg.isdigit()):
        raise argparse.ArgumentTypeError("%r is not /PATH=MODE[/N]; modes: %s"
                                         % (text, " ".join(FAULTS)))
    return path, (mode, int(arg) if arg else None)


def main(argv=None):
    parser = Parser(
        description=__doc__.split("\n")[0] + " Prints 'PORT <n>' once listening.",
        epilog=help_text(), formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=port_number, default=0,
                        help="port to bind (default 0: any free)")
    parser.add_argument("--port-file", metavar="F", help="also write the port number to F")
    parser.add_argument("--log", metavar="F", help="also append the request log to F")
    parser.add_argument("--host-name", metavar="NAME",
                        help="host used in generated links (default 127.0.0.1:<port>)")
    parser.add_argument("--fault", metavar="/P=M[/N]", type=preset_fault, action="append",
                        default=[], help="fault M (ARG N) for /P from the start; repeatable")
    parser.add_argument("--verbose", action="store_true", help="access log on stderr")
    opts = parser.parse_args(argv)

    def fail(what, error):
        parser.exit(1, "%s: %s: %s\n" % (parser.prog, what, error.strerror or error))

    Handler.verbose = opts.verbose
    try:
        server = Server(("127.0.0.1", opts.port), Handler)
    except OSError as error:
        fail("cannot listen on 127.0.0.1:%d" % opts.port, error)
    port = server.server_address[1]
    try:
        server.state = State(opts.log)
    except OSError as error:
        fail("cannot open the log file " + opts.log, error)
    server.state.host = opts.host_name or "127.0.0.1:%d" % port
    server.state.faults.update(opts.fault)
    if opts.port_file:
        tmp = opts.port_file + ".tmp"
        try:
            with open(tmp, "w") as f:
                f.write("%d\n" % port)
            os.replace(tmp, opts.port_file)
        except OSError as error:
            fail("cannot write the port file " + opts.port_file, error)

    stop = server.state.stop
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())
    thread = threading.Thread(target=server.serve_forever, args=(0.1,), daemon=True)
    thread.start()
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    while not stop.wait(0.1):
        pass
    server.shutdown()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
