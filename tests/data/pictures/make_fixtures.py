#!/usr/bin/env python3
"""Writes the picture fixtures of picture_test.cpp into this directory.

Every file is built byte by byte except red.jpg and interlaced.png, which come
from ImageMagick's convert. Run it again after changing a fixture here.
"""
import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def read(name):
    with open(os.path.join(HERE, name), "rb") as f:
        return f.read()


# 3 x 2 pixels as (R, G, B, A), top row first.
PIXELS = [
    [(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0)],
    [(255, 255, 255, 255), (0, 0, 0, 255), (10, 20, 30, 255)],
]


def bmp24(pixels):
    h, w = len(pixels), len(pixels[0])
    stride = (w * 3 + 3) // 4 * 4
    rows = b""
    for row in reversed(pixels):
        line = b"".join(bytes((b, g, r)) for r, g, b, _ in row)
        rows += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(rows), 0, 0, 14 + 40)
    return head + info + rows


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_rgba(pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def png_header_only(w, h):
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))


def gif_lzw(indices, min_size):
    # Literal codes only, with a clear code often enough that the code width
    # never grows: valid LZW that any decoder reads.
    clear, end = 1 << min_size, (1 << min_size) + 1
    width = min_size + 1
    codes = [clear]
    run = 0
    for i in indices:
        if run == (1 << min_size) - 2:
            codes.append(clear)
            run = 0
        codes.append(i)
        run += 1
    codes.append(end)
    bits, nbits, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits)
    blocks = b""
    for i in range(0, len(out), 255):
        part = bytes(out[i:i + 255])
        blocks += bytes((len(part),)) + part
    return bytes((min_size,)) + blocks + b"\0"


def gif_frame(left, top, w, h, indices, transparent=None):
    gce = b""
    if transparent is not None:
        gce = b"\x21\xf9\x04" + bytes((1,)) + struct.pack("<H", 0) + bytes((transparent,)) + b"\0"
    desc = b"\x2c" + struct.pack("<HHHHB", left, top, w, h, 0)
    return gce + desc + gif_lzw(indices, 2)


def gif(screen_w, screen_h, palette, frames):
    table = b"".join(bytes(c) for c in palette)
    head = b"GIF89a" + struct.pack("<HHBBB", screen_w, screen_h, 0x80 | 0x70 | 1, 0, 0) + table
    return head + b"".join(frames) + b"\x3b"


def ico(entries):
    # entries: (width, height, bits, data) in directory order.
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    body = b""
    for w, h, bits, data in entries:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, bits, len(data), offset + len(body))
        body += data
    return out + body


def dib(w, h, bits, xor_rows, mask_rows, palette=()):
    # xor_rows and mask_rows top row first, already packed.
    stride = (w * bits + 31) // 32 * 4
    mstride = (w + 31) // 32 * 4
    xor = b"".join(r + b"\0" * (stride - len(r)) for r in reversed(xor_rows))
    mask = b"".join(r + b"\0" * (mstride - len(r)) for r in reversed(mask_rows))
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, bits, 0, len(xor) + len(mask), 0, 0, len(palette), 0)
    return info + pal + xor + mask


def main():
    write("rgb.bmp", bmp24(PIXELS))
    write("rgba.png", png_rgba(PIXELS))

    # GIF: 4 x 3 screen, first frame 3 x 2 at (1, 1) with index 3 transparent,
    # second frame all blue.
    palette = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 0, 0)]
    first = gif_frame(1, 1, 3, 2, [3, 0, 1, 2, 2, 0], transparent=3)
    second = gif_frame(0, 0, 4, 3, [2] * 12)
    anim = gif(4, 3, palette, [first, second])
    write("anim.gif", anim)

    # Icons. icon_mask.ico: a 2 x 2 24-bit image, then the 4 x 4 4-bit one that
    # must be chosen; its mask makes the left column and the pixel (3, 3)
    # transparent.
    small = dib(2, 2, 24, [b"\x00\x00\xff" * 2] * 2, [b"\0"] * 2)
    pal16 = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)] + [(128, 128, 128)] * 12
    xor4 = [bytes((0x12, 0x31))] * 4  # pixels 1, 2, 3, 1 on every row
    mask4 = [b"\x80", b"\x80", b"\x80", b"\x90"]
    big = dib(4, 4, 4, xor4, mask4, pal16)
    write("icon_mask.ico", ico([(2, 2, 24, small), (4, 4, 4, big)]))

    # icon_alpha.ico: 32-bit with alpha, the PIXELS again, mask all opaque.
    xor32 = [b"".join(bytes((b, g, r, a)) for r, g, b, a in row) for row in PIXELS]
    write("icon_alpha.ico", ico([(3, 2, 32, dib(3, 2, 32, xor32, [b"\0"] * 2))]))

    # icon_png.ico: the PNG itself as the entry.
    write("icon_png.ico", ico([(3, 2, 32, png_rgba(PIXELS))]))

    subprocess.run(["convert", "-size", "8x8", "xc:rgb(200,30,60)", "-quality", "100",
                    os.path.join(HERE, "red.jpg")], check=True)
    subprocess.run(["convert", os.path.join(HERE, "rgb.bmp"), "-scale", "300%", "-interlace", "PNG",
                    "-define", "png:color-type=2", os.path.join(HERE, "interlaced.png")], check=True)

    # Damaged files.
    png = read("rgba.png")
    write("bad_truncated.png", png[:len(png) - 30])
    jpg = read("red.jpg")
    write("bad_truncated.jpg", jpg[:len(jpg) * 2 // 3])
    write("bad_truncated.gif", anim[:len(anim) - 40])
    bmp = read("rgb.bmp")
    write("bad_truncated.bmp", bmp[:len(bmp) - 10])
    write("bad_garbage.jpg", b"this is not a picture\n")
    write("bad_empty.png", b"")
    head = struct.pack("<2sIHHI", b"BM", 54, 0, 0, 54)
    write("bad_huge.bmp", head + struct.pack("<IiiHHIIiiII", 40, 100000, 100000, 1, 24, 0, 0, 0, 0, 0, 0))
    write("bad_huge.png", png_header_only(20000, 20000))
    write("bad_huge.gif", gif(65535, 65535, palette, [gif_frame(0, 0, 1, 1, [0])]))
    write("bad_offset.ico", struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, 1128, 1000))
    # A bitmap entry whose header claims 2000 x 2000 pixels in 40 bytes.
    liar = struct.pack("<IiiHHIIiiII", 40, 2000, 4000, 1, 32, 0, 0, 0, 0, 0, 0)
    write("bad_liar.ico", ico([(0, 0, 32, liar)]))


if __name__ == "__main__":
    main()
