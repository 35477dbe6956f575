#!/usr/bin/python3
"""The browser edition in Debian's headless chromium: what the reader sees and hears.

usage: web_test.py SITE_DIR EXPORT_DIR [unittest arguments, e.g. -k music]
SITE_DIR is tools/build-web's build-web/site, EXPORT_DIR what kob003-export wrote (the same
renderer's pictures of every screen and article). Exits 77, saying why, when chromium cannot be
started: that is a skip, not a pass.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webpage  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

SITE = EXPORT = None
WINDOW_FIRST_ROW = 6  # the article window's first screen row (articles/viewer.h)
MENU_COL, MENU_FIRST_ROW = 50, 5  # the first menu label (shell/menu.h)
LABEL_WIDTH = 30  # every label is 30 characters, dots filling the rest


def at_faded_in_level(rgb):
    """The export's dots at the DAC level a fade-in ends on: entry * 63/64, rounded (the fade's
    last step, display/palette.cpp). The export's colours are 6-bit DAC values widened."""
    table = bytes(((v * 63 + 32) // 64) << 2 | ((v * 63 + 32) // 64) >> 4
                  for v in (c >> 2 for c in range(256)))
    return rgb.translate(table)


def exported(name, level=at_faded_in_level):
    return level(webpage.read_png_rgb(os.path.join(EXPORT, name))[2])


def exported_like(prefix):
    name = next(n for n in sorted(os.listdir(EXPORT)) if n.startswith(prefix) and n.endswith('.png'))
    return exported(name)


def label_spans(row):
    """Byte ranges of the menu label on screen row `row` (1-based), one a scanline."""
    for y in range((row - 1) * 16, row * 16):
        first = (y * webpage.WIDTH + (MENU_COL - 1) * 9) * 3
        yield first, first + LABEL_WIDTH * 9 * 3


def menu_as_shown(intro, entry):
    """The export's main menu (no entry chosen) with entry `entry` (1-based) chosen as the menu
    shows it: its label bright white on cyan, at the level a fade-in ends on."""
    out = bytearray(intro)
    grey, black = bytes.fromhex('aaaaaa'), bytes.fromhex('000000')
    for a, b in label_spans(MENU_FIRST_ROW + entry - 1):
        for i in range(a, b, 3):
            dot = out[i:i + 3]
            out[i:i + 3] = bytes.fromhex('ffffff') if dot == grey else \
                bytes.fromhex('00aaaa') if dot == black else dot
    return at_faded_in_level(bytes(out))


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = webpage.Server(SITE)
        cls.driver = webpage.start_browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()

    def open(self, query=''):
        self.driver.get(self.server.base + 'index.html' + query)
        self.assertTrue(webpage.wait_state(self.driver, 'banner'), 'no start screen came')

    def start(self, query=''):
        """The page up to the main menu, faded in whole."""
        self.open(query)
        webpage.press(self.driver, ' ')
        self.wait_menu(1)

    def wait_menu(self, entry):
        """The main menu, dot for dot, entry `entry` (1-based) chosen."""
        self.wait_picture(menu_as_shown(self.intro, entry), 'the main menu, entry %d' % entry)

    def wait_picture(self, expected, what, part=lambda rgb: rgb, timeout=6.0):
        """Waits until the canvas (the part of it that part() gives) shows expected."""
        def shown():
            return part(webpage.canvas_rgb(self.driver)) == expected
        if not webpage.wait_for(shown, timeout, 0.1):
            rgb = part(webpage.canvas_rgb(self.driver))
            self.fail('%s: %d dots differ from the export' %
                      (what, webpage.differing_dots(rgb, expected)))

    def wait_audio(self, check, what, timeout=6.0):
        if not webpage.wait_for(lambda: check(webpage.audio(self.driver)), timeout, 0.05):
            self.fail('%s: the page says %s' % (what, webpage.audio(self.driver)))

    @property
    def intro(self):
        if not hasattr(Page, '_intro'):
            Page._intro = exported('intro.png', lambda rgb: rgb)
        return Page._intro

    def test_start_screen_then_main_menu_dot_for_dot(self):
        self.open()
        text = self.driver.execute_script('return kob.printedText()')
        self.assertIn('kob issue number three', text)
        self.assertIn('using Web Audio for 16 bit normal stereo sound at 44100 hz', text)
        self.assertNotEqual(webpage.canvas_rgb(self.driver), menu_as_shown(self.intro, 1))
        webpage.press(self.driver, ' ')
        self.wait_menu(1)

    def test_article_keys_as_in_the_terminal(self):
        self.start()
        article = exported_like('article02-')
        window = lambda rgb: webpage.rows_of(rgb, WINDOW_FIRST_ROW - 1, 16)
        webpage.press(self.driver, Keys.DOWN, Keys.ENTER)
        self.wait_picture(webpage.rows_of(article, 0, 16), 'the article window, first rows',
                          window)
        webpage.press(self.driver, Keys.PAGE_DOWN)
        self.wait_picture(webpage.rows_of(article, 16, 16), 'the article window after Page Down',
                          window)
        webpage.press(self.driver, Keys.ESCAPE)
        self.wait_menu(2)

    def click_cell(self, col, row):
        """A real click in the middle of the cell, wherever the page has put the picture."""
        from selenium.webdriver.common.action_chains import ActionChains
        canvas = self.driver.find_element('id', 'screen')
        w, h = canvas.size['width'], canvas.size['height']
        ActionChains(self.driver).move_to_element_with_offset(
            canvas, int((col - 0.5) * w / 80 - w / 2), int((row - 0.5) * h / 25 - h / 2)).click().perform()

    def test_clicks_open_an_entry_and_the_wheel_scrolls(self):
        from selenium.webdriver.common.action_chains import ActionChains
        self.start()
        article = exported_like('article02-')
        window = lambda rgb: webpage.rows_of(rgb, WINDOW_FIRST_ROW - 1, 16)
        self.click_cell(MENU_COL + 5, MENU_FIRST_ROW + 1)
        self.wait_menu(2)
        self.click_cell(MENU_COL + 5, MENU_FIRST_ROW + 1)
        self.wait_picture(webpage.rows_of(article, 0, 16), 'the article a second click opened',
                          window)
        ActionChains(self.driver).scroll_by_amount(0, 100).perform()
        self.wait_picture(webpage.rows_of(article, 1, 16), 'the article a wheel notch down',
                          window)

    def test_music_menu_switch_and_silence(self):
        self.start()
        self.wait_audio(lambda a: a['title'] == 'fuxored' and a['level'] > 0.01,
                        'the first song plays')
        webpage.press(self.driver, Keys.END, Keys.UP, Keys.ENTER)
        self.wait_picture(exported('music.png'), 'the music menu')
        webpage.press(self.driver, '2')
        self.wait_audio(lambda a: a['title'] not in ('', 'fuxored') and a['level'] > 0.01,
                        'the second song plays')
        webpage.press(self.driver, '3')
        self.wait_audio(lambda a: a['title'] == '' and a['level'] == 0, 'silence after "3"')
        webpage.press(self.driver, '1')
        self.wait_audio(lambda a: a['title'] == 'fuxored' and a['level'] > 0.01,
                        'the first song again')

    def test_script_processor_plays_where_no_worklet_is_wanted(self):
        self.start('?audio=processor')
        self.wait_audio(lambda a: a['kind'] == 'ScriptProcessor' and a['title'] == 'fuxored' and
                        a['level'] > 0.01, 'the song plays through a ScriptProcessor')

    def test_escape_ends_and_a_key_starts_again(self):
        self.start()
        webpage.press(self.driver, Keys.ESCAPE)
        self.assertTrue(webpage.wait_state(self.driver, 'ended'), 'the issue did not end')
        self.wait_audio(lambda a: a['title'] == '' and a['level'] == 0, 'silence at the end')
        self.assertIn('has ended', self.driver.execute_script('return kob.prompt'))
        self.assertFalse(self.driver.execute_script('return window.closed'))
        webpage.press(self.driver, 'x')
        self.wait_menu(1)
        self.assertEqual(self.driver.execute_script('return kob.runs'), 2)

    def test_switch_s_from_the_address_plays_nothing(self):
        self.start('?/s')
        text = self.driver.execute_script('return kob.printedText()')
        self.assertNotIn('initializing sound card', text)
        self.assertEqual(webpage.audio(self.driver)['kind'], '')

    def test_switches_8_m_f_reach_the_driver(self):
        self.start('?/8+/m+/f+22050')
        text = self.driver.execute_script('return kob.printedText()')
        self.assertIn('using Web Audio for 8 bit normal mono sound at 22050 hz', text)
        self.wait_audio(lambda a: a['title'] == 'fuxored' and a['level'] > 0.01,
                        'the song plays in 8-bit mono')

    def test_driver_list_names_web_audio(self):
        self.driver.get(self.server.base + 'index.html?/ld')
        self.assertTrue(webpage.wait_state(self.driver, 'ended'), 'the driver list did not end')
        text = self.driver.execute_script('return kob.printedText()')
        self.assertIn('Web Audio', text)


def main():
    global SITE, EXPORT
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    SITE, EXPORT = sys.argv[1], sys.argv[2]
    try:
        webpage.start_browser().quit()
    except webpage.Unavailable as e:
        print('web tests SKIPPED: %s' % e)
        sys.exit(77)
    result = unittest.main(argv=[sys.argv[0], '-v'] + sys.argv[3:], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
