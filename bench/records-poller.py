#!/usr/bin/env python3
"""Asks the receiver's page what an open page with the records shown asks
(web/page.js), until the file STOP exists; then prints per call the count,
p50 and p99 in milliseconds, and the failures. For bench/records-polled.

  records-poller.py PORT STATION REFRESH_S STOP

Two connections kept alive, as a browser has several: one asks
/api/current?station= every second; the other, on each new upload that
/api/current shows (a new station time, or an upload of the last second:
the load repeats one time) and at most every REFRESH_S seconds, the day's history
(the probe, the lines, the rain counter's hourly highest, what the checks
left out), the pressure's last three hours, /api/stations, /api/records and
/reports/; and /api/services every 15 s. A refused connection (the receiver
not started yet, or stopped) is waited out, not counted as a failure.
First, as soon as the receiver answers, the whole refresh three times at
once (a page opened before the uploads come; the page has three history
threads, and calls that come at once go to different ones): those first
/api/records calls, which read every closed day, are printed apart.
"""
import http.client
import json
import os
import statistics
import sys
import threading
import time
import urllib.parse

port, station, refresh, stop_file = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), sys.argv[4]
DAY = 86400
q = "&station=" + urllib.parse.quote(station)
times = {}      # call -> [ms]
failed = {}     # call -> count
lock = threading.Lock()
new_upload = threading.Event()


def stopped():
    return os.path.exists(stop_file)


class Client:
    def __init__(self):
        self.conn = None

    def get(self, label, target):
        """The body, or None when the receiver is not there."""
        for _ in range(2):
            try:
                if self.conn is None:
                    self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                start = time.perf_counter()
                self.conn.request("GET", target)
                r = self.conn.getresponse()
                body = r.read()
                ms = (time.perf_counter() - start) * 1000
                with lock:
                    if r.status == 200:
                        times.setdefault(label, []).append(ms)
                    else:
                        failed[label] = failed.get(label, 0) + 1
                return body if r.status == 200 else None
            except ConnectionRefusedError:
                self.conn = None
                return None
            except (http.client.HTTPException, OSError):
                # The receiver closed a kept-alive connection: once more on
                # a new one, then it counts.
                self.conn = None
        with lock:
            failed[label] = failed.get(label, 0) + 1
        return None


def poll_current():
    c = Client()
    last = None
    while not stopped():
        body = c.get("/api/current", "/api/current?station=" + urllib.parse.quote(station))
        if body:
            answer = json.loads(body)
            t = answer.get("time")
            # The page refreshes when the station's time moves on. The
            # load sends one time in every upload, so an upload of the
            # last second counts as new too.
            if t is not None and (t != last or answer.get("age_s", 99) <= 1):
                last = t
                new_upload.set()
        time.sleep(1.0)


def local_midnight(t):
    lt = time.localtime(t)
    return int(time.mktime((lt.tm_year, lt.tm_mon, lt.tm_mday, 0, 0, 0, 0, 0, -1)))


def readings_of(c):
    body = c.get("/api/readings", "/api/readings")
    return {r["name"]: r.get("kind", "number") for r in json.loads(body)["readings"]} if body else None


def refresh_all(readings):
    c = Client()
    refreshed = 0.0
    services = 0.0
    while not stopped():
        if time.monotonic() - services >= 15:
            services = time.monotonic()
            c.get("/api/services", "/api/services")
        if not new_upload.wait(0.2) or time.monotonic() - refreshed < refresh:
            continue
        new_upload.clear()
        refreshed = time.monotonic()
        refresh_once(c, readings)


def refresh_once(c, readings):
    to = int(time.time())
    frm = to - DAY
    # The page's day view: which readings the station sent, their lines,
    # the daily rain from the hourly highest of its counter, and what
    # the checks left out.
    probe = c.get("history: the probe", f"/api/history?from={frm}&to={to}&points=1{q}")
    if probe:
        p = json.loads(probe)
        sent = [n for n, v in p.items() if n != "time" and n in readings and readings[n] != "timestamp"
                and any(x is not None for x in v)]
        lines = [n for n in sent if n != "rain_day"]
        if lines:
            c.get("history: the day's lines", f"/api/history?from={frm}&to={to}&names={','.join(lines)}&points=1000{q}")
        if "rain_day" in sent:
            day_from = local_midnight(frm)
            day_to = max(to, day_from + 3600)
            hours = max(1, min(5000, -(-(day_to - day_from) // 3600)))
            c.get("history: the daily rain", f"/api/history?from={day_from}&to={day_to}&names=rain_day&points={hours}&band=1{q}")
    c.get("/api/quality", f"/api/quality?from={to - DAY}&to={to + 1}{q}")
    c.get("history: the pressure's trend", f"/api/history?from={to - 3 * 3600}&to={to}&names=pressure&points=36{q}")
    c.get("/api/stations", "/api/stations")
    c.get("/api/records", "/api/records?station=" + urllib.parse.quote(station))
    c.get("/reports/", "/reports/?station=" + urllib.parse.quote(station))


# The page is open before the uploads come: once the receiver answers, each
# of its history threads does the first calls (which fill the records'
# cache of the closed days) at once, so that side-by-side's figure of the
# memory after its warm-up already holds them.
first = Client()
readings = None
while readings is None and not stopped():
    readings = readings_of(first)
    if readings is None:
        time.sleep(0.02)
if readings is not None:
    opening = [threading.Thread(target=refresh_once, args=(Client(), readings)) for _ in range(3)]
    for t in opening:
        t.start()
    for t in opening:
        t.join()
with lock:
    opening_records = times.pop("/api/records", [])
    times.clear()
threads = [threading.Thread(target=poll_current, daemon=True),
           threading.Thread(target=refresh_all, args=(readings,), daemon=True)]
for t in threads:
    t.start()
for t in threads:
    t.join()


def p99(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(0.99 * len(values))) - 1)]


print("the opening's /api/records, one per history thread: " + ", ".join(f"{ms:.1f} ms" for ms in opening_records))
print("the poller's calls after it:")
for label in sorted(set(times) | set(failed)):
    v = times.get(label, [])
    figures = f"p50 {statistics.median(v):.1f} ms, p99 {p99(v):.1f} ms" if v else "none answered"
    print(f"  {label}: {len(v)} answered 200, {failed.get(label, 0)} failed; {figures}")
