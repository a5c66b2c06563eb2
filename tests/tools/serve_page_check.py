#!/usr/bin/python3
"""kalvero-serve's web page in a real browser (Chromium, headless, driven by
Selenium): the page loads its controls and a preview, the preview follows
the text as it is typed and a colour as it is changed, and the image shown is
byte for byte what kalvero-render writes for the same settings.

    tests/tools/serve_page_check.py BUILD_DIR [SCREENSHOT.png]

Skipped (77) where Chromium, its driver or Selenium is not installed.
"""
import os
import shutil
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_server  # noqa: E402
from serve_server import Server, rendered  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
serve_server.use_build(sys.argv.pop(1) if len(sys.argv) > 1 else "build")
SCREENSHOT = sys.argv.pop(1) if len(sys.argv) > 1 else None

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    webdriver = None


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server("--threads", "2")
        cls.profile = tempfile.mkdtemp(prefix="kalvero-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for arg in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--disable-dev-shm-usage", "--window-size=1400,900", "--user-data-dir=" + cls.profile):
            options.add_argument(arg)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
        cls.browser = webdriver.Chrome(service=Service(DRIVER), options=options)
        cls.base = f"http://127.0.0.1:{cls.server.port}"

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.stop()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def wait_for_preview(self, *wanted):
        """The preview's URL once it holds every one of wanted and its image is shown."""
        def shown(browser):
            img = browser.find_element(By.ID, "preview")
            src = img.get_attribute("src") or ""
            done = browser.execute_script("const i = arguments[0]; return i.complete && i.naturalWidth > 0;", img)
            return src if done and all(w in src for w in wanted) else False
        return WebDriverWait(self.browser, 30).until(shown)

    def image(self, src):
        with urllib.request.urlopen(src, timeout=30) as answer:
            return answer.read()

    def test_preview_follows_the_text_and_a_colour(self):
        b = self.browser
        b.get(self.base + "/")
        src = self.wait_for_preview("text=Kalvero")
        self.assertEqual(urllib.parse.urlsplit(src).path, "/render.png")
        self.assertEqual(self.image(src), rendered("--format", "png"))
        # The controls come from /settings: the font list, the layer effects.
        self.assertGreater(len(b.find_elements(By.CSS_SELECTOR, "#s-font option")), 1)
        for name in ("size", "bold", "shadow", "stroke", "glow", "letter-spacing"):
            self.assertTrue(b.find_elements(By.ID, "s-" + name), name)

        text = b.find_element(By.ID, "text")
        text.send_keys(Keys.CONTROL, "a")
        text.send_keys("Hello web")
        src = self.wait_for_preview("text=Hello%20web")
        self.assertEqual(self.image(src), rendered("--text", "Hello web", "--format", "png"))

        colour = b.find_element(By.ID, "s-color-hex")
        colour.send_keys(Keys.CONTROL, "a")
        colour.send_keys("FF0000")
        src = self.wait_for_preview("text=Hello%20web", "color=FF0000")
        image = self.image(src)
        self.assertEqual(image, rendered("--text", "Hello web", "--color", "FF0000", "--format", "png"))
        self.assertNotEqual(image, rendered("--text", "Hello web", "--format", "png"))

        # The downloads and the link are the same settings.
        query = urllib.parse.urlsplit(src).query
        self.assertEqual(b.find_element(By.ID, "download-png").get_attribute("href"), src)
        self.assertEqual(b.find_element(By.ID, "download-jpg").get_attribute("href"),
                         self.base + "/render.jpg?" + query)
        self.assertEqual(b.find_element(By.ID, "url").get_attribute("value"), src)
        if SCREENSHOT:
            b.save_screenshot(SCREENSHOT)

    def test_text_layout_takes_fractions_and_words(self):
        b = self.browser
        b.get("about:blank")
        b.get(self.base + "/#text=Set%20in%20lines&wrap=80")
        self.wait_for_preview("wrap=80")
        self.assertEqual(b.find_element(By.CSS_SELECTOR, "#group-layout h2").get_attribute("textContent"), "Text layout")
        spacing = b.find_element(By.ID, "s-line-spacing")
        spacing.send_keys(Keys.CONTROL, "a")
        spacing.send_keys("1.25")
        b.find_element(By.ID, "s-features").send_keys("smcp")
        src = self.wait_for_preview("line-spacing=1.25", "features=smcp")
        self.assertEqual(self.image(src), rendered("--text", "Set in lines", "--wrap", "80", "--line-spacing", "1.25",
                                                   "--features", "smcp", "--format", "png"))

    def test_a_look_from_the_presets_goes_under_the_other_values(self):
        b = self.browser
        b.get("about:blank")
        b.get(self.base + "/#text=Hot")
        self.wait_for_preview("text=Hot")
        names = [o.get_attribute("value") for o in b.find_elements(By.CSS_SELECTOR, "#s-preset option")]
        self.assertEqual(names, [""] + rendered("--list-presets").decode().split())
        Select(b.find_element(By.ID, "s-preset")).select_by_value("fire")
        size = b.find_element(By.ID, "s-size")
        size.send_keys(Keys.CONTROL, "a")
        size.send_keys("40")
        src = self.wait_for_preview("preset=fire", "size=40")
        self.assertEqual(self.image(src), rendered("--text", "Hot", "--preset", "fire", "--size", "40", "--format", "png"))

    def test_refused_settings_are_told(self):
        b = self.browser
        b.get("about:blank")  # a page of its own, not a change of fragment
        b.get(self.base + "/#text=Hi&size=40")
        self.wait_for_preview("text=Hi", "size=40")
        size = b.find_element(By.ID, "s-size")
        size.send_keys(Keys.CONTROL, "a")
        size.send_keys("5000")
        error = WebDriverWait(b, 30).until(
            lambda d: d.find_element(By.ID, "error").is_displayed() and d.find_element(By.ID, "error"))
        self.assertIn("--size: expected a whole number from 1 to 1000", error.text)


if __name__ == "__main__":
    missing = [p for p in (CHROMIUM, DRIVER, serve_server.SERVE) if not os.path.exists(p)]
    if missing or webdriver is None:
        print("serve_page_check: skipped, missing " + ", ".join(missing or ["python3-selenium"]))
        sys.exit(77)
    unittest.main(verbosity=2)
