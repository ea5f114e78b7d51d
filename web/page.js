// The page's code. The chart library stands in front of it in the same
// module (uPlot). Everything a station sent, and every label of the
// settings, reaches the document only through textContent, never as markup.
//
// What a reading is called, its group, unit, decimals and imperial unit come
// from /api/readings, the receiver's own table: nothing here knows a unit
// or a conversion. The few readings named below are shown in a way of
// their own (the wind with its compass, the pressure's trend, the daily
// rain as bars, the temperature's daily band); everything else a station
// sends gets a tile and a line in the chart of its group and unit.

const UNITS_KEY = 'vantrel.units';
const POLL_MS = 1000;
const STALE_S = 600;
const HISTORY_REFRESH_MS = 60000;
const DAY = 86400;
const COLOURS = ['--s1', '--s2', '--s3', '--s4', '--s5', '--s6', '--s7', '--s8'];

// ---- The readings, as the receiver describes them ----

let table = null; // { groups: [{ name, label }], readings: Map name -> reading }
let units = localStorage.getItem(UNITS_KEY) === 'imperial' ? 'imperial' : 'metric';

function describe(answer) {
  const readings = new Map();
  answer.readings.forEach((r, i) => readings.set(r.name, { ...r, order: i }));
  return { groups: answer.groups, readings };
}

// The unit a reading is shown in now, and how to get there from its
// metric value: the imperial one where the table gives one and it is
// chosen.
function unitOf(name) {
  const r = table && table.readings.get(name);
  if (!r) return { unit: '', factor: 1, offset: 0, digits: 1 };
  const i = units === 'imperial' ? r.imperial : null;
  if (i) return { unit: i.unit, factor: i.factor, offset: i.offset, digits: i.decimals };
  return { unit: r.unit || '', factor: 1, offset: 0, digits: r.decimals };
}

function convert(name, v) {
  if (v == null) return null;
  const u = unitOf(name);
  return v * u.factor + u.offset;
}

function labelOf(name) {
  const r = table && table.readings.get(name);
  return r ? r.label : name;
}

function kindOf(name) {
  const r = table && table.readings.get(name);
  return r ? r.kind : 'number';
}

// At most the table's decimals, as the API writes numbers: 21.4, 56, 1013.25.
function formatNumber(v, digits) {
  return v.toLocaleString(undefined, { maximumFractionDigits: digits, useGrouping: false });
}

function withUnit(text, unit) {
  return unit ? `${text} ${unit}` : text;
}

// "21.4 °C"; "–" when there is no value. A flag says what it means, a
// time when it was.
function format(name, v) {
  if (v == null || !Number.isFinite(v)) return '–';
  const kind = kindOf(name);
  if (kind === 'flag') {
    const battery = table.readings.get(name).group === 'batteries';
    return v ? (battery ? 'low' : 'yes') : (battery ? 'OK' : 'no');
  }
  if (kind === 'timestamp') return new Date(v * 1000).toLocaleString(undefined, { dateStyle: 'short', timeStyle: 'short' });
  const u = unitOf(name);
  return withUnit(formatNumber(convert(name, v), u.digits), u.unit);
}

const COMPASS = ['N', 'NNE', 'NE', 'ENE', 'E', 'ESE', 'SE', 'SSE', 'S', 'SSW', 'SW', 'WSW', 'W', 'WNW', 'NW', 'NNW'];
function compassPoint(deg) {
  return COMPASS[Math.round((((deg % 360) + 360) % 360) / 22.5) % 16];
}

function ageText(s) {
  if (s < 60) return `${Math.round(s)} s ago`;
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  if (s < 172800) return `${Math.floor(s / 3600)} h ago`;
  return `${Math.floor(s / 86400)} days ago`;
}

// The receiver answers 503 with Retry-After when its history threads are
// all busy (a page open in several tabs, the records and the charts asked
// together): a moment later it answers, so that is waited for, a few
// times, before the page shows an error.
async function fetchPatiently(url) {
  for (let attempt = 1; ; ++attempt) {
    const r = await fetch(url, { cache: 'no-store' });
    const after = Number(r.headers.get('Retry-After'));
    if (r.status !== 503 || !(after > 0) || attempt > 3) return r;
    await new Promise((done) => setTimeout(done, Math.min(after, 5) * 1000 * attempt));
  }
}

async function getJson(url) {
  const r = await fetchPatiently(url);
  if (!r.ok) {
    let message = `${r.status}`;
    try {
      message = (await r.json()).error || message;
    } catch (e) {
      // not JSON: keep the status
    }
    throw new Error(message);
  }
  return r.json();
}

function setText(el, text) {
  if (el && el.textContent !== text) el.textContent = text;
}

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text != null) e.textContent = text;
  return e;
}

// ---- The station shown ----

// The one named in the address (a bookmark, or a choice made here), else
// the station of the latest upload when the page was opened.
let station = new URLSearchParams(location.search).get('station');
let stations = []; // /api/stations
let stationsAt = 0;

function stationParam() {
  return station === null ? '' : `&station=${encodeURIComponent(station)}`;
}

async function loadStations() {
  stationsAt = Date.now();
  try {
    stations = (await getJson('/api/stations')).stations;
  } catch (e) {
    // The history may be off or busy: the chooser stays as it was.
  }
  if (station === null && stations.length) choose(stations[0].station, false);
  renderChooser();
}

function renderChooser() {
  const box = document.getElementById('chooser');
  const select = document.getElementById('station-choice');
  const names = stations.map((s) => s.station);
  if (station !== null && !names.includes(station)) names.unshift(station);
  box.hidden = names.length < 2;
  const shown = [...select.options].map((o) => o.value);
  if (shown.join('\n') !== names.join('\n')) {
    select.textContent = '';
    for (const n of names) select.append(new Option(n === '' ? 'Station without an ID' : n, n));
  }
  if (station !== null) select.value = station;
}

// Shows |name| from now on; |keep| puts it into the address.
function choose(name, keep) {
  if (name === station && !keep) return;
  station = name;
  if (keep) {
    const url = new URL(location.href);
    url.searchParams.set('station', name);
    history.pushState(null, '', url);
  }
  current = null;
  lastUploadTime = null;
  renderCurrent();
  renderChooser();
  pollCurrent();
  loadHistory();
  loadTrend();
  loadRecords();
}

// ---- Now: the tiles ----

let current = null;
let currentAt = 0; // performance.now() of the answer
let lastUploadTime = null;
let tilesKey = null;

function renderAge() {
  const age = document.getElementById('age');
  if (!current || current.station === null) {
    const kept = stations.find((s) => s.station === station);
    setText(age, station !== null && kept ? `· no upload since the receiver started; the last ${ageText(kept.age_s)}` : '');
    age.classList.toggle('stale', Boolean(kept));
    return;
  }
  const s = current.age_s + (performance.now() - currentAt) / 1000;
  const stale = s > STALE_S;
  setText(age, stale ? `· stale: last upload ${ageText(s)}` : `· updated ${ageText(s)}`);
  age.classList.toggle('stale', stale);
}

// What gets a tile of its own: every reading the upload has, in the table's
// order, the wind's gust and direction inside the wind's tile.
const IN_WIND_TILE = ['wind_gust', 'wind_direction'];

function tileNames(values) {
  if (!table) return [];
  const names = Object.keys(values).filter((n) => table.readings.has(n));
  if (IN_WIND_TILE.some((n) => names.includes(n)) && !names.includes('wind_speed')) names.push('wind_speed');
  return names.filter((n) => !IN_WIND_TILE.includes(n))
    .sort((a, b) => table.readings.get(a).order - table.readings.get(b).order);
}

function windTile(tile) {
  tile.classList.add('wind');
  const extra = element('span', 'extra');
  const gust = element('span');
  gust.id = 'gust';
  const direction = element('span');
  direction.id = 'direction';
  extra.append(gust, ' ', direction);
  tile.append(' ', extra);
  const svg = 'http://www.w3.org/2000/svg';
  const compass = document.createElementNS(svg, 'svg');
  compass.setAttribute('class', 'compass');
  compass.setAttribute('viewBox', '-50 -50 100 100');
  compass.setAttribute('aria-hidden', 'true');
  const ring = document.createElementNS(svg, 'circle');
  ring.setAttribute('r', '46');
  ring.setAttribute('class', 'ring');
  compass.append(ring);
  for (const [mark, x, y] of [['N', 0, -32], ['E', 36, 4], ['S', 0, 40], ['W', -36, 4]]) {
    const t = document.createElementNS(svg, 'text');
    t.setAttribute('x', x);
    t.setAttribute('y', y);
    t.setAttribute('class', 'mark');
    t.textContent = mark;
    compass.append(t);
  }
  const needle = document.createElementNS(svg, 'g');
  needle.id = 'needle';
  needle.setAttribute('class', 'needle');
  const path = document.createElementNS(svg, 'path');
  path.setAttribute('d', 'M0,-40 L9,6 L0,0 L-9,6 Z');
  needle.append(path);
  compass.append(needle);
  tile.append(compass);
}

// The tiles, a list per group; made again only when the set of readings
// changes, so that an upload rewrites texts, not the document.
function buildTiles(names) {
  const box = document.getElementById('tiles');
  box.textContent = '';
  const byGroup = new Map();
  for (const n of names) {
    const g = table.readings.get(n).group;
    if (!byGroup.has(g)) byGroup.set(g, []);
    byGroup.get(g).push(n);
  }
  for (const g of table.groups) {
    const members = byGroup.get(g.name);
    if (!members) continue;
    const section = element('div', 'tile-group');
    // As wide as its tiles in one row (the wind's takes two places).
    section.style.setProperty('--n', String(members.length + (members.includes('wind_speed') ? 1 : 0)));
    section.append(element('h3', 'group-title', g.label));
    const list = element('ul', 'tiles');
    for (const n of members) {
      const tile = element('li', n === 'temperature' ? 'tile big' : 'tile');
      tile.dataset.reading = n;
      tile.append(element('span', 'label', labelOf(n)), ' ',
        element('span', 'value'));
      if (n === 'pressure') {
        const trendEl = element('span', 'extra');
        trendEl.id = 'pressure-trend';
        tile.append(' ', trendEl);
      }
      if (n === 'wind_speed') windTile(tile);
      addTodayLines(tile, n);
      list.append(tile);
    }
    section.append(list);
    box.append(section);
  }
}

function renderCurrent() {
  const c = current;
  const none = !c || c.station === null;
  const values = none ? {} : c.readings || {};
  const title = document.getElementById('station');
  const name = none ? station : c.station;
  if (name === null) setText(title, 'No upload yet');
  else setText(title, name === '' ? 'Station without an ID' : name);
  setText(document.getElementById('software'), none || c.software == null ? '' : c.software);
  document.title = name === null ? 'Weather – Vantrel' : `${title.textContent} – Vantrel`;
  const names = tileNames(values);
  const key = names.join(',');
  if (table && key !== tilesKey) {
    tilesKey = key;
    buildTiles(names);
  }
  for (const tile of document.querySelectorAll('.tile[data-reading]')) {
    const n = tile.dataset.reading;
    setText(tile.querySelector('.value'), format(n, values[n]));
  }
  const gust = document.getElementById('gust');
  if (gust) {
    setText(gust, values.wind_gust != null ? `gust ${format('wind_gust', values.wind_gust)}` : '');
    const dir = values.wind_direction;
    const needle = document.getElementById('needle');
    if (dir != null) {
      setText(document.getElementById('direction'), `from ${compassPoint(dir)} (${Math.round(dir)}°)`);
      needle.setAttribute('transform', `rotate(${Math.round(dir)})`);
      needle.classList.remove('none');
    } else {
      setText(document.getElementById('direction'), '');
      needle.classList.add('none');
    }
  }
  renderTrend();
  renderToday();
  renderAge();
}

let pollTimer = null;
let pollGeneration = 0;

async function pollCurrent() {
  clearTimeout(pollTimer);
  const mine = ++pollGeneration;
  try {
    // Until a station is known, the latest upload of any names it.
    const c = await getJson(station === null ? '/api/current' : `/api/current?station=${encodeURIComponent(station)}`);
    if (mine !== pollGeneration) return;
    if (station === null && c.station !== null) {
      choose(c.station, false);
      return;
    }
    current = c;
    currentAt = performance.now();
    renderCurrent();
    if (c.station !== null && c.time !== lastUploadTime) {
      const first = lastUploadTime === null;
      lastUploadTime = c.time;
      if (!first) onNewUpload();
    }
  } catch (e) {
    // The receiver is restarting or the network is gone: try again.
    if (mine !== pollGeneration) return;
  }
  pollTimer = setTimeout(pollCurrent, POLL_MS);
}

// The pressure's change over the last three hours.
let trend = null;
let trendAt = 0;

async function loadTrend() {
  trendAt = Date.now();
  if (station === null) return;
  const asked = station;
  const to = Math.floor(Date.now() / 1000);
  try {
    const h = await getJson(`/api/history?from=${to - 3 * 3600}&to=${to}&names=pressure&points=36${stationParam()}`);
    if (asked !== station) return;
    const values = h.pressure.filter((v) => v != null);
    trend = values.length >= 2 ? values[values.length - 1] - values[0] : null;
  } catch (e) {
    trend = null;
  }
  renderTrend();
}

function renderTrend() {
  const el = document.getElementById('pressure-trend');
  if (!el) return;
  if (trend == null) {
    setText(el, '');
    return;
  }
  const u = unitOf('pressure');
  const number = formatNumber(Math.abs(trend) * u.factor, u.digits);
  const amount = `${withUnit(number, u.unit)} in 3 h`;
  if (Number(number) === 0) setText(el, 'steady over 3 h');
  else if (Math.abs(trend) < 0.5) setText(el, `steady (${trend >= 0 ? '+' : '−'}${amount})`);
  else setText(el, trend > 0 ? `rising, +${amount}` : `falling, −${amount}`);
}

// ---- How it went: the charts ----

let range = { seconds: DAY }; // or { from, to } for a chosen range
let shown = null; // the answers of the last load
let historyAt = 0;
let generation = 0;
const charts = [];

function css(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

function bounds() {
  if (range.seconds) {
    const to = Math.floor(Date.now() / 1000);
    return { from: to - range.seconds, to };
  }
  return { from: range.from, to: range.to };
}

function localMidnight(epoch) {
  const d = new Date(epoch * 1000);
  d.setHours(0, 0, 0, 0);
  return Math.floor(d.getTime() / 1000);
}

// The charts' requests are under way until this settles; the records wait
// for them, so the two never take every history thread at once.
let historyLoading = Promise.resolve();

function loadHistory() {
  historyLoading = loadHistoryNow();
  return historyLoading;
}

async function loadHistoryNow() {
  const mine = ++generation;
  historyAt = Date.now();
  const note = document.getElementById('history-note');
  if (station === null || !table) {
    shown = null;
    renderCharts();
    return;
  }
  const { from, to } = bounds();
  const band = to - from >= 7 * DAY;
  const ask = (query) => getJson(`/api/history?${query}${stationParam()}`);
  // Every upload for a week or less; five-minute or hourly lines beyond
  // (the store keeps single uploads only for its KeepDays anyway).
  const step = to - from <= 7 * DAY ? 'raw' : to - from <= 90 * DAY ? '5m' : '1h';
  document.getElementById('csv').href = `/api/history.csv?from=${from}&to=${to}&step=${step}${stationParam()}`;
  try {
    // First which readings the station sent in the range (one bucket of
    // every reading), then the lines of only those.
    const probe = await ask(`from=${from}&to=${to}&points=1`);
    if (mine !== generation) return;
    const chartable = (n) => table.readings.has(n) && kindOf(n) !== 'timestamp';
    const sent = Object.keys(probe).filter((n) => n !== 'time' && chartable(n) && probe[n].some((v) => v != null));
    // What the station sends now, even before the store has it where the
    // probe looks.
    if (range.seconds && current && current.station === station) {
      for (const n of Object.keys(current.readings || {})) if (chartable(n) && !sent.includes(n)) sent.push(n);
    }
    const lines = sent.filter((n) => n !== 'rain_day');
    // Daily totals: the day's rain counter just before it starts again at
    // midnight is the day's total. The server's buckets are whole hours from
    // an hour up and start at multiples of their width (UTC), not at local
    // midnights; so ask for (at most two-) hourly buckets with their highest
    // value, and take per local day the highest of the buckets starting in it.
    const dayFrom = localMidnight(from);
    const dayTo = Math.max(to, dayFrom + 3600);
    const hours = Math.max(1, Math.min(5000, Math.ceil((dayTo - dayFrom) / 3600)));
    const [main, temperatureBand, rain, leftOut] = await Promise.all([
      lines.length ? ask(`from=${from}&to=${to}&names=${lines.join(',')}&points=1000`) : { time: [] },
      // The band: each day's lowest and highest temperature.
      band && sent.includes('temperature')
        ? ask(`from=${from}&to=${to}&names=temperature&points=${Math.ceil((to - from) / DAY)}&band=1`) : null,
      sent.includes('rain_day') ? ask(`from=${dayFrom}&to=${dayTo}&names=rain_day&points=${hours}&band=1`) : null,
      loadLeftOut(),
    ]);
    if (mine !== generation) return;
    if (temperatureBand) {
      // Each of the main answer's buckets gets the band of the day it lies in.
      const b = temperatureBand;
      const width = b.time.length > 1 ? b.time[1] - b.time[0] : DAY;
      const at = (t, values) => {
        const k = Math.floor((t - (b.time[0] || 0)) / width);
        return k >= 0 && k < values.length ? values[k] : null;
      };
      main.temperature_min = main.time.map((t) => at(t, b.temperature_min));
      main.temperature_max = main.time.map((t) => at(t, b.temperature_max));
    }
    shown = { from, to, lines, main: compact(main), band: Boolean(temperatureBand), rain: rain && dailyTotals(rain),
      leftOut };
    setText(note, sent.length ? '' : 'No uploads of this station in this range.');
  } catch (e) {
    if (mine !== generation) return;
    shown = null;
    setText(note, `The history cannot be shown: ${e.message}`);
  }
  renderCharts();
}

function dailyTotals(answer) {
  const totals = new Map();
  answer.time.forEach((t, i) => {
    const v = answer.rain_day_max[i] != null ? answer.rain_day_max[i] : answer.rain_day[i];
    const day = localMidnight(t);
    if (!totals.has(day)) totals.set(day, null);
    if (v != null && (totals.get(day) === null || v > totals.get(day))) totals.set(day, v);
  });
  const days = [...totals.keys()].sort((a, b) => a - b);
  return { time: days, rain_day: days.map((d) => totals.get(d)) };
}

function onNewUpload() {
  if (range.seconds && Date.now() - historyAt >= HISTORY_REFRESH_MS) loadHistory();
  if (Date.now() - trendAt >= HISTORY_REFRESH_MS) loadTrend();
  if (Date.now() - stationsAt >= HISTORY_REFRESH_MS) loadStations();
  if (Date.now() - recordsAt >= HISTORY_REFRESH_MS) loadRecords();
}

function convertAll(name, values) {
  return (values || []).map((v) => convert(name, v));
}

function summaryOf(name, values) {
  let min = null;
  let max = null;
  let last = null;
  for (const v of values || []) {
    if (v == null) continue;
    if (min === null || v < min) min = v;
    if (max === null || v > max) max = v;
    last = v;
  }
  const label = labelOf(name);
  if (last === null) return `${label}: no data in this range.`;
  if (kindOf(name) === 'flag') {
    const then = max !== last ? `, ${format(name, max)} at times` : '';
    return `${label}: ${format(name, last)} at the last upload${then}.`;
  }
  return `${label}: lowest ${format(name, min)}, highest ${format(name, max)}, last ${format(name, last)}.`;
}

function axis(scale, name, side) {
  // A flag has two values, each said in words.
  if (kindOf(name) === 'flag') {
    return { scale, stroke: css('--muted'), grid: { stroke: css('--grid') }, ticks: { stroke: css('--grid') }, size: 56,
      splits: () => [0, 1], values: (u, splits) => splits.map((v) => format(name, v)) };
  }
  return {
    scale,
    ...(side == null ? {} : { side }),
    stroke: css('--muted'),
    grid: { stroke: css('--grid'), show: side !== 1 },
    ticks: { stroke: css('--grid') },
    size: 56,
    values: (u, splits) => splits.map((v) => (v == null ? '' : formatNumber(v, Math.min(unitOf(name).digits, 1)))),
    label: unitOf(name).unit || undefined,
    labelSize: 18,
  };
}

// A value shown in the legend is already converted: show it with its unit.
function shownValue(name) {
  return (u, v) => {
    if (v == null) return '–';
    const un = unitOf(name);
    return withUnit(formatNumber(v, un.digits), un.unit);
  };
}

function touchCrosshair(u) {
  // uPlot follows the mouse; a finger moves the crosshair the same way,
  // while vertical swipes still scroll the page.
  const over = u.over;
  over.style.touchAction = 'pan-y';
  const move = (e) => {
    if (e.pointerType !== 'touch') return;
    const r = over.getBoundingClientRect();
    const left = e.clientX - r.left;
    u.setCursor({ left, top: e.clientY - r.top });
    // The others follow, as they do the mouse.
    const time = u.posToVal(left, 'x');
    for (const other of charts) {
      if (other !== u) other.setCursor({ left: other.valToPos(time, 'x'), top: other.over.clientHeight / 2 });
    }
  };
  over.addEventListener('pointerdown', move);
  over.addEventListener('pointermove', move);
}

// ---- What the checks left out ----

// The values of the last 24 hours the receiver's checks ([Quality]) left
// out, by reading; an empty map when there are none or they cannot be read
// (the charts are shown all the same).
async function loadLeftOut() {
  const byReading = new Map();
  const now = Math.floor(Date.now() / 1000);
  try {
    const answer = await getJson(`/api/quality?from=${now - DAY}&to=${now + 1}${stationParam()}`);
    for (const e of answer.left_out || []) {
      if (!table.readings.has(e.reading)) continue;
      if (!byReading.has(e.reading)) byReading.set(e.reading, []);
      byReading.get(e.reading).push(e);
    }
  } catch (e) {
    // No line, rather than no charts.
  }
  return byReading;
}

function clockTime(iso) {
  return new Date(iso).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
}

// "2 temperature readings left out in the last 24 h: -40.0 °C at 03:12, ..."
// for each of |names| with any, newest last; at most five values each.
function leftOutText(names) {
  const h = shown;
  if (!h || !h.leftOut) return '';
  const lines = [];
  for (const n of names) {
    const entries = h.leftOut.get(n);
    if (!entries || !entries.length) continue;
    const label = labelOf(n).toLocaleLowerCase();
    const shownEntries = entries.slice(-5).map((e) => `${format(n, e.value)} at ${clockTime(e.time)}`);
    const more = entries.length > 5 ? ' …' : '';
    const what = entries.length === 1 ? 'reading' : 'readings';
    lines.push(`${entries.length} ${label} ${what} left out in the last 24 h: ${shownEntries.join(', ')}${more}`);
  }
  return lines.join(' ');
}

function makeChart(box, key, caption, series, data, options) {
  const fig = element('figure', 'chart');
  fig.dataset.chart = key; // its first reading
  fig.append(element('figcaption', null, caption));
  const plot = element('div', 'plot');
  plot.setAttribute('role', 'img');
  fig.append(plot, element('p', 'summary', options.summary));
  if (options.leftOut) fig.append(element('p', 'left-out', options.leftOut));
  box.append(fig);
  const x = {
    stroke: css('--muted'),
    grid: { stroke: css('--grid') },
    ticks: { stroke: css('--grid') },
  };
  const u = new uPlot({
    width: Math.max(200, plot.clientWidth),
    height: 220,
    cursor: { sync: { key: 'vantrel' }, points: { size: 7 } },
    legend: { live: true },
    // The whole range asked for, even where the station sent nothing.
    scales: { x: { time: true, range: options.x }, ...(options.scales || {}) },
    axes: [x, ...options.axes],
    series: [{}, ...series],
    bands: options.bands,
  }, data, plot);
  touchCrosshair(u);
  charts.push(u);
  plot.setAttribute('aria-label', options.summary);
  return u;
}

// The buckets that hold data, with a break wherever uploads stopped for a
// while: a station that uploads less often than the buckets are wide
// still gets lines, and a real outage still shows as a gap.
function compact(answer) {
  const names = Object.keys(answer).filter((k) => k !== 'time');
  const keep = [];
  answer.time.forEach((t, i) => {
    if (names.some((n) => answer[n][i] != null)) keep.push(i);
  });
  const deltas = [];
  for (let k = 1; k < keep.length; k++) deltas.push(answer.time[keep[k]] - answer.time[keep[k - 1]]);
  deltas.sort((a, b) => a - b);
  const usual = deltas.length ? deltas[Math.floor(deltas.length / 2)] : 0;
  const out = { time: [] };
  for (const n of names) out[n] = [];
  keep.forEach((i, k) => {
    if (k > 0 && answer.time[i] - answer.time[keep[k - 1]] > 3 * usual) {
      out.time.push(answer.time[keep[k - 1]] + usual);
      for (const n of names) out[n].push(null);
    }
    out.time.push(answer.time[i]);
    for (const n of names) out[n].push(answer[n][i]);
  });
  return out;
}

// The charts: per group, one for each unit its readings come in, so that
// lines of one chart share their axis; in the table's order.
function chartPlan(lines) {
  const plan = [];
  const find = new Map();
  const sorted = [...lines].sort((a, b) => table.readings.get(a).order - table.readings.get(b).order);
  for (const n of sorted) {
    const r = table.readings.get(n);
    const key = `${r.group}|${r.unit}`;
    if (!find.has(key)) {
      find.set(key, { key, group: r.group, names: [] });
      plan.push(find.get(key));
    }
    find.get(key).names.push(n);
  }
  const groupOrder = new Map(table.groups.map((g, i) => [g.name, i]));
  plan.sort((a, b) => groupOrder.get(a.group) - groupOrder.get(b.group));
  return plan;
}

function captionOf(chart, plan) {
  const group = table.groups.find((g) => g.name === chart.group);
  if (plan.filter((c) => c.group === chart.group).length === 1) return group ? group.label : chart.group;
  const labels = chart.names.map(labelOf);
  return labels.length > 3 ? `${labels.slice(0, 3).join(', ')}, …` : labels.join(', ');
}

// A scale from the reading's range where that says more than the data:
// directions, flags and shares (0 to 100) over their whole range, amounts
// from 0.
function scaleOf(name) {
  const r = table.readings.get(name);
  if (r.lowest == null || r.highest == null) return {};
  if (r.direction || r.kind === 'flag' || (r.lowest === 0 && r.highest === 100)) return { range: [r.lowest, r.highest] };
  if (r.lowest === 0) return { range: (u, min, max) => [0, Math.max(1, max)] };
  return {};
}

function renderCharts() {
  for (const u of charts.splice(0)) u.destroy();
  const box = document.getElementById('charts');
  box.textContent = '';
  const h = shown;
  if (!h || !table) return;
  const main = h.main;
  const t = main.time;
  const col = (name) => convertAll(name, main[name] || t.map(() => null));
  const plan = chartPlan(h.lines);
  for (const chart of plan) {
    const first = chart.names[0];
    const scale = chart.key;
    const series = chart.names.map((n, i) => {
      const s = { label: labelOf(n), scale, stroke: css(COLOURS[i % COLOURS.length]), width: i ? 1.5 : 2,
        spanGaps: false, value: shownValue(n) };
      // A direction has no line between two values: dots.
      if (table.readings.get(n).direction) return { ...s, paths: () => null, points: { show: true, size: 4 } };
      return s;
    });
    const data = [t, ...chart.names.map(col)];
    let bands;
    if (h.band && chart.names.includes('temperature')) {
      series.push({ label: 'Day’s highest', scale, stroke: 'transparent', value: shownValue('temperature'), points: { show: false } });
      series.push({ label: 'Day’s lowest', scale, stroke: 'transparent', value: shownValue('temperature'), points: { show: false } });
      data.push(convertAll('temperature', main.temperature_max), convertAll('temperature', main.temperature_min));
      bands = [{ series: [series.length - 1, series.length], fill: css('--band') }];
    }
    const scales = { [scale]: scaleOf(first) };
    makeChart(box, first, captionOf(chart, plan), series, data, {
      axes: [axis(scale, first)], scales, bands, x: [h.from, h.to],
      summary: chart.names.map((n) => summaryOf(n, main[n])).join(' '),
      leftOut: leftOutText(chart.names),
    });
  }
  if (h.rain) {
    const rain = h.rain;
    makeChart(box, 'rain_day', `${labelOf('rain_day')}, each day`, [
      {
        label: labelOf('rain_day'), scale: 'rain_day', stroke: css('--s2'), fill: css('--s2'), value: shownValue('rain_day'),
        paths: uPlot.paths.bars({ size: [0.7, 40] }), points: { show: false },
      },
    ], [rain.time, convertAll('rain_day', rain.rain_day)], {
      axes: [axis('rain_day', 'rain_day')], scales: { rain_day: { range: (u, min, max) => [0, Math.max(1, max)] } },
      x: [localMidnight(h.from), h.to],
      summary: summaryOf('rain_day', rain.rain_day),
      leftOut: leftOutText(['rain_day']),
    });
  }
  // A reading whose every value was left out has no chart of its own.
  const charted = new Set([...h.lines, ...(h.rain ? ['rain_day'] : [])]);
  const rest = leftOutText([...(h.leftOut ? h.leftOut.keys() : [])].filter((n) => !charted.has(n)));
  if (rest) box.append(element('p', 'left-out', rest));
}

let resizeQueued = false;
function resizeCharts() {
  if (resizeQueued) return;
  resizeQueued = true;
  requestAnimationFrame(() => {
    resizeQueued = false;
    for (const u of charts) {
      const plot = u.root.parentElement;
      u.setSize({ width: Math.max(200, plot.clientWidth), height: 220 });
    }
  });
}

// ---- Records: the highs and lows of today, this month, ..., all time ----

// The receiver works them out (/api/records, its own day, which may start
// at 9:00); the page only converts and shows them.
let records = null;
let recordsAt = 0;
let recordsGeneration = 0;
let recordReading = 'temperature';
let reportList = { station: null, at: 0, files: [] };
const REPORT_LIST_REFRESH_MS = 3600 * 1000;
const PERIODS = [['today', 'Today'], ['yesterday', 'Yesterday'], ['month', 'This month'], ['year', 'This year'],
  ['all_time', 'All time']];
// The tiles that say today's high (and low, where the API has one).
const TODAY_TILES = ['temperature', 'dew_point', 'humidity', 'pressure', 'rain_rate'];

async function loadRecords() {
  const mine = ++recordsGeneration;
  recordsAt = Date.now();
  if (station === null) {
    records = null;
    renderRecords();
    return;
  }
  const q = `?station=${encodeURIComponent(station)}`;
  await historyLoading;
  if (mine !== recordsGeneration) return;
  let r = null;
  try {
    r = await getJson(`/api/records${q}`);
  } catch (e) {
    r = { error: e.message };
  }
  // The months with data change once a month: their list is asked when the
  // station changes and then hourly, not with every upload.
  const forStation = station;
  if (reportList.station !== forStation || Date.now() - reportList.at >= REPORT_LIST_REFRESH_MS) {
    try {
      const answer = await fetchPatiently(`/reports/${q}`);
      if (answer.ok) {
        const files = (await answer.text()).split('\n').filter((l) => /^\d{4}(-\d\d)?\.txt$/.test(l));
        reportList = { station: forStation, at: Date.now(), files };
      }
    } catch (e) {
      // No links, rather than no records.
    }
  }
  if (mine !== recordsGeneration) return;
  const reports = reportList.station === forStation ? reportList.files : [];
  records = { ...r, reports };
  renderRecords();
  renderToday();
}

// A record's time: the clock for today and yesterday, the date as well
// beyond. A time from a five-minute row is that row's start: "≈".
function recordTime(e, period) {
  const d = new Date(e.time * 1000);
  const clock = d.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
  const about = e.precision === 'second' ? '' : '≈';
  if (period === 'today' || period === 'yesterday') return about + clock;
  const date = d.toLocaleDateString(undefined, period === 'all_time'
    ? { day: 'numeric', month: 'short', year: 'numeric' } : { day: 'numeric', month: 'short' });
  return `${date} ${about}${clock}`;
}

function extremeText(name, e, period) {
  return e ? `${format(name, e.value)} ${recordTime(e, period)}` : '';
}

// "↑ 6.8 °C 15:02 · ↓ -4.6 °C 04:10"; only the highest where the API has no lowest.
function todayText(name) {
  const r = records && records.records && records.records[name];
  if (!r || !r.today || !r.today.high) return '';
  const high = `↑ ${extremeText(name, r.today.high, 'today')}`;
  return r.today.low ? `${high} · ↓ ${extremeText(name, r.today.low, 'today')}` : high;
}

function addTodayLines(tile, name) {
  if (TODAY_TILES.includes(name)) tile.append(' ', element('span', 'extra today'));
  if (name === 'wind_speed') {
    const gust = element('span', 'extra today');
    gust.dataset.today = 'wind_gust';
    tile.append(' ', gust);
  }
  if (name === 'rain_day' || (name === 'rain_rate' && !tilesKey.split(',').includes('rain_day'))) {
    tile.append(' ', element('span', 'extra rain-totals'));
  }
}

function rainTotalsText() {
  const rain = records && records.rain;
  if (!rain || rain.today == null) return '';
  const f = (v) => (v == null ? '–' : format('rain_day', v));
  return `today ${f(rain.today)} · month ${f(rain.month)} · year ${f(rain.year)}`;
}

function renderToday() {
  for (const el of document.querySelectorAll('.tile .today')) {
    const name = el.dataset.today || el.closest('.tile').dataset.reading;
    const text = todayText(name);
    const full = name === 'wind_gust' && text ? `gust today ${text}` : text;
    if (el.textContent === full) continue;
    // The highest and the lowest each on one line, so a narrow tile breaks between them.
    el.textContent = '';
    const parts = full.split(' · ');
    parts.forEach((part, i) => el.append(i ? ' ' : '', element('span', 'nowrap', i < parts.length - 1 ? `${part} ·` : part)));
  }
  for (const el of document.querySelectorAll('.tile .rain-totals')) setText(el, rainTotalsText());
}

// The readings the table can show, in the API's order, and the rain.
function recordNames() {
  const r = (records && records.records) || {};
  return Object.keys(r).filter((n) => table && table.readings.has(n) &&
    PERIODS.some(([p]) => r[n][p] && r[n][p].high));
}

function renderRecords() {
  const box = document.getElementById('records');
  const note = document.getElementById('records-note');
  if (!box || !table) return;
  box.textContent = '';
  if (!records) {
    setText(note, '');
    return;
  }
  if (records.error) {
    setText(note, `The records cannot be shown: ${records.error}`);
    return;
  }
  const names = recordNames();
  const hasRain = records.rain && PERIODS.some(([p]) => records.rain[p] != null);
  if (!names.length && !hasRain) {
    setText(note, 'No records of this station yet.');
  } else {
    setText(note, '');
  }
  const choices = [...names, ...(hasRain ? ['rain'] : [])];
  if (!choices.includes(recordReading)) recordReading = choices[0];
  const group = element('div', 'record-choice');
  group.setAttribute('role', 'group');
  group.setAttribute('aria-label', 'Reading');
  for (const n of choices) {
    const b = element('button', null, n === 'rain' ? 'Rain' : labelOf(n));
    b.type = 'button';
    b.dataset.record = n;
    b.setAttribute('aria-pressed', String(n === recordReading));
    b.addEventListener('click', () => {
      recordReading = n;
      renderRecords();
      const again = document.querySelector(`[data-record="${n}"]`);
      if (again) again.focus();
    });
    group.append(b);
  }
  box.append(group);
  if (!recordReading) return;
  const rain = recordReading === 'rain';
  const r = rain ? null : records.records[recordReading];
  const low = !rain && PERIODS.some(([p]) => r[p] && 'low' in r[p]);
  const t = element('table', 'records-table');
  t.dataset.reading = recordReading;
  t.append(element('caption', null, rain ? 'Rain' : labelOf(recordReading)));
  const head = element('tr');
  const heads = rain ? ['Period', 'Total'] : low ? ['Period', 'Highest', 'Lowest'] : ['Period', 'Highest'];
  for (const h of heads) {
    const th = element('th', null, h);
    th.scope = 'col';
    head.append(th);
  }
  t.append(element('thead'));
  t.tHead.append(head);
  const body = element('tbody');
  for (const [p, label] of PERIODS) {
    const row = element('tr');
    row.dataset.period = p;
    const th = element('th', null, label);
    th.scope = 'row';
    row.append(th);
    const cell = (e) => {
      const td = element('td');
      if (!e) {
        td.textContent = '–';
        return td;
      }
      td.append(element('span', 'record-value', format(recordReading, e.value)), ' ',
        element('span', 'record-time', recordTime(e, p)));
      return td;
    };
    if (rain) {
      const v = records.rain[p];
      row.append(element('td', null, v == null ? '–' : format('rain_day', v)));
    } else {
      row.append(cell(r[p] && r[p].high));
      if (low) row.append(cell(r[p] && r[p].low));
    }
    body.append(row);
  }
  t.append(body);
  box.append(t);
  const links = document.getElementById('report-links');
  links.textContent = '';
  const q = `?station=${encodeURIComponent(station)}`;
  // Every year and the last twelve months, newest first: ten years of a
  // station would otherwise be a wall of 130 links on a phone. The list in
  // the heading (/reports/) has them all.
  const newestFirst = [...records.reports].reverse();
  const years = newestFirst.filter((f) => /^\d{4}\.txt$/.test(f));
  const months = newestFirst.filter((f) => !years.includes(f)).slice(0, 12);
  for (const file of [...years, ...months]) {
    const a = element('a', null, file.replace(/\.txt$/, ''));
    a.href = `/reports/${file}${q}`;
    const item = element('li');
    item.append(a);
    links.append(item);
  }
}

// ---- Controls ----

// ---- Sharing: the weather networks the readings go on to ----

const SERVICES_POLL_MS = 15000;
let services = []; // /api/services

// One line per configured service: when it last took an upload and its
// last failure. The section stays hidden while none is configured.
function renderServices() {
  const section = document.getElementById('sharing');
  section.hidden = services.length === 0;
  if (section.hidden) return;
  const now = Date.now() / 1000;
  const ago = (t) => ageText(Math.max(0, now - t));
  const items = services.map((s) => {
    const li = element('li', s.failing ? 'failing' : '');
    li.append(element('span', 'name', String(s.name)));
    li.append(element('span', 'taken', s.lastTaken == null ? 'no upload taken yet' : `took an upload ${ago(s.lastTaken)}`));
    if (s.lastFailure != null)
      li.append(element('span', 'failure', `${s.failing ? 'failing' : 'last failure'} ${ago(s.lastFailure)}: ${s.failure}`));
    return li;
  });
  document.getElementById('services').replaceChildren(...items);
}

async function pollServices() {
  try {
    const answer = await getJson('/api/services');
    services = Array.isArray(answer.services) ? answer.services : [];
    renderServices();
  } catch (e) {
    // The receiver is restarting: the last lines stay until it answers.
  }
  setTimeout(pollServices, SERVICES_POLL_MS);
}

function startServices() {
  pollServices();
  // The ages move on between the polls.
  setInterval(renderServices, 5000);
}

function toLocalInput(epoch) {
  const d = new Date(epoch * 1000);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
}

function setPressed(buttons, chosen) {
  for (const b of buttons) b.setAttribute('aria-pressed', String(b === chosen));
}

async function loadTable() {
  for (;;) {
    try {
      table = describe(await getJson('/api/readings'));
      return;
    } catch (e) {
      // The receiver is restarting: ask again in a moment.
      await new Promise((done) => setTimeout(done, 2000));
    }
  }
}

async function setup() {
  const unitButtons = document.querySelectorAll('[data-units]');
  setPressed(unitButtons, document.querySelector(`[data-units="${units}"]`));
  for (const b of unitButtons) {
    b.addEventListener('click', () => {
      units = b.dataset.units;
      localStorage.setItem(UNITS_KEY, units);
      setPressed(unitButtons, b);
      renderCurrent();
      renderCharts();
      renderRecords();
    });
  }

  const rangeButtons = document.querySelectorAll('[data-range]');
  for (const b of rangeButtons) {
    b.addEventListener('click', () => {
      range = { seconds: Number(b.dataset.range) };
      setPressed(rangeButtons, b);
      loadHistory();
    });
  }

  const now = Math.floor(Date.now() / 1000);
  document.getElementById('from').value = toLocalInput(now - DAY);
  document.getElementById('to').value = toLocalInput(now);
  document.getElementById('custom').addEventListener('submit', (e) => {
    e.preventDefault();
    const from = Math.floor(new Date(document.getElementById('from').value).getTime() / 1000);
    const to = Math.floor(new Date(document.getElementById('to').value).getTime() / 1000);
    const note = document.getElementById('history-note');
    if (!Number.isFinite(from) || !Number.isFinite(to) || from >= to) {
      setText(note, 'Choose a start before the end.');
      return;
    }
    range = { from, to };
    setPressed(rangeButtons, null);
    loadHistory();
  });

  document.getElementById('station-choice').addEventListener('change', (e) => choose(e.target.value, true));
  window.addEventListener('popstate', () => {
    const named = new URLSearchParams(location.search).get('station');
    if (named !== null) choose(named, false);
  });
  window.addEventListener('resize', resizeCharts);
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', renderCharts);
  setInterval(renderAge, 1000);

  renderCurrent();
  await loadTable();
  renderCurrent();
  pollCurrent();
  loadStations();
  loadHistory();
  loadTrend();
  loadRecords();
  startServices();
}

setup();
