"""The Python module against kalvero-render: the same bytes for the same
options, the command line's messages for what it refuses, and the Python
faces of styles and images (attributes, pickling, numpy, Pillow, warnings,
render_many)."""
import os
import pathlib
import pickle
import re
import signal
import threading
import time
import shutil
import warnings

import numpy as np
import pytest

import kalvero
from conftest import EXAMPLES, PICTURES, SOURCE, cli, cli_image, cli_message

FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


@pytest.mark.parametrize(
    "options, args, fmt",
    [
        (dict(shadow_color="navy", shadow=True, size=40), ["--size", 40, "--shadow", "--shadow-color", "navy"], "png"),
        (dict(color="crimson", stroke=4, stroke_color="white", glow=12, letter_spacing=3),
         ["--color", "crimson", "--stroke", 4, "--stroke-color", "white", "--glow", 12, "--letter-spacing", 3], "jpg"),
        (dict(transparent=True, angle=-20, italic=True), ["--transparent", "--angle", -20, "--italic"], "gif"),
        (dict(transparent=1, matte="#123456", quality=70), ["--transparent", "--matte", "123456", "--quality", 70],
         "jpg"),
        (dict(font=FONT_FILE, noise=40, seed=7, align="left"),
         ["--font", FONT_FILE, "--noise", 40, "--seed", 7, "--align", "left"], "bmp"),
        (dict(texture=PICTURES / "rgb.bmp", texture_mode="stretched", width=300, height=120),
         ["--texture", PICTURES / "rgb.bmp", "--texture-mode", "stretched", "--width", 300, "--height", 120], "png"),
        (dict(bold=False, gradient="top-to-bottom", png_compression=9, padding=0),
         ["--no-bold", "--gradient", "top-to-bottom", "--png-compression", 9, "--padding", 0], "png"),
        (dict(transparent=True, shadow=True), ["--transparent", "--shadow"], "webp"),
        (dict(quality=50, color="teal"), ["--quality", 50, "--color", "teal"], "avif"),
        (dict(stroke=0, preset="candy"), ["--preset", "candy", "--no-stroke"], "png"),
    ],
)
def test_bytes_are_kalvero_renders(options, args, fmt):
    text = "Grand\nOpening"
    assert kalvero.render(text, **options).encode(fmt) == cli_image("--text", text, *args, fmt=fmt)
    # Through a style, and through a style changed on top: the same.
    first, *rest = options.items()
    style = kalvero.Style(**dict([first]))
    assert kalvero.render(text, style.copy(**dict(rest))).encode(fmt.upper()) == cli_image(
        "--text", text, *args, fmt=fmt)


def test_renders_one_after_another_are_each_kalvero_renders():
    # A thread draws on the labels of its last renders; whatever they drew,
    # each image is what kalvero-render draws on a fresh one.
    looks = [
        ({}, []),
        (dict(size=60, angle=30, italic=True), ["--size", 60, "--angle", 30, "--italic"]),
        (dict(shadow=True, shadow_radius=6, blur=20), ["--shadow", "--shadow-radius", 6, "--blur", 20]),
        (dict(transparent=True, glow=10, alpha=60), ["--transparent", "--glow", 10, "--alpha", 60]),
        (dict(stroke=5, stroke_position="inside", outline=True), ["--stroke", 5, "--stroke-position", "inside",
                                                                  "--outline"]),
        (dict(size=12, horz_mirror=True, vert_mirror=True), ["--size", 12, "--horz-mirror", "--vert-mirror"]),
        (dict(gradient="center-to-left-right", padding=0, letter_spacing=-5),
         ["--gradient", "center-to-left-right", "--padding", 0, "--letter-spacing", -5]),
        (dict(noise=60, seed=3, angle=-45), ["--noise", 60, "--seed", 3, "--angle", -45]),
        (dict(width=200, align="right"), ["--width", 200, "--align", "right"]),
    ]
    texts = ["Kalvero", "Hi\nthere", "ẞig Wörds"]
    expected = {}
    for rounds in (looks, looks[::-1]):
        for n, (options, args) in enumerate(rounds):
            text = texts[n % len(texts)]
            key = (text, tuple(args))
            if key not in expected:
                expected[key] = cli_image("--text", text, *args)
            assert kalvero.render(text, **options).encode() == expected[key], (text, options)


def test_documents_load_and_save_as_on_the_command_line(in_tmp):
    logo = EXAMPLES / "logo.art"
    style = kalvero.Style.load(logo, angle=10)
    assert kalvero.render(style=style).encode() == cli_image(logo, "--angle", 10)
    style.save(in_tmp / "ours.art")
    assert cli(logo, "--angle", 10, "--save-art", "theirs.art")[0] == 0
    assert (in_tmp / "ours.art").read_bytes() == (in_tmp / "theirs.art").read_bytes()
    assert kalvero.Style.load("ours.art") == style
    # Nothing else was written.
    assert sorted(p.name for p in in_tmp.iterdir()) == ["ours.art", "theirs.art"]


def test_a_style_reads_its_options_typed():
    style = kalvero.Style(size=40, shadow=True, shadow_color="navy", width=300, gradient="bottom-to-top")
    assert (style.size, style.shadow, style.shadow_color, style.width, style.height) == (40, True, "#000080", 300, None)
    assert (style.gradient, style.texture, style.text, style.bold, style.png_compression) == (
        "bottom-to-top", None, "Kalvero", False, None)
    assert set(style.to_dict()) == set(kalvero.OPTIONS) and len(kalvero.OPTIONS) == 76
    # What differs from the start-up style: the gradient's switch shows its colours.
    assert repr(style) == ("kalvero.Style(size=40, gradient='bottom-to-top', start_color='#FFFFFF', "
                           "end_color='#000000', shadow=True, shadow_color='#000080', width=300)")
    # A style does not change; a copy does, and None takes an option out.
    changed = style.copy(size=12, width=None, shadow=False)
    assert (style.size, style.width, changed.size, changed.width, changed.shadow) == (40, 300, 12, None, False)
    with pytest.raises(AttributeError):
        style.size = 3
    assert kalvero.Style().copy(size=40).copy(size=None) == kalvero.Style()


def test_presets_are_the_command_lines(in_tmp):
    assert kalvero.PRESETS == tuple(cli("--list-presets")[1].decode().split())
    style = kalvero.Style.load(EXAMPLES / "logo.art", preset="fire")
    assert style.preset == "fire" and kalvero.Style().preset is None
    assert kalvero.render(style=style).encode() == cli_image(EXAMPLES / "logo.art", "--preset", "fire")
    # Named or spelt out in a document, a look compares and hashes the same.
    style.save("fire.art")
    spelt = kalvero.Style.load("fire.art")
    assert spelt.preset is None and spelt == style and hash(spelt) == hash(style)


def test_the_type_stubs_name_every_option():
    stubs = (pathlib.Path(kalvero.__file__).parent / "kalvero.pyi").read_text()
    style = stubs[stubs.index("class Style:"):stubs.index("class Image:")]
    assert set(kalvero.OPTIONS) <= set(re.findall(r"def (\w+)\(self\)", style))


def test_styles_compare_hash_and_pickle_by_what_they_render():
    a = kalvero.Style(size=40, shadow=True)
    b = kalvero.Style(shadow="yes", size="40")
    assert a == b and hash(a) == hash(b) and a != kalvero.Style(size=41) and a != "size=40"
    for style in (a, kalvero.Style.load(EXAMPLES / "badge.art", text="a\\b\nc=d", seed=5)):
        again = pickle.loads(pickle.dumps(style))
        assert again == style and again.to_dict() == style.to_dict()
        assert kalvero.render("x", again).encode() == kalvero.render("x", style).encode()
    # An image pickles as what drew it and is drawn again.
    image = kalvero.render("Ship", size=20, noise=30, seed=2)
    shipped = pickle.loads(pickle.dumps(image))
    assert shipped.encode() == image.encode() and shipped.style == image.style


@pytest.mark.parametrize(
    "options, args",
    [
        (dict(size="x"), ["--size", "x"]),
        (dict(size=40.5), ["--size", "40.5"]),
        (dict(width=0), ["--width", 0]),
        (dict(color="nope"), ["--color", "nope"]),
        (dict(align="middle"), ["--align", "middle"]),
        (dict(shadow_colour="navy"), ["--shadow-colour", "navy"]),
        (dict(preset="shiny"), ["--preset", "shiny"]),
    ],
)
def test_option_errors_are_the_command_lines(options, args):
    expected = cli_message(*args, "-o", "x.png")
    with pytest.raises(kalvero.OptionError) as error:
        kalvero.Style(**options)
    assert str(error.value) == expected and isinstance(error.value, ValueError)
    with pytest.raises(kalvero.OptionError, match="^" + re.escape(expected) + "$"):
        kalvero.render("x", **options)


def test_a_switch_refuses_what_a_table_cell_refuses(in_tmp):
    (in_tmp / "t.csv").write_text("shadow\nmaybe\n")
    with pytest.raises(kalvero.OptionError) as error:
        kalvero.Style(shadow="maybe")
    assert str(error.value) == cli_message("--csv", "t.csv", "-o", "{n}.png")


def test_files_and_renders_that_fail(in_tmp):
    with pytest.raises(OSError) as error:
        kalvero.Style.load("missing.art")
    assert str(error.value) == cli_message("missing.art", "-o", "x.png")
    with pytest.raises(OSError, match="/nonexistent/x.ttf"):
        kalvero.Style(font="/nonexistent/x.ttf")
    with pytest.raises(OSError) as error:
        kalvero.render("x", texture="missing.png")
    assert str(error.value) == cli_message("--texture", "missing.png", "-o", "x.png")
    with pytest.raises(kalvero.RenderError) as error:
        kalvero.render("W" * 20, size=1000)
    assert str(error.value) == cli_message("--size", 1000, "--text", "W" * 20, "-o", "x.png")
    image = kalvero.render("x")
    with pytest.raises(kalvero.OptionError, match='got "tiff"'):
        image.encode("tiff")
    with pytest.raises(kalvero.OptionError):
        image.save("x.tiff")
    with pytest.raises(OSError, match="missing-folder"):
        image.save("missing-folder/x.png")
    assert list(in_tmp.iterdir()) == []


def test_pixels_numpy_and_pillow(in_tmp):
    image = kalvero.render("Ab", color="navy", padding=2)
    pixels = np.asarray(image)
    assert pixels.shape == (image.height, image.width, 4) and pixels.dtype == np.uint8
    assert not pixels.flags.writeable and (pixels[..., 3] == 255).all() and not image.transparent
    assert tuple(pixels[0, 0]) == (255, 255, 255, 255)
    # A view of the image's own pixels, kept alive by the view.
    assert np.shares_memory(pixels, np.asarray(image))
    del image
    assert pixels.sum() > 0
    clear = kalvero.render("Ab", color="navy", transparent=True)
    rgba = np.asarray(clear)
    assert clear.transparent and rgba[..., 3].min() == 0 and rgba[..., 3].max() > 250
    pil = clear.to_pil()
    assert pil.mode == "RGBA" and np.array_equal(np.asarray(pil), rgba)
    assert kalvero.render("Ab").to_pil().mode == "RGB"
    for name in ("clear.png", "clear.gif", "clear.webp"):
        clear.save(in_tmp / name)
        assert (in_tmp / name).read_bytes() == clear.encode(name[-4:].strip("."))


def test_warnings_go_through_python_warnings():
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        image = kalvero.render("Sale", font="No Such Family", width=30, height=10)
    assert [w.category for w in told] == [kalvero.FontWarning, kalvero.CutWarning]
    assert [str(w.message) for w in told] == image.warnings
    assert told[0].filename == __file__
    _, _, err = cli("--text", "Sale", "--font", "No Such Family", "--width", 30, "--height", 10, "--format", "png",
                    "-o", "-")
    assert err.splitlines() == ["kalvero-render: warning: " + w for w in image.warnings]
    assert issubclass(kalvero.FontWarning, kalvero.RenderWarning) and issubclass(kalvero.RenderWarning, UserWarning)
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        kalvero.render_many(["a", "b", "c"], kalvero.Style(font="No Such Family"))
    assert len(told) == 1  # once for the batch


def test_render_many_in_order_for_any_number_of_threads():
    style = kalvero.Style(size=18, noise=20, seed=4)
    items = ["Ann", {"text": "Bob", "bold": "1", "color": ""}, {"Shadow-Color": "red", "shadow": 1},
             {"size": None, "text": "Cy"}] * 8
    one = [image.encode() for image in kalvero.render_many(items, style, jobs=1)]
    many = [image.encode() for image in kalvero.render_many(iter(items), style, jobs=6)]
    alone = [kalvero.render("Ann", style).encode(), kalvero.render("Bob", style, bold=True).encode(),
             kalvero.render(style=style, shadow_color="red", shadow=True).encode(),
             kalvero.render("Cy", style).encode()] * 8
    assert one == many == alone
    assert kalvero.render_many([]) == []
    # From several Python threads at once: one batch after another, the same images.
    results = []
    threads = [threading.Thread(target=lambda: results.append(
        [image.encode() for image in kalvero.render_many(items, style, jobs=3)])) for _ in range(3)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert results == [one] * 3


def test_render_many_in_a_forked_process():
    # The threads of a pool are not in a child that fork makes (multiprocessing,
    # Dask's workers): the child renders on threads of its own.
    expected = [image.encode() for image in kalvero.render_many(["a", "b", "c", "d"], jobs=4)]
    child = os.fork()
    if child == 0:
        status = 1
        try:
            status = 0 if [i.encode() for i in kalvero.render_many(["a", "b", "c", "d"], jobs=4)] == expected else 1
        finally:
            os._exit(status)
    for _ in range(600):
        done, status = os.waitpid(child, os.WNOHANG)
        if done:
            break
        time.sleep(0.1)
    else:
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)
        pytest.fail("render_many in a forked child did not return")
    assert os.waitstatus_to_exitcode(status) == 0


def test_render_many_tells_the_first_item_that_fails():
    with pytest.raises(kalvero.OptionError, match=r'^row 2: --size: expected a whole number from 1 to 1000, got "x"$'):
        kalvero.render_many(["a", {"size": "x"}, {"size": "y"}])
    with pytest.raises(kalvero.RenderError, match="^line 3: Text too large to render$"):
        kalvero.render_many(["a", "b"] + ["W" * 20] * 30, kalvero.Style(size=1000), jobs=4)
    with pytest.raises(TypeError, match="item 2"):
        kalvero.render_many(["a", 3])
    with pytest.raises(ValueError):
        kalvero.render_many(["a"], jobs=0)


def test_the_readmes_python_runs_as_written(in_tmp):
    blocks = re.findall(r"```python\n(.*?)```", (SOURCE / "README.md").read_text(), re.S)
    shutil.copytree(EXAMPLES, in_tmp / "examples")
    ran = 0
    for block in blocks:
        code = compile(block, "README.md", "exec")
        if "Client(" not in block:  # a cluster of its own is test_dask's
            exec(code, {})
            ran += 1
    assert len(blocks) >= 2 and ran >= 1 and (in_tmp / "sale.png").read_bytes().startswith(b"\x89PNG")
