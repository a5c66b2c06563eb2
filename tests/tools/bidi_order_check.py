#!/usr/bin/python3
"""Visual order of mixed-direction text, checked against an independent layout.

kalvero-render draws each case with a font file; Pillow lays out the same text
with the same file through libraqm (FriBidi + HarfBuzz, not our code). Both
images are cropped to their ink, scaled to one size and compared by the
normalised correlation of their pixels. A case passes when the score reaches
THRESHOLD.

The score must also tell a wrong order from the right one, so each case is
compared with wrong layouts of the same text as well, and every one of them has
to stay below THRESHOLD:
  basic     Pillow's basic layout: logical order, no bidi, no shaping;
  unrevers  right-to-left letters kept in logical order (a run placed right but
            not reversed);
  parflip   the opposite paragraph direction (runs in the wrong order).
A wrong layout that draws the same ink as the right one (the paragraph
direction of a text with a single run) is left out.

Usage: bidi_order_check.py KALVERO_RENDER [--save DIR]
Exits 0 when every case passes, 1 when one fails, 77 when Pillow or its raqm
layout is missing (the test then counts as skipped). Failing cases, or all of
them with --save, leave the crops one above the other in DIR (default
$TMPDIR/bidi_order_check): ours, raqm's, then the wrong layouts.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unicodedata

SKIP = 77

try:
    from PIL import Image, ImageChops, ImageDraw, ImageFont, ImageOps, features
except ImportError:
    print("SKIP: this Python has no PIL (Debian: python3-pil)")
    sys.exit(SKIP)

POINTS = 48
PIXELS = POINTS * 96 // 72  # the em in pixels, as kalvero-render sizes it
THRESHOLD = 0.90
INK = 64  # ink above this (of 255) counts for the bounding box
SCALED_HEIGHT = 32  # crops are compared at this height
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# name, text, font file (None: the first installed font for all the languages)
# and, for None, the fontconfig languages the font must cover.
CASES = [
    ("latin-hebrew", "Hello שלום", DEJAVU, ()),
    ("latin-arabic-digits", "Hi مرحبا 123", DEJAVU, ()),
    ("hebrew-digits-latin", "שלום 123 world", DEJAVU, ()),
    ("brackets", "abc (אבג) def", DEJAVU, ()),
    ("arabic-joined", "مرحبا بالعالم", DEJAVU, ()),
    ("digits-hebrew", "123 שלום", DEJAVU, ()),
    ("cyrillic-hebrew", "Привет שלום", DEJAVU, ()),
    ("latin-devanagari", "Hi नमस्ते שלום", None, ("hi", "he", "en")),
    ("latin-cjk", "Hi 你好 שלום", None, ("zh-cn", "he", "en")),
]


def layout(name):
    enum = getattr(ImageFont, "Layout", None)
    if enum is not None:
        return getattr(enum, name)
    return getattr(ImageFont, "LAYOUT_" + name)


def font_for(languages):
    """A font file covering every language, or None."""
    files = None
    for lang in languages:
        out = subprocess.run(["fc-list", ":lang=" + lang, "file"], capture_output=True, text=True).stdout
        found = {line.split(":")[0].strip() for line in out.splitlines() if line.strip()}
        files = found if files is None else files & found
    return min(f for f in files if f.endswith((".ttf", ".otf"))) if files else None


def canvas_size(text):
    return PIXELS * (len(text) + 4), PIXELS * 4


def render_ours(exe, text, font, workdir):
    width, height = canvas_size(text)
    out = os.path.join(workdir, "ours.png")
    run = subprocess.run(
        [exe, "--font", font, "--text", text, "--size", str(POINTS), "--width", str(width), "--height", str(height),
         "--color", "000000", "--background", "FFFFFF", "-o", out],
        capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"kalvero-render failed ({run.returncode}): {run.stderr.strip()}")
    return Image.open(out).convert("L"), run.stderr.strip()


def render_pillow(text, font, engine, direction=None):
    width, height = canvas_size(text)
    face = ImageFont.truetype(font, PIXELS, layout_engine=layout(engine))
    image = Image.new("L", (width, height), 255)
    ImageDraw.Draw(image).text((PIXELS, height // 2), text, font=face, fill=0, anchor="lm", direction=direction)
    return image


def ink_crop(image):
    ink = ImageOps.invert(image)
    box = ink.point(lambda v: 255 if v > INK else 0).getbbox()
    if box is None:
        raise RuntimeError("no ink")
    return ink.crop(box)


def correlation(a, b):
    """Pearson correlation of two equally long sequences."""
    n = len(a)
    ma, mb = sum(a) / n, sum(b) / n
    sab = saa = sbb = 0.0
    for x, y in zip(a, b):
        dx, dy = x - ma, y - mb
        sab += dx * dy
        saa += dx * dx
        sbb += dy * dy
    return sab / (saa * sbb) ** 0.5 if saa and sbb else 0.0


def score(a, b):
    """Correlation of two ink crops scaled to one size (the mean aspect)."""
    aspect = (a.width / a.height + b.width / b.height) / 2
    size = (max(1, round(SCALED_HEIGHT * aspect)), SCALED_HEIGHT)
    sa = a.resize(size, Image.BOX)
    sb = b.resize(size, Image.BOX)
    return correlation(list(sa.getdata()), list(sb.getdata()))


def strong_direction(text):
    for ch in text:
        kind = unicodedata.bidirectional(ch)
        if kind == "L":
            return "ltr"
        if kind in ("R", "AL"):
            return "rtl"
    return "ltr"


def unreversed(text):
    """The text with every stretch of right-to-left letters reversed, so that
    the bidi algorithm shows it in its logical order."""
    out, stretch = [], []
    for ch in text:
        if unicodedata.bidirectional(ch) in ("R", "AL", "NSM"):
            stretch.append(ch)
        else:
            out.extend(reversed(stretch))
            stretch = []
            out.append(ch)
    out.extend(reversed(stretch))
    return "".join(out)


def stacked(crops):
    width = max(c.width for c in crops)
    gap = 8
    sheet = Image.new("L", (width, sum(c.height for c in crops) + gap * (len(crops) - 1)), 255)
    y = 0
    for crop in crops:
        sheet.paste(ImageOps.invert(crop), (0, y))
        y += crop.height + gap
    return sheet


def check_case(exe, name, text, font, workdir):
    """Returns (passed, line of report, crops for the picture)."""
    ours_image, warnings = render_ours(exe, text, font, workdir)
    ours = ink_crop(ours_image)
    right = ink_crop(render_pillow(text, font, "RAQM"))
    flipped = "rtl" if strong_direction(text) == "ltr" else "ltr"
    wrong = {
        "basic": ink_crop(render_pillow(text, font, "BASIC")),
        "unrevers": ink_crop(render_pillow(unreversed(text), font, "RAQM")),
        "parflip": ink_crop(render_pillow(text, font, "RAQM", direction=flipped)),
    }
    # A wrong layout that inks the same as the right one tells nothing.
    wrong = {k: v for k, v in wrong.items() if ImageChops.difference(v, right).getbbox() is not None
             or v.size != right.size}
    good = score(ours, right)
    bad = {k: score(ours, v) for k, v in wrong.items()}
    width_ratio = ours.width / right.width
    problems = []
    if good < THRESHOLD:
        problems.append(f"score {good:.3f} < {THRESHOLD}")
    for k, v in bad.items():
        if v >= THRESHOLD:
            problems.append(f"as close to the wrong layout '{k}' ({v:.3f} >= {THRESHOLD}): the order is wrong, "
                            "or the score cannot tell the two apart")
    if not bad:
        problems.append("no wrong layout differs from the right one")
    if warnings:
        problems.append("kalvero-render warned: " + warnings)
    wrongs = " ".join(f"{k}={v:.3f}" for k, v in bad.items())
    line = f"{'PASS' if not problems else 'FAIL'} {name:22} score={good:.3f} width={width_ratio:.3f} wrong: {wrongs}"
    if problems:
        line += "\n     " + "\n     ".join(problems)
    return not problems, line, [ours, right, *wrong.values()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kalvero_render")
    parser.add_argument("--save", metavar="DIR", nargs="?", const="", default=None,
                        help="keep the crops of every case (in DIR)")
    args = parser.parse_args()

    if not features.check("raqm"):
        print("SKIP: Pillow has no raqm layout (Debian: libraqm0)")
        return SKIP
    if not os.path.exists(DEJAVU):
        print(f"SKIP: {DEJAVU} is not installed (Debian: fonts-dejavu-core)")
        return SKIP
    save_dir = args.save or os.path.join(tempfile.gettempdir(), "bidi_order_check")

    failed = 0
    with tempfile.TemporaryDirectory() as workdir:
        for name, text, font, languages in CASES:
            if font is None:
                font = font_for(languages)
                if font is None:
                    print(f"SKIP {name:22} no font covers {', '.join(languages)}")
                    continue
            try:
                passed, line, crops = check_case(args.kalvero_render, name, text, font, workdir)
            except RuntimeError as error:
                passed, line, crops = False, f"FAIL {name:22} {error}", []
            print(line)
            if crops and (not passed or args.save is not None):
                os.makedirs(save_dir, exist_ok=True)
                path = os.path.join(save_dir, name + ".png")
                stacked(crops).save(path)
                print(f"     crops (ours, raqm, wrong layouts): {path}")
            failed += not passed
    print(f"{failed} case(s) failed" if failed else "all cases pass")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
