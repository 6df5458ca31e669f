#!/usr/bin/env python3
"""The search page in a real browser: headless Chromium driven by Selenium.

Indexes a small tree with fyndo, starts `fyndo-web -l 127.0.0.1:0` on it and,
in one browser session: types a query into the box and sees the hits appear
without pressing Enter, asks for more results, moves to a hit with the
arrow key, checks that a hostile title shows as text (no alert, no element
of its own, no script run); opens a hit's document and checks that its
style sheet applies; searches with the page's scripts switched off through
the plain form and its "next" link; and checks at 400 and 1200 px that
nothing is wider than the window.  Screenshots go to the artifact folder.

Exits 77 (reported as skipped) when chromium, chromedriver or the Python
selenium package is missing; never passes without a browser.  Every wait is
bounded; the server is stopped by its process id.

usage: browser_test.py --fyndo PROGRAM --fyndo-web PROGRAM --artifacts FOLDER
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_test  # noqa: E402  (the server helper, beside this file)

SKIPPED = 77
WAIT_SECONDS = http_test.WAIT_SECONDS
HOSTILE_TITLE = "<script>document.title='hacked'</script><img src=x onerror=document.title='hacked'>"
ARGS = None


def missing_parts():
    missing = [name for name in ("chromium", "chromedriver") if not shutil.which(name)]
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append("python3-selenium")
    return missing


class BrowserPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        cls.folder = tempfile.TemporaryDirectory(prefix="fyndo-browser-test-")
        root = cls.folder.name
        os.mkdir(os.path.join(root, "docs"))
        escaped = HOSTILE_TITLE.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        http_test.write(os.path.join(root, "docs", "hostile.html"),
                        f"<title>{escaped}</title>" + "pumpkin " * 30)
        for number in range(12):
            http_test.write(os.path.join(root, "docs", f"doc{number:02}.html"),
                            f"<title>Pumpkin {number}</title>" + "pumpkin " * (number + 1) + "soup " * 20)
        # A page with its own style sheet, linked the way a generated manual
        # links it (up a folder and down again).
        os.makedirs(os.path.join(root, "docs", "guide"))
        os.makedirs(os.path.join(root, "docs", "_static"))
        http_test.write(os.path.join(root, "docs", "_static", "site.css"), "body { background-color: rgb(1, 2, 3) }\n")
        http_test.write(os.path.join(root, "docs", "guide", "styled.html"),
                        '<html><head><title>Styled lantern</title>'
                        '<link rel="stylesheet" href="../_static/site.css"></head><body>lantern</body></html>')
        subprocess.run([ARGS.fyndo, "-i", "docs", "-f", "site.fyndora", "-v", "0"], cwd=root, check=True,
                       stdout=subprocess.DEVNULL, timeout=WAIT_SECONDS * 3)
        cls.server = http_test.Server("-f", "site.fyndora", cwd=root)
        try:
            options = webdriver.ChromeOptions()
            options.binary_location = shutil.which("chromium")
            cls.profile = tempfile.TemporaryDirectory(prefix="fyndo-browser-profile-")
            for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                             "--disable-background-networking", "--disable-component-update", "--disable-sync",
                             "--disable-dev-shm-usage", "--window-size=1280,900",
                             "--user-data-dir=" + cls.profile.name):
                options.add_argument(argument)
            if hasattr(os, "geteuid") and os.geteuid() == 0:
                options.add_argument("--no-sandbox")  # Chromium does not start as root without it
            cls.driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
            cls.driver.set_page_load_timeout(WAIT_SECONDS)
        except Exception:
            cls.server.stop()
            cls.folder.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.driver.quit()
        finally:
            cls.server.stop()
            cls.profile.cleanup()
            cls.folder.cleanup()

    def wait_for(self, css):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support import expected_conditions
        from selenium.webdriver.support.ui import WebDriverWait

        return WebDriverWait(self.driver, WAIT_SECONDS).until(
            expected_conditions.presence_of_element_located((By.CSS_SELECTOR, css)))

    def search_from_the_box(self, words):
        from selenium.webdriver.common.by import By

        self.driver.get(self.server.base)
        box = self.wait_for("input[name=q]")
        box.clear()
        box.send_keys(words)
        self.driver.find_element(By.CSS_SELECTOR, "form button[type=submit]").click()
        self.wait_for("p.summary")
        return self.driver.find_element(By.CSS_SELECTOR, "p.summary").text

    def titles(self):
        from selenium.webdriver.common.by import By

        return [link.text for link in self.driver.find_elements(By.CSS_SELECTOR, "ol.hits a.title")]

    def screenshot(self, name):
        if ARGS.artifacts:
            os.makedirs(ARGS.artifacts, exist_ok=True)
            self.driver.save_screenshot(os.path.join(ARGS.artifacts, name))

    def assert_harmless(self):
        """No alert, no element made from a title, no script run on the page."""
        from selenium.common.exceptions import NoAlertPresentException
        from selenium.webdriver.common.by import By

        with self.assertRaises(NoAlertPresentException):
            self.driver.switch_to.alert.text
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "img, script:not([src='/search.js'])"), [])
        self.assertNotIn("hacked", self.driver.title)

    def wait_until(self, condition):
        from selenium.webdriver.support.ui import WebDriverWait

        return WebDriverWait(self.driver, WAIT_SECONDS).until(lambda driver: condition())

    def summary(self):
        from selenium.webdriver.common.by import By

        found = self.driver.find_elements(By.CSS_SELECTOR, "p.summary")
        return found[0].text if found else ""

    def test_results_appear_as_one_types(self):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys

        self.driver.get(self.server.base)
        box = self.wait_for("input[name=q]")
        address = self.driver.current_url
        box.send_keys("pumpk")
        # No Enter: the hits come as the words are typed.
        box.send_keys("in")
        self.wait_until(lambda: self.summary() == "results 1-10 of 13")
        self.assertEqual(len(self.titles()), 10)
        self.assertIn("q=pumpkin", self.driver.current_url)  # the address can be kept and shared
        self.assertTrue(self.driver.current_url.startswith(address))
        self.assert_harmless()
        self.screenshot("search-as-you-type.png")

        self.driver.find_element(By.CSS_SELECTOR, "button.more").click()
        self.wait_until(lambda: len(self.titles()) == 13)
        self.assertEqual(self.summary(), "results 1-13 of 13")
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "button.more"), [])
        self.assertIn(HOSTILE_TITLE, self.titles())
        self.assert_harmless()

        # The arrow key goes from the box to the first hit.
        box.send_keys(Keys.ARROW_DOWN)
        first = self.driver.find_elements(By.CSS_SELECTOR, "ol.hits a.title")[0]
        self.assertEqual(self.driver.switch_to.active_element, first)

        # A word typed more narrows the hits again.
        box = self.driver.find_element(By.CSS_SELECTOR, "input[name=q]")
        box.send_keys(" not soup")
        self.wait_until(lambda: self.summary() == "result 1 of 1")
        self.assertEqual(self.titles(), [HOSTILE_TITLE])

    def test_document_opens_with_its_style_sheet(self):
        from selenium.webdriver.common.by import By

        self.driver.get(self.server.base)
        self.wait_for("input[name=q]").send_keys("lantern")
        self.wait_until(lambda: self.titles() == ["Styled lantern"])
        self.driver.find_element(By.CSS_SELECTOR, "ol.hits a.title").click()
        self.wait_until(lambda: self.driver.title == "Styled lantern")
        background = self.driver.execute_script("return getComputedStyle(document.body).backgroundColor")
        self.assertEqual(background, "rgb(1, 2, 3)")
        self.screenshot("document.png")

    def test_works_without_javascript(self):
        from selenium.webdriver.common.by import By

        self.driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
        try:
            self.assertEqual(self.search_from_the_box("pumpkin"), "results 1-10 of 13")
            first = self.titles()
            self.assertEqual(len(first), 10)
            self.assert_harmless()
            self.driver.find_element(By.CSS_SELECTOR, "a[rel=next]").click()
            self.wait_for("a[rel=prev]")
            self.assertEqual(self.summary(), "results 11-13 of 13")
            self.assertFalse(set(first) & set(self.titles()))
            self.assertIn(HOSTILE_TITLE, first + self.titles())
            self.assert_harmless()
        finally:
            self.driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": False})

    def test_nothing_scrolls_sideways(self):
        from selenium.webdriver.common.by import By

        for width in (400, 1200):
            with self.subTest(width=width):
                self.driver.set_window_size(width, 900)
                try:
                    self.driver.get(self.server.base)
                    self.wait_for("input[name=q]").send_keys("pumpkin")
                    self.wait_until(lambda: self.summary().startswith("results"))
                    self.driver.find_element(By.CSS_SELECTOR, "details.help summary").click()
                    widths = self.driver.execute_script(
                        "return [document.documentElement.scrollWidth, document.documentElement.clientWidth,"
                        " window.innerWidth]")
                    self.assertLessEqual(widths[0], widths[1], f"page wider than the window: {widths}")
                    self.screenshot(f"search-page-{width}.png")
                finally:
                    self.driver.set_window_size(1280, 900)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--fyndo", required=True)
    parser.add_argument("--fyndo-web", required=True)
    parser.add_argument("--artifacts", default="")
    ARGS, rest = parser.parse_known_args()
    ARGS.fyndo, ARGS.fyndo_web = os.path.abspath(ARGS.fyndo), os.path.abspath(ARGS.fyndo_web)
    missing = missing_parts()
    # Debian's python3-selenium is installed for the system's Python; run
    # there when this interpreter is another one without it.
    system_python = "/usr/bin/python3"
    if ("python3-selenium" in missing and os.path.realpath(sys.executable) != os.path.realpath(system_python)
            and os.access(system_python, os.X_OK)
            and subprocess.run([system_python, "-c", "import selenium"], stderr=subprocess.DEVNULL).returncode == 0):
        os.execv(system_python, [system_python, os.path.abspath(__file__), *sys.argv[1:]])
    if missing:
        print("SKIP: the browser test needs " + ", ".join(missing) + " (tools/install-deps.sh installs them)")
        sys.exit(SKIPPED)
    http_test.ARGS = ARGS
    result = unittest.main(argv=[sys.argv[0], *rest], verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() and result.testsRun > 0 else 1)
