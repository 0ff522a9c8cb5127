// The live page: shows what the host shows and sends the person's actions, one at a time.
'use strict';

const $ = (id) => document.getElementById(id);
// The session's secret, from the address the runner printed; every request carries it.
const token = new URLSearchParams(location.search).get('token') || '';
let state = { version: 0, turn: 'busy' };
let picks = [];      // names, in the order they were clicked
let pickKey = '';    // the selection the picks belong to
let waiting = false; // an action was sent and the host has not moved on yet
let page = { gloss: {}, gloss_on: false, record: '' };
let fieldError = null; // { item, text, typed, version }: an entry refused at its field
let savedUrl = '';     // the last recording fetched, so that Save works after the end
const hiddenLayers = new Set(); // the page's view only: the server is never told
let layerOf = {};      // a drawing's curve name -> its layer

function showError(text) {
  $('error').textContent = text;
  $('error').hidden = false;
}
function clearError() { $('error').hidden = true; }

const withToken = (path) => `${path}${path.includes('?') ? '&' : '?'}token=${encodeURIComponent(token)}`;

async function request(path, options = {}) {
  return fetch(path, { ...options, headers: { ...(options.headers || {}), 'X-Session-Token': token } });
}

class Refused extends Error {
  constructor(message, status) { super(message); this.status = status; }
}

async function post(path, body) {
  const r = await request(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  let j = {};
  try { j = await r.json(); } catch (e) { j = { error: r.statusText }; }
  if (!r.ok) throw new Refused(j.error || `refused (${r.status})`, r.status);
  return j;
}

async function fetchState(after, wait) {
  const r = await request(`/state?after=${after}&wait=${wait}`);
  if (!r.ok) throw new Refused((await r.json()).error, r.status);
  return r.json();
}

async function update() {
  const s = await fetchState(state.version, 0);
  if (s.version > state.version) render(s);
}

// The English of a text of the tool, when the table has one.
function gloss(text) { return (page.gloss && page.gloss[text]) || ''; }
function glossOn() { return document.body.classList.contains('gloss-on'); }

// An element's Japanese text with its English line under it (shown when the toggle is on): in
// the element for labels and buttons, after it for titles, prompts and messages.
function setText(el, text, after = false) {
  el.textContent = text || '';
  const en = gloss(text);
  let g = after && el.nextElementSibling && el.nextElementSibling.dataset.glossOf === el.id ? el.nextElementSibling : null;
  if (!en) {
    if (g) g.remove();
    return;
  }
  if (!g) {
    g = document.createElement(after ? 'div' : 'span');
    g.className = 'gloss';
    g.lang = 'en';
    if (after) {
      g.dataset.glossOf = el.id;
      el.after(g);
    } else el.append(g);
  }
  g.textContent = en;
}

// One action of the person; the page waits until the host has taken it.
async function act(what, value, field) {
  if (waiting || state.turn === 'busy' || state.turn === 'ended') return;
  waiting = true;
  setWaiting(true);
  const before = state.version;
  try {
    await post('/act', { version: before, [what]: value });
    clearError();
    fieldError = null;
  } catch (e) {
    waiting = false;
    setWaiting(false);
    if (field) fieldError = { ...field, text: e.message, version: before };
    else showError(e.message);
    // Another tab may have moved the host on: show where it is now.
    if (e.status === 409) await update().catch(() => {});
    if (state.version === before) render(state);
    return;
  }
  for (let i = 0; i < 30 && state.version === before; ++i) {
    const s = await fetchState(before, 10000);
    if (s.version > state.version) render(s);
  }
  waiting = false;
  setWaiting(false);
}

// While the host takes an action, the page takes no other.
function setWaiting(on) {
  document.body.classList.toggle('waiting', on);
  $('busy').hidden = !on;
}

function render(s) {
  if (fieldError && fieldError.version !== s.version) fieldError = null;
  state = s;
  document.body.dataset.turn = s.turn;
  document.body.classList.toggle('selecting', s.turn === 'selection');
  $('title').textContent = s.title || 'quenlar live session';
  $('where').textContent = s.run ? `run ${s.run}` + (s.pass ? `, pass ${s.pass}` : '') : '';
  $('drawing').innerHTML = s.svg || '';
  renderLayers(s.layers);
  setText($('status-line'), s.status_line || '', true);
  const t = $('transcript');
  const atEnd = t.scrollTop + t.clientHeight >= t.scrollHeight - 4;
  t.textContent = s.transcript || '';
  if (atEnd) t.scrollTop = t.scrollHeight;

  for (const id of ['selection', 'dialog', 'next-run', 'ended', 'busy']) $(id).hidden = true;
  $('modal-back').hidden = $('message').hidden = $('vector').hidden = true;
  if (s.turn === 'selection') renderSelection(s.selection);
  else if (s.turn === 'dialog') renderDialog(s.dialog);
  else if (s.turn === 'vector') showModal('vector', () => setText($('vec-title'), s.vector.title, true));
  else if (s.turn === 'message') showModal('message', () => {
    setText($('msg-text'), s.message.text, true);
    $('msg-ok').focus();
  });
  else if (s.turn === 'next_run') {
    $('next-run').hidden = false;
    $('next-text').textContent = `Run ${s.next_run.ended} has ended.`;
    $('next-undo').textContent = undoText(s.transcript || '', s.next_run.ended);
  } else if (s.turn === 'ended') {
    $('ended').hidden = false;
    $('ended-text').textContent = `Exit status ${s.ended.status}. ` + (page.record
      ? `The session is recorded in ${page.record}; play it again with quenlar-session ${page.record}.`
      : 'Save the session to replay it with quenlar-session.');
    if (events) events.close();
    // The runner may be gone: the session is saved from what the page was given.
    if (s.ended.recording) {
      $('save').href = URL.createObjectURL(new Blob([s.ended.recording], { type: 'application/json' }));
    }
  } else {
    $('busy').hidden = false;
  }
  if (s.turn !== 'busy') keepRecording();
}

// The drawing's layers, each with a checkbox; hidden ones are taken out of the drawing.
function renderLayers(layers) {
  const list = $('layer-list');
  $('layers').hidden = !layers;
  if (!layers) return;
  layerOf = {};
  for (const [layer, names] of Object.entries(layers)) for (const n of names) layerOf[n] = layer;
  if (list.dataset.layers !== JSON.stringify(Object.keys(layers))) {
    list.dataset.layers = JSON.stringify(Object.keys(layers));
    list.textContent = '';
    for (const layer of Object.keys(layers)) {
      const li = document.createElement('li');
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.dataset.layer = layer;
      box.checked = !hiddenLayers.has(layer);
      box.addEventListener('change', () => setLayer(layer, box.checked));
      label.append(box, ` ${layer} (${layers[layer].length})`);
      li.appendChild(label);
      list.appendChild(li);
    }
  }
  hideLayers();
}

const hidden = (name) => hiddenLayers.has(layerOf[name]);

function hideLayers() {
  document.querySelectorAll('#drawing [data-name]').forEach((el) => {
    const off = hidden(el.dataset.name);
    el.classList.toggle('layer-hidden', off);
    if (off) el.classList.remove('pickable');
  });
}

function setLayer(layer, shown) {
  if (shown) hiddenLayers.delete(layer); else hiddenLayers.add(layer);
  // Shown again, its curves come back as the state drew them.
  if (shown) { render(state); return; }
  hideLayers();
  if (state.turn !== 'selection') return;
  const kept = picks.filter((n) => !hidden(n));
  if (kept.length !== picks.length) {
    picks = kept;
    post('/picks', { version: state.version, pick: picks }).catch(() => {});
  }
  showPicks(state.selection);
}

// The live curves as DXF, fetched so that a refusal is shown rather than saved.
async function saveDxf() {
  try {
    const r = await request('/drawing.dxf');
    if (!r.ok) {
      let j = {};
      try { j = await r.json(); } catch (e) { j = { error: r.statusText }; }
      throw new Error(j.error || `refused (${r.status})`);
    }
    const url = URL.createObjectURL(await r.blob());
    const a = document.createElement('a');
    a.href = url;
    a.download = 'live-drawing.dxf';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  } catch (e) { showError(`Save DXF: ${e.message}`); }
}

// What the undo at the end of a run took back, as the transcript says it.
function undoText(transcript, run) {
  const lines = transcript.split('\n');
  const start = lines.findIndex((l) => l.includes(`── run ${run} ends`));
  if (start < 0) return '';
  const said = [];
  for (const l of lines.slice(start + 1)) {
    const t = l.trim();
    if (!t || t.startsWith('──') || t.startsWith('══')) break;
    if (t.startsWith('the undo')) said.push(t.replace(/^the undo/, 'The undo') + '.');
  }
  const marks = lines.slice(0, start).filter((l) => l.startsWith(`  undo `)).length;
  return said.join(' ') || (marks ? '' : 'Nothing was taken back.');
}

// The recording as it stands, for Save session even once the server has gone.
async function keepRecording() {
  try {
    const r = await request('/session.json');
    if (!r.ok) return;
    const blob = await r.blob();
    if (savedUrl) URL.revokeObjectURL(savedUrl);
    savedUrl = URL.createObjectURL(blob);
    $('save').href = savedUrl;
  } catch (e) { /* the server has gone: the last copy stays */ }
}

function showModal(id, fill) {
  $('modal-back').hidden = false;
  $(id).hidden = false;
  fill();
}

function renderSelection(sel) {
  $('selection').hidden = false;
  setText($('sel-title'), sel.title, true);
  setText($('sel-prompt'), sel.prompt, true);
  const key = `${state.run}:${state.pass}`;
  const names = new Set(sel.pickable.filter((p) => !hidden(p.name)).map((p) => p.name));
  if (key !== pickKey) {
    picks = [];
    pickKey = key;
    // A reload or another tab: the picks made so far are kept by the server.
    request('/picks').then((r) => r.json()).then((kept) => {
      if (pickKey === key && !picks.length && Array.isArray(kept.pick)) {
        picks = kept.pick.filter((n) => names.has(n));
        showPicks(state.selection);
      }
    }).catch(() => {});
  }
  picks = picks.filter((n) => names.has(n));
  document.querySelectorAll('#drawing .hit.pickable').forEach((hit) => {
    hit.addEventListener('click', () => togglePick(hit.dataset.name));
  });
  showPicks(sel);
}

function togglePick(name) {
  if (!name || state.turn !== 'selection' || hidden(name)) return;
  const i = picks.indexOf(name);
  if (i >= 0) picks.splice(i, 1); else picks.push(name);
  post('/picks', { version: state.version, pick: picks }).catch(() => {});
  showPicks(state.selection);
}

function showPicks(sel) {
  document.querySelectorAll('#drawing .curve, #drawing circle.hit').forEach((c) => c.classList.toggle('picked', picks.includes(c.dataset.name)));
  const list = $('sel-list');
  list.textContent = '';
  for (const p of sel.pickable) {
    if (hidden(p.name)) continue;
    const li = document.createElement('li');
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'pick' + (picks.includes(p.name) ? ' picked' : '');
    b.dataset.name = p.name;
    b.setAttribute('aria-pressed', picks.includes(p.name) ? 'true' : 'false');
    b.textContent = `${picks.includes(p.name) ? `${picks.indexOf(p.name) + 1}. ` : ''}${p.name} (${p.kind})`;
    b.addEventListener('click', () => togglePick(p.name));
    li.appendChild(b);
    list.appendChild(li);
  }
}

function sendPass(how) {
  if (how === 'ok') act('pass', { pick: picks.slice() });
  else act('pass', picks.length ? { pick: picks.slice(), response: how } : how);
}

function renderDialog(dlg) {
  $('dialog').hidden = false;
  setText($('dlg-title'), dlg.title, true);
  const form = $('dlg-items');
  form.textContent = '';
  for (const it of dlg.items) form.appendChild(itemRow(it));
}

function itemRow(it) {
  const row = document.createElement('div');
  row.className = `row ${it.kind}` + (it.sensitive ? '' : ' insensitive');
  row.dataset.row = it.id;
  const label = document.createElement('label');
  const id = `item-${it.id}`;
  label.htmlFor = id;
  const small = document.createElement('span');
  small.className = 'id';
  small.textContent = it.id;
  let control;
  if (it.kind === 'choice') control = choiceControl(it);
  else if (it.kind === 'toggle') {
    control = document.createElement('input');
    control.type = 'checkbox';
    control.checked = it.value === 1;
    control.addEventListener('change', () => act('step', it.id));
  } else if (it.kind === 'button') {
    control = document.createElement('button');
    control.type = 'button';
    setText(control, it.label || it.id);
    control.addEventListener('click', () => act('step', it.id));
  } else control = entryControl(it);
  if (it.kind !== 'button') {
    setText(label, it.label || it.id);
    label.append(' ');
  }
  label.appendChild(small);
  control.id = id;
  control.dataset.item = it.id;
  control.disabled = !it.sensitive;
  row.append(label, control);
  if (it.kind === 'choice') row.appendChild(optionGlosses(it));
  if (fieldError && fieldError.item === it.id) {
    const err = document.createElement('div');
    err.className = 'field-error';
    err.id = `error-${it.id}`;
    err.setAttribute('role', 'alert');
    err.textContent = fieldError.text;
    control.setAttribute('aria-invalid', 'true');
    control.setAttribute('aria-describedby', err.id);
    row.appendChild(err);
  }
  return row;
}

function choiceControl(it) {
  const control = document.createElement('select');
  it.options.forEach((o, i) => {
    const opt = document.createElement('option');
    opt.value = String(i);
    opt.textContent = o.label;
    opt.disabled = !o.sensitive;
    control.appendChild(opt);
  });
  control.value = String(it.value);
  control.addEventListener('change', () => act('step', { [it.id]: Number(control.value) }));
  return control;
}

// The English of every option, under the box; the chosen one marked.
function optionGlosses(it) {
  const list = document.createElement('ol');
  list.className = 'gloss options';
  list.lang = 'en';
  list.start = 0;
  it.options.forEach((o, i) => {
    const li = document.createElement('li');
    li.textContent = gloss(o.label) || o.label;
    if (i === it.value) li.className = 'chosen';
    if (!o.sensitive) li.classList.add('insensitive');
    list.appendChild(li);
  });
  return list;
}

function entryControl(it) {
  const control = document.createElement('input');
  control.type = 'text';
  control.inputMode = 'decimal';
  control.value = fieldError && fieldError.item === it.id ? fieldError.typed : it.kind === 'real' ? it.text : String(it.value);
  control.addEventListener('change', () => {
    const typed = control.value;
    const v = entryValue(it, typed.trim());
    if (v === undefined) {
      fieldError = { item: it.id, typed, version: state.version,
        text: `${it.id} takes ${it.kind === 'int' ? 'a whole number' : 'a number (or nan, inf, -inf)'}, not "${typed}"` };
      render(state);
      $(`item-${it.id}`).focus();
      return;
    }
    act('step', { [it.id]: v }, { item: it.id, typed });
  });
  return control;
}

function entryValue(it, text) {
  if (it.kind === 'int') return /^[-+]?\d+$/.test(text) && Number.isSafeInteger(Number(text)) ? parseInt(text, 10) : undefined;
  if (text === 'nan' || text === 'inf' || text === '-inf') return text;
  return /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(text) && Number.isFinite(Number(text)) ? Number(text) : undefined;
}

function sendVector(how) {
  if (how !== 'ok') return act('vector', how);
  const f = $('vec-form');
  const num = (n) => Number(f.elements[n].value);
  const vec = [num('vx'), num('vy'), num('vz')], point = [num('px'), num('py'), num('pz')];
  if (![...vec, ...point].every(Number.isFinite)) return showError('the vector and the point take numbers');
  act('vector', { ok: vec, point });
}

function cancelTurn() {
  if (state.turn === 'selection') sendPass('cancel');
  else if (state.turn === 'dialog') act('step', 'Cancel');
  else if (state.turn === 'vector') sendVector('cancel');
}

function setGloss(on) {
  document.body.classList.toggle('gloss-on', on);
  $('gloss-toggle').checked = on;
}

document.addEventListener('click', (e) => {
  const b = e.target.closest('button');
  if (!b) return;
  if (b.dataset.pass) sendPass(b.dataset.pass);
  else if (b.dataset.step && !b.dataset.item) act('step', b.dataset.step);
  else if (b.dataset.vector) sendVector(b.dataset.vector);
  else if (b.dataset.view) post('/view', { normal: b.dataset.view.split(',').map(Number) }).catch((err) => showError(err.message));
  else if (b.id === 'msg-ok') act('ack', true);
  else if (b.id === 'start-run') act('run', 'start');
  else if (b.id === 'quit' || b.classList.contains('quit')) post('/quit', {}).catch((err) => showError(err.message));
});
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') { e.preventDefault(); cancelTurn(); }
  else if (e.key === 'Enter' && state.turn === 'message') { e.preventDefault(); act('ack', true); }
  else if (e.key === 'Enter' && state.turn === 'selection' && !e.target.closest('button')) { e.preventDefault(); sendPass('ok'); }
});
$('dlg-items').addEventListener('submit', (e) => e.preventDefault());
$('vec-form').addEventListener('submit', (e) => e.preventDefault());
$('gloss-toggle').addEventListener('change', () => setGloss($('gloss-toggle').checked));
$('save').href = withToken('/session.json');
$('save-dxf').addEventListener('click', () => saveDxf());

const events = new EventSource(withToken('/events'));
events.addEventListener('state', (e) => { if (Number(e.data) > state.version && !waiting) update().catch(() => {}); });
request('/page.json').then((r) => r.json()).then((p) => {
  page = { ...page, ...p };
  if (!p.gloss) $('gloss-control').title = p.gloss_error || 'no glosses';
  $('gloss-toggle').disabled = !p.gloss;
  setGloss(Boolean(p.gloss_on && p.gloss));
  if (state.version > 0 && !waiting) render(state);  // a state shown before the glosses came
}).catch(() => {}).finally(() => {
  document.body.dataset.settings = 'read';
  update().catch((e) => showError(e.message));
});
