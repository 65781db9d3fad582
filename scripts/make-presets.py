#!/usr/bin/env python3
"""Generates Kel's shipped preset library (data/presets/KelSystem.kec, .keot, .kel, .kef).

The presets are described below as changes from a new picture's settings; this script
turns them into compact strings in the current versions (colour 27/18, trap 13,
lighting 23, formula 13). Gradients are computed from colour stops.

    python3 scripts/make-presets.py [output folder, default data/presets/]
"""
import math
import os
import sys

# ---- gradients ----

def os_colour(r, g, b):
    return (b << 16) | (g << 8) | r

def gradient(stops, interp=0):
    """stops: [(pos, (r, g, b)), ...] -> gradient text, version 10."""
    stops = sorted(stops)
    out = ["10", str(len(stops))]
    for pos, (r, g, b) in stops:
        out += ["%.3f" % pos, "0.500", "0.00", "0.00", "0.00", "0.00", "1.00", "0", str(interp),
                str(os_colour(r, g, b))]
    return " ".join(out) + " "

def even(colours, interp=0):
    n = len(colours)
    return gradient([(i / (n - 1), c) for i, c in enumerate(colours)], interp)

def hexc(s):
    s = s.lstrip("#")
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16))

def palette(*hexes):
    return [hexc(h) for h in hexes]

def hsv(h, s, v):
    h = (h % 360) / 60.0
    i = int(h) % 6
    f = h - int(h)
    p, q, t = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    r, g, b = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][i]
    return (round(r * 255), round(g * 255), round(b * 255))

def rainbow(start, turns=1.0, n=9, s=0.85, v=1.0):
    return [hsv(start + 360 * turns * i / (n - 1), s, v) for i in range(n)]

PALETTES = {
    "Fire": palette("000000", "3b0a02", "8c1c03", "d9480f", "f59f00", "ffe066", "ffffff"),
    "Ember": palette("0b0000", "4a0d0d", "a61e1e", "f76707", "ffd43b"),
    "Ocean": palette("00111f", "013a63", "01497c", "2a6f97", "61a5c2", "a9d6e5", "ffffff"),
    "Deep sea": palette("000814", "001d3d", "003566", "0077b6", "00b4d8", "90e0ef"),
    "Forest": palette("081c15", "1b4332", "2d6a4f", "52b788", "b7e4c7", "f1faee"),
    "Sunset": palette("1a1423", "3d1e6d", "8338ec", "ff006e", "fb5607", "ffbe0b"),
    "Gold": palette("1c1200", "5c3d00", "a67c00", "ffd700", "fff3b0", "a67c00", "3d2800"),
    "Silver": palette("101010", "4a4a4a", "a0a0a0", "f0f0f0", "8a8a8a", "2a2a2a"),
    "Copper": palette("1a0a05", "6e2c11", "b87333", "f4c095", "8c4a22", "2b120a"),
    "Neon": palette("000000", "ff00ff", "00ffff", "000000", "39ff14", "ffff00", "000000"),
    "Electric": palette("02010a", "1d0b5a", "3a0ca3", "4361ee", "4cc9f0", "ffffff"),
    "Pastel": palette("ffd6e0", "ffefcf", "d4f0c0", "c5e3f6", "e2d4f7", "ffd6e0"),
    "Candy": palette("ff9ff3", "feca57", "ff6b6b", "48dbfb", "1dd1a1", "ff9ff3"),
    "Ice": palette("ffffff", "d0f4ff", "7fd1f0", "2e86c1", "1b2631"),
    "Desert": palette("3e2723", "8d6e63", "d7ccc8", "ffcc80", "ef6c00", "4e342e"),
    "Earth": palette("2b1d0e", "5c4033", "8b7355", "c2b280", "556b2f", "2f4f2f"),
    "Grey": palette("000000", "ffffff"),
    "Ink": palette("ffffff", "000000"),
    "Twilight": palette("0d0221", "261447", "2e2157", "fd3777", "f706cf", "fd1d53"),
    "Lagoon": palette("004e64", "00a5cf", "9fffcb", "25a18e", "7ae582"),
    "Autumn": palette("2d0a00", "7f1d1d", "c2410c", "eab308", "65a30d"),
    "Royal": palette("10002b", "240046", "5a189a", "9d4edd", "e0aaff", "ffd60a"),
    "Rose": palette("2b0a12", "800f2f", "c9184a", "ff4d6d", "ffb3c1", "fff0f3"),
    "Mint": palette("002b1c", "046c4e", "2fbf71", "a7f3d0", "f0fff4"),
}

def pal(name):
    return even(PALETTES[name])

# ---- colour strings ----

REGION_FIELDS = [
    # block 1
    ("BndAlpha", "i", 0), ("ExtDE", "f", 0), ("ExtWrap", "f", 0), ("ExtDECurve", "i", 0),
    ("ExtPotlCurve", "i", 0), ("ExtPat1", "i", 0), ("ExtPat2", "i", 0), ("ExtAlt1", "f", 0),
    ("ExtAlt2", "f", 0), ("ExtFreqR", "i", 1), ("ExtFreqLong", "i", 1), ("ExtWaveType", "i", 0),
    ("IntCurve", "i", 0), ("IntWrap", "f", 0), ("FieldLines", "f", 0), ("FldNumber", "i", 4),
    ("FldPhase", "i", 0), ("FldWrap", "f", 0), ("FldCentered", "i", 1),
    # block 2
    ("BndThickness", 3, 0.7), ("ExtDensity", 4, 1), ("ExtOffset", 3, 0), ("ExtTexture", 3, 0),
    ("ExtSkew1", 3, 0), ("ExtSkew2", 3, 0), ("ExtMix", 2, 0), ("ExtBlend", 2, 0),
    ("ExtPatWave", 3, 0), ("ExtPatPower", 2, 0), ("IntDensity", 3, 1), ("IntOffset", 3, 0),
    ("FldTwist", 5, 0), ("FldThickness", 2, 0.25), ("FldTransition", 3, 0.95),
    ("FldDensityLat", 3, 1), ("FldDensityLong", 3, 0), ("FldWave", 4, 0), ("FldThickMod", 4, 0),
    ("FldOffset", 3, 0), ("ExtPatPowerMid", "f", 0), ("FldPatFreq", "i", 1),
    # block 3
    ("ExtFibers", "f", 0), ("FiberSine", "f", 0), ("FiberSmooth", "f", 1), ("FiberAltFlip", "f", 0),
    ("FiberMerge", 3, 0), ("FiberShear", 2, 1), ("FiberDensity", 3, 1), ("FiberAltFreq", 1, 1),
    ("IntDE", "i", 0), ("ExtFlipTexture", "f", 0), ("ExtClip", 3, 0),
    # block 4
    ("FldShift", 3, 0), ("IntTextureMix", 3, 0), ("IntPatPower", 2, 0), ("IntPatPowerMid", "f", 0),
    ("IntOctaves", "i", 0), ("IntOctRatio", 2, 2), ("IntOctRoughness", 2, 0.5), ("IntBlend", 2, 0),
    ("IntVariation1", 3, 0), ("IntSkew", 2, 0), ("IntRotate", "i", 0), ("IntPat2Freq", 2, 1),
    ("IntPat2Amt", 3, 0), ("IntPatFreqLong", 2, 4), ("IntPatFreqLat", 3, 1), ("IntPattern1", "i", 0),
    ("IntPattern2", "i", 0), ("IntShift1", "f", 0), ("IntAgate", "f", 0), ("TurbAmtBase", 3, 0),
    ("TurbAmtTexture", 3, 0), ("TurbAmtField", 3, 0), ("TurbPattern1", "i", 0), ("TurbFreqLong", 2, 4),
    ("TurbFreqLat", 3, 1), ("TurbOctaves", "i", 0), ("TurbOctRatio", 2, 2), ("TurbOctRough", 2, 0.5),
    # block 5
    ("BasinFldMask", "i", 0), ("BasinTextMask", "i", 0), ("BasinShift", 3, 0), ("CycleShift", 3, 0),
    ("SetCurve", "i", 0), ("SetGrad", "i", 1), ("SetMeanZIter", "i", 1), ("SetGradWrap", "f", 0),
    ("SetDensity", 3, 1), ("SetOffset", 3, 0),
]

TRAP_PLACEMENT = [
    ("OTShape", "i", 0), ("OTMinits", "i", 1), ("OTMaxits", "i", 0), ("OTPosX", 5, 0), ("OTPosY", 5, 0),
    ("OTScale", 7, 0.2), ("OTAspect", 3, 0), ("OTAngle", 1, 0), ("OTHole", 3, 0), ("OTVariation", 2, 0),
    ("OTIterstep", "i", 1), ("OTIterAngle", 2, 0), ("OTBackregion", "i", 0), ("OTFirst", "f", 0),
]
TRAP_COLOURING = [
    ("OTBaseType", "i", 0), ("OTPattern1", "i", 0), ("OTOctaves", "i", 0), ("OTRotate", "i", 0),
    ("OTPattern2", "i", 0), ("OTTurbPattern1", "i", 0), ("OTTurbOctaves", "i", 0), ("OTGradWrap", "f", 0),
    ("OTCentered", "f", 0), ("OTPolar", "f", 0), ("OTTexturePowerMid", "f", 0), ("OTPatAlt", "f", 0),
    ("OTAgate", "f", 0), ("OTDensity", 3, 1), ("OTOffset", 3, 0), ("OTShift", 4, 0), ("OTTexture", 3, 0),
    ("OTTexturePower", 2, 0), ("OTClip", 3, 0), ("OTPatFreqLat", 3, 4), ("OTPatFreqLong", 3, 4),
    ("OTVariation1", 3, 0), ("OTOctRatio", 2, 2), ("OTOctRoughness", 2, 0.5), ("OTSkew", 3, 0),
    ("OTBlend", 2, 0), ("OTPat2Freq", 3, 1), ("OTPat2Amt", 3, 0), ("OTTextureCurve", 2, 0),
    ("OTTurbAmtTexture", 3, 0), ("OTTurbFreqLong", 3, 4), ("OTTurbFreqLat", 3, 4),
    ("OTTurbOctRough", 2, 0.5), ("OTTurbOctRatio", 2, 2), ("OTShiftLat", 3, 0), ("OTShiftLong", 3, 0),
    ("OTTurbPhase", 2, 0), ("OTTextureFade", 1, 0), ("OTMoveLat", 3, 0), ("OTMoveLong", 3, 0),
    ("OTHardFade", "f", 0), ("OTPartOffset", 3, 0),
]

def tokens(fields, values):
    out = []
    for key, fmt, default in fields:
        v = values.get(key, default)
        if fmt in ("i", "f"):
            out.append(str(int(v)))
        else:
            out.append("%.*f" % (fmt, v))
    unknown = set(values) - {k for k, _, _ in fields}
    return out, unknown

def check_keys(values, *field_lists, extra=()):
    known = {k for fl in field_lists for k, _, _ in fl} | set(extra)
    bad = set(values) - known
    if bad:
        raise SystemExit("unknown keys: %s" % sorted(bad))

def colour_string(ext, intr, bnd=None, fld=None, traps=None, mode=0, **values):
    """traps: list of (values, gradient text) or None for orbit traps off."""
    check_keys(values, REGION_FIELDS)
    values.setdefault("ExtWrap", 1)  # repeating bands show the whole gradient near the set
    bnd = bnd or even([(255, 255, 255), (0, 0, 0)])
    fld = fld or even([(255, 255, 255), (0, 0, 0)])
    out = ["27" if traps else "18"] + tokens(REGION_FIELDS, values)[0]
    if traps:
        out.append(str(mode))
        for i, (tv, _) in enumerate(traps):
            check_keys(tv, TRAP_PLACEMENT, TRAP_COLOURING)
            out += tokens(TRAP_PLACEMENT, tv)[0] + tokens(TRAP_COLOURING, tv)[0]
            if i == 0:
                out.append(str(len(traps)))
    s = " ".join(out) + " <" + bnd + ">,<" + ext + ">,<" + intr + ">,<" + fld
    if traps:
        s += ">,<" + traps[0][1]
    s += ">"
    if traps:
        for _, g in traps[1:]:
            s += ",<" + g + ">"
    return s

def trap_string(grad, **values):
    check_keys(values, TRAP_PLACEMENT, TRAP_COLOURING)
    out = ["13"] + tokens(TRAP_PLACEMENT, values)[0] + tokens(TRAP_COLOURING, values)[0]
    return " ".join(out) + " <" + grad + ">"

# ---- lighting strings ----

LIGHTING_FIELDS_1 = [("LightBoundary", "f", 0), ("ExtContour", "i", 0), ("IntContour", "i", 1),
                     ("IntAddBump", "f", 0), ("ExtBumpPowerMid", "f", 0), ("MatSync", "f", 1),
                     ("legacy1", "i", 0), ("legacy2", "i", 0), ("IntTextBumpPowerMid", "f", 0)]
LIGHTING_FIELDS_2 = [("ExtDepth", 1, 100), ("IntDepth", 1, 100), ("ExtBump", 1, 0), ("IntBump", 1, 0),
                     ("IntBumpPower", 1, 0), ("ExtBumpPower", 1, 0), ("ExtBumpRipple", 1, 0),
                     ("ExtBumpRippleFreq", 2, 1), ("FOV", 1, 30), ("PanEnvMapH", 1, 0), ("EnvMapGamma", 2, 1),
                     ("IntTextureBump", 1, 0), ("IntTextBumpPower", 1, 0), ("PanEnvMapV", 1, 0),
                     ("LightSetCurve", "i", 0), ("SetMaterial", "i", 1), ("SetDepth", 1, 100),
                     ("FillLight", 1, 0), ("FogAmt", 2, 0), ("FogStart", 1, 0), ("FogCurve", 3, 0)]
LIGHTING_FIELDS_3 = [("OTMaterial", "i", 1), ("OTContour", "i", 0), ("FldMaterial", "i", 2),
                     ("IntMaterial", "i", 2), ("ExtMaterial", "i", 1), ("ExtClipMaterial", "i", 2),
                     ("OTClipMaterial", "i", 1), ("OTBumpPowerMid", "f", 0), ("OTClipCT", "f", 1)]
LIGHTING_FIELDS_3B = [("OTDepth", 1, 100), ("OTPower", 1, 0), ("OTBump", 1, 0), ("OTBumpPower", 1, 0)]
MATERIAL_FIELDS = [("Diffuse", 1, 70), ("DiffuseColor", 1, 100), ("Shininess", 1, 40), ("Metallic", 1, 0),
                   ("Reflection", 1, 0), ("Emission", 1, 0), ("NoiseAmt", 1, 0), ("NoiseFreq", 2, 8),
                   ("NoiseOcts", "i", 0), ("NoiseType", "i", 0), ("NoisePower", 1, 0), ("NoisePowerMid", "f", 0),
                   ("Refraction", 1, 0), ("IOR", 3, 1.33), ("Falloff", 2, 1), ("Specular", 1, 30),
                   ("DiffGradMode", "i", 1), ("SpecGradMode", "i", 1), ("NoiseRot", 1, 0),
                   ("NoiseOctRotate", "f", 0), ("NoiseRatio", 2, 2)]
WHITE = even([(255, 255, 255), (255, 255, 255)])
GREY = even([(128, 128, 128), (128, 128, 128)])

def lighting_string(lights, materials, ambient=(25.0, (255, 255, 255)), fog=None, envmap="", **values):
    """lights: [(intensity, (r,g,b), direction, elevation)]; materials: [(fields, diffuse, specular)]."""
    check_keys(values, LIGHTING_FIELDS_1, LIGHTING_FIELDS_2, LIGHTING_FIELDS_3, LIGHTING_FIELDS_3B)
    values = dict(values)
    values["MatSync"] = 1 if len(materials) == 1 else 0
    out = ["23"] + tokens(LIGHTING_FIELDS_1, values)[0] + tokens(LIGHTING_FIELDS_2, values)[0]
    out += tokens(LIGHTING_FIELDS_3, values)[0] + [str(len(materials))] + tokens(LIGHTING_FIELDS_3B, values)[0]
    out.append("1")  # OTNumTraps: every trap lit like trap 1
    out += ["%.1f" % ambient[0], str(os_colour(*ambient[1])), "1", str(len(lights))]
    for intensity, rgb, direction, elevation in lights:
        out += ["%.1f" % intensity, str(os_colour(*rgb)), "1", "%.1f" % direction, "%.1f" % elevation]
    for fields, _, _ in materials:
        check_keys(fields, MATERIAL_FIELDS)
        m = dict(fields)
        m.setdefault("Specular", 100 - m.get("Diffuse", 70))
        out += tokens(MATERIAL_FIELDS, m)[0]
    s = " ".join(out) + " *" + envmap + "*,<"
    for _, diffuse, specular in materials:
        s += (diffuse or WHITE) + ">,<" + (specular or WHITE) + ">,<"
    s += (fog or GREY) + ">"
    if values.get("ExtBump", 0) != 0:
        s += "0 0 0 0 1 1 0 0.000 0.000 0.00 0.00 0.000 "
    return s

# ---- formula strings ----

def formula_string(formula, zoom=0.0, cx=0.0, cy=0.0, mandel=True, c=(0.0, 0.0), iters=1024, itersm=512,
                   high=5.0, low=1.0, angle=0.0, flip=False, params=()):
    out = ["13", "1" if mandel else "0", str(iters), "%.3f" % high, "%.3f" % low, "960", "%.4f" % zoom,
           "%.18f" % cx, "%.18f" % cy, "1" if flip else "0", "%.1f" % angle, str(itersm), "0"]
    if mandel:
        out += ["1", "0", "1", "0"]
    else:
        out += ["%.18f" % c[0], "%.18f" % c[1]]
    out += [str(formula), str(len(params))] + ["%.10f" % p for p in params]
    return " ".join(out) + " "

# ---- the library ----

def interior(name):
    return pal(name)

def colour_presets():
    cats = {}
    # The fifteen default colour schemes of the colour memory spots.
    defaults = [
        ("Fire", "Ink", dict(ExtDensity=3, ExtPotlCurve=3)),
        ("Ocean", "Sunset", dict(ExtDensity=4.5, ExtPotlCurve=3)),
        ("Gold", "Royal", dict(ExtDensity=6, ExtWrap=1, ExtPotlCurve=3)),
        ("Electric", "Fire", dict(ExtDensity=3.6, ExtPotlCurve=3)),
        ("Forest", "Desert", dict(ExtDensity=3, ExtPotlCurve=3, IntWrap=1)),
        ("Sunset", "Ocean", dict(ExtDensity=9, ExtWrap=1, ExtPotlCurve=3)),
        ("Silver", "Copper", dict(ExtDensity=7.5, ExtWrap=1, ExtPotlCurve=3)),
        ("Neon", "Grey", dict(ExtDensity=12, ExtWrap=1, ExtPotlCurve=3)),
        ("Pastel", "Twilight", dict(ExtDensity=6, ExtWrap=1, ExtPotlCurve=3)),
        ("Ice", "Ember", dict(ExtDensity=3, ExtPotlCurve=3)),
        ("Autumn", "Lagoon", dict(ExtDensity=5.4, ExtWrap=1, ExtPotlCurve=3)),
        ("Royal", "Gold", dict(ExtDensity=4.5, ExtPotlCurve=3)),
        ("Candy", "Mint", dict(ExtDensity=15, ExtWrap=1, ExtPotlCurve=3)),
        ("Copper", "Deep sea", dict(ExtDensity=6.6, ExtWrap=1, ExtPotlCurve=3)),
        ("Grey", "Grey", dict(ExtDensity=3, ExtPotlCurve=3)),
    ]
    cats["Default"] = [(str(i), colour_string(pal(e), interior(i_), **v)) for i, (e, i_, v) in enumerate(defaults)]
    cats["Classic"] = [
        ("Black and white", colour_string(even(palette("000000", "ffffff")), pal("Grey"), ExtDensity=6, ExtWrap=1,
                                          ExtPotlCurve=3)),
        ("Rainbow", colour_string(even(rainbow(0, 1.0, 13)), pal("Ink"), ExtDensity=9, ExtWrap=1, ExtPotlCurve=3)),
        ("Rainbow bands", colour_string(even(rainbow(200, 2.0, 17)), pal("Grey"), ExtDensity=8, ExtWrap=1,
                                        ExtPotlCurve=3)),
        ("Blue glow", colour_string(pal("Electric"), pal("Ink"), ExtDensity=4.5, ExtPotlCurve=3)),
        ("Amber", colour_string(pal("Ember"), pal("Gold"), ExtDensity=3.6, ExtPotlCurve=3)),
        ("Distance ink", colour_string(pal("Ink"), pal("Grey"), ExtDE=1, ExtDensity=1, ExtPotlCurve=3)),
    ]
    cats["Fire"] = [
        ("Embers", colour_string(pal("Fire"), pal("Ember"), ExtDensity=3, ExtPotlCurve=3)),
        ("Furnace", colour_string(pal("Ember"), pal("Fire"), ExtDensity=7.5, ExtWrap=1, ExtPotlCurve=3)),
        ("Solar", colour_string(even(palette("000000", "ff4500", "ffd700", "ffffff", "ffd700", "ff4500")),
                                pal("Ember"), ExtDensity=9, ExtWrap=1, ExtPotlCurve=3)),
        ("Lava lines", colour_string(pal("Fire"), pal("Ember"), ExtDensity=3, ExtPotlCurve=3, FieldLines=1,
                                     FldNumber=8, FldThickness=0.3, fld=pal("Fire"))),
    ]
    cats["Water"] = [
        ("Lagoon", colour_string(pal("Lagoon"), pal("Deep sea"), ExtDensity=6, ExtWrap=1, ExtPotlCurve=3)),
        ("Abyss", colour_string(pal("Deep sea"), pal("Ocean"), ExtDensity=3.6, ExtPotlCurve=3)),
        ("Glacier", colour_string(pal("Ice"), pal("Deep sea"), ExtDensity=4.5, ExtPotlCurve=3)),
        ("Ripples", colour_string(pal("Ocean"), pal("Lagoon"), ExtDensity=12, ExtWrap=1, ExtPotlCurve=3,
                                  IntDensity=3, IntWrap=1)),
    ]
    cats["Metals"] = [
        ("Gold leaf", colour_string(pal("Gold"), pal("Copper"), ExtDensity=9, ExtWrap=1, ExtPotlCurve=3)),
        ("Silver", colour_string(pal("Silver"), pal("Ink"), ExtDensity=9, ExtWrap=1, ExtPotlCurve=3)),
        ("Copper", colour_string(pal("Copper"), pal("Gold"), ExtDensity=7.5, ExtWrap=1, ExtPotlCurve=3)),
        ("Bronze age", colour_string(pal("Desert"), pal("Copper"), ExtDensity=6, ExtWrap=1, ExtPotlCurve=3)),
    ]
    cats["Neon"] = [
        ("Night club", colour_string(pal("Neon"), pal("Ink"), ExtDensity=15, ExtWrap=1, ExtPotlCurve=3)),
        ("Synthwave", colour_string(pal("Twilight"), pal("Electric"), ExtDensity=9, ExtWrap=1, ExtPotlCurve=3)),
        ("Plasma", colour_string(pal("Royal"), pal("Neon"), ExtDensity=12, ExtWrap=1, ExtPotlCurve=3)),
        ("Laser lines", colour_string(pal("Electric"), pal("Ink"), ExtDensity=4.5, ExtPotlCurve=3, FieldLines=1,
                                      FldNumber=12, FldThickness=0.15, FldTwist=0.5, fld=pal("Neon"))),
    ]
    cats["Soft"] = [
        ("Pastel", colour_string(pal("Pastel"), pal("Candy"), ExtDensity=6, ExtWrap=1, ExtPotlCurve=3)),
        ("Candy", colour_string(pal("Candy"), pal("Pastel"), ExtDensity=9, ExtWrap=1, ExtPotlCurve=3)),
        ("Rose garden", colour_string(pal("Rose"), pal("Mint"), ExtDensity=6, ExtWrap=1, ExtPotlCurve=3)),
        ("Mint tea", colour_string(pal("Mint"), pal("Rose"), ExtDensity=4.5, ExtPotlCurve=3)),
    ]
    cats["Nature"] = [
        ("Forest", colour_string(pal("Forest"), pal("Earth"), ExtDensity=4.5, ExtPotlCurve=3)),
        ("Autumn", colour_string(pal("Autumn"), pal("Forest"), ExtDensity=6, ExtWrap=1, ExtPotlCurve=3)),
        ("Desert", colour_string(pal("Desert"), pal("Earth"), ExtDensity=6, ExtWrap=1, ExtPotlCurve=3)),
        ("Earth", colour_string(pal("Earth"), pal("Forest"), ExtDensity=3.6, ExtPotlCurve=3)),
    ]
    cats["Field lines"] = [
        ("Spokes", colour_string(pal("Sunset"), pal("Royal"), ExtDensity=4.5, ExtPotlCurve=3, FieldLines=1,
                                 FldNumber=6, FldThickness=0.4, fld=pal("Gold"))),
        ("Spirals", colour_string(pal("Ocean"), pal("Ice"), ExtDensity=4.5, ExtPotlCurve=3, FieldLines=1,
                                  FldNumber=4, FldTwist=1.5, FldThickness=0.5, fld=pal("Ice"))),
        ("Basket", colour_string(pal("Desert"), pal("Earth"), ExtDensity=3, ExtPotlCurve=3, FieldLines=1,
                                 FldNumber=16, FldThickness=1.01, FldDensityLong=2, FldCentered=3, fld=pal("Copper"))),
    ]
    return cats

def trap_presets():
    shapes = [("Point", 0), ("Cross", 1), ("Ring", 2), ("Square", 3), ("Star", 4), ("Spiral", 5),
              ("Flower", 6), ("Line", 7), ("Grid", 8), ("Heart", 9), ("Triangle", 10), ("Waves", 11)]
    names = list(PALETTES)
    out = []
    for i, (name, shape) in enumerate(shapes):
        out.append((name, trap_string(pal(names[(i * 5) % len(names)]), OTShape=shape, OTScale=0.15 + 0.05 * (i % 4),
                                      OTAspect=0.0, OTAngle=15.0 * i, OTHole=0.1 * (i % 3), OTDensity=1.0 + 0.5 * (i % 3),
                                      OTGradWrap=i % 2, OTMinits=1 + i % 3)))
    return {"Shapes": out[:6], "Ornaments": out[6:]}

def lighting_presets():
    plain = ({}, None, None)
    glossy = ({"Diffuse": 60, "Shininess": 80, "Specular": 60}, None, None)
    metal = ({"Diffuse": 40, "Shininess": 60, "Metallic": 80, "Specular": 80}, None, None)
    matte = ({"Diffuse": 90, "Shininess": 10, "Specular": 10}, None, None)
    glow = ({"Diffuse": 50, "Emission": 40, "Specular": 30}, None, None)
    white = (255, 255, 255)
    warm = (255, 230, 200)
    cool = (200, 220, 255)
    basic = lighting_string([(90.0, white, 120.0, 60.0), (50.0, white, 315.0, 60.0)], [plain], ExtDepth=100)
    return {
        "Basic": [
            ("Default", basic),
            ("Soft", lighting_string([(70.0, white, 135.0, 70.0)], [matte], ambient=(40.0, white))),
            ("Glossy", lighting_string([(90.0, white, 120.0, 55.0), (40.0, cool, 300.0, 40.0)], [glossy])),
            ("Metal", lighting_string([(100.0, warm, 130.0, 50.0), (60.0, cool, 310.0, 30.0)], [metal],
                                      ExtDepth=150)),
        ],
        "Studio": [
            ("Key and fill", lighting_string([(100.0, white, 135.0, 45.0), (30.0, white, 315.0, 30.0)], [glossy],
                                             FillLight=20)),
            ("Rim light", lighting_string([(60.0, white, 90.0, 20.0), (90.0, cool, 270.0, -10.0)], [glossy])),
            ("Three lights", lighting_string([(80.0, warm, 135.0, 50.0), (40.0, cool, 315.0, 40.0),
                                              (50.0, white, 225.0, 10.0)], [plain])),
            ("Two materials", lighting_string([(90.0, white, 120.0, 60.0)], [glossy, matte])),
        ],
        "Mood": [
            ("Sunset", lighting_string([(100.0, (255, 160, 80), 200.0, 15.0)], [plain], ambient=(20.0, (80, 60, 120)))),
            ("Moonlight", lighting_string([(70.0, (170, 190, 255), 60.0, 45.0)], [matte], ambient=(10.0, cool))),
            ("Glow", lighting_string([(60.0, white, 120.0, 60.0)], [glow], ambient=(30.0, white))),
            ("Misty", lighting_string([(80.0, white, 120.0, 60.0)], [plain], FogAmt=0.5, FogStart=20,
                                      FogCurve=1.0, fog=even(palette("c8d0d8", "e8eef4")))),
            ("Embossed", lighting_string([(90.0, white, 135.0, 45.0)], [plain], ExtBump=20, ExtBumpPower=1)),
        ],
    }

def formula_presets():
    return {
        "Classic": [
            ("Mandelbrot", formula_string(0, zoom=0.0, cx=-0.75, cy=0.0)),
            ("Seahorse valley", formula_string(0, zoom=1.6, cx=-0.7435, cy=0.1314, iters=2048, itersm=2048)),
            ("Douady rabbit", formula_string(0, mandel=False, c=(-0.122561166876653610, 0.744861766619744240))),
            ("Dendrite", formula_string(0, mandel=False, c=(0.0, 1.0))),
        ],
        "Powers": [
            ("Cubic", formula_string(1, zoom=0.1, cx=0.0, cy=0.0)),
            ("Burning Ship", formula_string(7, zoom=1.1, cx=-1.76, cy=-0.035, flip=True)),
            ("Power five", formula_string(53, zoom=0.05, params=(5,))),
        ],
        "Rational": [
            ("Nova", formula_string(52, zoom=0.3)),
            ("Magnetic", formula_string(23, zoom=-0.6, cx=0.5)),
            ("Real power", formula_string(13, zoom=0.3)),
        ],
        "Transcendental": [
            ("Expo", formula_string(32, zoom=0.0)),
            ("Sinopoly", formula_string(18, zoom=0.0)),
        ],
    }

def write_file(path, cats):
    lines = []
    for i, (cat, entries) in enumerate(cats.items()):
        if i:
            lines.append("")
        lines.append("[%s]" % cat)
        for name, value in entries:
            lines.append("%s=%s" % (name, value))
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")

def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data", "presets")
    os.makedirs(out, exist_ok=True)
    write_file(os.path.join(out, "KelSystem.kec"), colour_presets())
    write_file(os.path.join(out, "KelSystem.keot"), trap_presets())
    write_file(os.path.join(out, "KelSystem.kel"), lighting_presets())
    write_file(os.path.join(out, "KelSystem.kef"), formula_presets())

if __name__ == "__main__":
    main()
