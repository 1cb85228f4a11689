#!/usr/bin/python3
"""Clipped pictures read back by another JPEG decoder (djpeg, from
libjpeg-turbo-progs): $PELVANE_TOOLS/clip_picture fits a BMP that this
script writes to a frame and writes the quality-99 result; djpeg decodes it
to a PPM, and every pixel is compared with what the placement rule says the
frame holds: the picture's centre at the frame's centre moved by the
offsets, each half rounded toward zero, background elsewhere."""

import os
import struct
import subprocess
import tempfile
import unittest

TOOLS = os.environ.get("PELVANE_TOOLS", "")


def write_bmp(path, width, height, colour):
    """A 24-bit bottom-up BMP with a version 3 header; colour(x, y) -> (r, g, b)."""
    stride = (width * 3 + 3) // 4 * 4
    rows = b""
    for y in reversed(range(height)):
        row = b"".join(bytes((b, g, r)) for r, g, b in (colour(x, y) for x in range(width)))
        rows += row + b"\0" * (stride - len(row))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + 40 + len(rows), 0, 0, 14 + 40) + header + rows)


def read_ppm(data):
    """A binary PPM (P6, maxval 255) as (width, height, rows of (r, g, b))."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:]
    assert len(pixels) == width * height * 3
    return width, height, [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
                           for y in range(height)]


def smooth(x, y):
    """A picture of gentle gradients, as photos have."""
    return (40 + 3 * x % 200, 30 + 4 * y % 200, 90 + (x + y) % 120)


class ClipDecode(unittest.TestCase):
    def clip(self, folder, source, frame, zoom, offset, background):
        r = subprocess.run([os.path.join(TOOLS, "clip_picture"), source, str(frame[0]), str(frame[1]), str(zoom),
                            str(offset[0]), str(offset[1]), "%06X" % background, folder],
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
        result = r.stdout.decode("utf-8").strip()
        self.assertRegex(os.path.basename(result), r"^\d{14}(-\d+)?\.jpg$")
        ppm = subprocess.run(["djpeg", "-ppm", result], capture_output=True, check=True, timeout=60).stdout
        return read_ppm(ppm)

    def expect(self, decoded, frame, pixel, tolerance, skip=lambda x, y: False):
        width, height, rows = decoded
        self.assertEqual((width, height), frame)
        worst, where = 0, None
        for y in range(height):
            for x in range(width):
                if skip(x, y):
                    continue
                d = max(abs(a - b) for a, b in zip(rows[y][x], pixel(x, y)))
                if d > worst:
                    worst, where = d, (x, y, rows[y][x], pixel(x, y))
        self.assertLessEqual(worst, tolerance, "worst pixel (x, y, decoded, expected): %r" % (where,))

    def test_placed_by_the_centre_at_zoom_100(self):
        bg = (0x33, 0x66, 0x99)
        cases = [
            # (what, picture size, frame, offset)
            ("larger picture, cut around its centre", (81, 61), (50, 30), (0, 0)),
            ("smaller picture, surrounded by the background", (21, 11), (64, 48), (0, 0)),
            ("smaller picture moved left and down", (21, 11), (33, 17), (-9, 5)),
            ("larger picture moved to show a corner", (81, 61), (40, 24), (25, -18)),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for what, (pw, ph), frame, (dx, dy) in cases:
                with self.subTest(what):
                    source = os.path.join(folder, "picture.bmp")
                    write_bmp(source, pw, ph, smooth)
                    left = frame[0] // 2 + dx - pw // 2
                    top = frame[1] // 2 + dy - ph // 2

                    def pixel(x, y):
                        px, py = x - left, y - top
                        return smooth(px, py) if 0 <= px < pw and 0 <= py < ph else bg

                    def at_edge(x, y):
                        # the step between picture and background blurs a little
                        return (x - left in (-1, 0, pw - 1, pw) and top - 1 <= y <= top + ph) or \
                            (y - top in (-1, 0, ph - 1, ph) and left - 1 <= x <= left + pw)

                    decoded = self.clip(folder, source, frame, 100, (dx, dy), 0x336699)
                    self.expect(decoded, frame, pixel, 6, at_edge)
                    self.expect(decoded, frame, pixel, 40)

    def test_moved_out_of_the_frame(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "picture.bmp")
            write_bmp(source, 30, 20, smooth)
            for offset in [(1000, 0), (0, -27), (-40, 40)]:
                with self.subTest(offset=offset):
                    decoded = self.clip(folder, source, (37, 23), 100, offset, 0xF0C020)
                    self.expect(decoded, (37, 23), lambda x, y: (0xF0, 0xC0, 0x20), 2)

    def test_zoom_limits(self):
        """Four squares of 5 x 5: at 300 % (asked for 400) each is 15 x 15, at
        30 % (asked for 10) the 40 x 40 version is 12 x 12 in all."""
        quad = [[(255, 0, 0), (0, 255, 0)], [(0, 0, 255), (255, 255, 255)]]
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "quad.bmp")
            write_bmp(source, 10, 10, lambda x, y: quad[y // 5][x // 5])
            decoded = self.clip(folder, source, (50, 40), 400, (0, 0), 0x000000)
            left, top = 25 - 15, 20 - 15

            def big(x, y):
                px, py = x - left, y - top
                return quad[py // 15][px // 15] if 0 <= px < 30 and 0 <= py < 30 else (0, 0, 0)

            def near_step(x, y):
                return any(abs(x - left - e) <= 2 for e in (0, 15, 30)) or \
                    any(abs(y - top - e) <= 2 for e in (0, 15, 30))

            self.expect(decoded, (50, 40), big, 6, near_step)

            write_bmp(source, 40, 40, lambda x, y: quad[y // 20][x // 20])
            decoded = self.clip(folder, source, (20, 20), 10, (0, 0), 0x000000)
            left = top = 10 - 6

            def small(x, y):
                px, py = x - left, y - top
                return quad[py // 6][px // 6] if 0 <= px < 12 and 0 <= py < 12 else (0, 0, 0)

            self.expect(decoded, (20, 20), small, 8,
                        lambda x, y: any(abs(x - left - e) <= 1 for e in (0, 6, 12)) or
                        any(abs(y - top - e) <= 1 for e in (0, 6, 12)))


if __name__ == "__main__":
    unittest.main()
