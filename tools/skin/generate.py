#!/usr/bin/python3
"""Draws every skin image of the client: the login backdrop and its buttons,
the game window's title bar and buttons, the account popup's frame and the
game icon.  Run from anywhere with Debian's Python (needs Pillow):

    /usr/bin/python3 tools/skin/generate.py

Every picture is drawn three times, for screens of 96, 144 and 192 DPI
(100 %, 150 % and 200 %): res/skin holds the 100 % set, res/skin/150 and
res/skin/200 the others.  The drawing is done in the pixels of a 96-DPI screen
and scaled as it is drawn (coordinates, line widths, blurs, fonts), so a
larger set is drawn afresh, never enlarged from a smaller one.

Output is deterministic: all randomness comes from fixed seeds.  The build
embeds the committed files; it never runs this script.
"""
import io
import math
import os
import random
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont, ImageMath

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SKIN_DIR = os.path.join(ROOT, "res", "skin")
ICON_DIR = os.path.join(ROOT, "res", "icon")
SHEET_PATH = os.path.join(ROOT, "docs", "skin-contact-sheet.png")

# Scales drawn beside 100 %, as percentages; each has its folder under res/skin.
SCALES = (150, 200)
ZOOM = 1                       # the scale being drawn: 1, 1.5 or 2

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



# ---------------------------------------------------------------- scaling
# Lengths in the drawing code are pixels of a 96-DPI screen; these turn them
# into pixels of the set being drawn.  At 100 % every value passes through
# untouched, so that set stays exactly what it has always been.
def z(v):
    return v if ZOOM == 1 else v * ZOOM


def zi(v):
    """A whole number of pixels, rounded half away from zero so that a shift
    left and a shift right stay as long as each other."""
    if ZOOM == 1:
        return v
    return int(math.copysign(math.floor(abs(v) * ZOOM + 0.5), v))


def px(size):
    """Pixel size of a picture that is size large at 100 %."""
    return size if ZOOM == 1 else (zi(size[0]), zi(size[1]))


def blur(radius):
    return ImageFilter.GaussianBlur(z(radius))


def minf(n):
    """Erosion over an n-pixel square: keeps the width of the edge it cuts."""
    return ImageFilter.MinFilter(n if ZOOM == 1 else 2 * zi((n - 1) // 2) + 1)


def bands(n):
    """Pixel rows (or columns) of n one-pixel lines at the current scale."""
    return [zi(i + 1) - zi(i) for i in range(n)]


class native_pixels:
    """Draws in the picture's own pixels for a while (the emblem sizes itself)."""

    def __enter__(self):
        global ZOOM
        self.saved, ZOOM = ZOOM, 1

    def __exit__(self, *exc):
        global ZOOM
        ZOOM = self.saved


class Draw:
    """ImageDraw with coordinates, widths and radii in 96-DPI pixels.  Boxes
    keep their last row and column inside: a box ending at pixel x ends at the
    last pixel of x's scaled extent."""

    def __init__(self, im):
        self.d = ImageDraw.Draw(im)

    @staticmethod
    def _box(b):
        if ZOOM == 1:
            return b
        return (zi(b[0]), zi(b[1]), zi(b[2] + 1) - 1, zi(b[3] + 1) - 1)

    @staticmethod
    def _pts(pts):
        return pts if ZOOM == 1 else [(x * ZOOM, y * ZOOM) for x, y in pts]

    def point(self, pts, fill):
        if ZOOM == 1:
            self.d.point(pts, fill=fill)
            return
        for x, y in (pts if isinstance(pts, list) else [pts]):
            self.d.rectangle(self._box((x, y, x, y)), fill=fill)

    def line(self, pts, fill, width=1):
        self.d.line(self._pts(pts), fill=fill, width=width if ZOOM == 1 else max(1, zi(width)))

    def ellipse(self, box, fill):
        self.d.ellipse(box if ZOOM == 1 else tuple(v * ZOOM for v in box), fill=fill)

    def rectangle(self, box, fill):
        self.d.rectangle(self._box(box), fill=fill)

    def rounded_rectangle(self, box, radius, fill):
        self.d.rounded_rectangle(self._box(box), radius if ZOOM == 1 else z(radius), fill=fill)


# ---------------------------------------------------------------- helpers
def font(size, sans=False):
    path = "/usr/share/fonts/opentype/noto/%s-Bold.ttc" % (
        "NotoSansCJK" if sans else "NotoSerifCJK")
    for i in range(10):
        f = ImageFont.truetype(path, zi(size), index=i)
        if f.getname()[0].endswith(" SC"):
            return f
    raise RuntimeError("no Simplified Chinese face in " + path)


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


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
    cw, ch = (cell, cell) if isinstance(cell, int) else cell
    cw, ch = max(1, zi(cw)), max(1, zi(ch))
    out = noise(size, seed, (cw, ch))
    for o in range(1, octaves):
        c = (max(1, cw >> o), max(1, ch >> o))
        out = Image.blend(out, noise(size, seed + o, c), 1 / (o + 1.6))
    return out.point(lambda v: max(0, min(255, int((v - 128) * 1.9 + 128))))


def grain(img, amount, seed, cell=1):
    """Adds +-amount of noise to the colour channels."""
    n = noise(img.size, seed, cell).point(lambda v: v * 2 * amount // 255)
    rgb = ImageChops.add(img.convert("RGB"), Image.merge("RGB", (n, n, n)), 1.0, -amount)
    if img.mode == "RGBA":
        rgb.putalpha(img.getchannel("A"))
    return rgb


def ragged(m, n, amp, lo, hi):
    """Roughens a soft mask with noise n, only inside its transition, so the
    solid interior stays 255 and the outside stays 0."""
    return ImageMath.eval(
        "convert(min(max((float(m) + (float(n) - 128) * a * float(m) * (255 - float(m)) / 16256.0 - lo)"
        " * 255.0 / (hi - lo), 0), 255), 'L')", m=m, n=n, a=amp, lo=lo, hi=hi)


def shift(m, dx, dy):
    out = Image.new(m.mode, m.size, 0)
    out.paste(m, (zi(dx), zi(dy)))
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
    cx, cy, rx, ry = z(cx), z(cy), z(rx), z(ry)
    g = Image.radial_gradient("L").resize((max(1, int(2 * rx)), max(1, int(2 * ry))), Image.BILINEAR)
    g = g.point(lambda v: int(255 * strength * max(0.0, 1 - v / 255) ** power))
    m = Image.new("L", size, 0)
    m.paste(g, (int(cx - rx), int(cy - ry)))
    return m


class Mask:
    """Anti-aliased coverage mask, drawn oversampled and box-filtered down."""

    def __init__(self, size, ss=4):
        """size: the picture's pixels; shapes are given in 96-DPI pixels."""
        self.size, self.ss, self.k = size, ss, ss * ZOOM
        self.im = Image.new("L", (size[0] * ss, size[1] * ss), 0)
        self.d = ImageDraw.Draw(self.im)

    def _p(self, pts):
        return [(x * self.k, y * self.k) for x, y in pts]

    def _b(self, b):
        s = self.k
        return (b[0] * s, b[1] * s, b[2] * s - 1, b[3] * s - 1)

    def poly(self, pts, v=255):
        self.d.polygon(self._p(pts), fill=v)
        return self

    def rect(self, box, v=255, r=0):
        self.d.rounded_rectangle(self._b(box), radius=r * self.k, fill=v)
        return self

    def ellipse(self, box, v=255):
        self.d.ellipse(self._b(box), fill=v)
        return self

    def line(self, pts, width, v=255):
        self.d.line(self._p(pts), fill=v, width=max(1, int(width * self.k)), joint="curve")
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
        r = ImageChops.multiply(r.filter(ImageFilter.GaussianBlur(z(blur))).point(lambda v: min(255, v * 3)), mask)
    paint(dst, colour, r, opacity)


def shadow(dst, mask, dx, dy, blur, opacity, colour=(0, 0, 0)):
    s = shift(mask, dx, dy)
    if blur:
        s = s.filter(ImageFilter.GaussianBlur(z(blur)))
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
    pad = zi(stroke) + zi(4)
    spacing, stroke = z(spacing), zi(stroke)
    centre = (z(centre[0]), z(centre[1]))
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
        paint(dst, glow[0], (edge or fill).filter(blur(glow[1])).point(
            lambda v: min(255, v * 2)), glow[2])
    if drop:
        shadow(dst, edge or fill, 1, 1 + stroke // 2, 1, drop)
    if edge:
        paint(dst, outline, edge)
    grad = Image.new("RGB", dst.size, bottom)
    grad.paste(vgrad((dst.size[0], box[3] - box[1]), [(0, top), (1, bottom)]), (0, box[1]))
    paint(dst, grad, fill)


# ----------------------------------------------------------- output files
# id: (name, size, format).  "P+tRNS" is a palette PNG with per-entry alpha,
# "P" a palette PNG without transparency, "RGB" 8-bit truecolour.
INVENTORY = {
    170: ("backdrop", (1241, 680), "P+tRNS"),
    183: ("key-tile", (29, 30), "RGB"),
    184: ("game-tray", (27, 27), "RGB"), 185: ("game-tray-hover", (27, 27), "RGB"),
    186: ("game-close", (28, 27), "RGB"), 187: ("game-close-hover", (28, 27), "RGB"),
    188: ("login-close", (32, 30), "P+tRNS"), 189: ("login-close-hover", (32, 30), "P+tRNS"),
    190: ("login-forum", (147, 51), "RGB"), 191: ("login-forum-hover", (147, 51), "RGB"),
    192: ("login-min", (32, 30), "P"), 193: ("login-min-hover", (32, 30), "P"),
    194: ("login-site", (147, 51), "RGB"), 195: ("login-site-hover", (147, 51), "RGB"),
    196: ("login-start", (134, 48), "RGB"), 197: ("login-start-hover", (134, 48), "RGB"),
    198: ("login-pay", (147, 51), "RGB"), 199: ("login-pay-hover", (147, 51), "RGB"),
    200: ("login-service", (147, 51), "RGB"), 201: ("login-service-hover", (147, 51), "RGB"),
    202: ("game-forum", (38, 18), "RGB"), 203: ("game-forum-hover", (38, 18), "RGB"),
    204: ("game-icon", (25, 25), "RGB"),
    205: ("game-restore", (27, 27), "RGB"), 206: ("game-restore-hover", (27, 27), "RGB"),
    207: ("game-min", (28, 27), "RGB"), 208: ("game-min-hover", (28, 27), "RGB"),
    209: ("game-max", (27, 27), "RGB"), 210: ("game-max-hover", (27, 27), "RGB"),
    211: ("game-site", (38, 18), "RGB"), 212: ("game-site-hover", (38, 18), "RGB"),
    213: ("game-pay", (38, 18), "RGB"), 214: ("game-pay-hover", (38, 18), "RGB"),
    215: ("game-service", (38, 18), "RGB"), 216: ("game-service-hover", (38, 18), "RGB"),
    217: ("game-settings", (38, 18), "RGB"), 218: ("game-settings-hover", (38, 18), "RGB"),
    219: ("game-titlebar", (1500, 27), "RGB"),
    220: ("key-tile", (29, 30), "BMP"),
    221: ("popup-titlebar", (1500, 27), "RGB"),
    222: ("popup-frame-side", (3, 359), "RGB"),
    223: ("popup-frame-bottom", (469, 4), "RGB"),
    224: ("popup-close", (27, 27), "RGB"), 225: ("popup-close-hover", (27, 27), "RGB"),
    226: ("login-register", (134, 48), "RGB"), 227: ("login-register-hover", (134, 48), "RGB"),
}
ICON_SIZES = [16, 32, 48, 256]


def set_zoom(percent):
    global ZOOM, SIZE
    ZOOM = 1 if percent == 100 else percent / 100
    SIZE = px((W, H))


def zoom_percent():
    return int(round(ZOOM * 100))


def path_of(rid):
    name, _, fmt = INVENTORY[rid]
    folder = SKIN_DIR if ZOOM == 1 else os.path.join(SKIN_DIR, str(zoom_percent()))
    return os.path.join(folder, "%d-%s.%s" % (rid, name, "bmp" if fmt == "BMP" else "png"))


def dims(rid):
    """Size at 100 %: the drawing's coordinates."""
    return INVENTORY[rid][1]


def pdims(rid):
    """Size in pixels of the set being drawn."""
    return px(INVENTORY[rid][1])


def save(rid, img):
    fmt, path = INVENTORY[rid][2], path_of(rid)
    assert img.size == pdims(rid), "%d drawn at %s" % (rid, img.size)
    if fmt == "RGB":
        img.convert("RGB").save(path, optimize=True)
    elif fmt == "BMP":
        img.convert("RGB").save(path, "BMP")
    elif fmt == "P":
        img.convert("RGB").quantize(256, method=Image.Quantize.MEDIANCUT).save(path, optimize=True)
    elif set(img.getchannel("A").getdata()) <= {0, 255}:
        # hard-edged: 255 opaque colours plus one transparent entry
        q = img.convert("RGB").quantize(255, method=Image.Quantize.MEDIANCUT)
        pal = q.getpalette()[:255 * 3]
        q.putpalette(pal + [0] * (256 * 3 - len(pal)))
        q.paste(255, (0, 0), ImageChops.invert(img.getchannel("A")))
        q.save(path, transparency=bytes([255] * 255 + [0]), optimize=True)
    else:
        # soft alpha: let the quantizer dither colour and alpha together
        try:
            q = img.quantize(256, method=Image.Quantize.LIBIMAGEQUANT, dither=Image.Dither.FLOYDSTEINBERG)
        except (ValueError, OSError):
            q = grain(img, 3, 99).quantize(256, method=Image.Quantize.FASTOCTREE)
        q.save(path, optimize=True)
    print("wrote", os.path.relpath(path, ROOT))


# ------------------------------------------------------------- title bars
# Game title bar rows; row 27 is the last row of the 27-px window buttons,
# which the client draws at y 1..28.
# A bar is its one-pixel lines at the top, a gradient, and its lines at the
# bottom; at larger scales each line keeps a whole number of rows of its own.
GAME_BAR = ([(128, 94, 58), (96, 66, 40)], [(0, (82, 56, 34)), (1, (46, 30, 18))], 22,
            [(38, 24, 14), (120, 88, 48), (18, 11, 6), (18, 11, 6)])
POPUP_BAR = ([(118, 120, 126), (88, 90, 96)], [(0, (74, 76, 82)), (1, (44, 46, 51))], 22,
             [(36, 37, 41), (58, 60, 65), (22, 22, 25)])


def lines_of(colours, first=0):
    """The colours of one-pixel lines first, first + 1, ... as pixel rows."""
    out = []
    for i, c in enumerate(colours):
        out += [c] * (zi(first + i + 1) - zi(first + i))
    return out


def bar_rows(bar):
    head, stops, n, tail = bar
    return (lines_of(head) + ramp(stops, zi(len(head) + n) - zi(len(head)))
            + lines_of(tail, len(head) + n))


def bar_bg(bar, w, y0, h):
    rows = bar_rows(bar)
    return rows_image(zi(w), [rows[min(len(rows) - 1, y)] for y in range(zi(y0), zi(y0) + zi(h))])


def glyph_mask(size, kind):
    """Window-button glyphs on an 11-px grid centred in the button."""
    w, h = size
    x0 = (w - 11) // 2 + (w % 2 == 0)
    x1, y0 = x0 + 11 - (w % 2 == 0), 7
    y1 = y0 + 11
    m = Mask(px(size))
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


def plate(img, box, stops, edge, r=3):
    """box: in 96-DPI pixels."""
    """Rounded hover plate with a one-pixel border and a top sheen."""
    outer = Mask(img.size).rect(box, r=r).get()
    inner = Mask(img.size).rect((box[0] + 1, box[1] + 1, box[2] - 1, box[3] - 1), r=r - 1).get()
    paint(img, edge, outer)
    paint(img, vgrad(img.size, stops), inner)
    paint(img, (255, 255, 255), ImageChops.subtract(inner, shift(inner, 0, 1)), 0.3)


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
        plate(img, (1, 1, size[0] - 1, size[1] - 2), stops, edge)
    g = glyph_mask(size, kind)
    shadow(img, g, 1, 1, 0, 0.85, INK)
    paint(img, ink, g)
    return img


def text_button(size, text, hover, y0):
    img = bar_bg(GAME_BAR, size[0], y0, size[1])
    f = font(13)
    if hover:
        plate(img, (0, 0) + size, [(0, (158, 112, 60)), (1, (96, 62, 32))], (230, 186, 104))
        caption(img, text, f, (size[0] / 2, size[1] / 2), GOLD_HI, (255, 220, 150), stroke=0, drop=0.9)
    else:
        caption(img, text, f, (size[0] / 2, size[1] / 2), (240, 220, 170), (214, 184, 124), stroke=0, drop=0.9)
    return img


def title_bars():
    save(219, bar_bg(GAME_BAR, 1500, 0, 27))
    save(221, bar_bg(POPUP_BAR, 1500, 0, 27))
    side = [(24, 24, 27), (92, 94, 100), (40, 41, 45)]
    strip = Image.new("RGB", pdims(222))
    for x, c in enumerate(side):
        strip.paste(c, (zi(x), 0, zi(x + 1), strip.height))
    save(222, strip)
    save(223, rows_image(zi(469), lines_of([(44, 46, 51), (92, 94, 100), (40, 41, 45), (20, 20, 23)])))
    for hov in (0, 1):
        # window buttons sit at y 1..28 of the bar, text buttons at y 5..23
        for rid, kind in ((184, "tray"), (186, "close"), (205, "restore"), (207, "min"), (209, "max")):
            save(rid + hov, bar_button(GAME_BAR, dims(rid), kind, hov, 1, red=kind == "close"))
        save(224 + hov, bar_button(POPUP_BAR, dims(224), "close", hov, 0, red=True, grey=True))
        for rid, text in ((202, "论坛"), (211, "官网"), (213, "充值"), (215, "客服"), (217, "设置")):
            save(rid + hov, text_button(dims(rid), text, hov, 5))
    icon = bar_bg(GAME_BAR, 25, 2, 25).convert("RGBA")
    with native_pixels():
        icon.alpha_composite(emblem(icon.width))
    save(204, icon)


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
    for pts in (((0.6, 4.2), (5.5, 3.8), (5.5, 6.6), (4, 6.1), (2.2, 5)),               # horn
                ((5.5, 3.8), (14.8, 3.8), (14.8, 6), (13.8, 6.6), (5.5, 6.6)),          # face, heel
                ((7, 6.4), (13, 6.4), (11.6, 9.4), (8.6, 9.4)),                         # waist
                ((8.6, 9.2), (11.6, 9.2), (13.4, 11), (13.4, 12.2), (11.2, 12.2), (10.6, 11.4),
                 (9.6, 11.4), (9, 12.2), (6.8, 12.2), (6.8, 11))):                      # feet
        anvil.poly([(x * u, y * u) for x, y in pts])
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
        paint(img, (255, 140, 40), spm.filter(blur(u * 0.8)).point(lambda v: min(255, v * 2)), 0.8)
    paint(img, (255, 226, 130), spm)
    img.putalpha(badge)
    return img


def write_ico(path, images):
    """16/32/48 as 32-bit DIBs with an AND mask, 256 as an embedded PNG."""
    entries = []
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
    print("wrote", os.path.relpath(path, ROOT))


ICON_PATH = os.path.join(ICON_DIR, "game.ico")


def icon():
    write_ico(ICON_PATH, [emblem(s) for s in ICON_SIZES])


# ------------------------------------------------------- login buttons
def login_button(size, text, hover):
    w, h = size
    size = px(size)
    img = metal(size, [(0, (226, 174, 96)), (0.5, (172, 120, 60)), (1, (114, 74, 34))] if hover else
                [(0, (200, 148, 78)), (0.5, (150, 102, 50)), (1, (100, 64, 30))], seed=w + h)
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
    size = px(JEWEL_TILE)
    img = metal(size, [(0, (176, 126, 64)), (1, (96, 62, 30))], seed=32).convert("RGBA")
    bevel(img, Image.new("L", size, 255), (246, 210, 140), (56, 34, 14), 1)
    return img


def jewel_button(kind, hover):
    """Returns (tile with jewel, jewel coverage)."""
    size = px(JEWEL_TILE)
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
    for hov in (0, 1):
        for rid, text in ((190, "论坛"), (194, "官方网站"), (198, "账号充值"), (200, "客服中心"),
                          (196, "开始游戏"), (226, "注册账号")):
            save(rid + hov, login_button(dims(rid), text, hov))
        # the close jewel is drawn on its seat; the seat's corners are left
        # transparent because the backdrop paints the very same seat there
        tile, ring = jewel_button("close", hov)
        tile.putalpha(ring.point(lambda v: 255 if v > 0 else 0))
        save(188 + hov, tile)
        save(192 + hov, jewel_button("min", hov)[0])


# ------------------------------------------------------------ the backdrop
SIZE = (W, H)                  # pixels of the backdrop being drawn (set_zoom)
HORIZON = 498
FRAME = (183, 117, 927, 588)
LINTEL = (146, 70, 1002, 142)
TOWERS = [(146, 40, 206, 142), (942, 40, 1002, 142)]
SOCKETS = [(196, 80, 497, 137), (652, 80, 952, 137), (950, 50, 988, 120)]
PLAQUE = (440, 10, 708, 78)
SEATS = [(953, 53), (953, 87)]          # close and minimise jewels
ROCK_L = [(-2, 680), (-2, 512), (14, 494), (30, 500), (48, 478), (66, 486), (88, 468), (112, 476),
          (138, 462), (160, 480), (182, 490), (204, 516), (222, 560), (230, 680)]
ROCK_R = [(930, 680), (944, 560), (968, 520), (990, 500), (1016, 488), (1044, 494), (1080, 476),
          (1120, 484), (1160, 470), (1196, 478), (1222, 492), (1243, 500), (1243, 680)]


def hgrad_abs(stops):
    """Full-canvas horizontal gradient between absolute x positions."""
    return hgrad(SIZE, [(x / (W - 1), c) for x, c in stops])


def sky_and_sea():
    """Evening sky over the sea.  Returns the picture and the cloud cover,
    which also shapes the window's upper edge."""
    t = HORIZON / (H - 1)
    img = vgrad(SIZE, [(0, (10, 18, 42)), (0.28, (18, 38, 70)), (0.52, (48, 60, 94)), (0.64, (132, 92, 92)),
                       (t, (238, 168, 98)), (t + 0.003, (80, 118, 120)), (0.8, (28, 72, 84)), (1, (6, 26, 36))])
    rng = random.Random(11)
    stars = Image.new("L", SIZE, 0)
    d = Draw(stars)
    for _ in range(300):
        x, y = rng.randrange(W), int(rng.random() ** 1.5 * 320)
        v = int(rng.randrange(70, 255) * (1 - y / 350))
        d.point((x, y), fill=v)
        if v > 200:
            d.point([(x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)], fill=v // 3)
    paint(img, (236, 240, 255), stars)
    add_light(img, (255, 206, 140), radial(SIZE, 574, 30, 380, 240, 2.2, 0.42))
    add_light(img, (255, 140, 60), radial(SIZE, 620, HORIZON, 820, 130, 1.8, 0.40))
    # distant headlands on the horizon
    hills = Mask(SIZE, 2)
    for x0, x1, hgt, seed in ((-20, 330, 34, 1), (860, 1260, 26, 2), (250, 560, 14, 3)):
        r = random.Random(seed)
        pts = [(x, HORIZON - hgt * math.sin(math.pi * (x - x0) / (x1 - x0)) ** 0.7 * (0.8 + 0.2 * r.random()))
               for x in range(x0, x1 + 1, 10)]
        hills.poly(pts + [(x1, HORIZON + 1), (x0, HORIZON + 1)])
    paint(img, vgrad(SIZE, [(0.66, (104, 74, 96)), (t, (150, 96, 92))]), hills.get())
    # long evening clouds, lit from the horizon below
    dens = fbm(SIZE, 21, (220, 36)).point(lambda v: max(0, min(255, (v - 122) * 4)))
    band = vgrad((1, SIZE[1]), [(0, (255,) * 3), (0.5, (220,) * 3), (0.68, (0,) * 3), (1, (0,) * 3)])
    dens = ImageChops.multiply(dens, band.convert("L").resize(SIZE))
    cloud = vgrad(SIZE, [(0, (34, 44, 78)), (0.3, (70, 72, 108)), (0.6, (184, 116, 100)), (1, (210, 126, 84))])
    paint(img, cloud, dens, 0.85)
    lit = ImageChops.subtract(dens, shift(dens, 0, -3)).filter(blur(1))
    paint(img, (255, 180, 116), lit, 0.7)
    # the swell, and the sunset glittering on it
    over = Image.new("RGBA", SIZE, (0, 0, 0, 0))
    d = Draw(over)
    for _ in range(900):
        k = rng.random() ** 1.7
        y = HORIZON + 2 + int(k * (H - HORIZON))
        x, ln = rng.randrange(-40, W), int(5 + 50 * k * rng.random())
        near = 1 - abs(x - 620) / 700.0
        c = mix((140, 196, 196), (255, 196, 126), max(0, near) * (1 - k))
        d.line([(x, y), (x + ln, y)], fill=c + (int(30 + 100 * (1 - k) * rng.random()),), width=1)
    img = img.convert("RGBA")
    img.alpha_composite(over)
    return grain(img, 4, 12), dens


def shape_alpha(clouds):
    """Soft, irregular outline of the artwork: solid in the middle, breaking
    up into cloud towards the top and the sides."""
    core = Image.new("L", SIZE, 0)
    Draw(core).rounded_rectangle((120, 70, W - 120, H + 100), 120, fill=255)
    core = ragged(core.filter(blur(46)), fbm(SIZE, 5, 80), 1.2, 60, 190)
    env = Image.new("L", SIZE, 0)
    Draw(env).rounded_rectangle((30, 24, W - 30, H + 100), 60, fill=255)
    clouds = ImageChops.multiply(clouds.point(lambda v: min(255, v * 2)), env.filter(blur(24)))
    return ImageChops.lighter(core, clouds)


def edge_fade():
    """Dissolves the sea, the rocks and the surf into the bottom and side
    edges; everything above the shoreline keeps its own outline."""
    m = Image.new("L", SIZE, 0)
    d = Draw(m)
    d.rounded_rectangle((26, -300, W - 26, H - 30), 50, fill=255)
    d.rectangle((-50, -300, W + 50, 430), fill=255)
    return ragged(m.filter(blur(18)), fbm(SIZE, 6, 60, 3), 0.9, 30, 220)


def spray(img, fade):
    """Sea spray where the picture fades out, so the edge reads as mist."""
    mist = ImageChops.multiply(fade.point(lambda v: 255 - v).filter(blur(6)),
                               fbm(SIZE, 7, 24, 3).point(lambda v: max(0, min(255, (v - 70) * 2))))
    mist = ImageChops.multiply(mist, vgrad((1, SIZE[1]), [(0.6, (0,) * 3), (0.66, (255,) * 3)]).convert("L").resize(SIZE))
    paint(img, (168, 212, 210), mist, 0.75)


def rock(seed, stops):
    """Lumpy sea rock: terraced noise, embossed, over a tinted gradient."""
    n = fbm(SIZE, seed, 40, 3)
    terr = n.point(lambda v: v // 16 * 16)
    rel = terr.filter(blur(0.6)).filter(ImageFilter.EMBOSS).point(
        lambda v: max(0, min(255, 128 + (v - 128) * 3)))
    lum = terr.point(lambda v: min(255, 2 * (90 + v // 3)))
    tex = ImageChops.multiply(hgrad_abs(stops), Image.merge("RGB", (lum,) * 3))
    tex = ImageChops.multiply(tex, vgrad(SIZE, [(0.68, (255,) * 3), (0.95, (90,) * 3)]))
    return grain(ImageChops.overlay(tex, Image.merge("RGB", (rel,) * 3)), 6, seed + 1)


def lit_rock(img, pts, seed, stops, light_dx):
    m = Mask(SIZE, 3).poly(pts).get()
    shadow(img, m, -light_dx, -2, 5, 0.35)
    paint(img, rock(seed, stops), m)
    top = ImageChops.multiply(ImageChops.subtract(m, shift(m, 0, 16)).filter(blur(5)), m)
    paint(img, (255, 150, 90), top, 0.35)
    rim(img, m, (255, 180, 120), light_dx, -2, 0.6)


def stone(seed, stops, course=11, block=17):
    """Coursed masonry."""
    tex = hgrad_abs(stops)
    d = Draw(tex)
    for i, y in enumerate(range(0, H, course)):
        d.line([(0, y), (W, y)], fill=(10, 12, 18))
        for x in range((i % 2) * block // 2, W, block):
            d.line([(x, y), (x, y + course)], fill=(14, 16, 22))
    return grain(tex, 6, seed)


def roof(m, x0, x1, base, peak):
    cx = (x0 + x1) / 2
    left = [(x0 + (cx - x0) * (1 - (1 - t) ** 1.6), base - (base - peak) * t) for t in (i / 12 for i in range(13))]
    right = [(2 * cx - x, y) for x, y in reversed(left)]
    m.poly(left + right)


def flag(m, x, y, length, h, phase):
    top = [(x + t * length, y + 3 * math.sin(phase + t * 5) + t * 4) for t in (i / 16 for i in range(17))]
    bot = [(px, py + h * (1 - 0.45 * t)) for (px, py), t in zip(top, (i / 16 for i in range(17)))]
    tail = (top[-1][0] - 9, (top[-1][1] + bot[-1][1]) / 2)
    m.poly(top + [tail] + bot[::-1])


def keep(m, x0, x1, top, base, roof_peak, merlon=10):
    """A round keep: walls, a battlement ring and a conical roof."""
    m.poly([(x0 + 6, top + 20), (x1 - 6, top + 20), (x1 - 2, base), (x0 + 2, base)])
    m.rect((x0, top + 10, x1, top + 24))
    for x in range(x0, x1 - merlon + 1, merlon + 6):
        m.rect((x, top, x + merlon, top + 12))
    roof(m, x0 - 4, x1 + 4, top + 2, roof_peak)


def scenery_left(img):
    main, low = Mask(SIZE, 3), Mask(SIZE, 3)
    keep(main, 66, 150, 138, 500, 42)
    main.line([(108, 48), (108, 8)], 2.2).ellipse((104, 3, 112, 11))
    keep(low, 22, 66, 286, 500, 232, 7)
    low.rect((60, 380, 80, 500))
    roofs = Mask(SIZE, 3)
    roof(roofs, 62, 154, 140, 42)
    roof(roofs, 18, 70, 288, 232)
    low, tower, roofs = low.get(), main.get(), roofs.get()
    shadow(img, low, 3, 0, 4, 0.5)
    paint(img, stone(31, [(20, (20, 22, 32)), (44, (42, 44, 56)), (66, (70, 64, 70))]), low)
    rim(img, low, (220, 150, 100), 2, -1, 0.8)
    shadow(img, tower, 4, 0, 6, 0.5)
    paint(img, stone(32, [(60, (18, 20, 30)), (100, (48, 50, 62)), (150, (108, 88, 84))]), tower)
    paint(img, hgrad_abs([(18, (12, 40, 42)), (80, (30, 84, 82)), (154, (76, 146, 132))]), roofs)
    bevel(img, roofs, (150, 210, 190), (6, 20, 22), 1, 0.5)
    rim(img, tower, (255, 190, 130), 2, -1, 0.9)
    fl = Mask(SIZE, 3)
    flag(fl, 109, 11, 62, 16, 0.3)
    fl = fl.get()
    paint(img, vgrad(SIZE, [(0, (206, 58, 36)), (0.06, (120, 24, 16))]), fl)
    rim(img, fl, (255, 200, 120), 0, -1, 0.8)
    win = Mask(SIZE, 3)
    for (x, y) in ((104, 210), (100, 290), (112, 362), (40, 340), (90, 432)):
        win.rect((x, y, x + 6, y + 14), r=3)
    win = win.get()
    paint(img, (255, 196, 100), win)
    add_light(img, (255, 120, 30), win.filter(blur(5)).point(lambda v: min(255, v * 3)))
    lit_rock(img, ROCK_L, 33, [(0, (26, 30, 40)), (120, (40, 44, 54)), (230, (66, 60, 66))], 2)


def flame(m, cx, base, w, h, lean, phase):
    """One tongue of fire: round at the root, curling to a sharp tip."""
    right, left = [], []
    for i in range(25):
        t = i / 24
        hw = w / 2 * math.sin(math.pi / 2 * min(1, t / 0.25)) ** 0.6 * ((1 - t) / 0.75) ** 1.3 if t > 0.25 else \
            w / 2 * math.sin(math.pi / 2 * t / 0.25) ** 0.6
        x = cx + lean * t * t + 3 * math.sin(phase + t * 6) * t
        right.append((x + hw, base - h * t))
        left.append((x - hw, base - h * t))
    m.poly(right + left[::-1])


def scenery_right(img):
    rng = random.Random(41)
    # banner on its pole
    pole = Mask(SIZE, 3).line([(1204, 126), (1204, 476)], 4).line([(1148, 136), (1210, 136)], 4)
    pole.ellipse((1199, 118, 1210, 129)).ellipse((1143, 131, 1153, 141))
    pole = pole.get()
    paint(img, hgrad_abs([(1140, (120, 80, 40)), (1210, (60, 38, 20))]), pole)
    rim(img, pole, (255, 200, 130), -1, -1)
    cloth = Mask(SIZE, 3).poly([(1154, 138), (1198, 138), (1199, 330), (1176, 312), (1152, 334)]).get()
    shadow(img, cloth, 4, 3, 4, 0.5)
    paint(img, vgrad(SIZE, [(0.2, (30, 92, 96)), (0.5, (10, 44, 50))]), cloth)
    trim = ImageChops.subtract(cloth, cloth.filter(minf(7)))
    paint(img, GOLD, ImageChops.subtract(trim, ImageChops.subtract(cloth, cloth.filter(minf(3)))))
    caption(img, "潮", font(30), (1176, 196), stroke=2)
    caption(img, "汐", font(30), (1176, 246), stroke=2)
    # the brazier and its forge fire
    add_light(img, (255, 110, 30), radial(SIZE, 1068, 220, 280, 240, 2.0, 0.55))
    stem = Mask(SIZE, 3).poly([(1062, 262), (1076, 262), (1086, 400), (1052, 400)]).get()
    paint(img, hgrad_abs([(1052, (60, 38, 20)), (1070, (150, 100, 50)), (1086, (50, 30, 14))]), stem)
    for col, w, h, n in (((230, 64, 20), 30, 118, 7), ((255, 140, 30), 24, 86, 6), ((255, 224, 120), 16, 52, 4)):
        fm = Mask(SIZE, 3)
        for k in range(n):
            off = (k - (n - 1) / 2) / max(1, n - 1)
            flame(fm, 1069 + off * 52, 252, w * rng.uniform(0.8, 1.2), h * (1 - abs(off) * 0.9) * rng.uniform(0.75, 1.05),
                  off * 22 + rng.uniform(-6, 6), rng.uniform(0, 6))
        fm = fm.get().filter(blur(1.0))
        add_light(img, (90, 30, 0), fm.filter(blur(6)))
        paint(img, col, fm, 0.92)
    add_light(img, (255, 190, 90), radial(SIZE, 1069, 226, 44, 30, 1.5, 0.7))
    bowl = Mask(SIZE, 3).poly([(1026, 244), (1112, 244), (1100, 262), (1038, 262)])
    bowl = bowl.rect((1052, 260, 1086, 270), r=3).get()
    paint(img, vgrad(SIZE, [(0.36, (200, 144, 70)), (0.39, (80, 50, 22))]), bowl)
    rim(img, bowl, (255, 220, 140), 0, -1, 1.0)
    # the great anvil, a bar glowing on it, and the hammer at its foot
    anvil = Mask(SIZE, 3)
    anvil.poly([(1002, 404), (1032, 394), (1212, 394), (1216, 400), (1216, 416), (1160, 418), (1150, 424),
                (1100, 424), (1088, 418), (1048, 414), (1020, 410)])
    anvil.poly([(1088, 418), (1160, 418), (1148, 454), (1102, 454)])
    anvil.poly([(1102, 452), (1148, 452), (1176, 472), (1186, 490), (1062, 490), (1074, 472)])
    anvil = anvil.get()
    shadow(img, anvil, -6, 2, 6, 0.6)
    paint(img, vgrad(SIZE, [(0.58, (96, 94, 102)), (0.6, (52, 52, 60)), (0.72, (16, 18, 24))]), anvil)
    rim(img, anvil, (255, 150, 70), 0, -1, 1.0, blur=1)
    rim(img, anvil, (150, 170, 190), -2, 0, 0.6)
    bar = Mask(SIZE, 3).rect((1112, 386, 1162, 395), r=3).get()
    add_light(img, (255, 110, 20), radial(SIZE, 1137, 390, 70, 34, 1.6, 0.9))
    paint(img, vgrad(SIZE, [(0.567, (255, 250, 200)), (0.582, (255, 120, 30))]), bar)
    lit_rock(img, ROCK_R, 43, [(930, (70, 62, 66)), (1060, (42, 44, 54)), (1241, (26, 30, 40))], -2)


def sparks(img, seed, cx, cy, n, spread, rise):
    rng = random.Random(seed)
    m = Image.new("L", SIZE, 0)
    d = Draw(m)
    for _ in range(n):
        t = rng.random()
        x = cx + rng.gauss(0, spread * (0.3 + t)) + 40 * t * t
        y = cy - rise * t
        r = rng.choice((0.6, 1.0, 1.0, 1.5))
        d.ellipse((x - r, y - r, x + r, y + r), fill=int(255 * (1 - t * 0.6)))
    add_light(img, (255, 120, 30), m.filter(blur(2)).point(lambda v: min(255, v * 3)))
    paint(img, (255, 230, 150), m)


def breakers(img):
    """Rolling surf in the foreground, in front of rocks and frame."""
    rng = random.Random(51)
    for k, (base, amp, lam) in enumerate(((602, 9, 64), (624, 12, 96), (648, 15, 140))):
        phase = rng.uniform(0, 6)
        top = []
        for x in range(-12, W + 14, 3):
            crest = (0.5 + 0.5 * math.sin(2 * math.pi * x / lam + phase)) ** 3
            top.append((x, base - amp * crest * (0.7 + 0.3 * math.sin(x / 170.0 + k)) - 2 * math.sin(x / 23.0)))
        m = Mask(SIZE, 2).poly(top + [(W + 14, H + 4), (-12, H + 4)]).get()
        shadow(img, m, 0, -3, 4, 0.35)
        y0 = (base - amp) / H
        paint(img, vgrad(SIZE, [(y0, (70, 150, 150)), (y0 + 0.03, (24, 84, 94)), (y0 + 0.09, (8, 40, 50))]), m)
        crest = ImageChops.subtract(m, shift(m, 0, 2 + k)).filter(blur(0.8))
        broken = fbm(SIZE, 53 + k, 26, 3).point(lambda v: max(0, min(255, (v - 80) * 2)))
        paint(img, (224, 246, 240), ImageChops.multiply(crest, broken), 0.9)
        glint = ImageChops.subtract(m, shift(m, 0, 10)).filter(blur(3))
        paint(img, (110, 190, 186), ImageChops.multiply(glint, m), 0.35)
        foam = Image.new("L", SIZE, 0)
        d = Draw(foam)
        for x, y in top[::2]:
            if rng.random() < 0.5 and y < base - amp * 0.5:
                for _ in range(3):
                    fx, fy, r = x + rng.gauss(0, 4), y - rng.uniform(1, 6), rng.uniform(0.6, 1.6)
                    d.ellipse((fx - r, fy - r, fx + r, fy + r), fill=rng.randrange(120, 230))
        paint(img, (230, 250, 246), foam)
        lines = Image.new("L", SIZE, 0)
        d = Draw(lines)
        for _ in range(70):
            x, y = rng.randrange(-20, W), base + rng.randrange(4, 40)
            d.line([(x + i * 4, y + 1.5 * math.sin(i * 0.7)) for i in range(rng.randrange(3, 9))], fill=90, width=1)
        paint(img, (150, 210, 210), lines, 0.7)


def bronze_part(img, mask, stops=BRONZE_STOPS, seed=61, bev=2):
    paint(img, metal(SIZE, stops, seed), mask)
    bevel(img, mask, (255, 226, 160), (40, 24, 10), bev, 0.9)


def recess(img, mask):
    paint(img, (8, 7, 6), mask)
    inner = ImageChops.multiply(mask, shift(mask, 3, 3).filter(blur(2)).point(lambda v: 255 - v))
    paint(img, (0, 0, 0), inner, 0.7)
    paint(img, (255, 222, 150), ImageChops.subtract(shift(mask, 1, 1), mask), 0.8)
    paint(img, (20, 12, 4), ImageChops.subtract(shift(mask, -1, -1), mask), 0.9)


def page_panel(img):
    """Flat dark panel behind the web page; the client writes its load-error
    line in yellow straight onto it."""
    pm = Mask(SIZE, 1).rect(PAGE).get()
    paint(img, (10, 22, 28), pm)
    paint(img, (0, 0, 0), ImageChops.subtract(pm, shift(pm, 8, 8).filter(blur(6))), 0.6)


def frame(img):
    outer = Mask(SIZE, 1).rect(FRAME).get()
    band = ImageChops.subtract(outer, Mask(SIZE, 1).rect(PAGE).get())
    shadow(img, outer, 0, 8, 12, 0.7)
    bronze_part(img, band)
    groove = Mask(SIZE, 1).rect((FRAME[0] + 7, FRAME[1] + 7, FRAME[2] - 7, FRAME[3] - 7)).get()
    groove = ImageChops.subtract(groove, groove.filter(minf(3)))
    paint(img, (50, 30, 12), ImageChops.multiply(groove, band), 0.8)
    paint(img, (255, 220, 150), ImageChops.multiply(shift(groove, 1, 1), band), 0.5)
    lip = Mask(SIZE, 1).rect((PAGE[0] - 3, PAGE[1] - 3, PAGE[2] + 3, PAGE[3] + 3)).get()
    lip = ImageChops.subtract(lip, Mask(SIZE, 1).rect(PAGE).get())
    paint(img, INK, lip)
    paint(img, GOLD, ImageChops.subtract(lip, lip.filter(minf(3))).point(lambda v: v // 2))
    for cx, cy in ((192, 579), (918, 579), (555, 590)):
        boss(img, cx, cy, 15 if cx != 555 else 12)


def boss(img, cx, cy, r):
    m = Mask(SIZE, 3).ellipse((cx - r, cy - r, cx + r + 1, cy + r + 1)).get()
    shadow(img, m, 1, 3, 3, 0.7)
    paint(img, vgrad(SIZE, [((cy - r) / H, (255, 226, 150)), ((cy + r) / H, (110, 70, 30))]), m)
    g = Mask(SIZE, 3).ellipse((cx - r + 5, cy - r + 5, cx + r - 4, cy + r - 4)).get()
    paint(img, vgrad(SIZE, [((cy - r) / H, (90, 200, 196)), ((cy + r) / H, (8, 50, 58))]), g)
    bevel(img, g, (20, 10, 4), (255, 230, 170), 1, 0.7, sunken=True)
    add_light(img, (255, 255, 255), radial(SIZE, cx - r / 4, cy - r / 3, r / 3, r / 4, 1.5, 0.7))


def header(img):
    hm = Mask(SIZE, 3).rect(LINTEL, r=4)
    for t in TOWERS:
        hm.rect(t, r=10)
        c = (t[0] + t[2]) / 2
        hm.poly([(c - 10, t[1] + 2), (c, t[1] - 16), (c + 10, t[1] + 2)])
    hm = hm.get()
    shadow(img, hm, 0, 7, 10, 0.75)
    bronze_part(img, hm, [(0.03, (210, 158, 86)), (0.11, (150, 100, 48)), (0.21, (96, 62, 30))], 62)
    for t in TOWERS:                       # finial gems
        c = (t[0] + t[2]) / 2
        boss(img, c, t[1] - 2, 6)
    boss(img, 176, 62, 15)
    sockets = Mask(SIZE, 1)
    for s in SOCKETS:
        sockets.rect(s)
    recess(img, sockets.get())
    seat = jewel_tile_bg()
    for xy in SEATS:
        img.paste(seat, (zi(xy[0]), zi(xy[1])))
    # the inlay between the button pairs
    inlay = Mask(SIZE, 3).rect((506, 88, 643, 130), r=4).get()
    paint(img, vgrad(SIZE, [(0.12, (22, 60, 68)), (0.2, (6, 22, 28))]), inlay)
    bevel(img, inlay, (10, 4, 0), (255, 220, 150), 1, 0.8, sunken=True)
    edge = ImageChops.subtract(inlay, inlay.filter(minf(5)))
    paint(img, GOLD, ImageChops.subtract(edge, ImageChops.subtract(inlay, inlay.filter(minf(3)))), 0.8)
    caption(img, "潮汐行者", font(19), (561, 109), spacing=1)
    caption(img, "OL", font(17, sans=True), (621, 109), (200, 240, 236), (90, 190, 190))
    plaque(img)


def plaque(img):
    x0, y0, x1, y1 = PLAQUE
    m = Mask(SIZE, 3).rect(PLAQUE, r=6)
    m.poly([(x0 + 2, y0), (x0 - 18, y0 - 8), (x0 - 6, y0 + 10), (x0 + 2, y0 + 26)])
    m.poly([(x1 - 2, y0), (x1 + 18, y0 - 8), (x1 + 6, y0 + 10), (x1 - 2, y0 + 26)])
    m = m.get()
    shadow(img, m, 0, 6, 8, 0.7)
    bronze_part(img, m, [(0.0, (226, 176, 96)), (0.06, (156, 106, 52)), (0.12, (98, 62, 30))], 63)
    field = Mask(SIZE, 3).rect((x0 + 11, y0 + 10, x1 - 11, y1 - 10), r=3).get()
    fc = vgrad(SIZE, [(0.02, (24, 62, 70)), (0.1, (6, 20, 26))]).convert("RGBA")
    paint(img, grain(fc, 3, 64), field)
    bevel(img, field, (10, 4, 0), (255, 222, 150), 1, 0.9, sunken=True)
    paint(img, GOLD, ImageChops.subtract(field.filter(minf(5)), field.filter(minf(7))), 0.7)
    caption(img, "铁砧王庭", font(40), ((x0 + x1) / 2, (y0 + y1) / 2), (255, 246, 206), (220, 146, 56),
            stroke=2, spacing=14, glow=((255, 150, 50), 6, 0.5))
    boss(img, 574, y0 - 1, 8)


def backdrop():
    img, clouds = sky_and_sea()
    img.putalpha(shape_alpha(clouds))
    scenery_left(img)
    scenery_right(img)
    sparks(img, 81, 1069, 190, 80, 18, 170)
    frame(img)
    page_panel(img)
    header(img)
    breakers(img)
    sparks(img, 82, 1069, 160, 26, 26, 140)
    fade = edge_fade()
    spray(img, fade)
    border = Image.new("L", SIZE, 0)
    Draw(border).rectangle((3, 3, W - 4, H - 4), fill=255)
    fade = ImageChops.multiply(fade, border.filter(blur(1.5)))
    img.putalpha(ImageChops.multiply(img.getchannel("A"), fade))
    return img


# ---------------------------------------------------- sheet and self-check
def checker(size, cell=8):
    img = Image.new("RGB", size, (200, 200, 200))
    d = ImageDraw.Draw(img)
    for y in range(0, size[1], cell):
        for x in range((y // cell) % 2 * cell, size[0], 2 * cell):
            d.rectangle((x, y, x + cell - 1, y + cell - 1), fill=(232, 232, 232))
    return img


def contact_sheet():
    label = ImageFont.truetype("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 12, index=2)
    items = []
    for rid in sorted(INVENTORY):
        im = Image.open(path_of(rid)).convert("RGBA")
        if im.width > 700 and im.height > 100:
            im = im.resize((im.width // 2, im.height // 2), Image.LANCZOS)
        items.append(("%d %s%s" % (rid, INVENTORY[rid][0], " (bmp)" if INVENTORY[rid][2] == "BMP" else ""), im))
    ico = Image.open(ICON_PATH)
    for s in reversed(ICON_SIZES):
        ico.size = (s, s)
        items.append(("game.ico %d" % s, ico.copy().convert("RGBA")))
    sheet_w, pad, x, y, row_h = 1540, 12, 12, 12, 0
    placed = []
    for text, im in items:
        cell_w = max(im.width, int(label.getlength(text)) + 6)
        if x + cell_w > sheet_w - pad:
            x, y, row_h = pad, y + row_h + pad, 0
        placed.append((x, y, im, text))
        x += cell_w + pad
        row_h = max(row_h, im.height + 18)
    sheet = Image.new("RGB", (sheet_w, y + row_h + pad), (64, 64, 68))
    d = ImageDraw.Draw(sheet)
    for x, y, im, text in placed:
        bg = checker(im.size).convert("RGBA")
        bg.alpha_composite(im)
        sheet.paste(bg.convert("RGB"), (x, y + 16))
        d.text((x, y), text, font=label, fill=(236, 236, 236))
    sheet.save(SHEET_PATH, optimize=True)
    print("wrote", os.path.relpath(SHEET_PATH, ROOT))


def png_chunks(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG"
    pos, chunks = 8, {}
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunks.setdefault(kind, data[pos + 8:pos + 8 + n])
        pos += 12 + n
    return chunks


def check_icon():
    data = open(ICON_PATH, "rb").read()
    _, typ, count = struct.unpack("<HHH", data[:6])
    got = []
    for i in range(count):
        w, h, _, _, planes, bpp, size, off = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        w, h = w or 256, h or 256
        blob = data[off:off + size]
        if w == 256:
            assert blob[:8] == b"\x89PNG\r\n\x1a\n", "icon: 256 entry is not a PNG"
        else:
            assert struct.unpack("<IiiHH", blob[:16]) == (40, w, 2 * h, 1, 32), "icon: bad DIB at %d" % w
        assert (planes, bpp) == (1, 32), "icon: entry %d is not 32-bit" % w
        got.append(w)
    assert typ == 1 and got == ICON_SIZES, "icon sizes %s" % got
    assert Image.open(ICON_PATH).info["sizes"] == {(s, s) for s in ICON_SIZES}
    print("ok  %-36s ICO %s" % (os.path.relpath(ICON_PATH, ROOT), got))


# strips the client stretches: id -> axis along which they must not change
STRETCHED = {219: "x", 221: "x", 223: "x", 222: "y"}
# normal-state buttons drawn over a bar: id -> (bar id, y of the button on
# it); their left column must be the bar itself (the icon's only at a corner)
ON_BAR = {184: (219, 1), 186: (219, 1), 205: (219, 1), 207: (219, 1), 209: (219, 1), 204: (219, 2),
          202: (219, 5), 211: (219, 5), 213: (219, 5), 215: (219, 5), 217: (219, 5), 224: (221, 0)}


def check_seams(rid, im):
    if rid in STRETCHED:
        lines = ([im.crop((0, y, im.width, y + 1)) for y in range(im.height)] if STRETCHED[rid] == "x" else
                 [im.crop((x, 0, x + 1, im.height)) for x in range(im.width)])
        assert all(len(line.getcolors()) == 1 for line in lines), "%d: not uniform along %s" % (rid, STRETCHED[rid])
    if rid in ON_BAR:
        bar_id, y0 = ON_BAR[rid]
        bar = Image.open(path_of(bar_id)).convert("RGB")
        y0 = zi(y0)
        for y in range(1 if rid == 204 else min(im.height, bar.height - y0)):
            assert im.getpixel((0, y)) == bar.getpixel((0, y0 + y)), "%d: seam against %d at row %d" % (
                rid, bar_id, y)


def check():
    """Re-reads every output and fails loudly on anything the client could
    trip over: size, PNG colour type, tRNS, key colour, alpha values, seams."""
    for rid in scaled_ids():
        _, size, fmt = INVENTORY[rid]
        size = px(size)
        path = path_of(rid)
        rel = os.path.relpath(path, ROOT)
        im = Image.open(path)
        rgba = im.convert("RGBA")
        assert im.size == size, "%s: size %s, want %s" % (rel, im.size, size)
        colours = {c[:3] for _, c in rgba.getcolors(im.width * im.height) if c[3] > 0}
        alphas = set(rgba.getchannel("A").getdata())
        if rid in (183, 220):
            assert colours == {KEY} and alphas == {255}, rel + ": not solid key colour"
        else:
            assert KEY not in colours, rel + ": uses the key colour"
        if fmt == "BMP":
            data = open(path, "rb").read()
            assert data[:2] == b"BM" and struct.unpack("<H", data[28:30])[0] == 24, rel + ": not a 24-bit BMP"
            print("ok  %-36s %4dx%-4d BMP 24-bit" % ((rel,) + size))
            continue
        check_seams(rid, rgba.convert("RGB"))
        chunks = png_chunks(path)
        w, h, depth, ctype = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
        want = {"RGB": 2, "P": 3, "P+tRNS": 3}[fmt]
        assert (ctype, depth) == (want, 8), "%s: colour type %d depth %d, want %d" % (rel, ctype, depth, want)
        assert (b"tRNS" in chunks) == (fmt == "P+tRNS"), "%s: tRNS chunk %s" % (
            rel, "present" if b"tRNS" in chunks else "missing")
        if rid == 170:
            assert {0, 255} <= alphas and len(alphas - {0, 255}) > 16, rel + ": needs clear, solid and soft alpha"
        elif fmt == "P+tRNS":
            assert alphas == {0, 255}, "%s: alpha must be 0 or 255, got %s" % (rel, sorted(alphas)[:8])
        print("ok  %-36s %4dx%-4d PNG type %d%s" % (rel, w, h, ctype, " +tRNS" if b"tRNS" in chunks else ""))
    if ZOOM == 1:
        check_icon()
        print("all %d files check out" % (len(INVENTORY) + 1))
    else:
        print("all %d files at %d %% check out" % (len(scaled_ids()), zoom_percent()))


def scaled_ids():
    """The pictures of the set being drawn: the bitmap tile, which nothing
    loads, exists at 100 % only."""
    return sorted(rid for rid in INVENTORY if ZOOM == 1 or INVENTORY[rid][2] != "BMP")


def main():
    for d in (SKIN_DIR, ICON_DIR, os.path.dirname(SHEET_PATH)):
        os.makedirs(d, exist_ok=True)
    for percent in (100,) + SCALES:
        set_zoom(percent)
        os.makedirs(os.path.dirname(path_of(170)), exist_ok=True)
        for rid in scaled_ids():
            if rid in (183, 220):
                save(rid, Image.new("RGB", pdims(rid), KEY))
        title_bars()
        login_buttons()
        if ZOOM == 1:
            icon()
        save(170, backdrop())
        check()
    set_zoom(100)
    contact_sheet()


if __name__ == "__main__":
    sys.exit(main())
