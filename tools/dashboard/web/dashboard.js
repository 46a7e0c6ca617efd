// The dashboard page: one card per controller, live charts from the event
// stream, lamps for the status words, and the controls (when the server allows them).
'use strict';

const MAX_WINDOW = 600; // seconds of data kept in the page
// One palette everywhere: channel 1 and channel 2 have these colours here, in rz740ctl's SVG
// chart and in the Python example; the voltage has its own.
const PALETTE = { channel: ['#1f5fbf', '#c0392b'], voltage: '#2b8a3e' };
const state = {
  session: null,
  model: null, // the controller's model (/api/model): quantities, words, choices
  tuneStates: [], // the auto-tuning states' names by code, from the model
  token: sessionStorage.getItem('rz740-token') || '',
  controllers: new Map(), // name -> view
  windowSeconds: 300,
};

function headers(extra) {
  const h = Object.assign({}, extra || {});
  if (state.token) h.Authorization = 'Bearer ' + state.token;
  return h;
}

async function api(path, options) {
  const res = await fetch(path, Object.assign({ cache: 'no-store' }, options || {}, { headers: headers((options || {}).headers) }));
  let body = null;
  try { body = await res.clone().json(); } catch (e) { body = null; }
  if (res.status === 401) askToken('That token was not accepted.');
  return { ok: res.ok, status: res.status, body, res };
}

function post(path, body) {
  return api(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
}

function el(root, selector) { return root.querySelector(selector); }

function format(value, unit, decimals) {
  return Number.isFinite(value) ? value.toFixed(decimals) + ' ' + unit : '–';
}

// ---- token --------------------------------------------------------------------------

function askToken(message) {
  const form = document.getElementById('token-form');
  form.hidden = false;
  document.getElementById('token-message').textContent = state.token ? (message || '') : '';
}

function setupToken() {
  document.getElementById('token-form').addEventListener('submit', (e) => {
    e.preventDefault();
    state.token = document.getElementById('token').value.trim();
    sessionStorage.setItem('rz740-token', state.token);
    document.getElementById('token-form').hidden = true;
    start();
  });
}

// ---- charts --------------------------------------------------------------------------

// A y range at least `span` wide around the data, so that sensor noise does not fill the chart.
function atLeast(span) {
  return (u, min, max) => {
    if (min == null || max == null) return [0, span];
    const pad = Math.max(0, span - (max - min)) / 2 + (max - min) * 0.05;
    return [min - pad, max + pad];
  };
}

// Time ticks as the wall clock, hours to seconds, far enough apart to read.
const TIME_AXIS = {
  space: 70,
  values: (u, splits) => splits.map((t) => new Date(t * 1000).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' })),
};
const Y_AXIS_SIZE = 56; // px of a y axis' ticks and values
const LABEL_SIZE = 30; // px of a y axis' label, beside them
const MIN_SPAN = 20; // seconds shown at least, so that the first seconds do not stretch

// The y ranges of the current/voltage chart: each at least its minimum span around the data
// shown, with both zeros at the same height.
function alignedRanges(u) {
  const [xs, as, vs] = u.data;
  const lo = u.scales.x.min, hi = u.scales.x.max;
  const extent = (values, span) => {
    let neg = 0, pos = 0;
    values.forEach((v, i) => {
      if (v == null || (lo != null && (xs[i] < lo || xs[i] > hi))) return;
      neg = Math.max(neg, -v); pos = Math.max(pos, v);
    });
    if (neg + pos < span) pos = span - neg;
    return { neg: neg * 1.1, pos: pos * 1.1 };
  };
  const a = extent(as, 0.2), v = extent(vs, 1);
  // The zero's height from the bottom, as a fraction: room for the larger share below and above it.
  const below = Math.max(a.neg / (a.neg + a.pos), v.neg / (v.neg + v.pos));
  const above = Math.max(a.pos / (a.neg + a.pos), v.pos / (v.neg + v.pos));
  const z = below / (below + above);
  const range = (e) => {
    const span = Math.max(z > 0 ? e.neg / z : 0, z < 1 ? e.pos / (1 - z) : 0);
    return [-z * span, (1 - z) * span];
  };
  return { A: range(a), V: range(v) };
}

// Legend values: the clock time as on the axis, readings with the decimals shown above the chart.
const clock = (u, t) => (t == null ? '–' : new Date(t * 1000).toLocaleTimeString([], { hourCycle: 'h23' }));
const fixed = (decimals) => (u, v) => (v == null ? '–' : v.toFixed(decimals));

function chartOptions(kind, channel, width) {
  const time = { label: 'time', value: clock };
  const colour = PALETTE.channel[channel - 1];
  const series = kind === 'temperature'
    ? [time, { label: 'actual °C', stroke: colour, width: 2, scale: 'C', value: fixed(2) },
             { label: 'target °C', stroke: colour, width: 2, dash: [6, 4], scale: 'C', value: fixed(1) }]
    : [time, { label: 'current A', stroke: colour, width: 2, scale: 'A', value: fixed(3) },
             { label: 'voltage V', stroke: PALETTE.voltage, width: 2, scale: 'V', value: fixed(2) }];
  // Each axis of the output chart in its line's colour, so that it is plain which is which.
  // The y axes have one width, and the temperature chart an empty gutter where the
  // output chart has its voltage axis: a channel's two charts share their time axis.
  const axes = kind === 'temperature'
    ? [TIME_AXIS, { scale: 'C', label: 'temperature (°C)', size: Y_AXIS_SIZE, labelSize: LABEL_SIZE },
       { scale: 'C', side: 1, size: Y_AXIS_SIZE + LABEL_SIZE, values: () => [], ticks: { show: false }, grid: { show: false } }]
    : [TIME_AXIS, { scale: 'A', label: 'current (A)', size: Y_AXIS_SIZE, labelSize: LABEL_SIZE, stroke: colour, ticks: { stroke: colour } },
       { scale: 'V', label: 'voltage (V)', side: 1, size: Y_AXIS_SIZE, labelSize: LABEL_SIZE, grid: { show: false }, stroke: PALETTE.voltage,
         ticks: { stroke: PALETTE.voltage } }];
  return {
    width, height: 200, series, axes,
    scales: kind === 'temperature'
      ? { x: { time: true }, C: { range: atLeast(2) } }
      : { x: { time: true }, A: { range: (u) => alignedRanges(u).A }, V: { range: (u) => alignedRanges(u).V } },
    cursor: { drag: { x: true, y: false } },
    legend: { live: true },
  };
}

// Off the chart, the legend shows the latest values (uPlot's own shows "--" until hovered).
function showLatest(u) {
  const n = u.data[0].length;
  if (n && u.cursor.idx == null) u.setLegend({ idx: n - 1 }, false);
}

function makeChart(view, channel, kind, container) {
  const chart = {
    container,
    data: [[], [], []],
    zoomed: false,
    plot: null,
  };
  const width = Math.max(240, container.clientWidth || 480);
  chart.plot = new uPlot(Object.assign(chartOptions(kind, channel, width), {
    hooks: {
      setSelect: [(u) => { if (u.select.width > 0) chart.zoomed = true; }],
      setCursor: [showLatest],
    },
  }), chart.data, container);
  // A double click shows the live window again (uPlot resets its zoom on it too).
  container.addEventListener('dblclick', () => { chart.zoomed = false; });
  new ResizeObserver(() => {
    const w = Math.max(240, container.clientWidth);
    if (w !== chart.plot.width) chart.plot.setSize({ width: w, height: 200 });
  }).observe(container);
  return chart;
}

function pushPoint(chart, t, a, b) {
  chart.data[0].push(t); chart.data[1].push(a); chart.data[2].push(b);
  const cut = t - MAX_WINDOW;
  let drop = 0;
  while (drop < chart.data[0].length && chart.data[0][drop] < cut) drop++;
  if (drop) chart.data.forEach((s) => s.splice(0, drop));
}

function redraw(chart) {
  const x = chart.data[0];
  chart.plot.setData(chart.data, false);
  if (!chart.zoomed && x.length) {
    const last = x[x.length - 1];
    const first = Math.min(Math.max(x[0], last - state.windowSeconds), last - MIN_SPAN);
    chart.plot.setScale('x', { min: first, max: last });
  }
  showLatest(chart.plot);
  chart.container.dataset.points = String(x.length);
  // Where each y axis has its zero (for the browser test of the output chart).
  if (chart.plot.scales.A) chart.container.dataset.zeros = [chart.plot.valToPos(0, 'A'), chart.plot.valToPos(0, 'V')].join(',');
}

// ---- lamps ---------------------------------------------------------------------------

function buildLamps(view) {
  for (const word of ['status', 'error', 'warning']) {
    const box = el(view.root, `.word[data-word="${word}"] .lamps`);
    state.session.words[word].forEach((name, bit) => {
      if (!name) return;
      const lamp = document.createElement('span');
      // The status word's own error and warning bits look like the words they stand for.
      lamp.className = 'lamp ' + word + (word === 'status' && (name === 'error' || name === 'warning') ? ' ' + name : '');
      lamp.dataset.bit = String(bit);
      lamp.textContent = name;
      box.appendChild(lamp);
    });
  }
}

function showLamps(view, sample) {
  for (const word of ['status', 'error', 'warning']) {
    const value = sample[word];
    const box = el(view.root, `.word[data-word="${word}"] .lamps`);
    let lit = 0;
    box.querySelectorAll('.lamp').forEach((lamp) => {
      const on = (value >> Number(lamp.dataset.bit)) & 1;
      lamp.classList.toggle('on', !!on);
      lamp.title = on ? 'on' : 'off';
      lit += on;
    });
    box.dataset.lit = String(lit); // a phone shows the lit lamps only
  }
}

// ---- controls ------------------------------------------------------------------------

function say(channelView, text, ok) {
  const m = el(channelView.root, '.message');
  m.textContent = text;
  m.className = 'message ' + (ok ? 'ok' : 'error');
}

function controlPath(view, channel, what) {
  return `/api/controllers/${encodeURIComponent(view.name)}/channels/${channel}/${what}`;
}

async function act(view, cv, what, body, done) {
  const r = await post(controlPath(view, cv.channel, what), body);
  if (r.ok) say(cv, done(r.body), true);
  else say(cv, (r.body && r.body.error) || `refused (HTTP ${r.status})`, false);
}

function setupControls(view, cv) {
  const root = cv.root;
  const control = state.session.control;
  el(root, '.controls').classList.toggle('read-only', !control);
  root.querySelectorAll('.controls button, .controls input').forEach((b) => { b.disabled = !control; });
  if (!control) return;
  el(root, '.enable').addEventListener('click', () => {
    const on = !cv.enabled;
    act(view, cv, 'enable', { on }, () => `output ${on ? 'on' : 'off'}`);
  });
  const setTarget = () => {
    const text = el(root, '.target-input').value.trim().replace(',', '.');
    const value = Number(text);
    if (text === '' || !Number.isFinite(value)) return say(cv, `"${text}" is not a number of °C`, false);
    act(view, cv, 'target', { value }, (b) => `target set: ${b.text}`);
  };
  el(root, '.target-button').addEventListener('click', setTarget);
  el(root, '.target-input').addEventListener('keydown', (e) => { if (e.key === 'Enter') setTarget(); });
  el(root, '.tune-start').addEventListener('click', () => act(view, cv, 'autotune', { action: 'start' }, () => {
    cv.tuneMessage = 'started';
    return 'auto-tuning started';
  }));
  el(root, '.tune-abort').addEventListener('click', () => act(view, cv, 'autotune', { action: 'abort' }, () => 'auto-tuning aborted'));
}

// ---- controllers ---------------------------------------------------------------------

function addController(info) {
  const root = document.getElementById('controller-template').content.firstElementChild.cloneNode(true);
  const view = { name: info.name, root, channels: [] };
  root.dataset.device = info.name;
  el(root, '.name').textContent = info.name;
  buildLamps(view);
  for (const channel of [1, 2]) {
    const croot = document.getElementById('channel-template').content.firstElementChild.cloneNode(true);
    croot.dataset.channel = String(channel);
    croot.style.setProperty('--channel', PALETTE.channel[channel - 1]);
    el(croot, '.title').textContent = `Channel ${channel}`;
    el(root, '.channels').appendChild(croot);
    const cv = { channel, root: croot, enabled: false };
    view.channels.push(cv);
    setupControls(view, cv);
  }
  const main = document.getElementById('controllers');
  const empty = el(main, '.empty');
  if (empty) empty.remove();
  main.appendChild(root);
  // Charts once the card has its width.
  for (const cv of view.channels) {
    cv.temperature = makeChart(view, cv.channel, 'temperature', el(cv.root, '.chart.temperature'));
    cv.output = makeChart(view, cv.channel, 'output', el(cv.root, '.chart.output'));
  }
  state.controllers.set(info.name, view);
  return view;
}

function showDevice(info) {
  const view = state.controllers.get(info.name) || addController(info);
  const badge = el(view.root, '.state');
  badge.textContent = info.state;
  badge.className = 'state badge ' + info.state;
  el(view.root, '.details').textContent = `${info.port} · ${info.product}`;
  el(view.root, '.identification').textContent = info.identification;
  el(view.root, '.reason').textContent = info.state === 'online' ? '' : info.reason;
}

// "auto-tuning started" stays while the tuning runs, and goes once it has ended.
function followTuning(cv, running) {
  if (cv.tuneMessage === 'started' && running) cv.tuneMessage = 'running';
  if (cv.tuneMessage === 'running' && !running) {
    cv.tuneMessage = null;
    say(cv, '', true);
  }
}

function showSample(ev) {
  const view = state.controllers.get(ev.device);
  if (!view) return;
  if (ev.poll === 'lost') {
    // No readings: a gap in the lines.
    for (const cv of view.channels) { pushPoint(cv.temperature, ev.time, null, null); pushPoint(cv.output, ev.time, null, null); }
    view.dirty = true;
    return;
  }
  showLamps(view, ev);
  ev.channels.forEach((c, i) => {
    const cv = view.channels[i];
    el(cv.root, '.actual').textContent = format(c.actual, '°C', 2);
    el(cv.root, '.target').textContent = format(c.target, '°C', 1);
    el(cv.root, '.current').textContent = format(c.current, 'A', 3);
    el(cv.root, '.voltage').textContent = format(c.voltage, 'V', 2);
    el(cv.root, '.enabled').textContent = c.enabled ? 'on' : 'off';
    el(cv.root, '.enable').textContent = c.enabled ? 'Switch off' : 'Switch on';
    cv.enabled = !!c.enabled;
    const tuning = el(cv.root, '.tune-progress');
    tuning.value = c.tuneProgress;
    const tuneState = state.tuneStates[c.tuneState] || 'state ' + c.tuneState;
    el(cv.root, '.tune-text').textContent = tuneState + (tuneState === 'running' ? ` ${c.tuneProgress} %` : '');
    followTuning(cv, tuneState === 'running');
    pushPoint(cv.temperature, ev.time, c.actual, c.target);
    pushPoint(cv.output, ev.time, c.current, c.voltage);
  });
  view.dirty = true;
}

let frameQueued = false;
function scheduleRedraw() {
  if (frameQueued) return;
  frameQueued = true;
  setTimeout(() => {
    frameQueued = false;
    for (const view of state.controllers.values()) {
      if (!view.dirty) continue;
      view.dirty = false;
      for (const cv of view.channels) { redraw(cv.temperature); redraw(cv.output); }
    }
  }, 250);
}

async function showLimits() {
  const r = await api('/api/controllers');
  if (!r.ok || !Array.isArray(r.body)) return;
  for (const info of r.body) {
    showDevice(info);
    const view = state.controllers.get(info.name);
    (info.limits || []).forEach((l, i) => {
      if (l) el(view.channels[i].root, '.limits').textContent = `${l.minTemperature} to ${l.maxTemperature} °C`;
    });
  }
}

// ---- the event stream ------------------------------------------------------------------

function handle(line) {
  const ev = JSON.parse(line);
  if (ev.type === 'devices') ev.devices.forEach(showDevice);
  else if (ev.type === 'sample') { showSample(ev); scheduleRedraw(); }
}

function setLink(text, ok) {
  const link = document.getElementById('link');
  link.textContent = text;
  link.className = 'badge ' + (ok ? 'online' : 'lost');
}

function clearData() {
  for (const view of state.controllers.values())
    for (const cv of view.channels)
      for (const chart of [cv.temperature, cv.output]) chart.data.forEach((s) => { s.length = 0; });
}

// The event stream: a WebSocket (its pings, answered by the browser, tell the server that the
// page keeps up). A browser cannot give a WebSocket an Authorization header: the token goes as a
// subprotocol, never in the address.
function connect() {
  return new Promise((resolve) => {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const protocols = ['rz740.events'].concat(state.token ? ['rz740.token.' + state.token] : []);
    const ws = new WebSocket(`${scheme}//${location.host}/api/events?backlog=${MAX_WINDOW}`, protocols);
    ws.onopen = () => { clearData(); setLink('live', true); }; // the backlog refills the charts
    ws.onmessage = (e) => { for (const line of e.data.split('\n')) if (line) handle(line); };
    ws.onclose = () => resolve();
  });
}

async function stream() {
  for (;;) {
    await connect();
    setLink('reconnecting…', false);
    // A token that is no longer accepted (the server was restarted with a new one) is asked for again.
    const r = await api('/api/session').catch(() => null);
    if (!r || !r.ok) setLink('server unreachable, retrying', false);
    else if (r.body.tokenRequired && (await api('/api/controllers')).status === 401) return setLink('token needed', false);
    await new Promise((resolve) => setTimeout(resolve, 2000));
  }
}

async function downloadCsv() {
  const r = await api('/api/recording.csv');
  if (!r.ok) return;
  const url = URL.createObjectURL(await r.res.blob());
  const a = document.createElement('a');
  a.href = url;
  a.download = 'rz740-recording.csv';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

async function start() {
  const r = await api('/api/session');
  if (!r.ok) return setLink('server unreachable', false);
  state.session = r.body;
  const mode = document.getElementById('mode');
  mode.textContent = state.session.control ? 'controls on' : 'read-only';
  mode.className = 'badge ' + (state.session.control ? 'control' : 'read-only');
  if (state.session.tokenRequired && !state.token) return askToken();
  if ((await api('/api/controllers')).status === 401) return; // asks for the token again
  const model = await api('/api/model');
  if (!model.ok) return setLink('server unreachable', false);
  state.model = model.body;
  for (const c of state.model.choices.find((t) => t.name === 'autotune-state').values) state.tuneStates[c.code] = c.text;
  await showLimits();
  if (!state.limitsTimer) state.limitsTimer = setInterval(showLimits, 10000);
  stream(); // a stream refused for its token has ended; this is the only one
}

document.addEventListener('DOMContentLoaded', () => {
  setupToken();
  const windowSelect = document.getElementById('window');
  windowSelect.addEventListener('change', () => {
    state.windowSeconds = Number(windowSelect.value);
    for (const view of state.controllers.values())
      for (const cv of view.channels) { cv.temperature.zoomed = cv.output.zoomed = false; redraw(cv.temperature); redraw(cv.output); }
  });
  document.getElementById('csv').addEventListener('click', downloadCsv);
  start();
});
