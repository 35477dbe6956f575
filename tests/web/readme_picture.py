#!/usr/bin/python3
"""The README's picture of the browser edition: the main menu in a 1120x720 tab of headless
chromium, 4:3 with black around.

usage: readme_picture.py SITE_DIR OUT.png
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webpage  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    server = webpage.Server(sys.argv[1])
    driver = webpage.start_browser()
    try:
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 1120, 'height': 720, 'deviceScaleFactor': 1,
                                'mobile': False})
        driver.get(server.base + 'index.html?/s')
        webpage.wait_state(driver, 'banner')
        webpage.press(driver, ' ')
        time.sleep(2.5)  # the fades
        driver.save_screenshot(sys.argv[2])
    finally:
        driver.quit()
        server.stop()


if __name__ == '__main__':
    main()
