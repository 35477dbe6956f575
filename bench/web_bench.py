#!/usr/bin/python3
"""Prints what the browser edition costs, as a table: the site's size gzip-compressed, the time
from page load to the start screen, processor time per minute idle in the main menu with music
on (all of headless chromium's processes, beside the native window's from kobwindowbench and
beside a page that only runs a silent AudioWorklet, Web Audio's own floor), and the
audio worklet's empty pulls in a long run with a song playing.

usage: web_bench.py SITE_DIR [NATIVE_BUILD_DIR] [IDLE_SECONDS] [PLAY_SECONDS] [QUERY]
Defaults: build-web/site, build, 60 s idle, 120 s of play in all (the idle minute included), the
page's own address (QUERY "?audio=processor" measures the ScriptProcessor output instead). A
window figure is taken only when NATIVE_BUILD_DIR has kobwindowbench ("-" for none).
Figures to read, never pass/fail.
"""

import gzip
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
import webpage  # noqa: E402

TICKS = os.sysconf('SC_CLK_TCK')


def site_gzip_bytes(site):
    """Each file as a server would send it compressed (gzip -9), summed."""
    total = raw = 0
    for name in sorted(os.listdir(site)):
        with open(os.path.join(site, name), 'rb') as f:
            data = f.read()
        raw += len(data)
        total += len(gzip.compress(data, 9, mtime=0))
    return raw, total


def descendants(pid):
    children = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                with open('/proc/%s/stat' % entry) as f:
                    fields = f.read().rsplit(')', 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open('/proc/%d/stat' % pid) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total / TICKS


def time_to_banner(driver, base, loads=5):
    """The first load's and the median of `loads` loads (the later ones from the cache)."""
    times = []
    for _ in range(loads):
        driver.get(base + 'index.html?cache=%d' % len(times))
        webpage.wait_state(driver, 'banner')
        times.append(driver.execute_script('return kob.timings.banner'))
    return times[0], statistics.median(times)


# What a page that only keeps a silent AudioWorklet running costs: the browser's own floor
# for Web Audio, whatever a program does with it.
FLOOR_PAGE = """<script>
window.kob = {state: 'banner'};
addEventListener('keydown', async () => {
  const ctx = new AudioContext({sampleRate: 44100});
  await ctx.audioWorklet.addModule('silent.js');
  new AudioWorkletNode(ctx, 'silent', {outputChannelCount: [2]}).connect(ctx.destination);
  kob.state = ctx.state;
});
</script>"""
FLOOR_WORKLET = """registerProcessor('silent', class extends AudioWorkletProcessor {
  process() { return true; }
});"""


def tab_cpu_per_minute(driver, seconds):
    pids = descendants(driver.service.process.pid)
    cpu, start = cpu_seconds(pids), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pids) - cpu) / (time.monotonic() - start) * 60


def web_audio_floor(seconds):
    with tempfile.TemporaryDirectory() as folder:
        for name, text in (('index.html', FLOOR_PAGE), ('silent.js', FLOOR_WORKLET)):
            with open(os.path.join(folder, name), 'w') as f:
                f.write(text)
        server = webpage.Server(folder)
        driver = webpage.start_browser()
        try:
            driver.get(server.base + 'index.html')
            webpage.press(driver, ' ')
            webpage.wait_for(lambda: webpage.state(driver) == 'running', 10)
            time.sleep(2)
            return tab_cpu_per_minute(driver, seconds)
        finally:
            driver.quit()
            server.stop()


def window_cpu_per_minute(build, seconds):
    """The native window's figure, music on, from the window bench's table."""
    bench = os.path.join(build, 'bench', 'kobwindowbench')
    if not os.access(bench, os.X_OK):
        return None
    out = subprocess.run([bench, str(seconds)], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if 'CPU per minute idle in the menu, music on' in line:
            cells = [c.strip() for c in line.strip('|').split('|')]
            m = re.match(r'([\d.]+)', cells[2])
            return float(m.group(1)) if m else None
    return None


def main():
    site = sys.argv[1] if len(sys.argv) > 1 else 'build-web/site'
    build = sys.argv[2] if len(sys.argv) > 2 else 'build'
    idle = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    play = float(sys.argv[4]) if len(sys.argv) > 4 else 120.0
    query = sys.argv[5] if len(sys.argv) > 5 else ''

    raw, packed = site_gzip_bytes(site)
    server = webpage.Server(site)
    driver = webpage.start_browser()
    try:
        first_ms, banner_ms = time_to_banner(driver, server.base)
        driver.get(server.base + 'index.html' + query)
        webpage.wait_state(driver, 'banner')
        webpage.press(driver, ' ')
        webpage.wait_for(lambda: webpage.audio(driver)['title'] == 'fuxored', 10)
        time.sleep(3)  # the fade and the audio's start behind us
        start = time.monotonic()
        tab_cpu = tab_cpu_per_minute(driver, idle)
        time.sleep(max(0.0, play - idle))
        at_end = webpage.audio(driver)
        played = time.monotonic() - start
        versions = driver.capabilities.get('browserVersion', '?')
    finally:
        driver.quit()
        server.stop()
    floor = web_audio_floor(min(idle, 30.0))
    window_cpu = window_cpu_per_minute(build, idle)
    emcc = subprocess.run(['emcc', '--version'], capture_output=True, text=True).stdout.split('\n')[0]

    print('| measure | browser edition | target |')
    print('|---|---|---|')
    print('| site, gzip -9 per file (raw) | %.0f KB (%.0f KB) | under 1 MB |' %
          (packed / 1024, raw / 1024))
    print('| page load to the start screen: first load, median of 5 | %.0f ms, %.0f ms | under 1 s |'
          % (first_ms, banner_ms))
    if window_cpu:
        print('| CPU per minute idle in the menu, music on | %.2f s (window: %.2f s, %.1fx) | '
              'within 2x the window |' % (tab_cpu, window_cpu, tab_cpu / window_cpu))
    else:
        print('| CPU per minute idle in the menu, music on | %.2f s (window: not measured) | '
              'within 2x the window |' % tab_cpu)
    print('| the same for a page with only a silent AudioWorklet (the floor) | %.2f s | |' % floor)
    print('| worklet empty pulls, page load to %.0f s of play (of %d pulls) | %d | none |' %
          (played, at_end['pulls'], at_end['underruns']))
    print()
    print('%s %s (headless, %s output), %s' % ('chromium', versions, at_end['kind'], emcc))


if __name__ == '__main__':
    main()
