#!/usr/bin/python3
"""The page in a real browser: Debian's Chromium, headless, driven through
chromium-driver by Selenium, against the built receiver started here on free
loopback ports with a home, settings and history of its own.

    page_test.py VANTREL HISTORY_FILL [--screenshots DIR]

Reads what a person would: the tiles' texts, the console, the requests the
page makes. With --screenshots it also saves the page at 1280x800 and at
390x844 (light, and dark at 1280x800) into DIR. Prints one line per check
and exits 1 when one fails.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

COMPANY = "Aplicaciones generadas con el Asistente para aplicaciones local"
# In a cross build the built programs run under the emulator the build names.
EMULATOR = os.environ.get("VANTREL_TEST_EMULATOR", "").split()
PROBE_ID = "<script>alert(1)</script>"
PROBE_SOFTWARE = "\"><img src=x onerror=alert(2)>'"

failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + str(detail)), flush=True)
    if not ok:
        failures.append(what)


def wait_until(condition, seconds):
    """Asks |condition| until it is true or |seconds| pass; its last answer."""
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() > end:
            return value
        time.sleep(0.05)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def quote(text):
    return urllib.parse.quote(text, safe="")


def upload(port, **readings):
    query = "&".join(f"{k}={quote(str(v))}" for k, v in readings.items())
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(f"GET /weatherstation/updateweatherstation.php?{query} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
        reply = b""
        while len(reply) < 87:
            more = s.recv(4096)
            if not more:
                break
            reply += more
    return reply


def get_json(url):
    with urllib.request.urlopen(url, timeout=5) as r:
        return json.load(r)


class Receiver:
    def __init__(self, program, fill, work):
        self.station_port = free_port()
        self.web_port = free_port()
        home = os.path.join(work, "home")
        config = os.path.join(work, "config", COMPANY)
        data = os.path.join(work, "data")
        for d in (home, config, os.path.join(data, "vantrel"), os.path.join(work, "runtime")):
            os.makedirs(d, exist_ok=True)
        os.chmod(os.path.join(work, "runtime"), 0o700)
        with open(os.path.join(config, "vantrel.conf"), "w") as f:
            f.write(f"[Vantrel]\nDefaultPath={home}/ws1001.json\nDefaultPort={self.station_port}\n"
                    f"[Web]\nPort={self.web_port}\nAddress=127.0.0.1\n")
        # Two weeks of made-up uploads, so the charts have lines to draw.
        subprocess.run(EMULATOR + [fill, os.path.join(data, "vantrel", "history.sqlite"), "--days", "14",
                                   "--interval", "120", "--station", "KTEST1"], check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=data,
                   XDG_RUNTIME_DIR=os.path.join(work, "runtime"), QT_QPA_PLATFORM="offscreen")
        self.stderr = open(os.path.join(work, "stderr.txt"), "w+")
        self.process = subprocess.Popen(EMULATOR + [program], env=env, stderr=self.stderr, stdout=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.web_port}"

    def lines(self):
        self.stderr.flush()
        with open(self.stderr.name) as f:
            return f.read().splitlines()

    def stop(self):
        """Ends the receiver as a service manager would; its exit status."""
        if self.process.poll() is None:
            self.process.terminate()
        try:
            return self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()


def browser(width, height, dark=False):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    options.add_argument("--headless=new")
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.add_argument("--disable-gpu")
    options.add_argument("--disable-dev-shm-usage")
    options.add_argument("--no-first-run")
    options.add_argument("--disable-background-networking")
    options.add_argument("--disable-component-update")
    options.add_argument("--disable-sync")
    options.add_argument(f"--window-size={width},{height}")
    options.add_argument("--lang=en-GB")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    # The window's size is the viewport's here, as on a phone.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
    if dark:
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                               {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
    return driver


def requested_urls(driver):
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") == "Network.requestWillBeSent":
            urls.append(message["params"]["request"]["url"])
    return urls


def history_requests(driver, since=0):
    """The /api/history requests the page started after |since| (the page's
    performance.now()), as (from, to, names)."""
    names = driver.execute_script(
        "return performance.getEntriesByType('resource').filter(e => e.startTime >= arguments[0])"
        ".map(e => e.name).filter(n => n.includes('/api/history?'));", since)
    out = []
    for n in names:
        q = urllib.parse.parse_qs(urllib.parse.urlsplit(n).query)
        out.append((int(q["from"][0]), int(q["to"][0]), q["names"][0]))
    return out


def tile(driver, name):
    return driver.find_element(By.CSS_SELECTOR, f'.tile[data-reading="{name}"] .value').text


def one_decimal(v):
    return f"{v:.1f}"


def upload_like_the_history(receiver):
    """An upload of an ordinary station that goes on where the made-up
    history ends, in the station's own units."""
    now = int(time.time())
    h = get_json(f"{receiver.base}/api/history?from={now - 1800}&points=1")
    v = {k: (h[k][0] if h.get(k) else None) for k in h if k != "time"}
    f = lambda c: f"{c * 1.8 + 32:.1f}"
    upload(receiver.station_port, ID="KTEST1", PASSWORD="hunter2", tempf=f(v["temperature"]),
           humidity=f"{v['humidity']:.0f}", dewptf=f(v["dew_point"]), baromin=f"{v['pressure'] / 33.8639:.2f}",
           windspeedmph=f"{v['wind_speed'] / 1.609344:.1f}", windgustmph=f"{v['wind_gust'] / 1.609344:.1f}",
           winddir=f"{v['wind_direction']:.0f}", rainin=f"{v['rain_rate'] / 25.4:.2f}",
           dailyrainin=f"{v['rain_day'] / 25.4:.2f}", solarradiation=f"{v['solar_radiation']:.0f}",
           UV=f"{v['uv']:.0f}", indoortempf=f(v["indoor_temperature"]), indoorhumidity=f"{v['indoor_humidity']:.0f}",
           dateutc="now", softwaretype="EasyWeatherV1.6.4", action="updateraw")


def take_screenshots(receiver, folder, drivers):
    upload_like_the_history(receiver)
    for name, width, height, dark in (("page-1280x800.png", 1280, 800, False), ("page-390x844.png", 390, 844, False),
                                      ("page-dark-1280x800.png", 1280, 800, True)):
        d = browser(width, height, dark)
        drivers.append(d)
        d.get(receiver.base + "/")
        wait_until(lambda: d.find_element(By.ID, "station").text == "KTEST1" and d.execute_script(
            "return document.querySelectorAll('.plot canvas').length") >= 7 and
            "no data" not in d.find_element(By.CSS_SELECTOR, "#chart-temperature .summary").text, 10)
        d.execute_script("document.fonts && document.fonts.ready")
        time.sleep(0.5)  # the charts' first frame
        d.save_screenshot(os.path.join(folder, name))
        print(f"saved {os.path.join(folder, name)}")


def run(program, fill, screenshots):
    work = tempfile.mkdtemp(prefix="vantrel-page-test-")
    receiver = Receiver(program, fill, work)
    drivers = []
    try:
        started = wait_until(lambda: any(l.startswith("Page: ") for l in receiver.lines()) and
                             any(l.startswith("Escoltant") for l in receiver.lines()), 20)
        check("the receiver says where the page is",
              f"Page: http://127.0.0.1:{receiver.web_port}/" in receiver.lines(), receiver.lines())
        if not started:
            return
        if screenshots:
            # First, while the history holds only an ordinary station's uploads.
            take_screenshots(receiver, screenshots, drivers)
        station = dict(ID=PROBE_ID, PASSWORD="hunter2", tempf="70.5", humidity="56", dewptf="54.0",
                       baromin="29.92", windspeedmph="5.0", windgustmph="9.0", winddir="225", rainin="0.01",
                       dailyrainin="0.2", solarradiation="420", UV="3", indoortempf="69.8", indoorhumidity="41",
                       dateutc="now", softwaretype=PROBE_SOFTWARE, action="updateraw")
        upload(receiver.station_port, **station)
        current = get_json(receiver.base + "/api/current")
        check("/api/current has the upload", current.get("station") == PROBE_ID, current)

        driver = browser(1280, 800)
        drivers.append(driver)
        driver.get(receiver.base + "/")
        shown = wait_until(lambda: tile(driver, "temperature") != "–" and
                           driver.find_element(By.ID, "station").text == PROBE_ID, 10)
        check("the page shows the upload", shown, tile(driver, "temperature"))
        # The charts are drawn once the history has come.
        wait_until(lambda: driver.execute_script(
            "return document.querySelectorAll('.plot canvas').length") >= 7 and
            "no data" not in driver.find_element(By.CSS_SELECTOR, "#chart-temperature .summary").text, 10)

        # Tiles: what /api/current says, in metric units.
        r = current["readings"]
        expected = {
            "temperature": one_decimal(r["temperature"]) + " °C",
            "humidity": f"{r['humidity']:.0f} %",
            "pressure": one_decimal(r["pressure"]) + " hPa",
            "wind_speed": one_decimal(r["wind_speed"]) + " km/h",
            "rain_day": one_decimal(r["rain_day"]) + " mm",
            "solar_radiation": f"{r['solar_radiation']:.0f} W/m²",
            "uv": one_decimal(r["uv"]),
            "indoor_temperature": one_decimal(r["indoor_temperature"]) + " °C",
        }
        seen = {name: tile(driver, name) for name in expected}
        check("the tiles show what /api/current says", seen == expected, {"seen": seen, "expected": expected})
        check("the wind's direction is shown", "SW (225°)" in driver.find_element(By.ID, "direction").text,
              driver.find_element(By.ID, "direction").text)

        # The probes are text, not markup.
        check("the station ID probe renders as text", driver.find_element(By.ID, "station").text == PROBE_ID)
        check("the software probe renders as text",
              driver.find_element(By.ID, "software").text == PROBE_SOFTWARE,
              driver.find_element(By.ID, "software").text)
        check("no element came from the probes",
              driver.execute_script("return document.querySelectorAll('header img, header script, img').length") == 0)
        try:
            driver.switch_to.alert
            alert = True
        except NoAlertPresentException:
            alert = False
        check("no script of the probes ran", not alert)
        check("the secret is nowhere on the page", "hunter2" not in driver.page_source)

        # Text alternatives of the charts.
        labels = driver.execute_script(
            "return [...document.querySelectorAll('.plot')].map(p => p.getAttribute('aria-label'))")
        check("every chart has a text alternative with its lowest, highest and last value",
              len(labels) == 7 and all(l and "lowest" in l and "highest" in l and "last" in l for l in labels), labels)

        # The crosshair: the values under the pointer, in every chart at
        # the same time; a finger does the same.
        # (Rain per day has a bar a day: it shows the day, not the time.)
        legend = lambda: driver.execute_script(
            "return [...document.querySelectorAll('.chart:not(#chart-rain-day)')].map(c => "
            "[...c.querySelectorAll('.u-legend .u-value')].map(e => e.textContent))")
        ActionChains(driver).move_to_element(
            driver.find_element(By.CSS_SELECTOR, "#chart-temperature .u-over")).perform()
        shown = wait_until(lambda: all(v[0] != "--" for v in legend()), 3)
        values = legend()
        check("the crosshair shows the values under the pointer in every chart at one time",
              shown and len({v[0] for v in values}) == 1 and "°C" in values[0][1], values)
        ActionChains(driver).move_to_element(driver.find_element(By.ID, "station")).perform()
        x, y = driver.execute_script(
            "const r = document.querySelector('#chart-humidity .u-over').getBoundingClientRect();"
            "return [r.left + r.width * 0.25, r.top + r.height / 2];")
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchMove",
                                                            "touchPoints": [{"x": x + 10, "y": y}]})
        touched = wait_until(lambda: len({v[0] for v in legend()}) == 1 and legend()[0][0] != values[0][0], 3)
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
        check("a finger moves the crosshair of every chart", touched, legend())

        # A new upload shows without a reload, within 2 s.
        # It carries the probes the other way round: quotes in the ID.
        upload(receiver.station_port, **(station | {"tempf": "75.2", "ID": PROBE_SOFTWARE, "softwaretype": PROBE_ID}))
        sent = time.monotonic()
        appeared = wait_until(lambda: tile(driver, "temperature") == "24.0 °C", 2.0)
        check("an upload sent now shows within 2 s", appeared,
              f"{tile(driver, 'temperature')} after {time.monotonic() - sent:.1f} s")
        check("the probes the other way round render as text",
              driver.find_element(By.ID, "station").text == PROBE_SOFTWARE and
              driver.find_element(By.ID, "software").text == PROBE_ID and
              driver.execute_script("return document.querySelectorAll('img, header script').length") == 0,
              [driver.find_element(By.ID, "station").text, driver.find_element(By.ID, "software").text])

        # Each range button asks for its own range.
        now = lambda: driver.execute_script("return performance.now()")
        for label, seconds in (("7 d", 604800), ("30 d", 2592000), ("1 y", 31536000), ("24 h", 86400)):
            before = now()
            driver.find_element(By.XPATH, f"//button[normalize-space()='{label}']").click()
            asked = wait_until(lambda: [q for q in history_requests(driver, before) if "temperature" in q[2]], 5)
            ranges = {to - frm for frm, to, _ in asked or []}
            check(f"the {label} button asks for {seconds} s of history", ranges == {seconds}, asked)
        # The chosen range, from the form.
        before = now()
        driver.execute_script(
            "document.getElementById('from').value = '2026-01-02T03:04';"
            "document.getElementById('to').value = '2026-01-09T03:04';")
        driver.find_element(By.ID, "custom-show").click()
        asked = wait_until(lambda: [q for q in history_requests(driver, before) if "temperature" in q[2]], 5)
        ranges = {to - frm for frm, to, _ in asked or []}
        check("the chosen range asks for its week", ranges == {7 * 86400}, asked)

        # Keyboard: the range buttons are reached with Tab and pressed with Enter.
        body = driver.find_element(By.TAG_NAME, "body")
        body.click()
        driver.execute_script("document.activeElement.blur(); window.scrollTo(0, 0);")
        reached = False
        for _ in range(40):
            driver.switch_to.active_element.send_keys(Keys.TAB)
            if driver.switch_to.active_element.text == "7 d":
                reached = True
                break
        if reached:
            driver.switch_to.active_element.send_keys(Keys.ENTER)
        check("the 7 d button is reached and pressed with the keyboard", reached and wait_until(
            lambda: driver.find_element(By.XPATH, "//button[normalize-space()='7 d']").get_attribute(
                "aria-pressed") == "true", 2))

        # The unit switch converts, and is remembered.
        driver.find_element(By.ID, "unit-imperial").click()
        current = get_json(receiver.base + "/api/current")
        r = current["readings"]
        imperial = {
            "temperature": one_decimal(r["temperature"] * 1.8 + 32) + " °F",
            "wind_speed": one_decimal(r["wind_speed"] / 1.609344) + " mph",
        }
        converted = wait_until(lambda: all(tile(driver, n) == t for n, t in imperial.items()), 3)
        check("the unit switch converts the tiles", converted,
              {n: tile(driver, n) for n in imperial} | {"expected": imperial})
        # The charts may still be drawing the range chosen just before.
        check("the charts follow the unit switch",
              wait_until(lambda: "°F" in driver.find_element(By.CSS_SELECTOR, "#chart-temperature .summary").text,
                         5),
              driver.find_element(By.CSS_SELECTOR, "#chart-temperature .summary").text)
        driver.refresh()
        kept = wait_until(lambda: tile(driver, "temperature").endswith("°F"), 10)
        check("the unit choice is remembered", kept, tile(driver, "temperature"))
        driver.find_element(By.ID, "unit-metric").click()

        # Console and network: no error, nothing from another host.
        console = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        check("no console error", not console, console)
        # data: URLs are the browser's own (the date field's icon), not a host.
        foreign = [u for u in requested_urls(driver)
                   if not u.startswith("data:") and not u.startswith(receiver.base + "/")]
        check("no request to another host", not foreign, foreign)

        # A phone: nothing overflows sideways.
        phone = browser(390, 844)
        drivers.append(phone)
        phone.get(receiver.base + "/")
        wait_until(lambda: tile(phone, "temperature") != "–" and phone.execute_script(
            "return document.querySelectorAll('.plot canvas').length") >= 7, 10)
        overflow = phone.execute_script("""
            const width = document.documentElement.clientWidth;
            const wide = [];
            if (document.documentElement.scrollWidth > width) wide.push('page ' + document.documentElement.scrollWidth);
            for (const e of document.querySelectorAll('body *')) {
              if (e.closest('.visually-hidden')) continue;
              const r = e.getBoundingClientRect();
              if (r.width > 0 && (r.right > width + 0.5 || r.left < -0.5))
                wide.push((e.id || e.className || e.tagName) + ' ' + Math.round(r.left) + '..' + Math.round(r.right));
            }
            return wide.slice(0, 10);""")
        check("at 390x844 nothing overflows sideways", not overflow, overflow)
        console = [e for e in phone.get_log("browser") if e["level"] == "SEVERE"]
        check("no console error on the phone", not console, console)

        # The page changes nothing: a write is refused.
        request = urllib.request.Request(receiver.base + "/api/current", data=b"x", method="POST")
        try:
            urllib.request.urlopen(request, timeout=5)
            status = 200
        except urllib.error.HTTPError as e:
            status = e.code
        check("a POST is refused with 405", status == 405, status)
        check("the receiver still runs", receiver.process.poll() is None)
        for d in drivers:
            d.quit()
        drivers.clear()
        status = receiver.stop()
        check("the receiver ends cleanly on SIGTERM", status == 0, f"status {status}; {receiver.lines()[-5:]}")
    finally:
        for d in drivers:
            d.quit()
        receiver.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = sys.argv[1:]
    screenshots = None
    if "--screenshots" in args:
        i = args.index("--screenshots")
        screenshots = os.path.abspath(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    run(args[0], args[1], screenshots)
    print(f"{len(failures)} failed" if failures else "all page checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
