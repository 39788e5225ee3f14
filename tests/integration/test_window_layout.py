"""The page's layout in the real window: scrollbars beside the content, the row menu's rule, the margins
the style sheet leaves at their defaults, the refused save's error line and the VIRDONA artwork."""

import unittest

from harness import BIN_DIR
from window_driver import WindowTestCase, wait_until

STUB_LIBRARY = BIN_DIR.parent / "tests" / "updater_stub" / "full" / "WinSparkle.so"

# Rectangles of every element a selector matches, as plain lists.
RECTS = ("return [...document.querySelectorAll(arguments[0])].map(e => { const r = e.getBoundingClientRect();"
         " return [r.left, r.top, r.right, r.bottom]; })")


class WindowLayoutTest(WindowTestCase):
    @classmethod
    def prepare(cls, profile):
        # One installed product, so its row menu offers Uninstall.
        (profile.vst3_dir / "Gendal.vst3").mkdir(parents=True)
        return {}

    def setUp(self):
        self.driver.resize(1100, 780)
        wait_until(lambda: self.driver.script("return document.querySelectorAll('.product-row').length") == 5,
                   what="the five product rows")

    def tearDown(self):
        # Leave nothing open for the next test: Escape closes a menu or a panel, one at a time.
        for _ in range(3):
            self.driver.script("document.activeElement.dispatchEvent(new KeyboardEvent('keydown',"
                               " {key: 'Escape', bubbles: true})); return null")
        self.driver.script("document.querySelector('.primary-nav button').click(); return null")

    def save_screenshot(self, name):
        # Entrances fade in: wait for every animation that ends to have ended.
        wait_until(lambda: self.driver.script(
            "return document.getAnimations().every(a => a.effect.getTiming().iterations === Infinity"
            " || a.playState !== 'running')"), timeout=5, what="the animations to end")
        # And for the frame that paints the last change.
        self.driver.async_script("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));")
        return super().save_screenshot(name)

    def rects(self, selector):
        return self.driver.script(RECTS, selector)

    def test_scrollbars_take_their_own_space_and_leave_every_options_button_clickable(self):
        self.driver.resize(780, 580)
        width = "const l = document.querySelector('.product-list'); return [l.offsetWidth, l.clientWidth, l.scrollHeight > l.clientHeight]"
        outer, inner, scrolls = self.driver.script(width)
        self.assertTrue(scrolls, "the list must scroll at the minimum size")
        self.assertLess(inner, outer, "the scrollbar must take room beside the rows, not lie over them")
        list_left, list_top, _, list_bottom = self.rects(".product-list")[0]
        buttons = self.rects(".product-row .row-menu")
        shown = [i for i, (_, top, right, bottom) in enumerate(buttons) if top >= list_top and bottom <= list_bottom]
        self.assertGreaterEqual(len(shown), 2)
        for index in shown:
            self.assertLessEqual(buttons[index][2], list_left + inner)
            self.driver.press_centre(".product-row .row-menu", index)
            expanded = f"return document.querySelectorAll('.product-row .row-menu')[{index}].getAttribute('aria-expanded')"
            wait_until(lambda: self.driver.script(expanded) == "true", timeout=5,
                       what=f"the menu of row {index + 1} to open from a click on its button's centre")
            if index == shown[0]:
                self.save_screenshot("layout-780x580-row-menu.png")
            self.driver.press_centre(".product-row .row-menu", index)
            wait_until(lambda: self.driver.script(expanded) == "false", timeout=5, what="the menu to close")

        # Explore: the details buttons end before the scrollbar starts.
        self.driver.script("document.querySelectorAll('.primary-nav button')[1].click(); return null")
        wait_until(lambda: self.rects(".explore-row"), what="the Explore rows")
        outer, inner, scrolls = self.driver.script(width)
        self.assertEqual(inner < outer, scrolls)
        list_left = self.rects(".product-list")[0][0]
        for _, _, right, _ in self.rects(".explore-action button"):
            self.assertLessEqual(right, list_left + inner)
        self.save_screenshot("layout-780x580-explore.png")

    def test_the_rule_above_uninstall_has_its_space_above_it(self):
        self.driver.press_centre(".product-row .row-menu")
        wait_until(lambda: self.rects(".product-menu button.danger"), timeout=5, what="the menu with Uninstall")
        measured = self.driver.script(
            "const items = [...document.querySelectorAll('.product-menu button')];"
            " const danger = items.find(b => b.classList.contains('danger'));"
            " const above = items[items.indexOf(danger) - 1].getBoundingClientRect();"
            " const rule = getComputedStyle(danger, '::before');"
            " const top = danger.getBoundingClientRect().top + parseFloat(rule.top);"
            " return [top - above.bottom, danger.getBoundingClientRect().top - top, parseFloat(rule.height)]")
        self.assertEqual(measured, [3, 1, 1], "3 px of space, then the 1 px rule, then the item")
        self.save_screenshot("layout-row-menu-uninstall.png")

    def test_margins_are_set_only_on_the_side_the_style_names(self):
        checked = []

        def check(selector, top=None, bottom=None):
            check_margins(self, selector, top, bottom)
            checked.append(selector)

        check(".page-head p", top=6)
        self.driver.script("document.querySelectorAll('.primary-nav button')[1].click(); return null")
        check(".explore-copy p", top=9)
        self.driver.script("document.querySelector('.explore-action button').click(); return null")
        check(".product-inspector > p", top=20)
        self.save_screenshot("layout-details.png")
        self.driver.script("document.querySelector('.sheet-close').click(); return null")
        self.driver.script("document.querySelector('.icon-utility').click(); return null")
        check(".settings-dialog h3", bottom=7)
        self.save_screenshot("layout-settings.png")
        self.assertEqual(len(checked), 4)

    def test_a_refused_save_brings_its_error_line_into_view(self):
        self.driver.script("document.querySelector('.icon-utility').click(); return null")
        wait_until(lambda: self.rects(".settings-dialog .toggle-row"), what="the settings panel")
        # VST3 off with no other format: the native side refuses the record.
        self.driver.script("document.querySelector('.settings-dialog .toggle-row input').click();"
                           " document.querySelector('.settings-dialog .primary').click(); return null")
        wait_until(lambda: self.rects(".settings-dialog .form-error"), what="the error line")
        line = self.driver.script("const e = document.querySelector('.form-error');"
                                  " return [e.textContent, e.getAttribute('role'), e.previousElementSibling.tagName]")
        self.assertEqual(line, ["The Tavlo settings are invalid.", "alert", "SECTION"])
        _, top, _, bottom = self.rects(".settings-dialog .inspector-content")[0]
        wait_until(lambda: (lambda r: r[1] >= top and r[3] <= bottom)(self.rects(".form-error")[0]), timeout=5,
                   what="the error line inside the visible part of the settings")
        margins = self.driver.script("const s = getComputedStyle(document.querySelector('.form-error'));"
                                     " return [s.marginTop, s.marginBottom]")
        self.assertEqual(margins, ["10px", "12px"])
        self.save_screenshot("layout-settings-refused-save.png")

    def test_the_virdona_artwork_is_a_baseline_colour_jpeg(self):
        artwork = (BIN_DIR.parent / "generated" / "front_end" / "public" / "assets" / "virdona-art.jpg").read_bytes()
        self.assertEqual(start_of_frame(artwork), (0xC0, 3))
        # As the window draws it: the pale-green flourish and the leaves carry colour.
        coloured = self.driver.async_script(
            "const done = arguments[0]; const image = new Image(); image.onload = () => {"
            " const canvas = document.createElement('canvas'); canvas.width = canvas.height = 64;"
            " const context = canvas.getContext('2d'); context.drawImage(image, 0, 0, 64, 64);"
            " const data = context.getImageData(0, 0, 64, 64).data; let count = 0;"
            " for (let i = 0; i < data.length; i += 4) if (data[i + 1] - Math.min(data[i], data[i + 2]) > 12) count++;"
            " done(count); }; image.onerror = () => done(-1); image.src = '/assets/virdona-art.jpg';")
        self.assertGreater(coloured, 64 * 64 // 4)


class UpdateNoticeLayoutTest(WindowTestCase):
    @classmethod
    def prepare(cls, profile):
        # The first background check of the run finds an update and runs on: the notice stays.
        return {"TAVLO_UPDATE_LIBRARY": str(STUB_LIBRARY), "TAVLO_STUB_SCENARIO": "found"}

    def test_the_notice_paragraph_keeps_its_default_bottom_margin(self):
        # The check starts once the page has been idle for a while.
        check_margins(self, ".tavlo-update-notice p", top=3, timeout=30)
        self.save_screenshot("layout-update-notice.png")


def check_margins(test, selector, top=None, bottom=None, timeout=10):
    """The margins above and below the first element a selector matches: the side given is the style's
    value, a side left alone keeps the web view's default margin of 1em."""
    driver = test.driver
    wait_until(lambda: driver.script("return document.querySelector(arguments[0]) !== null", selector),
               timeout=timeout, what=selector)
    above, below, em = driver.script(
        "const s = getComputedStyle(document.querySelector(arguments[0]));"
        " return [parseFloat(s.marginTop), parseFloat(s.marginBottom), parseFloat(s.fontSize)]", selector)
    test.assertEqual([above, below], [em if top is None else top, em if bottom is None else bottom], selector)


def start_of_frame(jpeg: bytes):
    """The marker and the number of components of a JPEG's frame header."""
    at = 2
    while at + 4 <= len(jpeg):
        marker, length = jpeg[at + 1], int.from_bytes(jpeg[at + 2:at + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return marker, jpeg[at + 9]
        at += 2 + length
    return None


if __name__ == "__main__":
    unittest.main()
