// The page's code. The chart library stands in front of it in the same
// module (uPlot). Everything a station sent reaches the document only
// through textContent, never as markup.

const UNITS_KEY = 'vantrel.units';
const POLL_MS = 1000;
const STALE_S = 600;
const HISTORY_REFRESH_MS = 60000;

// Reading name -> kind of quantity, for units and decimals.
const KIND = {
  temperature: 'temp', indoor_temperature: 'temp', dew_point: 'temp', wind_chill: 'temp',
  feels_like: 'temp', heat_index: 'temp',
  humidity: 'pct', indoor_humidity: 'pct',
  pressure: 'press', absolute_pressure: 'press',
  wind_speed: 'speed', wind_gust: 'speed', wind_direction: 'deg',
  rain_rate: 'rate', rain_day: 'rain', rain_week: 'rain', rain_month: 'rain', rain_year: 'rain',
  solar_radiation: 'solar', uv: 'uv',
};

const same = (v) => v;
const UNITS = {
  metric: {
    temp: { unit: '°C', to: same, digits: 1 },
    press: { unit: 'hPa', to: same, digits: 1 },
    speed: { unit: 'km/h', to: same, digits: 1 },
    rate: { unit: 'mm/h', to: same, digits: 1 },
    rain: { unit: 'mm', to: same, digits: 1 },
  },
  imperial: {
    temp: { unit: '°F', to: (c) => c * 1.8 + 32, digits: 1 },
    press: { unit: 'inHg', to: (h) => h / 33.8639, digits: 2 },
    speed: { unit: 'mph', to: (k) => k / 1.609344, digits: 1 },
    rate: { unit: 'in/h', to: (m) => m / 25.4, digits: 2 },
    rain: { unit: 'in', to: (m) => m / 25.4, digits: 2 },
  },
};
const FIXED = {
  pct: { unit: '%', to: same, digits: 0 },
  deg: { unit: '°', to: same, digits: 0 },
  solar: { unit: 'W/m²', to: same, digits: 0 },
  uv: { unit: '', to: same, digits: 1 },
};

let units = localStorage.getItem(UNITS_KEY) === 'imperial' ? 'imperial' : 'metric';

function unitOf(name) {
  const kind = KIND[name];
  return UNITS[units][kind] || FIXED[kind] || { unit: '', to: same, digits: 1 };
}

function convert(name, v) {
  return v == null ? null : unitOf(name).to(v);
}

function formatNumber(v, digits) {
  return v.toLocaleString(undefined, { minimumFractionDigits: digits, maximumFractionDigits: digits, useGrouping: false });
}

// "21.4 °C"; "–" when there is no value.
function format(name, v) {
  if (v == null || !Number.isFinite(v)) return '–';
  const u = unitOf(name);
  const text = formatNumber(u.to(v), u.digits);
  return u.unit ? `${text} ${u.unit}` : text;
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

async function getJson(url) {
  const r = await fetch(url, { cache: 'no-store' });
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

// ---- Now: the tiles ----

let current = null;
let currentAt = 0; // performance.now() of the answer
let lastUploadTime = null;

function setText(el, text) {
  if (el && el.textContent !== text) el.textContent = text;
}

function renderAge() {
  const age = document.getElementById('age');
  if (!current || current.station === null) {
    setText(age, '');
    return;
  }
  const s = current.age_s + (performance.now() - currentAt) / 1000;
  const stale = s > STALE_S;
  setText(age, stale ? `· stale: last upload ${ageText(s)}` : `· updated ${ageText(s)}`);
  age.classList.toggle('stale', stale);
}

function renderCurrent() {
  const c = current;
  const none = !c || c.station === null;
  const readings = none ? {} : c.readings || {};
  const station = document.getElementById('station');
  if (none) setText(station, 'No upload yet');
  else setText(station, c.station === '' ? 'Station without an ID' : c.station);
  setText(document.getElementById('software'), none || c.software == null ? '' : c.software);
  document.title = none ? 'Weather – Vantrel' : `${station.textContent} – Vantrel`;
  for (const tile of document.querySelectorAll('.tile[data-reading]')) {
    const name = tile.dataset.reading;
    setText(tile.querySelector('.value'), format(name, readings[name]));
  }
  setText(document.getElementById('gust'), readings.wind_gust != null ? `gust ${format('wind_gust', readings.wind_gust)}` : '');
  const dir = readings.wind_direction;
  const needle = document.getElementById('needle');
  if (dir != null) {
    setText(document.getElementById('direction'), `from ${compassPoint(dir)} (${Math.round(dir)}°)`);
    needle.setAttribute('transform', `rotate(${Math.round(dir)})`);
    needle.classList.remove('none');
  } else {
    setText(document.getElementById('direction'), '');
    needle.classList.add('none');
  }
  renderTrend();
  renderAge();
}

async function pollCurrent() {
  try {
    const c = await getJson('/api/current');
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
  }
  setTimeout(pollCurrent, POLL_MS);
}

// The pressure's change over the last three hours.
let trend = null;
let trendAt = 0;

async function loadTrend() {
  trendAt = Date.now();
  const to = Math.floor(Date.now() / 1000);
  try {
    const h = await getJson(`/api/history?from=${to - 3 * 3600}&to=${to}&names=pressure&points=36`);
    const values = h.pressure.filter((v) => v != null);
    trend = values.length >= 2 ? values[values.length - 1] - values[0] : null;
  } catch (e) {
    trend = null;
  }
  renderTrend();
}

function renderTrend() {
  const el = document.getElementById('pressure-trend');
  if (trend == null) {
    setText(el, '');
    return;
  }
  const u = unitOf('pressure');
  const change = u.to(1013.25 + Math.abs(trend)) - u.to(1013.25);
  const number = formatNumber(change, u.digits);
  const amount = `${number} ${u.unit} in 3 h`;
  if (Number(number) === 0) setText(el, 'steady over 3 h');
  else if (Math.abs(trend) < 0.5) setText(el, `steady (${trend >= 0 ? '+' : '−'}${amount})`);
  else setText(el, trend > 0 ? `rising, +${amount}` : `falling, −${amount}`);
}

// ---- How it went: the charts ----

const DAY = 86400;
let range = { seconds: DAY }; // or { from, to } for a chosen range
let history = null; // the answers of the last load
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

const LINE_NAMES = ['temperature', 'dew_point', 'feels_like', 'humidity', 'pressure', 'wind_speed', 'wind_gust',
  'rain_rate', 'solar_radiation', 'uv'];

async function loadHistory() {
  const mine = ++generation;
  historyAt = Date.now();
  const { from, to } = bounds();
  const band = to - from >= 7 * DAY;
  // Daily totals: the day's rain counter just before it starts again at
  // midnight is the day's total. The server's buckets are whole hours from
  // an hour up and start at multiples of their width (UTC), not at local
  // midnights; so ask for (at most two-) hourly buckets with their highest
  // value, and take per local day the highest of the buckets starting in it.
  const dayFrom = localMidnight(from);
  const dayTo = Math.max(to, dayFrom + 3600);
  const hours = Math.max(1, Math.min(5000, Math.ceil((dayTo - dayFrom) / 3600)));
  const note = document.getElementById('history-note');
  // Every upload for a week or less; five-minute or hourly lines beyond
  // (the store keeps single uploads only for its KeepDays anyway).
  const step = to - from <= 7 * DAY ? 'raw' : to - from <= 90 * DAY ? '5m' : '1h';
  document.getElementById('csv').href = `/api/history.csv?from=${from}&to=${to}&step=${step}`;
  try {
    const [main, temperatureBand, rain] = await Promise.all([
      getJson(`/api/history?from=${from}&to=${to}&names=${LINE_NAMES.join(',')}&points=1000`),
      // The band: each day's lowest and highest temperature.
      band ? getJson(`/api/history?from=${from}&to=${to}&names=temperature&points=${Math.ceil((to - from) / DAY)}&band=1`) : null,
      getJson(`/api/history?from=${dayFrom}&to=${dayTo}&names=rain_day&points=${hours}&band=1`),
    ]);
    if (mine !== generation) return;
    if (temperatureBand) {
      // Each of the main answer's buckets gets the band of the day it lies in.
      const b = temperatureBand;
      const step = b.time.length > 1 ? b.time[1] - b.time[0] : DAY;
      const at = (t, values) => {
        const k = Math.floor((t - (b.time[0] || 0)) / step);
        return k >= 0 && k < values.length ? values[k] : null;
      };
      main.temperature_min = main.time.map((t) => at(t, b.temperature_min));
      main.temperature_max = main.time.map((t) => at(t, b.temperature_max));
    }
    history = { main: compact(main), band: Boolean(temperatureBand), rain: dailyTotals(rain) };
    setText(note, '');
  } catch (e) {
    if (mine !== generation) return;
    history = null;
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
}

function convertAll(name, values) {
  return (values || []).map((v) => convert(name, v));
}

function summaryOf(label, name, values) {
  let min = null;
  let max = null;
  let last = null;
  for (const v of values || []) {
    if (v == null) continue;
    if (min === null || v < min) min = v;
    if (max === null || v > max) max = v;
    last = v;
  }
  if (last === null) return `${label}: no data in this range.`;
  return `${label}: lowest ${format(name, min)}, highest ${format(name, max)}, last ${format(name, last)}.`;
}

function axis(scale, name, side) {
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

function lineSeries(label, name, color) {
  return { label, scale: KIND[name], stroke: color, width: 2, spanGaps: false, value: shownValue(name) };
}

// A value shown in the legend is already converted: show it with its unit.
function shownValue(name) {
  return (u, v) => {
    if (v == null) return '–';
    const un = unitOf(name);
    const text = formatNumber(v, un.digits);
    return un.unit ? `${text} ${un.unit}` : text;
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

function makeChart(id, series, data, options = {}) {
  const fig = document.getElementById(id);
  const plot = fig.querySelector('.plot');
  plot.textContent = '';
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
    scales: { x: { time: true }, ...(options.scales || {}) },
    axes: [x, ...options.axes],
    series: [{}, ...series],
    bands: options.bands,
  }, data, plot);
  touchCrosshair(u);
  charts.push(u);
  const summary = options.summary;
  plot.setAttribute('aria-label', summary);
  setText(fig.querySelector('.summary'), summary);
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

function renderCharts() {
  for (const u of charts.splice(0)) u.destroy();
  const h = history;
  const empty = { time: [] };
  const main = h ? h.main : empty;
  const t = main.time;
  const col = (name) => convertAll(name, main[name] || t.map(() => null));

  // Temperature, with the range's lows and highs from 7 days up.
  const tSeries = [
    { ...lineSeries('Temperature', 'temperature', css('--s1')) },
    { ...lineSeries('Dew point', 'dew_point', css('--s2')) },
    { ...lineSeries('Feels like', 'feels_like', css('--s3')), dash: [6, 4] },
  ];
  const tData = [t, col('temperature'), col('dew_point'), col('feels_like')];
  let bands;
  if (h && h.band) {
    const b = main;
    tSeries.push({ label: 'Day’s highest', scale: 'temp', stroke: 'transparent', value: shownValue('temperature'), points: { show: false } });
    tSeries.push({ label: 'Day’s lowest', scale: 'temp', stroke: 'transparent', value: shownValue('temperature'), points: { show: false } });
    tData.push(convertAll('temperature', b.temperature_max), convertAll('temperature', b.temperature_min));
    bands = [{ series: [4, 5], fill: css('--band') }];
  }
  makeChart('chart-temperature', tSeries, tData, {
    axes: [axis('temp', 'temperature')], bands,
    summary: summaryOf('Temperature', 'temperature', main.temperature),
  });

  makeChart('chart-humidity', [
    { ...lineSeries('Humidity', 'humidity', css('--s2')) },
  ], [t, col('humidity')], {
    axes: [axis('pct', 'humidity')], scales: { pct: { range: [0, 100] } },
    summary: summaryOf('Humidity', 'humidity', main.humidity),
  });

  makeChart('chart-pressure', [
    { ...lineSeries('Pressure', 'pressure', css('--s4')) },
  ], [t, col('pressure')], {
    axes: [axis('press', 'pressure')],
    summary: summaryOf('Pressure', 'pressure', main.pressure),
  });

  makeChart('chart-wind', [
    { ...lineSeries('Speed', 'wind_speed', css('--s4')) },
    { ...lineSeries('Gust', 'wind_gust', css('--s3')), width: 1 },
  ], [t, col('wind_speed'), col('wind_gust')], {
    axes: [axis('speed', 'wind_speed')], scales: { speed: { range: (u, min, max) => [0, Math.max(1, max)] } },
    summary: `${summaryOf('Wind speed', 'wind_speed', main.wind_speed)} ${summaryOf('Gust', 'wind_gust', main.wind_gust)}`,
  });

  makeChart('chart-rain-rate', [
    { ...lineSeries('Rain rate', 'rain_rate', css('--s2')), fill: css('--band') },
  ], [t, col('rain_rate')], {
    axes: [axis('rate', 'rain_rate')], scales: { rate: { range: (u, min, max) => [0, Math.max(1, max)] } },
    summary: summaryOf('Rain rate', 'rain_rate', main.rain_rate),
  });

  const rain = h ? h.rain : empty;
  makeChart('chart-rain-day', [
    {
      label: 'Rain', scale: 'rain', stroke: css('--s2'), fill: css('--s2'), value: shownValue('rain_day'),
      paths: uPlot.paths.bars({ size: [0.7, 40] }), points: { show: false },
    },
  ], [rain.time, convertAll('rain_day', rain.rain_day || rain.time.map(() => null))], {
    axes: [axis('rain', 'rain_day')], scales: { rain: { range: (u, min, max) => [0, Math.max(1, max)] } },
    summary: summaryOf('Rain per day', 'rain_day', rain.rain_day),
  });

  makeChart('chart-sun', [
    { ...lineSeries('Solar radiation', 'solar_radiation', css('--s3')) },
    { ...lineSeries('UV', 'uv', css('--s5')) },
  ], [t, col('solar_radiation'), col('uv')], {
    axes: [axis('solar', 'solar_radiation'), axis('uv', 'uv', 1)],
    scales: { solar: { range: (u, min, max) => [0, Math.max(10, max)] }, uv: { range: (u, min, max) => [0, Math.max(3, max)] } },
    summary: `${summaryOf('Solar radiation', 'solar_radiation', main.solar_radiation)} ${summaryOf('UV', 'uv', main.uv)}`,
  });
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

// ---- Controls ----

function toLocalInput(epoch) {
  const d = new Date(epoch * 1000);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
}

function setPressed(buttons, chosen) {
  for (const b of buttons) b.setAttribute('aria-pressed', String(b === chosen));
}

function setup() {
  const unitButtons = document.querySelectorAll('[data-units]');
  setPressed(unitButtons, document.querySelector(`[data-units="${units}"]`));
  for (const b of unitButtons) {
    b.addEventListener('click', () => {
      units = b.dataset.units;
      localStorage.setItem(UNITS_KEY, units);
      setPressed(unitButtons, b);
      renderCurrent();
      renderCharts();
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

  window.addEventListener('resize', resizeCharts);
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', renderCharts);
  setInterval(renderAge, 1000);

  renderCurrent();
  renderCharts();
  pollCurrent();
  loadHistory();
  loadTrend();
}

setup();
