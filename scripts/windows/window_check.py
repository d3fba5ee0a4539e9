#!/usr/bin/env python3
"""Checks that the Orvalis window shows its logo, on Xvfb's screen.

Usage: window_check.py SCREEN_XWD LOGO_PNG X Y WIDTH HEIGHT [SAVE_PNG]

SCREEN_XWD is the frame buffer Xvfb keeps with -fbdir (an XWD image); X, Y,
WIDTH, HEIGHT the window's place on it (xwininfo). The logo is drawn 40 x 40
in the window's header: the check looks for the place in the window's top
part where the logo, reduced to 40 x 40, matches the screen best, on the
logo's opaque pixels. Exit status 0 when it matches closely, 1 otherwise.
SAVE_PNG, when given, receives the window's top part as it was on screen.
"""
import struct
import sys
import zlib


def read_png_rgba(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat = 8, b""
    width = height = 0
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 6 or interlace != 0:
                raise ValueError("only 8-bit RGBA, not interlaced")
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, rows


def reduce_logo(path, side):
    """The logo boxed down to side x side: (r, g, b, alpha) per pixel."""
    w, h, rows = read_png_rgba(path)
    out = []
    for ty in range(side):
        line = []
        for tx in range(side):
            y0, y1 = ty * h // side, (ty + 1) * h // side
            x0, x1 = tx * w // side, (tx + 1) * w // side
            acc = [0, 0, 0, 0]
            for y in range(y0, y1):
                row = rows[y]
                for x in range(x0, x1):
                    a = row[4 * x + 3]
                    acc[0] += row[4 * x] * a
                    acc[1] += row[4 * x + 1] * a
                    acc[2] += row[4 * x + 2] * a
                    acc[3] += a
            n = (y1 - y0) * (x1 - x0)
            alpha = acc[3] / n
            line.append(tuple(v / acc[3] if acc[3] else 0 for v in acc[:3]) + (alpha,))
        out.append(line)
    return out


def read_xwd(path):
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    (header_size, _, _, _, width, height, _, byte_order, _, _, _, bits_per_pixel, bytes_per_line, _,
     red_mask, green_mask, blue_mask, _, _, ncolors) = header[:20]
    if bits_per_pixel != 32:
        raise ValueError("only 32-bit frame buffers")
    start = header_size + 12 * ncolors
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        s = 0
        while mask and not mask & 1:
            mask >>= 1
            s += 1
        return s

    shifts = (shift(red_mask), shift(green_mask), shift(blue_mask))

    def pixel(x, y):
        (v,) = struct.unpack_from(order + "I", data, start + y * bytes_per_line + 4 * x)
        return ((v & red_mask) >> shifts[0], (v & green_mask) >> shifts[1], (v & blue_mask) >> shifts[2])

    return width, height, pixel


def write_png(path, width, height, rgb_rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + row for row in rgb_rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    screen, logo_path = sys.argv[1], sys.argv[2]
    wx, wy, ww, wh = (int(v) for v in sys.argv[3:7])
    side = 40
    logo = reduce_logo(logo_path, side)
    # The logo's well-covered pixels, a few hundred of them, carry the match.
    samples = [(x, y, logo[y][x][:3]) for y in range(side) for x in range(side) if logo[y][x][3] >= 250]
    samples = samples[:: max(1, len(samples) // 300)]
    if len(samples) < 50:
        print("window_check: the logo has too few opaque pixels")
        return 1
    sw, sh, pixel = read_xwd(screen)
    if len(sys.argv) > 7:
        x0, y0 = max(wx, 0), max(wy, 0)
        x1, y1 = min(wx + ww, sw), min(wy + min(wh, 160), sh)
        rows = [bytes(c for x in range(x0, x1) for c in pixel(x, y)) for y in range(y0, y1)]
        write_png(sys.argv[7], x1 - x0, y1 - y0, rows)
    best = (1e9, 0, 0)
    for y in range(max(wy, 0), min(wy + min(wh, 160) - side, sh - side) + 1):
        for x in range(max(wx, 0), min(wx + ww - side, sw - side) + 1):
            err = 0.0
            for (lx, ly, colour) in samples:
                p = pixel(x + lx, y + ly)
                err += abs(p[0] - colour[0]) + abs(p[1] - colour[1]) + abs(p[2] - colour[2])
                if err > best[0] * 3 * len(samples):
                    break  # already worse than the best place
            err /= 3 * len(samples)
            if err < best[0]:
                best = (err, x, y)
    print("window_check: best logo match at (%d, %d), mean difference %.1f per channel" % (best[1], best[2], best[0]))
    return 0 if best[0] <= 24 else 1


if __name__ == "__main__":
    sys.exit(main())
