#!/usr/bin/env python3
"""Writes the bad picture files of bad_input_test.cpp into this directory.

Built from the good fixtures of ../pictures (and its helpers) by cutting,
renaming or patching a few bytes. Run it again after changing a fixture here.
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PICTURES = os.path.join(HERE, "..", "pictures")
sys.path.insert(0, PICTURES)
import make_fixtures as pic  # noqa: E402


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def read(name):
    with open(os.path.join(PICTURES, name), "rb") as f:
        return f.read()


def flat_dib(w, h, bits, bgr, palette=()):
    # Every pixel the same colour (24/32 bits) or palette index 1 (4/8 bits);
    # mask all opaque.
    if bits == 32:
        row = bytes(bgr) * w
    elif bits == 24:
        row = bytes(bgr[:3]) * w
    elif bits == 8:
        row = b"\x01" * w
    else:
        row = b"\x11" * ((w + 1) // 2)
    return pic.dib(w, h, bits, [row] * h, [b"\0" * ((w + 7) // 8)] * h, palette)


def with_sof_size(jpeg, w, h):
    # Rewrites the height and width of the first start-of-frame marker.
    i = 2
    while i + 4 <= len(jpeg):
        marker, length = jpeg[i + 1], struct.unpack(">H", jpeg[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            return jpeg[:i + 5] + struct.pack(">HH", h, w) + jpeg[i + 9:]
        i += 2 + length
    raise ValueError("no SOF marker")


def progressive_grey(bits):
    # 8 x 8 grey in a progressive JPEG whose progression is sound and long:
    # the DC scan, then each of the 63 AC coefficients in a scan of its own
    # at `bits` bits of approximation, refined one bit a scan. Every block is
    # flat: each scan holds one Huffman code (DC difference 0, or end of band).
    def segment(marker, body):
        return bytes((0xFF, marker)) + struct.pack(">H", 2 + len(body)) + body

    def scan(ss, se, ah, al):
        return segment(0xDA, bytes((1, 1, 0x00, ss, se, ah << 4 | al))) + b"\x7f"

    one_code = bytes((1,)) + b"\0" * 15 + b"\0"  # one code of 1 bit, for symbol 0
    out = b"\xff\xd8" + segment(0xDB, b"\0" + b"\x01" * 64)
    out += segment(0xC2, struct.pack(">BHHB", 8, 8, 8, 1) + bytes((1, 0x11, 0)))
    out += segment(0xC4, b"\x00" + one_code + b"\x10" + one_code)
    out += scan(0, 0, 0, 0)
    for k in range(1, 64):
        out += scan(k, k, 0, bits - 1)
        for ah in range(bits - 1, 0, -1):
            out += scan(k, k, ah, ah - 1)
    return out + b"\xff\xd9"


def main():
    png, bmp, gif, jpg = read("rgba.png"), read("rgb.bmp"), read("anim.gif"), read("red.jpg")
    icon = read("icon_mask.ico")

    # Cut short inside the chosen image's pixels.
    write("truncated.ico", icon[:len(icon) - 20])

    # Good bytes behind the wrong extension.
    write("png_bytes.bmp", png)
    write("png_bytes.jpg", png)
    write("png_bytes.gif", png)
    write("png_bytes.ico", png)
    write("bmp_bytes.png", bmp)
    write("jpg_bytes.gif", jpg)

    # No pixels, or a negative count of them.
    write("zero_width.png", pic.png_header_only(0, 2))
    head = struct.pack("<2sIHHI", b"BM", 54 + 12, 0, 0, 54)
    write("zero_height.bmp", head + struct.pack("<IiiHHIIiiII", 40, 3, 0, 1, 24, 0, 0, 0, 0, 0, 0) + b"\0" * 12)
    write("negative_width.bmp", head + struct.pack("<IiiHHIIiiII", 40, -3, 2, 1, 24, 0, 0, 0, 0, 0, 0) + b"\0" * 12)
    palette = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 0, 0)]
    write("zero_frame.gif", pic.gif(0, 0, palette, [pic.gif_frame(0, 0, 0, 0, [])]))
    write("zero_height.jpg", with_sof_size(jpg, 8, 0))
    negative = struct.pack("<IiiHHIIiiII", 40, 2, -4, 1, 32, 0, 0, 0, 0, 0, 0) + b"\0" * 24
    write("negative_height.ico", pic.ico([(2, 2, 32, negative)]))

    # 60000 x 60000 pixels declared in a few bytes.
    write("huge.jpg", with_sof_size(jpg, 60000, 60000))
    write("huge_frame.gif", pic.gif(1, 1, palette, [pic.gif_frame(0, 0, 60000, 60000, [0])]))
    huge_dib = struct.pack("<IiiHHIIiiII", 40, 60000, 120000, 1, 32, 0, 0, 0, 0, 0, 0)
    write("huge_dib.ico", pic.ico([(0, 0, 32, huge_dib)]))
    write("huge_png.ico", pic.ico([(0, 0, 32, pic.png_header_only(60000, 60000))]))

    # A few bytes that would cost much more: a 2 GiB text chunk declared in a
    # PNG of 44 bytes; 8000 x 8000 pixels, within the size limit, of which the
    # file holds a few rows; and 316 scans, each one more pass over the
    # coefficients (a sound progression, not one any encoder writes).
    write("text_chunk_2gib.png", pic.png_header_only(1, 1) + struct.pack(">I", 0x7FFFFFFF) + b"tEXtCom")
    rows = zlib.compressobj(9)
    rows = rows.compress(b"\0" * (8000 * 4 + 1) * 4) + rows.flush(zlib.Z_SYNC_FLUSH)
    write("cut_8000.png", pic.png_header_only(8000, 8000) + pic.png_chunk(b"IDAT", rows))
    write("cut_8000.gif", pic.gif(8000, 8000, palette, [pic.gif_frame(0, 0, 8000, 8000, [0] * 64)])[:-8])
    write("cut_8000.jpg", with_sof_size(jpg, 8000, 8000))
    write("many_scans.jpg", progressive_grey(5))

    # Several sizes: the largest inside the file wins, and of two as large the
    # one with more colours. The 32 x 32 entry points past the end of the file.
    pal16 = [(0, 0, 0), (255, 0, 0)] + [(128, 128, 128)] * 14
    pal256 = [(0, 0, 0), (0, 0, 255)] + [(128, 128, 128)] * 254
    entries = [
        (8, 8, 8, flat_dib(8, 8, 8, None, pal256)),       # blue
        (24, 24, 4, flat_dib(24, 24, 4, None, pal16)),    # red
        (24, 24, 32, flat_dib(24, 24, 32, (0, 255, 0, 255))),  # green: the one
        (16, 16, 24, flat_dib(16, 16, 24, (255, 255, 255))),   # white
    ]
    # A fifth entry, 32 x 32, whose data would lie past the end of the file.
    entries.insert(3, (32, 32, 32, None))
    head = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    body = b""
    for w, h, bits, data in entries:
        size = len(data) if data else 40 + 32 * 32 * 4
        at = offset + len(body) if data else 1 << 20
        head += struct.pack("<BBBBHHII", w, h, 0, 0, 1, bits, size, at)
        body += data or b""
    write("sizes.ico", head + body)

if __name__ == "__main__":
    main()
