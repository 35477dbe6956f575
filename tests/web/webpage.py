"""The browser edition in Debian's headless chromium, for the web tests and the web bench.

A web server on 127.0.0.1 (started and stopped here) serves the site; chromium is driven
through chromium-driver with python3-selenium. Keys go through WebDriver, so the page gets them
as a reader's (trusted) key presses, which also let its sound start.
"""

import base64
import functools
import http.server
import os
import struct
import threading
import time
import zlib

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
WIDTH, HEIGHT = 720, 400


class Unavailable(Exception):
    """Chromium (or what drives it) cannot be started here."""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Server:
    """The site on 127.0.0.1, on a port of the system's choosing, in a thread of its own."""

    def __init__(self, directory):
        handler = functools.partial(QuietHandler, directory=directory)
        self.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.base = 'http://127.0.0.1:%d/' % self.httpd.server_address[1]

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join()


def start_browser(width=1000, height=800):
    """Headless chromium; --no-sandbox only as root, where its sandbox cannot run."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError as e:
        raise Unavailable('python3-selenium is not installed (%s)' % e)
    for path in (CHROMIUM, CHROMEDRIVER):
        if not os.access(path, os.X_OK):
            raise Unavailable('%s is missing (tools/install-deps web)' % path)
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    options.add_argument('--headless=new')
    options.add_argument('--window-size=%d,%d' % (width, height))
    options.add_argument('--disable-gpu')
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    try:
        return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    except Exception as e:  # any failure to start is the same to the caller
        raise Unavailable('chromium cannot be started: %s' % str(e).strip().splitlines()[0])


def wait_for(check, timeout=10.0, step=0.02):
    """The first true value check() gives within timeout seconds, else None."""
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(step)


def state(driver):
    return driver.execute_script('return window.kob ? kob.state : "none"')


def wait_state(driver, wanted, timeout=10.0):
    return wait_for(lambda: state(driver) == wanted, timeout)


CANVAS_RGB = """
const data = document.getElementById('screen').getContext('2d')
    .getImageData(0, 0, 720, 400).data;
const rgb = new Uint8Array(720 * 400 * 3);
for (let i = 0, j = 0; i < data.length; i += 4) {
  rgb[j++] = data[i]; rgb[j++] = data[i + 1]; rgb[j++] = data[i + 2];
}
let s = '';
for (let i = 0; i < rgb.length; i += 0x8000)
  s += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
return btoa(s);
"""


def canvas_rgb(driver):
    """The canvas's 720x400 dots as bytes: red, green, blue, row after row."""
    return base64.b64decode(driver.execute_script(CANVAS_RGB))


def read_png_rgb(path):
    """An 8-bit RGB, non-interlaced PNG (what kob003-export writes): width, height, bytes."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    pos, idat, header = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 2, 0), 'not 8-bit RGB: %s' % path
    raw = zlib.decompress(idat)
    stride = width * 3
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b = prev[x]
            c = prev[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[x] = (line[x] + pred) & 255
        out += line
        prev = line
    return width, height, bytes(out)


def rows_of(rgb, first_row, rows, width=WIDTH):
    """Text rows first_row.. (0-based, 16 dots each) of a picture's bytes."""
    stride = width * 3
    return rgb[first_row * 16 * stride:(first_row + rows) * 16 * stride]


def differing_dots(a, b):
    return sum(1 for i in range(0, min(len(a), len(b)), 3) if a[i:i + 3] != b[i:i + 3]) + \
        abs(len(a) - len(b)) // 3


def press(driver, *keys):
    from selenium.webdriver.common.action_chains import ActionChains
    for key in keys:
        ActionChains(driver).send_keys(key).perform()


def audio(driver):
    return driver.execute_script(
        'const a = kob.audio; return {kind: a.kind, state: a.ctx ? a.ctx.state : "", '
        'level: a.level, underruns: a.underruns, pulls: a.pulls, title: a.title, '
        'queued: a.queued()}')
