#!/usr/bin/env python3
"""Generates Kel's shipped gradient library, data/presets/KelSystem.pcg.

Every gradient is defined below, either as colour stops (blended in RGB, in OKLab
or with a monotone cubic) or as a function of the position, such as the polynomial
fits of the perceptually uniform maps. Functions and blended stops are turned into
plain Linear nodes placed where they are needed, so the node gradient stays within
one level per channel of the definition.

    python3 scripts/make-gradients.py                     # writes data/presets/KelSystem.pcg
    python3 scripts/make-gradients.py --sheet sheet.png   # and a contact sheet of all of them

Standard library only.
"""

import argparse
import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------
# Colour helpers


def hexc(s):
    s = s.lstrip("#")
    return tuple(int(s[i:i + 2], 16) for i in (0, 2, 4))


def clamp(x, lo=0.0, hi=1.0):
    return lo if x < lo else hi if x > hi else x


def to_linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def from_linear(c):
    c = clamp(c)
    c = 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
    return 255.0 * c


def cbrt(x):
    return math.copysign(abs(x) ** (1.0 / 3.0), x)


# OKLab (Bjoern Ottosson, 2020; the matrices are public domain).
def to_oklab(rgb):
    r, g, b = (to_linear(c) for c in rgb)
    l = cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b)
    m = cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b)
    s = cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b)
    return (0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)


def from_oklab(lab):
    L, a, b = lab
    l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3
    m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3
    s = (L - 0.0894841775 * a - 1.2914855480 * b) ** 3
    return (from_linear(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
            from_linear(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
            from_linear(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s))


def oklch(L, C, h_deg):
    h = math.radians(h_deg)
    return from_oklab((L, C * math.cos(h), C * math.sin(h)))


def hsv(h_deg, s, v):
    h = (h_deg % 360.0) / 60.0
    i = int(h) % 6
    f = h - int(h)
    p, q, t = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    r, g, b = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][i]
    return (255 * r, 255 * g, 255 * b)


# CIELAB and Moreland's Msh space, for the published cool-warm diverging map
# (K. Moreland, "Diverging Color Maps for Scientific Visualization", 2009).
_WHITE = (0.95047, 1.0, 1.08883)


def to_lab(rgb):
    r, g, b = (to_linear(c) for c in rgb)
    x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b
    y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b
    z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b

    def f(t):
        return t ** (1 / 3) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116

    fx, fy, fz = f(x / _WHITE[0]), f(y / _WHITE[1]), f(z / _WHITE[2])
    return (116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz))


def from_lab(lab):
    L, a, b = lab
    fy = (L + 16) / 116
    fx, fz = fy + a / 500, fy - b / 200

    def finv(t):
        return t ** 3 if t ** 3 > 216 / 24389 else (116 * t - 16) / (24389 / 27)

    x, y, z = finv(fx) * _WHITE[0], finv(fy) * _WHITE[1], finv(fz) * _WHITE[2]
    r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z
    g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z
    bb = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z
    return (from_linear(r), from_linear(g), from_linear(bb))


def to_msh(rgb):
    L, a, b = to_lab(rgb)
    M = math.sqrt(L * L + a * a + b * b)
    return (M, math.acos(L / M) if M > 0 else 0.0, math.atan2(b, a))


def from_msh(M, s, h):
    return from_lab((M * math.cos(s), M * math.sin(s) * math.cos(h), M * math.sin(s) * math.sin(h)))


def msh_diverging(c1, c2):
    def adjust_hue(M, s, h, Mu):
        if M >= Mu:
            return h
        spin = s * math.sqrt(Mu * Mu - M * M) / (M * math.sin(s))
        return h + spin if h > -math.pi / 3 else h - spin

    def f(t):
        M1, s1, h1 = to_msh(c1)
        M2, s2, h2 = to_msh(c2)
        if s1 > 0.05 and s2 > 0.05 and abs(h1 - h2) > math.pi / 3:
            Mmid = max(M1, M2, 88.0)
            if t < 0.5:
                M2, s2, h2, t = Mmid, 0.0, 0.0, 2 * t
            else:
                M1, s1, h1, t = Mmid, 0.0, 0.0, 2 * t - 1
        if s1 < 0.05 and s2 > 0.05:
            h1 = adjust_hue(M2, s2, h2, M1)
        elif s2 < 0.05 and s1 > 0.05:
            h2 = adjust_hue(M1, s1, h1, M2)
        return from_msh((1 - t) * M1 + t * M2, (1 - t) * s1 + t * s2, (1 - t) * h1 + t * h2)

    return f


# ---------------------------------------------------------------------------
# Perceptually uniform maps of the viridis family (S. van der Walt, N. Smith,
# E. Firing; the colour maps are CC0). viridis, magma, inferno and plasma follow the
# published 6th-degree polynomial fits of the maps (CC0), which stray by up to ten
# levels; a correction blended between the published ten-step tables makes
# them pass through those exactly. cividis (J. R. Nunez, C. R. Anderton,
# R. S. Renslow, 2018) is nearly straight per channel and uses its ten-step table.

POLY = {
    "viridis": [(0.2777273272234177, 0.005407344544966578, 0.3340998053353061),
                (0.1050930431085774, 1.404613529898575, 1.384590162594685),
                (-0.3308618287255563, 0.214847559468213, 0.09509516302823659),
                (-4.634230498983486, -5.799100973351585, -19.33244095627987),
                (6.228269936347081, 14.17993336680509, 56.69055260068105),
                (4.776384997670288, -13.74514537774601, -65.35303263337234),
                (-5.435455855934631, 4.645852612178535, 26.3124352495832)],
    "plasma": [(0.05873234392399702, 0.02333670892565664, 0.5433401826748754),
               (2.176514634195958, 0.2383834171260182, 0.7539604599784036),
               (-2.689460476458034, -7.455851135738909, 3.110799939717086),
               (6.130348345893603, 42.3461881477227, -28.51885465332158),
               (-11.10743619062271, -82.66631109428045, 60.13984767418263),
               (10.02306557647065, 71.41361770095349, -54.07218655560067),
               (-3.658713842777788, -22.93153465461149, 18.19190778539828)],
    "magma": [(-0.002136485053939582, -0.000749655052795221, -0.005386127855323933),
              (0.2516605407371642, 0.6775232436837668, 2.494026599312351),
              (8.353717279216625, -3.577719514958484, 0.3144679030132573),
              (-27.66873308576866, 14.26473078096533, -13.64921318813922),
              (52.17613981234068, -27.94360607168351, 12.94416944238394),
              (-50.76852536473588, 29.04658282127291, 4.23415299384598),
              (18.65570506591883, -11.48977351997711, -5.601961508734096)],
    "inferno": [(0.0002189403691192265, 0.001651004631001012, -0.01948089843709184),
                (0.1065134194856116, 0.5639564367884091, 3.932712388889277),
                (11.60249308247187, -3.972853965665698, -15.9423941062914),
                (-41.70399613139459, 17.43639888205313, 44.35414519872813),
                (77.162935699427, -33.40235894210092, -81.80730925738993),
                (-71.31942824499214, 32.62606426397723, 73.20951985803202),
                (25.13112622477341, -12.24266895238567, -23.07032500287172)],
}

TEN_STEP = {
    "viridis": "440154 482878 3e4989 31688e 26828e 1f9e89 35b779 6ece58 b5de2b fde725",
    "plasma": "0d0887 46039f 7201a8 9c179e bd3786 d8576b ed7953 fb9f3a fdca26 f0f921",
    "magma": "000004 180f3d 440f76 721f81 9e2f7f cd4071 f1605d fd9668 feca8d fcfdbf",
    "inferno": "000004 1b0c41 4a0c6b 781c6d a52c60 cf4446 ed6925 fb9b06 f7d13d fcffa4",
    "cividis": "00224e 123570 3b496c 575d6d 707173 8a8779 a69d75 c4b56c e4cf5b fee838",
}


def poly_fit(name):
    coeffs = POLY[name]

    def f(t):
        out = []
        for ch in range(3):
            v = 0.0
            for c in reversed(coeffs):
                v = v * t + c[ch]
            out.append(255.0 * v)
        return tuple(out)

    return f


def poly_map(name):
    """The fit, corrected to pass through the published ten-step table."""
    fit_f = poly_fit(name)
    table = [hexc(h) for h in TEN_STEP[name].split()]
    residual = [tuple(w - g for w, g in zip(table[k], fit_f(k / 9.0))) for k in range(10)]

    def f(t):
        k = min(int(t * 9), 8)
        u = t * 9 - k
        base = fit_f(t)
        return tuple(clamp(base[ch] + residual[k][ch] + (residual[k + 1][ch] - residual[k][ch]) * u, 0, 255)
                     for ch in range(3))

    return f


def check_fits():
    """The polynomial fits must agree with the published ten-step tables."""
    for name in POLY:
        f = poly_fit(name)
        table = [hexc(h) for h in TEN_STEP[name].split()]
        for k, want in enumerate(table):
            got = f(k / 9.0)
            err = max(abs(clamp(g, 0, 255) - w) for g, w in zip(got, want))
            if err > 10:
                sys.exit(f"{name}: fit differs from the published table by {err:.1f} at {k}/9")


# ---------------------------------------------------------------------------
# Blends of stops


def stop_list(stops):
    return [(p, hexc(c) if isinstance(c, str) else c) for p, c in stops]


def blend_rgb(stops):
    st = stop_list(stops)

    def f(t):
        for (p0, c0), (p1, c1) in zip(st, st[1:]):
            if t <= p1:
                u = 0.0 if p1 <= p0 else (t - p0) / (p1 - p0)
                return tuple(a + (b - a) * u for a, b in zip(c0, c1))
        return st[-1][1]

    return f


def blend_oklab(stops):
    st = [(p, to_oklab(c)) for p, c in stop_list(stops)]

    def f(t):
        for (p0, c0), (p1, c1) in zip(st, st[1:]):
            if t <= p1:
                u = 0.0 if p1 <= p0 else (t - p0) / (p1 - p0)
                return from_oklab(tuple(a + (b - a) * u for a, b in zip(c0, c1)))
        return from_oklab(st[-1][1])

    return f


def blend_cubic(stops):
    """Monotone cubic (Fritsch-Carlson) per channel: smooth without overshoot."""
    st = stop_list(stops)
    xs = [p for p, _ in st]
    channels = []
    for ch in range(3):
        ys = [c[ch] for _, c in st]
        n = len(xs)
        d = [(ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]) for i in range(n - 1)]
        m = [d[0]] + [0.0 if d[i - 1] * d[i] <= 0 else (d[i - 1] + d[i]) / 2 for i in range(1, n - 1)] + [d[-1]]
        for i in range(n - 1):
            if d[i] == 0:
                m[i] = m[i + 1] = 0.0
            else:
                a, b = m[i] / d[i], m[i + 1] / d[i]
                s = a * a + b * b
                if s > 9:
                    k = 3 / math.sqrt(s)
                    m[i], m[i + 1] = k * a * d[i], k * b * d[i]
        channels.append((ys, m))

    def f(t):
        i = 0
        while i < len(xs) - 2 and t > xs[i + 1]:
            i += 1
        h = xs[i + 1] - xs[i]
        u = clamp((t - xs[i]) / h)
        h00, h10 = 2 * u ** 3 - 3 * u ** 2 + 1, u ** 3 - 2 * u ** 2 + u
        h01, h11 = -2 * u ** 3 + 3 * u ** 2, u ** 3 - u ** 2
        return tuple(clamp(h00 * ys[i] + h10 * h * m[i] + h01 * ys[i + 1] + h11 * h * m[i + 1], 0, 255)
                     for ys, m in channels)

    return f


def mirror(f):
    return lambda t: f(1 - abs(2 * t - 1))


def reverse(f):
    return lambda t: f(1 - t)


# ---------------------------------------------------------------------------
# Node gradients

GRID = 1000  # node positions are written with three decimals


def fit(f, tol=0.75):
    """Plain Linear nodes on the 0.001 grid within `tol` levels of f everywhere."""
    samples = [tuple(clamp(v, 0, 255) for v in f(i / GRID)) for i in range(GRID + 1)]
    node = [tuple(int(round(v)) for v in s) for s in samples]

    def fits(a, b):
        for i in range(a + 1, b):
            u = (i - a) / (b - a)
            for ch in range(3):
                v = node[a][ch] + (node[b][ch] - node[a][ch]) * u
                if abs(v - samples[i][ch]) > tol:
                    return False
        return True

    keep = [0]
    a = 0
    while a < GRID:
        b = a + 1
        while b + 1 <= GRID and fits(a, b + 1):
            b += 1
        keep.append(b)
        a = b
    return [(i / GRID, node[i], 0) for i in keep]


def raw(stops, interp=0):
    """Stops as nodes, each with the given shape (0 Linear, 1 Sine)."""
    return [(p, c, interp) for p, c in stop_list(stops)]


def os_colour(c):
    r, g, b = c
    return b * 65536 + g * 256 + r


def gradient_text(nodes):
    """The one-line gradient text Kel writes for plain nodes."""
    version = 9 if len(nodes) > 9 else 10
    out = [str(version), str(len(nodes))]
    for p, c, interp in nodes:
        if version == 9:
            out += [f"{p:.3f}", str(interp), str(os_colour(c))]
        else:
            out += [f"{p:.3f}", "0.500", "0.00", "0.00", "0.00", "0.00", "1.00", "0", str(interp),
                    str(os_colour(c))]
    return " ".join(out) + " "


# ---------------------------------------------------------------------------
# The library. Classic palettes are cyclic (the last colour is the first), so they
# repeat without a seam in exterior colourings.

def hard(*bands):
    """Bands of solid colour with hard edges: (end position, colour) pairs."""
    stops, start = [], 0.0
    for end, c in bands:
        stops += [(start, c), (end, c)]
        start = end
    return raw(stops)


def library():
    L = {}

    L["Classic Fractal"] = [
        ("Deep Sea Gold", fit(blend_cubic([(0, "000764"), (0.16, "206bcb"), (0.42, "edffff"), (0.6425, "ffaa00"),
                                           (0.8575, "000200"), (1, "000764")]))),
        ("Fire", fit(blend_rgb([(0, "000000"), (0.22, "700000"), (0.42, "e02800"), (0.62, "ff9a00"),
                                (0.82, "ffe860"), (0.93, "ffffff"), (1, "000000")]))),
        ("Electric Blue", fit(blend_rgb([(0, "000010"), (0.3, "00107a"), (0.55, "0060ff"), (0.75, "00e0ff"),
                                         (0.88, "ffffff"), (1, "000010")]))),
        ("Spectrum Cycle", fit(lambda t: hsv(360 * t, 1, 1))),
        ("Soft Rainbow", fit(lambda t: oklch(0.74, 0.13, 30 + 360 * t))),
        ("Zebra", raw([(k / 8, "ffffff" if k % 2 == 0 else "000000") for k in range(9)], 1)),
        ("Candy Stripes", raw([(0, "ff006e"), (0.2, "fb5607"), (0.4, "ffbe0b"), (0.6, "8338ec"),
                               (0.8, "3a86ff"), (1, "ff006e")], 1)),
        ("Ice and Fire", fit(blend_oklab([(0, "000000"), (0.17, "0a2a8c"), (0.33, "3cc8ff"), (0.5, "ffffff"),
                                          (0.67, "ffd23c"), (0.83, "c81e0a"), (1, "000000")]))),
        ("Midnight Lagoon", fit(blend_oklab([(0, "020818"), (0.3, "0b4f6c"), (0.55, "20bf9f"), (0.7, "d8f3a0"),
                                             (0.85, "1f6f5c"), (1, "020818")]))),
        ("Sunburst Rings", raw([(0, "2b1100"), (0.25, "ff9500"), (0.5, "fff3b0"), (0.75, "c43c00"),
                                (1, "2b1100")], 1)),
    ]

    L["Natural"] = [
        ("Sunset", fit(blend_oklab([(0, "1b0a3c"), (0.3, "6a1b6e"), (0.55, "e0405a"), (0.78, "ffa040"),
                                    (1, "fff2b0")]))),
        ("Ocean Depths", fit(blend_oklab([(0, "000814"), (0.3, "001d5c"), (0.6, "0077b6"), (0.82, "48cae4"),
                                          (1, "e8fbff")]))),
        ("Forest", fit(blend_oklab([(0, "0b1a0b"), (0.3, "1e4d2b"), (0.55, "4f7d2c"), (0.8, "a3b84a"),
                                    (1, "e6edb0")]))),
        ("Terrain", fit(blend_rgb([(0, "0a1f5c"), (0.3, "2f7fd0"), (0.34, "e8d9a0"), (0.4, "d9c27a"),
                                   (0.46, "5fa04a"), (0.62, "2f6b2a"), (0.78, "7a5c3a"), (0.9, "9c9590"),
                                   (1, "ffffff")]))),
        ("Desert Dunes", fit(blend_oklab([(0, "5c2a10"), (0.35, "b5652a"), (0.65, "e3b27a"), (1, "fbf0dc")]))),
        ("Autumn Leaves", fit(blend_oklab([(0, "3a0c0c"), (0.28, "9b2226"), (0.5, "e36414"), (0.72, "f4a300"),
                                           (0.88, "7f5539"), (1, "3a0c0c")]))),
        ("Aurora", fit(blend_oklab([(0, "020b1f"), (0.3, "0b3d4a"), (0.5, "2ef58a"), (0.68, "35d0e8"),
                                    (0.84, "8a4de8"), (1, "020b1f")]))),
        ("Clear Sky", fit(blend_oklab([(0, "fff6e0"), (0.25, "cfe8f7"), (0.6, "5aa6e0"), (1, "0b3a8c")]))),
        ("Lava Flow", fit(blend_rgb([(0, "000000"), (0.35, "3a0500"), (0.55, "c81e00"), (0.68, "ff8c00"),
                                     (0.74, "ffe066"), (0.82, "b01800"), (1, "000000")]))),
        ("Glacier", fit(blend_oklab([(0, "ffffff"), (0.3, "d4f1fb"), (0.65, "5fb7d9"), (1, "0a2f5c")]))),
    ]

    L["Metals"] = [
        ("Gold", fit(blend_cubic([(0, "3d2600"), (0.22, "8c6200"), (0.42, "d9a21b"), (0.52, "fff4b8"),
                                  (0.62, "d9a21b"), (0.82, "7a5200"), (1, "3d2600")]))),
        ("Silver", fit(blend_cubic([(0, "2a2d33"), (0.25, "7d838c"), (0.45, "c9ced6"), (0.53, "ffffff"),
                                    (0.62, "aab0b8"), (0.85, "5b6068"), (1, "2a2d33")]))),
        ("Copper", fit(blend_cubic([(0, "2e0f05"), (0.25, "8a3a14"), (0.45, "d2773c"), (0.55, "ffd0a8"),
                                    (0.66, "c0602a"), (0.85, "6b2a0c"), (1, "2e0f05")]))),
        ("Bronze", fit(blend_cubic([(0, "2a1606"), (0.3, "7a4a1e"), (0.5, "b87a3c"), (0.6, "ecc48e"),
                                    (0.75, "8a5a2a"), (1, "2a1606")]))),
        ("Chrome", fit(blend_rgb([(0, "101418"), (0.2, "e8eef5"), (0.35, "6a7886"), (0.48, "1a2026"),
                                  (0.5, "c8d4e0"), (0.7, "ffffff"), (0.85, "5a6672"), (1, "101418")]))),
        ("Rose Gold", fit(blend_cubic([(0, "4a2320"), (0.3, "a8645a"), (0.5, "e8b4a0"), (0.58, "fff0e8"),
                                       (0.7, "c9877a"), (1, "4a2320")]))),
        ("Titanium Oxide", fit(blend_oklab([(0, "d8c89a"), (0.2, "b8863c"), (0.4, "7a3a6e"), (0.55, "3a4aa8"),
                                            (0.75, "6fb0d8"), (0.9, "c8d8c0"), (1, "d8c89a")]))),
        ("Brass", fit(blend_cubic([(0, "2a2a0c"), (0.3, "7f7a2a"), (0.5, "c4bc58"), (0.58, "f6f4cc"),
                                   (0.72, "969034"), (1, "2a2a0c")]))),
    ]

    L["Neon"] = [
        ("Neon Nights", fit(blend_rgb([(0, "05000a"), (0.2, "ff1e8c"), (0.3, "40001a"), (0.5, "05000a"),
                                       (0.7, "00f0ff"), (0.8, "003040"), (1, "05000a")]))),
        ("Synthwave", fit(blend_oklab([(0, "12002b"), (0.35, "7a0cb0"), (0.6, "ff1e9a"), (0.8, "ff8a00"),
                                       (1, "ffee40")]))),
        ("Laser Lime", fit(blend_rgb([(0, "000500"), (0.4, "0a3000"), (0.5, "39ff14"), (0.53, "e8ffe0"),
                                      (0.6, "39ff14"), (0.75, "0a3000"), (1, "000500")]))),
        ("Electric Violet", fit(blend_oklab([(0, "07000f"), (0.4, "4b0082"), (0.65, "8f00ff"), (0.85, "ff66ff"),
                                             (1, "ffe0ff")]))),
        ("Cyber Glow", fit(blend_oklab([(0, "001414"), (0.3, "00ffd5"), (0.55, "00a3ff"), (0.75, "1a0066"),
                                        (1, "001414")]))),
        ("Hot Wire", fit(blend_rgb([(0, "000000"), (0.3, "200000"), (0.44, "ff3000"), (0.5, "ffff80"),
                                    (0.56, "ff3000"), (0.7, "200000"), (1, "000000")]))),
        ("Acid Rain", fit(blend_oklab([(0, "0b0033"), (0.35, "b6ff00"), (0.65, "00ffea"), (1, "0b0033")]))),
    ]

    L["Pastel"] = [
        ("Cotton Candy", fit(blend_oklab([(0, "ffc8dd"), (0.5, "bde0fe"), (1, "ffc8dd")]))),
        ("Mint Cream", fit(blend_oklab([(0, "f0fff4"), (0.5, "a8e6cf"), (1, "f0fff4")]))),
        ("Peach Sorbet", fit(blend_oklab([(0, "ffe5d9"), (0.35, "ffb4a2"), (0.7, "ffd6a5"), (1, "ffe5d9")]))),
        ("Lavender Fields", fit(blend_oklab([(0, "f3e8ff"), (0.4, "c8b6ff"), (0.7, "b8c0ff"), (1, "f3e8ff")]))),
        ("Baby Rainbow", fit(lambda t: oklch(0.88, 0.07, 20 + 360 * t))),
        ("Sherbet", fit(blend_oklab([(0, "ffadad"), (0.33, "ffd6a5"), (0.66, "fdffb6"), (1, "ffadad")]))),
        ("Sea Glass", fit(blend_oklab([(0, "d8f3dc"), (0.35, "95d5b2"), (0.7, "a9def9"), (1, "d8f3dc")]))),
    ]

    L["Monochrome"] = [
        ("Greyscale", raw([(0, "000000"), (1, "ffffff")])),
        ("Inverse Grey", raw([(0, "ffffff"), (1, "000000")])),
        ("Grey Cycle", raw([(0, "000000"), (0.5, "ffffff"), (1, "000000")], 1)),
        ("Sepia", fit(blend_oklab([(0, "1e140a"), (0.5, "8c6a43"), (1, "f5ead5")]))),
        ("Cyanotype", fit(blend_oklab([(0, "0a1f44"), (0.55, "2f6fa8"), (1, "e8f1fa")]))),
        ("Ink Bands", hard((0.125, "000000"), (0.25, "ffffff"), (0.375, "000000"), (0.5, "ffffff"),
                           (0.625, "000000"), (0.75, "ffffff"), (0.875, "000000"), (1, "ffffff"))),
        ("Green Phosphor", fit(blend_rgb([(0, "000800"), (0.7, "20c040"), (1, "c0ffc8")]))),
        ("Amber Monitor", fit(blend_rgb([(0, "0a0400"), (0.7, "d08000"), (1, "ffe0a0")]))),
        ("Blue Steel", fit(blend_oklab([(0, "0d1117"), (0.5, "4a6278"), (0.85, "b8c8d8"), (1, "0d1117")]))),
    ]

    L["Diverging"] = [
        ("Cool Warm", fit(msh_diverging((59, 76, 192), (180, 4, 38)))),
        ("Blue White Red", fit(blend_oklab([(0, "053061"), (0.25, "4393c3"), (0.5, "f7f7f7"), (0.75, "d6604d"),
                                            (1, "67001f")]))),
        ("Brown Teal", fit(blend_oklab([(0, "543005"), (0.25, "c48a3c"), (0.5, "f5f5f0"), (0.75, "4eb3a6"),
                                        (1, "003c30")]))),
        ("Purple Green", fit(blend_oklab([(0, "40004b"), (0.25, "a07cb8"), (0.5, "f7f7f7"), (0.75, "7cbf7a"),
                                          (1, "00441b")]))),
        ("Magenta Green", fit(blend_oklab([(0, "8e0152"), (0.25, "e38fc3"), (0.5, "f7f7f7"), (0.75, "a3d36a"),
                                           (1, "276419")]))),
        ("Red Yellow Blue", fit(blend_oklab([(0, "a50026"), (0.25, "f46d43"), (0.5, "ffffbf"), (0.75, "74add1"),
                                             (1, "313695")]))),
        ("Spectral", fit(blend_oklab([(0, "9e0142"), (0.2, "f46d43"), (0.4, "fee08b"), (0.6, "e6f598"),
                                      (0.8, "66c2a5"), (1, "5e4fa2")]))),
    ]

    cividis = blend_rgb([(k / 9, h) for k, h in enumerate(TEN_STEP["cividis"].split())])
    L["Perceptually Uniform"] = [
        ("Viridis", fit(poly_map("viridis"))),
        ("Magma", fit(poly_map("magma"))),
        ("Inferno", fit(poly_map("inferno"))),
        ("Plasma", fit(poly_map("plasma"))),
        ("Cividis", fit(cividis)),
        ("Viridis Mirror", fit(mirror(poly_map("viridis")))),
        ("Magma Mirror", fit(mirror(poly_map("magma")))),
        ("Inferno Reversed", fit(reverse(poly_map("inferno")))),
    ]
    return L


# ---------------------------------------------------------------------------
# Output


def write_pcg(path, lib):
    lines = ["; Kel system gradient presets. Generated by scripts/make-gradients.py; edit that script,",
             "; not this file."]
    for category, entries in lib.items():
        lines.append("")
        lines.append(f"[{category}]")
        for name, nodes in entries:
            lines.append(f"{name}={gradient_text(nodes)}")
    data = ("\r\n".join(lines) + "\r\n").encode("ascii")
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def sample_nodes(nodes, t):
    """What Kel shows for plain nodes (Linear or Sine), close enough for a preview."""
    for (p0, c0, i0), (p1, c1, _) in zip(nodes, nodes[1:]):
        if t <= p1:
            u = 1.0 if p1 <= p0 else (t - p0) / (p1 - p0)
            if i0 == 1:
                u = math.sin(u * math.pi / 2) ** 2
            return tuple(int(round(a + (b - a) * u)) for a, b in zip(c0, c1))
    return nodes[-1][1]


def write_png(path, width, height, rows):
    raw_rows = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw_rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_sheet(path, lib, width=512, strip=20, gap=4, category_gap=14):
    """All gradients as strips, top to bottom in file order, categories spaced apart."""
    rows = []
    background = (48, 48, 48)
    for category, entries in lib.items():
        rows += [list(background) * width] * category_gap
        for _, nodes in entries:
            line = []
            for x in range(width):
                line += sample_nodes(nodes, x / (width - 1))
            rows += [line] * strip
            rows += [list(background) * width] * gap
    write_png(path, width, len(rows), rows)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "data", "presets", "KelSystem.pcg"))
    parser.add_argument("--sheet", help="also write a contact sheet PNG of every gradient")
    parser.add_argument("--list", action="store_true", help="print category, name and node count")
    args = parser.parse_args()

    check_fits()
    lib = library()
    names = [(c, n) for c, entries in lib.items() for n, _ in entries]
    if len(set(names)) != len(names):
        sys.exit("duplicate gradient names")
    write_pcg(args.out, lib)
    if args.sheet:
        write_sheet(args.sheet, lib)
    if args.list:
        for category, entries in lib.items():
            for name, nodes in entries:
                print(f"{category:22} {name:20} {len(nodes):4} nodes")
    print(f"{len(names)} gradients in {len(lib)} categories -> {os.path.normpath(args.out)}")


if __name__ == "__main__":
    main()
