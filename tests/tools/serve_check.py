#!/usr/bin/python3
"""kalvero-serve through a real HTTP client: every status it answers, the
signature, the cache (ETag, 304, hits), the limits, SIGTERM with a request in
flight, slow clients beside a normal request, and images byte for byte what
kalvero-render writes for the same options.

    tests/tools/serve_check.py BUILD_DIR

Each server is started by the test on a free port (--port 0) and stopped by
it. The checks ask no times of the server: where one request must not wait
for others, the test shows that it was answered while the others were still
open.
"""
import hashlib
import hmac
import http.client
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_server  # noqa: E402
from serve_server import Server, cli_message, rendered  # noqa: E402

serve_server.use_build(sys.argv.pop(1) if len(sys.argv) > 1 else "build")
SERVE, RENDER = serve_server.SERVE, serve_server.RENDER
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PICTURES = os.path.join(SOURCE, "tests", "data", "pictures")

# A render of a tenth of a second or so (a few seconds under the sanitizers):
# for the queue, the timeout and SIGTERM.
SLOW = "text=WWWWW&size=200&blur=100&glow=80&angle=20"
SLOW_ARGS = ["--text", "WWWWW", "--size", "200", "--blur", "100", "--glow", "80", "--angle", "20"]


def query(**options):
    return "&".join(f"{k.replace('_', '-')}={urllib.parse.quote(str(v), safe='')}" for k, v in options.items())


class Endpoints(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.textures = tempfile.mkdtemp(prefix="kalvero-textures-")
        with open(os.path.join(PICTURES, "rgb.bmp"), "rb") as src, \
                open(os.path.join(cls.textures, "rgb.bmp"), "wb") as dst:
            dst.write(src.read())
        cls.server = Server("--threads", "2", "--textures", cls.textures, "--max-text", "40",
                            "--max-pixels", "2000x1000")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        for name in os.listdir(cls.textures):
            os.unlink(os.path.join(cls.textures, name))
        os.rmdir(cls.textures)

    def test_images_equal_kalvero_render(self):
        texture = os.path.join(self.textures, "rgb.bmp")
        cases = [
            ("png", "text=Sale&size=60&stroke=4&stroke-color=white&shadow=1",
             ["--text", "Sale", "--size", "60", "--stroke", "4", "--stroke-color", "white", "--shadow"]),
            ("jpg", "text=Caf%C3%A9+au+lait&color=navy&quality=80&bold",
             ["--text", "Café au lait", "--color", "navy", "--quality", "80", "--bold"]),
            ("gif", "text=Hi&transparent=1&glow=6&glow-color=%23F80",
             ["--text", "Hi", "--transparent", "--glow", "6", "--glow-color", "#F80"]),
            ("bmp", "text=Two%0Alines&align=left&angle=15&noise=30&seed=7",
             ["--text", "Two\nlines", "--align", "left", "--angle", "15", "--noise", "30", "--seed", "7"]),
            ("png", "text=Tex&texture=rgb.bmp&texture-mode=stretched&transparent=1&width=300&height=90",
             ["--text", "Tex", "--texture", texture, "--texture-mode", "stretched", "--transparent",
              "--width", "300", "--height", "90"]),
            ("png", "text=Grad&gradient=top-to-bottom&start-color=red&end-color=blue&font=DejaVu+Serif&italic=1",
             ["--text", "Grad", "--gradient", "top-to-bottom", "--start-color", "red", "--end-color", "blue",
              "--font", "DejaVu Serif", "--italic"]),
            ("webp", "text=Web&shadow=1&transparent=1", ["--text", "Web", "--shadow", "--transparent"]),
            ("avif", "text=Avif&glow=4", ["--text", "Avif", "--glow", "4"]),
            # A preset under the other parameters, wherever it stands.
            ("png", "stroke=0&text=Hot&preset=fire", ["--text", "Hot", "--preset", "fire", "--no-stroke"]),
            # How the text is set: wrapped, spaced and justified, with features
            # and axes, bent, fitted.
            ("png", "text=Set+by+the+box+edges&wrap=120&line-spacing=1.35&align=justify",
             ["--text", "Set by the box edges", "--wrap", "120", "--line-spacing", "1.35", "--align", "justify"]),
            ("png", "text=0+fi+ffl&font=Inter&features=zero%2C-liga&variations=wght%3D700",
             ["--text", "0 fi ffl", "--font", "Inter", "--features", "zero,-liga", "--variations", "wght=700"]),
            ("png", "text=Arched&arc=-120&stroke=2", ["--text", "Arched", "--arc", "-120", "--stroke", "2"]),
            ("png", "text=A+long+badge+name&fit=1&min-size=12&size=80&width=200&height=60",
             ["--text", "A long badge name", "--fit", "--min-size", "12", "--size", "80", "--width", "200",
              "--height", "60"]),
        ]
        for ext, q, args in cases:
            with self.subTest(q):
                status, headers, body = self.server.get(f"/render.{ext}?{q}")
                self.assertEqual(status, 200, body)
                self.assertEqual(headers["Content-Type"], "image/" + ("jpeg" if ext == "jpg" else ext))
                self.assertEqual(body, rendered(*args, "--format", ext))

    def test_post_document_with_options_on_top(self):
        with tempfile.TemporaryDirectory() as folder:
            art = os.path.join(folder, "look.art")
            subprocess.run([RENDER, "--text", "Doc", "--shadow", "--stroke", "2", "--color", "teal",
                            "--save-art", art], check=True)
            with open(art, "rb") as f:
                document = f.read()
            status, _, body = self.server.request("POST", "/render.png?size=50&text=Posted", body=document)
            self.assertEqual(status, 200, body)
            self.assertEqual(body, rendered(art, "--size", "50", "--text", "Posted", "--format", "png"))

            # A texture named by the document is a name in the textures folder.
            subprocess.run([RENDER, "--text", "T", "--texture", os.path.join(folder, "rgb.bmp"),
                            "--save-art", art], check=True)
            with open(art, "rb") as f:
                document = f.read()
            status, _, body = self.server.request("POST", "/render.png", body=document)
            self.assertEqual(status, 400)
            self.assertIn(b"texture", body)

    def test_refusals(self):
        cases = [
            # status, target, what the body says
            (400, "/render.png?shadow-colour=red", cli_message("--shadow-colour", "red").encode()),
            (400, "/render.png?size=2000", cli_message("--size", "2000").encode()),
            (400, "/render.png?color=nocolour", cli_message("--color", "nocolour").encode()),
            (400, "/render.png?stroke=51", cli_message("--stroke", "51").encode()),
            (400, "/render.png?glow=101", cli_message("--glow", "101").encode()),
            (400, "/render.png?features=nosuchtag", cli_message("--features", "nosuchtag").encode()),
            (400, "/render.png?line-spacing=3.5", cli_message("--line-spacing", "3.5").encode()),
            (400, "/render.png?arc=400", cli_message("--arc", "400").encode()),
            (400, "/render.png?output=x.png", b"--output: not an option of one image"),
            (400, "/render.png?preset=shiny", cli_message("--preset", "shiny").encode()),
            (400, "/render.png?font=%2Fusr%2Fshare%2Ffonts%2Fx.ttf", b"a font file is not taken here"),
            (400, "/render.png?font=No+Such+Family", b"is not an installed family"),
            (400, "/render.png?texture=..%2Fetc%2Fpasswd", b"named by its file name"),
            (400, "/render.png?texture=missing.png", b"no texture"),
            (400, "/render.png?text=%zz", b"two hexadecimal digits"),
            (400, "/render.png?text=&padding=0", b"the text takes no room"),
            (413, "/render.png?" + query(text="x" * 41), b"over this server's limit of 40"),
            (413, "/render.png?width=2001&height=1000", b"over this server's limit of 2000000"),
            (413, "/render.png?text=WWWWWWWWWWWWWWWWWWWW&size=400", b"the image would be about"),
            (404, "/render.tiff?text=x", b"no image format"),
            (404, "/nothing", b"no such page"),
        ]
        for status, target, said in cases:
            with self.subTest(target):
                got, headers, body = self.server.get(target)
                self.assertEqual(got, status, body)
                self.assertIn(said, body)
                self.assertNotIn("ETag", headers)
        status, headers, _ = self.server.request("PUT", "/render.png?text=x", body=b"")
        self.assertEqual((status, headers.get("Allow")), (405, "GET, POST"))
        status, _, body = self.server.request("POST", "/render.png", body=b"\x00\x01 not a document")
        self.assertEqual(status, 400)
        self.assertIn(b"not a Kalvero document", body)
        status, _, body = self.server.request("POST", "/render.png", body=b"[text]\r\nText=" + b"x" * (70 << 10))
        self.assertEqual(status, 413)

    def test_etag_304_and_cache(self):
        first = self.server.get("/render.png?text=Cached&size=40&bold=1")
        again = self.server.get("/render.png?bold=yes&size=40&text=Cached")  # the same settings, spelt otherwise
        other = self.server.get("/render.png?text=Cached&size=41&bold=1")
        self.assertEqual(first[0], 200)
        self.assertEqual(first[1]["Cache-Control"], "public, max-age=31536000, immutable")
        self.assertRegex(first[1]["ETag"], r'^"[0-9a-f]{32}"$')
        self.assertEqual(first[1]["ETag"], again[1]["ETag"])
        self.assertEqual(first[2], again[2])
        self.assertNotEqual(first[1]["ETag"], other[1]["ETag"])
        self.assertNotEqual(self.server.get("/render.jpg?text=Cached&size=40&bold=1")[1]["ETag"], first[1]["ETag"])

        hits = self.server.metric("kalvero_cache_hits_total")
        self.assertEqual(self.server.get("/render.png?text=Cached&size=40&bold=1")[2], first[2])
        self.assertEqual(self.server.metric("kalvero_cache_hits_total"), hits + 1)
        self.assertRegex(self.server.text(), r"GET /render\.png\?text=Cached&size=40&bold=1 200 \d+ - hit\n")

        status, headers, body = self.server.get("/render.png?text=Cached&size=40&bold=1",
                                                headers={"If-None-Match": first[1]["ETag"]})
        self.assertEqual((status, body, headers["ETag"]), (304, b"", first[1]["ETag"]))
        status, _, _ = self.server.get("/render.png?text=Cached&size=40&bold=1", headers={"If-None-Match": '"x"'})
        self.assertEqual(status, 200)

    def test_fonts_settings_health_metrics(self):
        status, headers, body = self.server.get("/fonts")
        self.assertEqual((status, headers["Content-Type"]), (200, "application/json"))
        families = json.loads(body)
        self.assertIn("DejaVu Sans", families)
        self.assertEqual(families, sorted(set(families)))
        status, _, body = self.server.get("/presets")
        self.assertEqual((status, json.loads(body)), (200, rendered("--list-presets").decode().split()))

        status, _, body = self.server.get("/settings")
        settings = {s["name"]: s for s in json.loads(body)}
        for name in ("text", "font", "size", "color", "shadow", "stroke", "glow", "letter-spacing", "width"):
            self.assertIn(name, settings)
        self.assertEqual((settings["size"]["min"], settings["size"]["max"], settings["size"]["default"]), (1, 1000, 33))
        self.assertEqual(settings["texture"]["choices"], ["rgb.bmp"])
        self.assertIn("outside", [c["value"] for c in settings["stroke-position"]["choices"]])
        self.assertTrue(settings["glow"]["help"])
        # A fraction in hundredths, and the text layout's own group.
        spacing = settings["line-spacing"]
        self.assertEqual([spacing[k] for k in ("min", "max", "step", "default", "group")],
                         [0.5, 3, 0.01, 1, "layout"])
        self.assertEqual((settings["features"]["type"], settings["features"]["default"]), ("text", ""))
        self.assertEqual(settings["min-size"]["requires"], "fit")
        self.assertIn("justify", [c["value"] for c in settings["align"]["choices"]])
        # The layer styles: each amount on its own, what shapes or colours it
        # only with the amount, a gradient's colours only with the gradient.
        self.assertEqual({name: (settings[name]["group"], settings[name].get("requires"))
                          for name in ("stroke", "stroke2", "stroke-gradient", "stroke-start-color", "bevel-depth")},
                         {"stroke": ("layers", None), "stroke2": ("layers", None),
                          "stroke-gradient": ("layers", "stroke"), "stroke-start-color": ("layers", "stroke-gradient"),
                          "bevel-depth": ("layers", "bevel")})

        self.assertEqual(self.server.get("/healthz")[:3:2], (200, b"ok\n"))
        self.server.get("/render.png?text=Counted")
        self.server.get("/render.png?nosuch=1")
        _, headers, body = self.server.get("/metrics")
        text = body.decode()
        self.assertTrue(headers["Content-Type"].startswith("text/plain; version=0.0.4"))
        for line in ('kalvero_requests_total{status="200"}', 'kalvero_requests_total{status="400"}',
                     'kalvero_render_seconds_bucket{le="+Inf"}', "kalvero_render_seconds_count",
                     "kalvero_queue_depth 0", "kalvero_cache_bytes", "kalvero_cache_entries"):
            self.assertIn(line, text)
        self.assertTrue(all(re.match(r"(# (HELP|TYPE) )?kalvero_", l) for l in text.splitlines()))

    def test_access_log_and_header_caps(self):
        self.server.get("/render.gif?text=Logged")
        self.assertRegex(self.server.text(),
                         r"\n\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1 GET /render\.gif\?text=Logged "
                         r"200 \d+ \d+\.\dms miss\n")
        # Headers past the caps: the connection is closed unanswered, and the
        # server goes on.
        for headers in ({"X-Big": "v" * (16 << 10)}, {f"X-{i}": "1" for i in range(150)}):
            with self.assertRaises((http.client.HTTPException, ConnectionError)):
                self.server.get("/healthz", headers=headers)
        with self.assertRaises((http.client.HTTPException, ConnectionError)):
            self.server.get("/render.png?text=" + "x" * (40 << 10))
        self.assertEqual(self.server.get("/healthz")[0], 200)


class Signature(unittest.TestCase):
    KEY = b"a key of our own"

    @classmethod
    def setUpClass(cls):
        cls.keyfile = tempfile.NamedTemporaryFile(delete=False)
        cls.keyfile.write(cls.KEY + b"\n")
        cls.keyfile.close()
        cls.server = Server("--threads", "1", "--require-signature", cls.keyfile.name)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        os.unlink(cls.keyfile.name)

    def signed(self, target, body=b""):
        message = target.encode() + (b"\n" + body if body else b"")
        sig = hmac.new(self.KEY, message, hashlib.sha256).hexdigest()
        return target + ("&" if "?" in target else "?") + "sig=" + sig

    def test_signed_urls_only(self):
        target = "/render.png?text=Signed&size=40"
        status, _, body = self.server.get(self.signed(target))
        self.assertEqual(status, 200)
        self.assertEqual(body, rendered("--text", "Signed", "--size", "40", "--format", "png"))
        self.assertEqual(self.server.get(self.signed("/render.png"))[0], 200)
        base, sig = self.signed(target).split("&sig=")
        self.assertEqual(self.server.get(base + "&sig=" + sig.upper())[0], 200)
        forged = self.signed(target).replace("size=40", "size=41")
        for refused in (target, forged, target + "&sig=00", self.signed(target) + "&size=50",
                        self.signed("/render.jpg?text=Signed&size=40").replace(".jpg", ".png"), "/", "/settings",
                        "/fonts"):
            with self.subTest(refused):
                self.assertEqual(self.server.get(refused)[0], 403)
        document = b"[text]\r\nText=Posted\r\n"
        self.assertEqual(self.server.request("POST", self.signed("/render.png?size=30", document),
                                             body=document)[0], 200)
        self.assertEqual(self.server.request("POST", self.signed("/render.png?size=30", document),
                                             body=document + b" ")[0], 403)
        self.assertEqual(self.server.get("/healthz")[0], 200)
        self.assertEqual(self.server.get("/metrics")[0], 200)


class Load(unittest.TestCase):
    def test_full_queue_answers_429(self):
        # One render thread and room for one more: of requests sent at once,
        # the third finds the queue full while the first is drawn.
        server = Server("--threads", "1", "--queue", "1", "--timeout", "300")
        try:
            results = []
            start = threading.Barrier(8)

            def ask(n):
                start.wait()
                results.append(server.get(f"/render.png?{SLOW}&seed={n}", timeout=300))

            threads = [threading.Thread(target=ask, args=(n,)) for n in range(8)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            statuses = sorted(r[0] for r in results)
            self.assertIn(200, statuses)
            self.assertIn(429, statuses)
            self.assertEqual(set(statuses), {200, 429})
            self.assertTrue(all(r[1].get("Retry-After") == "1" for r in results if r[0] == 429))
        finally:
            server.stop()

    def test_render_past_timeout_answers_503(self):
        server = Server("--threads", "1", "--timeout", "0.01")
        try:
            status, headers, body = server.get(f"/render.png?{SLOW}")
            self.assertEqual(status, 503, body)
            self.assertIn(b"longer than this server's limit", body)
            self.assertIn("Retry-After", headers)
        finally:
            server.stop()

    def test_sigterm_finishes_the_request_in_flight(self):
        # A render long enough to be caught in flight, short enough to end
        # within SIGTERM's 10 s on this build (ThreadSanitizer's takes the
        # slow one to half a minute), as kalvero-render of the build takes it.
        began = time.monotonic()
        rendered(*SLOW_ARGS, "--format", "png")
        render = SLOW if time.monotonic() - began < 2 else "text=Wait&size=60&blur=20"
        server = Server("--threads", "1")
        result = []
        asker = threading.Thread(target=lambda: result.append(server.get(f"/render.png?{render}", timeout=60)))
        asker.start()
        # The request is in flight once the render queue or thread holds it.
        while server.metric("kalvero_renders_in_progress") + server.metric("kalvero_queue_depth") == 0:
            time.sleep(0.01)
        server.proc.send_signal(signal.SIGTERM)
        asker.join()
        self.assertEqual(server.proc.wait(15), 0)
        self.assertEqual(result[0][0], 200)
        self.assertEqual(result[0][2][:8], b"\x89PNG\r\n\x1a\n")
        self.assertIn("SIGTERM", server.text())
        with self.assertRaises(ConnectionError):
            socket.create_connection(("127.0.0.1", server.port), timeout=5)
        server.stop()

    def test_slow_client_is_cut_off(self):
        server = Server("--threads", "1", "--client-timeout", "0.3")
        try:
            s = socket.create_connection(("127.0.0.1", server.port), timeout=30)
            s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n")  # and never the rest
            self.assertEqual(s.recv(100), b"")  # closed, unanswered
            s.close()
            self.assertEqual(server.get("/healthz")[0], 200)
        finally:
            server.stop()

    def test_slow_clients_do_not_delay_a_request(self):
        server = Server("--threads", "1")
        try:
            stop = threading.Event()
            sockets = []
            for _ in range(300):
                s = socket.create_connection(("127.0.0.1", server.port), timeout=10)
                s.sendall(b"GET /render.png?text=slow HTTP/1.1\r\nHost: x\r\n")
                sockets.append(s)

            def trickle():
                while not stop.is_set():
                    for s in sockets:
                        s.sendall(b"X")
                    time.sleep(0.05)

            trickler = threading.Thread(target=trickle)
            trickler.start()
            try:
                status, _, body = server.get("/render.png?text=Normal", timeout=30)
                self.assertEqual(status, 200)
                self.assertEqual(body, rendered("--text", "Normal", "--format", "png"))
                # Every trickling client is still open and unanswered.
                answered = 0
                for s in sockets:
                    s.setblocking(False)
                    try:
                        answered += len(s.recv(1)) > 0
                    except BlockingIOError:
                        pass
                self.assertEqual(answered, 0)
                self.assertGreaterEqual(server.metric("kalvero_connections"), 300)
            finally:
                stop.set()
                trickler.join()
                for s in sockets:
                    s.close()
        finally:
            server.stop()


if __name__ == "__main__":
    if not os.path.exists(SERVE):
        print("serve_check: kalvero-serve is not built; skipped")
        sys.exit(77)
    unittest.main(verbosity=2)
