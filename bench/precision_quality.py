#!/usr/bin/env python3
"""precision_quality.py - how far the "Auto" picture is from the "Extended always" one.

    bench/precision_quality.py AUTO.png EXTENDED.png [DIFF.png]

Prints the share of pixels within one level per channel, the largest channel difference
and the mean; DIFF.png (optional) shows every pixel off by more than one level in white
on black, and the others by their difference times 64, so any structure stands out.
Reads the pictures through ImageMagick's `convert` (binary PPM), needs nothing else.
"""
import subprocess
import sys


def read_ppm(path):
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos:pos + 3 * w * h]


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    wa, ha, a = read_ppm(sys.argv[1])
    wb, hb, b = read_ppm(sys.argv[2])
    if (wa, ha) != (wb, hb):
        print(f"sizes differ: {wa}x{ha} and {wb}x{hb}")
        return 1
    n = wa * ha
    off = 0
    worst = 0
    total = 0
    diff = bytearray(3 * n)
    for i in range(n):
        d = max(abs(a[3 * i + k] - b[3 * i + k]) for k in range(3))
        total += sum(abs(a[3 * i + k] - b[3 * i + k]) for k in range(3))
        worst = max(worst, d)
        if d > 1:
            off += 1
            diff[3 * i:3 * i + 3] = b"\xff\xff\xff"
        else:
            diff[3 * i:3 * i + 3] = bytes([d * 64] * 3)
    within = 100.0 * (n - off) / n
    print(f"{within:.3f}% within one level ({off} of {n} pixels off), worst {worst}, "
          f"mean {total / (3 * n):.4f} levels per channel")
    if len(sys.argv) > 3:
        header = f"P6 {wa} {ha} 255\n".encode()
        subprocess.run(["convert", "ppm:-", sys.argv[3]], input=header + bytes(diff), check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
