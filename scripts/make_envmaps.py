#!/usr/bin/env python3
"""Writes the environment maps shipped with Kel (standard library only).

    python3 scripts/make_envmaps.py envmaps

sky-panorama.png   2:1 panorama: blue sky with a sun, hazy horizon, brown ground
studio-ball.png    mirror ball: dark studio with three soft boxes and a warm floor
sunset-panorama.png 2:1 panorama: orange sunset over a dark sea
The pictures are computed, so running the script again gives the same files.
"""
import math
import struct
import sys
import zlib
from pathlib import Path


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b) bytes, y = 0 the top row."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(tag, data):
        c = tag + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    Path(path).write_bytes(png)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def to_bytes(c):
    return bytes(max(0, min(255, int(round(v)))) for v in c)


def sky(direction, sun_dir, zenith, horizon, ground_near, ground_far, sun_colour, sun_size):
    x, y, z = direction
    if y >= 0:
        c = mix(horizon, zenith, y ** 0.5)
    else:
        c = mix(ground_near, ground_far, (-y) ** 0.6)
    d = x * sun_dir[0] + y * sun_dir[1] + z * sun_dir[2]
    glow = max(0.0, d) ** 60 * 0.6 + (1.0 if d > math.cos(sun_size) else 0.0)
    return tuple(c[i] + sun_colour[i] * glow for i in range(3))


def panorama(width, height, **kw):
    def pixel(px, py):
        lon = ((px + 0.5) / width * 2 - 1) * math.pi
        lat = (0.5 - (py + 0.5) / height) * math.pi
        d = (math.cos(lat) * math.sin(lon), math.sin(lat), math.cos(lat) * math.cos(lon))
        return to_bytes(sky(d, **kw))
    return pixel


def norm(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def studio_ball(size):
    boxes = [  # direction, angular half size, colour
        (norm((-0.6, 0.6, 0.5)), 0.35, (255, 250, 240)),
        (norm((0.7, 0.4, 0.3)), 0.25, (200, 220, 255)),
        (norm((0.0, 0.9, -0.4)), 0.3, (255, 255, 255)),
    ]

    def pixel(px, py):
        u = (px + 0.5) / size - 0.5
        v = 0.5 - (py + 0.5) / size
        r = math.hypot(u, v)
        if r > 0.5:
            return to_bytes((20, 20, 22))
        # Inverse of the mirror-ball mapping: rho = b/2 - b^2/8 with b the angle from the
        # viewing axis in units of 90 degrees.
        b = 2 - math.sqrt(max(0.0, 4 - 16 * r))
        ang = b * math.pi / 2
        s = math.sin(ang)
        d = (u / r * s if r > 0 else 0.0, v / r * s if r > 0 else 0.0, math.cos(ang))
        c = mix((60, 50, 40), (28, 28, 34), (d[1] + 1) / 2) if d[1] < 0 else mix((28, 28, 34), (12, 12, 16), d[1])
        for bd, half, col in boxes:
            dot = sum(d[i] * bd[i] for i in range(3))
            ang_to = math.acos(max(-1.0, min(1.0, dot)))
            if ang_to < half:
                edge = min(1.0, (half - ang_to) / 0.05)
                c = mix(c, col, edge)
            else:
                c = tuple(c[i] + col[i] * 0.15 * math.exp(-(ang_to - half) * 6) for i in range(3))
        return to_bytes(c)
    return pixel


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "envmaps")
    out.mkdir(parents=True, exist_ok=True)
    write_png(out / "sky-panorama.png", 512, 256,
              panorama(512, 256, sun_dir=norm((0.5, 0.45, 0.7)), zenith=(40, 90, 190), horizon=(200, 215, 230),
                       ground_near=(120, 100, 80), ground_far=(60, 50, 40), sun_colour=(255, 240, 200),
                       sun_size=0.06))
    write_png(out / "sunset-panorama.png", 512, 256,
              panorama(512, 256, sun_dir=norm((-0.3, 0.05, 0.95)), zenith=(30, 30, 80), horizon=(250, 140, 60),
                       ground_near=(40, 30, 50), ground_far=(10, 10, 25), sun_colour=(255, 200, 120),
                       sun_size=0.05))
    write_png(out / "studio-ball.png", 256, 256, studio_ball(256))


if __name__ == "__main__":
    main()
