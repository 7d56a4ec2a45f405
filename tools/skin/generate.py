#!/usr/bin/python3
"""Draws every skin image of the client: the login backdrop and its buttons,
the game window's title bar and buttons, the account popup's frame and the
game icon.  Run from anywhere with Debian's Python (needs Pillow):

    /usr/bin/python3 tools/skin/generate.py

Output is deterministic: all randomness comes from fixed seeds.  The build
embeds the committed files; it never runs this script.
"""
import io
import math
import os
import random
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SKIN_DIR = os.path.join(ROOT, "res", "skin")
ICON_DIR = os.path.join(ROOT, "res", "icon")
SHEET_PATH = os.path.join(ROOT, "docs", "skin-contact-sheet.png")

KEY = (255, 128, 255)          # colour key of the login window
W, H = 1241, 680               # login window
PAGE = (201, 135, 909, 570)    # embedded web page on the login window

# theme colours
INK = (22, 13, 6)
PARCHMENT = (232, 208, 152)
GOLD_HI = (255, 236, 176)
GOLD = (224, 172, 84)
BRONZE_STOPS = [(0, (186, 134, 70)), (0.5, (140, 94, 46)), (1, (94, 60, 28))]
SEA_STOPS = [(0, (30, 78, 86)), (1, (10, 38, 46))]
SEA_HOT_STOPS = [(0, (48, 116, 120)), (1, (16, 60, 66))]

written = []                   # (id, name, path, kind) for the self-check


# ---------------------------------------------------------------- helpers
def font(size, sans=False):
    path = "/usr/share/fonts/opentype/noto/%s-Bold.ttc" % (
        "NotoSansCJK" if sans else "NotoSerifCJK")
    for i in range(10):
        f = ImageFont.truetype(path, size, index=i)
        if f.getname()[0].endswith(" SC"):
            return f
    raise RuntimeError("no Simplified Chinese face in " + path)


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def shade(c, k):
    return tuple(max(0, min(255, int(v * k))) for v in c)


def ramp(stops, n):
    """Colours of n steps along a list of (t, colour) stops."""
    out = []
    for i in range(n):
        t = i / max(1, n - 1)
        for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
            if t <= t1 or (t1, c1) == stops[-1]:
                out.append(mix(c0, c1, 0 if t1 == t0 else min(1, max(0, (t - t0) / (t1 - t0)))))
                break
    return out


def vgrad(size, stops):
    col = Image.new("RGB", (1, size[1]))
    col.putdata(ramp(stops, size[1]))
    return col.resize(size, Image.NEAREST)


def hgrad(size, stops):
    row = Image.new("RGB", (size[0], 1))
    row.putdata(ramp(stops, size[0]))
    return row.resize(size, Image.NEAREST)


def rows_image(w, colours):
    col = Image.new("RGB", (1, len(colours)))
    col.putdata(colours)
    return col.resize((w, len(colours)), Image.NEAREST)


def noise(size, seed, cell=1):
    """Uniform noise, smoothed over cells of cell (w, h) pixels."""
    cw, ch = (cell, cell) if isinstance(cell, int) else cell
    w, h = size[0] // cw + 3, size[1] // ch + 3
    n = Image.frombytes("L", (w, h), random.Random(seed).randbytes(w * h))
    if (cw, ch) == (1, 1):
        return n.crop((0, 0) + size)
    n = n.resize((w * cw, h * ch), Image.BICUBIC)
    return n.crop((cw, ch, cw + size[0], ch + size[1]))


def fbm(size, seed, cell, octaves=4):
    out = noise(size, seed, cell)
    for o in range(1, octaves):
        c = max(1, cell // (2 ** o))
        out = Image.blend(out, noise(size, seed + o, c), 1 / (o + 1.6))
    return out.point(lambda v: max(0, min(255, int((v - 128) * 1.9 + 128))))


def grain(img, amount, seed, cell=1):
    """Adds +-amount of noise to the colour channels."""
    n = noise(img.size, seed, cell).point(lambda v: v * 2 * amount // 255)
    rgb = ImageChops.add(img.convert("RGB"), Image.merge("RGB", (n, n, n)), 1.0, -amount)
    if img.mode == "RGBA":
        rgb.putalpha(img.getchannel("A"))
    return rgb


def shift(m, dx, dy):
    out = Image.new(m.mode, m.size, 0)
    out.paste(m, (dx, dy))
    return out


def scale(m, k):
    return m.point(lambda v: int(v * k))


def paint(dst, src, mask, opacity=1.0):
    """Composites a colour or image over dst (RGBA or RGB) through mask."""
    if isinstance(src, tuple):
        src = Image.new("RGB", dst.size, src)
    if opacity != 1.0:
        mask = scale(mask, opacity)
    if dst.mode == "RGBA":
        layer = src.convert("RGB").convert("RGBA")
        layer.putalpha(mask)
        dst.alpha_composite(layer)
    else:
        dst.paste(src.convert("RGB"), (0, 0), mask)


def add_light(dst, colour, mask):
    """Additive light (fire, glow) through mask; keeps dst's alpha."""
    light = ImageChops.multiply(Image.new("RGB", dst.size, colour), mask.convert("RGB"))
    rgb = ImageChops.add(dst.convert("RGB"), light)
    if dst.mode == "RGBA":
        rgb.putalpha(dst.getchannel("A"))
    dst.paste(rgb)


def radial(size, cx, cy, rx, ry, power=2.0, strength=1.0):
    g = Image.radial_gradient("L").resize((max(1, int(2 * rx)), max(1, int(2 * ry))), Image.BILINEAR)
    g = g.point(lambda v: int(255 * strength * max(0.0, 1 - v / 255) ** power))
    m = Image.new("L", size, 0)
    m.paste(g, (int(cx - rx), int(cy - ry)))
    return m


class Mask:
    """Anti-aliased coverage mask, drawn oversampled and box-filtered down."""

    def __init__(self, size, ss=4):
        self.size, self.ss = size, ss
        self.im = Image.new("L", (size[0] * ss, size[1] * ss), 0)
        self.d = ImageDraw.Draw(self.im)

    def _p(self, pts):
        return [(x * self.ss, y * self.ss) for x, y in pts]

    def _b(self, b):
        s = self.ss
        return (b[0] * s, b[1] * s, b[2] * s - 1, b[3] * s - 1)

    def poly(self, pts, v=255):
        self.d.polygon(self._p(pts), fill=v)
        return self

    def rect(self, box, v=255, r=0):
        self.d.rounded_rectangle(self._b(box), radius=r * self.ss, fill=v)
        return self

    def ellipse(self, box, v=255):
        self.d.ellipse(self._b(box), fill=v)
        return self

    def line(self, pts, width, v=255):
        self.d.line(self._p(pts), fill=v, width=max(1, int(width * self.ss)), joint="curve")
        return self

    def get(self):
        return self.im.resize(self.size, Image.BOX)


def bevel(dst, mask, light, dark, w=1, opacity=1.0, sunken=False):
    """Lights the top-left inner edge of mask and darkens the bottom-right one."""
    tl = ImageChops.subtract(mask, shift(mask, w, w))
    br = ImageChops.subtract(mask, shift(mask, -w, -w))
    if sunken:
        tl, br = br, tl
    paint(dst, light, tl, opacity)
    paint(dst, dark, br, opacity)


def rim(dst, mask, colour, dx, dy, opacity=1.0, blur=0):
    """Edge of mask facing direction (dx, dy): rim light from that side."""
    r = ImageChops.subtract(mask, shift(mask, -dx, -dy))
    if blur:
        r = ImageChops.multiply(r.filter(ImageFilter.GaussianBlur(blur)).point(lambda v: min(255, v * 3)), mask)
    paint(dst, colour, r, opacity)


def outline_of(mask, w):
    return ImageChops.subtract(mask.filter(ImageFilter.MaxFilter(2 * w + 1)), mask)


def shadow(dst, mask, dx, dy, blur, opacity, colour=(0, 0, 0)):
    s = shift(mask, dx, dy)
    if blur:
        s = s.filter(ImageFilter.GaussianBlur(blur))
    paint(dst, colour, s, opacity)


def metal(size, stops=BRONZE_STOPS, seed=1, streak=10, fine=7):
    """Brushed metal: vertical gradient with horizontal streaks and grain."""
    img = vgrad(size, stops)
    img = grain(img, streak, seed, (max(8, size[0] // 6), 1))
    return grain(img, fine, seed + 1)


def text_mask(size, text, fnt, centre, spacing=0, stroke=0):
    """Returns (fill mask, stroke mask) with the ink's bounding box centred
    on centre.  Glyphs are rendered directly so FreeType hinting keeps the
    small captions crisp."""
    pad = stroke + 4
    widths = [fnt.getlength(ch) for ch in text]
    tw = int(sum(widths) + spacing * (len(text) - 1)) + 2 * pad
    th = int(fnt.size * 1.6) + 2 * pad

    def render(sw):
        m = Image.new("L", (tw, th), 0)
        d = ImageDraw.Draw(m)
        x = pad
        for ch, cw in zip(text, widths):
            d.text((x, pad), ch, font=fnt, fill=255, stroke_width=sw, stroke_fill=255)
            x += cw + spacing
        return m
    fill = render(0)
    x0, y0, x1, y1 = fill.getbbox()
    ox = int(round(centre[0] - (x0 + x1) / 2))
    oy = int(round(centre[1] - (y0 + y1) / 2))
    out = []
    for m in (fill, render(stroke) if stroke else None):
        full = Image.new("L", size, 0)
        if m is not None:
            full.paste(m, (ox, oy))
        out.append(full)
    return out


def caption(dst, text, fnt, centre, top=GOLD_HI, bottom=GOLD, outline=INK, stroke=2,
            spacing=0, glow=None, drop=0.8):
    fill, edge = text_mask(dst.size, text, fnt, centre, spacing, stroke)
    box = fill.getbbox()
    if glow:
        paint(dst, glow[0], (edge or fill).filter(ImageFilter.GaussianBlur(glow[1])).point(
            lambda v: min(255, v * 2)), glow[2])
    if drop:
        shadow(dst, edge or fill, 1, 1 + stroke // 2, 1, drop)
    if edge:
        paint(dst, outline, edge)
    grad = Image.new("RGB", dst.size, bottom)
    grad.paste(vgrad((dst.size[0], box[3] - box[1]), [(0, top), (1, bottom)]), (0, box[1]))
    paint(dst, grad, fill)


# ----------------------------------------------------------- output files
def save_rgb(rid, name, img):
    path = os.path.join(SKIN_DIR, "%d-%s.png" % (rid, name))
    img.convert("RGB").save(path, optimize=True)
    written.append((rid, name, path, "RGB"))


def save_palette(rid, name, img):
    """RGB in -> palette PNG with no transparency chunk."""
    path = os.path.join(SKIN_DIR, "%d-%s.png" % (rid, name))
    img.convert("RGB").quantize(256, method=Image.Quantize.MEDIANCUT).save(path, optimize=True)
    written.append((rid, name, path, "P"))


def save_palette_binary_alpha(rid, name, img):
    """RGBA with alpha 0/255 only -> palette PNG; the last entry is the one
    transparent colour."""
    alpha = img.getchannel("A").point(lambda v: 255 if v >= 128 else 0)
    q = img.convert("RGB").quantize(255, method=Image.Quantize.MEDIANCUT)
    pal = q.getpalette()[:255 * 3]
    pal += [0] * (255 * 3 - len(pal)) + [0, 0, 0]
    q.putpalette(pal)
    q.paste(255, (0, 0), ImageChops.invert(alpha))
    path = os.path.join(SKIN_DIR, "%d-%s.png" % (rid, name))
    q.save(path, transparency=bytes([255] * 255 + [0]), optimize=True)
    written.append((rid, name, path, "PT"))


def save_palette_alpha(rid, name, img):
    """RGBA with soft alpha -> palette PNG with per-entry alpha (tRNS)."""
    try:
        q = img.quantize(256, method=Image.Quantize.LIBIMAGEQUANT, dither=Image.Dither.FLOYDSTEINBERG)
    except (ValueError, OSError):
        q = grain(img, 3, 99).quantize(256, method=Image.Quantize.FASTOCTREE)
    path = os.path.join(SKIN_DIR, "%d-%s.png" % (rid, name))
    q.save(path, optimize=True)
    written.append((rid, name, path, "PT"))


# ------------------------------------------------------------- title bars
# Game title bar rows; row 27 is the last row of the 27-px window buttons,
# which the client draws at y 1..28.
GAME_BAR = ([(128, 94, 58), (96, 66, 40)] + ramp([(0, (82, 56, 34)), (1, (46, 30, 18))], 22)
            + [(38, 24, 14), (120, 88, 48), (18, 11, 6), (18, 11, 6)])
POPUP_BAR = ([(118, 120, 126), (88, 90, 96)] + ramp([(0, (74, 76, 82)), (1, (44, 46, 51))], 22)
             + [(36, 37, 41), (58, 60, 65), (22, 22, 25)])


def bar_bg(rows, w, y0, h):
    return rows_image(w, [rows[min(len(rows) - 1, y)] for y in range(y0, y0 + h)])


def glyph_mask(size, kind):
    """Window-button glyphs on an 11-px grid centred in the button."""
    w, h = size
    x0 = (w - 11) // 2 + (w % 2 == 0)
    x1, y0 = x0 + 11 - (w % 2 == 0), 7
    y1 = y0 + 11
    m = Mask(size)
    if kind == "close":
        m.line([(x0 + 0.5, y0 + 0.5), (x1 - 0.5, y1 - 0.5)], 2.0)
        m.line([(x0 + 0.5, y1 - 0.5), (x1 - 0.5, y0 + 0.5)], 2.0)
    elif kind == "min":
        m.rect((x0 + 1, y1 - 3, x1 - 1, y1 - 1))
    elif kind == "max":
        m.rect((x0, y0, x1, y1)).rect((x0 + 1, y0 + 2, x1 - 1, y1 - 1), 0)
    elif kind == "restore":
        m.rect((x0 + 3, y0, x1, y0 + 8)).rect((x0 + 4, y0 + 2, x1 - 1, y0 + 7), 0)
        m.rect((x0, y0 + 3, x0 + 8, y1), 0)
        m.rect((x0, y0 + 3, x0 + 8, y1)).rect((x0 + 1, y0 + 5, x0 + 7, y1 - 1), 0)
    elif kind == "tray":
        m.rect((x1 - 2, y0 + 3, x1, y1)).rect((x0 + 3, y1 - 2, x1, y1))   # the corner
        tip = (x1 - 3.5, y1 - 3.5)
        m.line([(x0 + 0.5, y0 + 0.5), (tip[0] - 2, tip[1] - 2)], 1.8)
        m.poly([tip, (tip[0] - 6, tip[1]), (tip[0], tip[1] - 6)])
    return m.get()


def bar_button(rows, size, kind, hover, y0, red=False, grey=False):
    img = bar_bg(rows, size[0], y0, size[1])
    ink = (200, 202, 208) if grey else PARCHMENT
    if hover:
        if red:
            stops, edge, ink = [(0, (214, 70, 50)), (1, (128, 26, 16))], (250, 140, 110), (255, 244, 236)
        elif grey:
            stops, edge, ink = [(0, (120, 122, 130)), (1, (72, 74, 80))], (170, 172, 180), (255, 255, 255)
        else:
            stops, edge, ink = [(0, (150, 106, 58)), (1, (92, 60, 32))], (226, 180, 100), GOLD_HI
        m = Mask(size).rect((1, 1, size[0] - 1, size[1] - 2), r=3).get()
        paint(img, vgrad(size, stops), m)
        paint(img, edge, ImageChops.subtract(m, m.filter(ImageFilter.MinFilter(3))))
        paint(img, (255, 255, 255), ImageChops.subtract(m, shift(m, 0, 1)), 0.25)
    g = glyph_mask(size, kind)
    shadow(img, g, 1, 1, 0, 0.85, INK)
    paint(img, ink, g)
    return img


def text_button(size, text, hover, y0):
    img = bar_bg(GAME_BAR, size[0], y0, size[1])
    f = font(13)
    if hover:
        m = Mask(size).rect((0, 0) + size, r=3).get()
        paint(img, vgrad(size, [(0, (158, 112, 60)), (1, (96, 62, 32))]), m)
        paint(img, (230, 186, 104), ImageChops.subtract(m, m.filter(ImageFilter.MinFilter(3))))
        caption(img, text, f, (size[0] / 2, size[1] / 2), GOLD_HI, (255, 220, 150), stroke=0, drop=0.9)
    else:
        caption(img, text, f, (size[0] / 2, size[1] / 2), (240, 220, 170), (214, 184, 124), stroke=0, drop=0.9)
    return img


def title_bars():
    save_rgb(219, "game-titlebar", bar_bg(GAME_BAR, 1500, 0, 27))
    save_rgb(221, "popup-titlebar", bar_bg(POPUP_BAR, 1500, 0, 27))
    side = [(24, 24, 27), (92, 94, 100), (40, 41, 45)]
    strip = Image.new("RGB", (3, 359))
    for x, c in enumerate(side):
        strip.paste(c, (x, 0, x + 1, 359))
    save_rgb(222, "popup-frame-side", strip)
    save_rgb(223, "popup-frame-bottom", rows_image(469, [(44, 46, 51), (92, 94, 100), (40, 41, 45), (20, 20, 23)]))
    for hov, suffix in ((False, ""), (True, "-hover")):
        save_rgb(184 + hov, "game-tray" + suffix, bar_button(GAME_BAR, (27, 27), "tray", hov, 1))
        save_rgb(186 + hov, "game-close" + suffix, bar_button(GAME_BAR, (28, 27), "close", hov, 1, red=True))
        save_rgb(205 + hov, "game-restore" + suffix, bar_button(GAME_BAR, (27, 27), "restore", hov, 1))
        save_rgb(207 + hov, "game-min" + suffix, bar_button(GAME_BAR, (28, 27), "min", hov, 1))
        save_rgb(209 + hov, "game-max" + suffix, bar_button(GAME_BAR, (27, 27), "max", hov, 1))
        save_rgb(224 + hov, "popup-close" + suffix, bar_button(POPUP_BAR, (27, 27), "close", hov, 0, red=True, grey=True))
        for rid, name, text in ((202, "forum", "论坛"), (211, "site", "官网"), (213, "pay", "充值"),
                                (215, "service", "客服"), (217, "settings", "设置")):
            save_rgb(rid + hov, "game-%s%s" % (name, suffix), text_button((38, 18), text, hov, 5))
    icon = bar_bg(GAME_BAR, 25, 2, 25).convert("RGBA")
    icon.alpha_composite(emblem(25))
    save_rgb(204, "game-icon", icon)


# --------------------------------------------------------------- the icon
def emblem(size):
    """The game's emblem: a gold anvil over the tide on a bronze-rimmed
    sea-green badge.  Geometry lives on a 16-unit grid so that 16/32/48/256
    keep their edges on pixel boundaries; small sizes drop fine detail."""
    u = size / 16.0
    ss = 8 if size <= 48 else 2
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))

    def M():
        return Mask((size, size), ss)
    badge = M().rect((0, 0, size, size), r=3.5 * u).get()
    field = M().rect((u, u, size - u, size - u), r=2.6 * u).get()
    paint(img, vgrad((size, size), [(0, (240, 196, 110)), (1, (120, 74, 30))]), badge)
    fld = vgrad((size, size), [(0, (34, 92, 100)), (1, (8, 34, 44))]).convert("RGBA")
    add_light(fld, (40, 60, 50), radial((size, size), size / 2, size * 0.42, size * 0.55, size * 0.55, 1.5))
    paint(img, fld, field)
    if size >= 32:
        bevel(img, field, (4, 20, 26), (250, 220, 150), max(1, int(u / 2)), 0.8)
    # the tide
    tide = M()
    if size >= 32:
        pts = [(u * (1 + 14 * i / 40.0), u * (12.4 + 0.7 * math.sin(i / 40.0 * 3 * math.pi * 2)))
               for i in range(41)]
        tide.poly(pts + [(size - u, size - u), (u, size - u)])
    else:
        tide.rect((u, 12 * u, size - u, size - u))
    tide_m = ImageChops.multiply(tide.get(), field)
    paint(img, vgrad((size, size), [(0.6, (70, 170, 170)), (1, (18, 70, 80))]), tide_m)
    paint(img, (190, 240, 230), ImageChops.subtract(tide_m, shift(tide_m, 0, max(1, int(u / 2)))), 0.9)
    # the anvil
    anvil = M()
    anvil.poly([(1.5 * u, 4 * u), (14 * u, 4 * u), (14 * u, 6 * u), (4.5 * u, 6 * u), (3 * u, 5.3 * u)])
    anvil.poly([(6 * u, 6 * u), (12 * u, 6 * u), (10.5 * u, 9 * u), (7.5 * u, 9 * u)])
    anvil.poly([(7.5 * u, 9 * u), (10.5 * u, 9 * u), (12.5 * u, 11 * u), (5.5 * u, 11 * u)])
    anvil.rect((5 * u, 11 * u, 13 * u, 12 * u))
    am = anvil.get()
    if size >= 32:
        shadow(img, am, max(1, int(u / 2)), max(1, int(u / 2)), u / 3, 0.7, (0, 10, 14))
    paint(img, vgrad((size, size), [(0.25, (255, 240, 180)), (0.45, (236, 184, 90)), (0.75, (150, 96, 40))]), am)
    if size >= 32:
        bevel(img, am, (255, 250, 220), (90, 50, 20), max(1, int(u / 3)), 0.8)
    # the spark of the forge
    sp = M()
    cx, cy, r = 12 * u, 2.2 * u, (0.9 if size < 32 else 1.2) * u
    sp.poly([(cx, cy - r), (cx + r * 0.6, cy), (cx, cy + r), (cx - r * 0.6, cy)])
    if size >= 48:
        for (x, y, s) in ((9.6, 2.6, 0.55), (14, 3.3, 0.5)):
            sp.ellipse(((x - s) * u, (y - s) * u, (x + s) * u, (y + s) * u))
    spm = sp.get()
    if size >= 32:
        paint(img, (255, 140, 40), spm.filter(ImageFilter.GaussianBlur(u * 0.8)).point(lambda v: min(255, v * 2)), 0.8)
    paint(img, (255, 226, 130), spm)
    img.putalpha(badge)
    return img


def write_ico(path, images):
    entries, blobs = [], []
    for im in images:
        w, h = im.size
        if w >= 256:
            buf = io.BytesIO()
            im.save(buf, "PNG")
            data = buf.getvalue()
        else:
            px = im.tobytes("raw", "BGRA")
            rows = [px[y * w * 4:(y + 1) * w * 4] for y in range(h)][::-1]
            stride = ((w + 31) // 32) * 4
            alpha = im.getchannel("A")
            mask_rows = []
            for y in range(h - 1, -1, -1):
                bits = bytearray(stride)
                for x in range(w):
                    if alpha.getpixel((x, y)) == 0:
                        bits[x // 8] |= 0x80 >> (x % 8)
                mask_rows.append(bytes(bits))
            header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, w * h * 4 + stride * h, 0, 0, 0, 0)
            data = header + b"".join(rows) + b"".join(mask_rows)
        entries.append((w, h, data))
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for w, h, data in entries:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(d for _, _, d in entries))
    written.append((None, "game", path, "ICO"))


def icon():
    write_ico(os.path.join(ICON_DIR, "game.ico"), [emblem(s) for s in (16, 32, 48, 256)])


# ------------------------------------------------------- login buttons
def login_button(size, text, hover):
    w, h = size
    img = metal(size, [(0, (200, 148, 78)), (0.5, (150, 102, 50)), (1, (100, 64, 30))], seed=w + h)
    img = img.convert("RGBA")
    whole = Image.new("L", size, 255)
    bevel(img, whole, (250, 218, 146), (70, 42, 18), 1)
    inner = Mask(size).rect((5, 5, w - 5, h - 5)).get()
    paint(img, INK, Mask(size).rect((4, 4, w - 4, h - 4)).get())
    field = vgrad(size, SEA_HOT_STOPS if hover else SEA_STOPS).convert("RGBA")
    # a faint swell across the field
    sw = Mask(size)
    for k in range(3):
        y = h * (0.45 + 0.18 * k)
        sw.line([(x, y + 2.2 * math.sin(x / 13.0 + k * 1.7)) for x in range(0, w + 1, 3)], 1.2)
    paint(field, (120, 200, 200), sw.get(), 0.12)
    paint(field, (255, 255, 255), Mask(size).rect((5, 5, w - 5, h // 2)).get(), 0.07)
    if hover:
        add_light(field, (255, 130, 40), radial(size, w / 2, h + 6, w * 0.55, h * 0.75, 1.6, 0.55))
    field = grain(field, 3, w * 7 + hover)
    paint(img, field, inner)
    bevel(img, inner, (4, 16, 20), (120, 190, 190), 1, 0.7, sunken=True)
    # gold hairline and corner studs
    line = Mask(size).rect((8, 8, w - 8, h - 8)).rect((9, 9, w - 9, h - 9), 0).get()
    paint(img, GOLD, line, 0.45)
    for cx, cy in ((8.5, 8.5), (w - 8.5, 8.5), (8.5, h - 8.5), (w - 8.5, h - 8.5)):
        st = Mask(size).poly([(cx, cy - 3), (cx + 3, cy), (cx, cy + 3), (cx - 3, cy)]).get()
        paint(img, (255, 220, 140) if hover else GOLD, st)
    f = font(22)
    if hover:
        caption(img, text, f, (w / 2, h / 2), (255, 252, 226), (255, 196, 96), spacing=3,
                glow=((255, 150, 50), 4, 0.55))
    else:
        caption(img, text, f, (w / 2, h / 2), GOLD_HI, (214, 158, 70), spacing=3)
    return img


JEWEL_TILE = (32, 30)


def jewel_tile_bg():
    """The square bronze seat of the login close/minimise jewels.  The
    backdrop paints the same seat under the close button."""
    size = JEWEL_TILE
    img = metal(size, [(0, (176, 126, 64)), (1, (96, 62, 30))], seed=32).convert("RGBA")
    bevel(img, Image.new("L", size, 255), (246, 210, 140), (56, 34, 14), 1)
    return img


def jewel_button(kind, hover):
    """Returns (tile with jewel, jewel coverage)."""
    size = JEWEL_TILE
    img = jewel_tile_bg()
    cx, cy, r = 16, 15, 13
    ring = Mask(size).ellipse((cx - r, cy - r, cx + r, cy + r)).get()
    gem = Mask(size).ellipse((cx - r + 2.5, cy - r + 2.5, cx + r - 2.5, cy + r - 2.5)).get()
    shadow(img, ring, 0, 1, 1, 0.6)
    paint(img, vgrad(size, [(0.1, (255, 230, 150)), (0.9, (120, 76, 30))]), ring)
    if kind == "close":
        stops = [(0, (232, 96, 64)), (1, (96, 16, 10))] if hover else [(0, (196, 60, 40)), (1, (74, 12, 8))]
    else:
        stops = [(0, (80, 190, 186)), (1, (12, 66, 72))] if hover else [(0, (46, 140, 140)), (1, (8, 46, 54))]
    g = vgrad(size, stops).convert("RGBA")
    add_light(g, (255, 255, 255) if hover else (160, 160, 160), radial(size, cx - 3, cy - 5, 7, 5, 1.5, 0.6))
    paint(img, g, gem)
    bevel(img, gem, (30, 10, 4), (255, 220, 160), 1, 0.6, sunken=True)
    gl = Mask(size)
    if kind == "close":
        gl.line([(cx - 4.5, cy - 4.5), (cx + 4.5, cy + 4.5)], 2.4)
        gl.line([(cx - 4.5, cy + 4.5), (cx + 4.5, cy - 4.5)], 2.4)
    else:
        gl.rect((cx - 5, cy - 1, cx + 5, cy + 2))
    gm = gl.get()
    shadow(img, gm, 1, 1, 0, 0.8, INK)
    paint(img, (255, 250, 232) if hover else PARCHMENT, gm)
    return img, ring


def login_buttons():
    for hov, suffix in ((False, ""), (True, "-hover")):
        for rid, name, text in ((190, "forum", "论坛"), (194, "site", "官方网站"),
                                (198, "pay", "账号充值"), (200, "service", "客服中心")):
            save_rgb(rid + hov, "login-%s%s" % (name, suffix), login_button((147, 51), text, hov))
        save_rgb(196 + hov, "login-start" + suffix, login_button((134, 48), "开始游戏", hov))
        save_rgb(226 + hov, "login-register" + suffix, login_button((134, 48), "注册账号", hov))
        tile, ring = jewel_button("close", hov)
        tile.putalpha(ring.point(lambda v: 255 if v > 0 else 0))
        save_palette_binary_alpha(188 + hov, "login-close" + suffix, tile)
        save_palette(192 + hov, "login-min" + suffix, jewel_button("min", hov)[0])
