// The live page: shows what the host shows and sends the person's actions, one at a time.
'use strict';

const $ = (id) => document.getElementById(id);
let state = { version: 0, turn: 'busy' };
let picks = [];      // names, in the order they were clicked
let pickKey = '';    // the selection the picks belong to
let waiting = false; // an action was sent and the host has not moved on yet

function showError(text) {
  $('error').textContent = text;
  $('error').hidden = false;
}
function clearError() { $('error').hidden = true; }

async function post(path, body) {
  const r = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  let j = {};
  try { j = await r.json(); } catch (e) { j = { error: r.statusText }; }
  if (!r.ok) throw new Error(j.error || `refused (${r.status})`);
  return j;
}

async function fetchState(after, wait) {
  const r = await fetch(`/state?after=${after}&wait=${wait}`);
  return r.json();
}

async function update() {
  const s = await fetchState(state.version, 0);
  if (s.version > state.version) render(s);
}

// One action of the person; the page waits until the host has taken it.
async function act(what, value) {
  if (waiting || state.turn === 'busy' || state.turn === 'ended') return;
  waiting = true;
  setWaiting(true);
  const before = state.version;
  try {
    await post('/act', { version: before, [what]: value });
    clearError();
  } catch (e) {
    waiting = false;
    setWaiting(false);
    showError(e.message);
    render(state);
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
  state = s;
  document.body.dataset.turn = s.turn;
  document.body.classList.toggle('selecting', s.turn === 'selection');
  $('title').textContent = s.title || 'quenlar live session';
  $('where').textContent = s.run ? `run ${s.run}` + (s.pass ? `, pass ${s.pass}` : '') : '';
  $('drawing').innerHTML = s.svg || '';
  $('status-line').textContent = s.status_line || '';
  const t = $('transcript');
  const atEnd = t.scrollTop + t.clientHeight >= t.scrollHeight - 4;
  t.textContent = s.transcript || '';
  if (atEnd) t.scrollTop = t.scrollHeight;

  for (const id of ['selection', 'dialog', 'next-run', 'ended', 'busy']) $(id).hidden = true;
  $('modal-back').hidden = $('message').hidden = $('vector').hidden = true;
  if (s.turn === 'selection') renderSelection(s.selection);
  else if (s.turn === 'dialog') renderDialog(s.dialog);
  else if (s.turn === 'vector') showModal('vector', () => {
    $('vec-title').textContent = s.vector.title;
  });
  else if (s.turn === 'message') showModal('message', () => {
    $('msg-text').textContent = s.message.text;
    $('msg-ok').focus();
  });
  else if (s.turn === 'next_run') {
    $('next-run').hidden = false;
    $('next-text').textContent = `Run ${s.next_run.ended} has ended; the transcript tells what its undo took back.`;
  } else if (s.turn === 'ended') {
    $('ended').hidden = false;
    $('ended-text').textContent = `Exit status ${s.ended.status}. Save the session to replay it with quenlar-session.`;
    if (events) events.close();
    // The runner may be gone: the session is saved from what the page was given.
    if (s.ended.recording) {
      $('save').href = URL.createObjectURL(new Blob([s.ended.recording], { type: 'application/json' }));
    }
  } else {
    $('busy').hidden = false;
  }
}

function showModal(id, fill) {
  $('modal-back').hidden = false;
  $(id).hidden = false;
  fill();
}

function renderSelection(sel) {
  $('selection').hidden = false;
  $('sel-title').textContent = sel.title;
  $('sel-prompt').textContent = sel.prompt;
  const key = `${state.run}:${state.pass}`;
  if (key !== pickKey) { picks = []; pickKey = key; }
  const names = new Set(sel.pickable.map((p) => p.name));
  picks = picks.filter((n) => names.has(n));
  document.querySelectorAll('#drawing .hit.pickable').forEach((hit) => {
    hit.addEventListener('click', () => togglePick(hit.dataset.name));
  });
  showPicks(sel);
}

function togglePick(name) {
  if (!name || state.turn !== 'selection') return;
  const i = picks.indexOf(name);
  if (i >= 0) picks.splice(i, 1); else picks.push(name);
  showPicks(state.selection);
}

function showPicks(sel) {
  document.querySelectorAll('#drawing .curve, #drawing circle.hit').forEach((c) => c.classList.toggle('picked', picks.includes(c.dataset.name)));
  const list = $('sel-list');
  list.textContent = '';
  for (const p of sel.pickable) {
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
  $('dlg-title').textContent = dlg.title;
  const form = $('dlg-items');
  form.textContent = '';
  for (const it of dlg.items) {
    const row = document.createElement('div');
    row.className = 'row' + (it.sensitive ? '' : ' insensitive');
    row.dataset.row = it.id;
    const label = document.createElement('label');
    const id = `item-${it.id}`;
    label.htmlFor = id;
    label.innerHTML = '';
    label.append(it.label || it.id, ' ');
    const small = document.createElement('span');
    small.className = 'id';
    small.textContent = it.id;
    label.appendChild(small);
    let control;
    if (it.kind === 'choice') {
      control = document.createElement('select');
      it.options.forEach((o, i) => {
        const opt = document.createElement('option');
        opt.value = String(i);
        opt.textContent = o.label;
        opt.disabled = !o.sensitive;
        control.appendChild(opt);
      });
      control.value = String(it.value);
      control.addEventListener('change', () => act('step', { [it.id]: Number(control.value) }));
    } else if (it.kind === 'toggle') {
      control = document.createElement('input');
      control.type = 'checkbox';
      control.checked = it.value === 1;
      control.addEventListener('change', () => act('step', it.id));
    } else if (it.kind === 'button') {
      control = document.createElement('button');
      control.type = 'button';
      control.textContent = it.label || it.id;
      control.addEventListener('click', () => act('step', it.id));
      label.textContent = '';
      label.appendChild(small);
    } else {
      control = document.createElement('input');
      control.type = 'text';
      control.inputMode = 'decimal';
      control.value = it.kind === 'real' ? it.text : String(it.value);
      control.addEventListener('change', () => {
        const v = entryValue(it, control.value.trim());
        if (v === undefined) {
          showError(`${it.id} takes ${it.kind === 'int' ? 'a whole number' : 'a number (or nan, inf, -inf)'}, not "${control.value}"`);
          control.value = it.kind === 'real' ? it.text : String(it.value);
          return;
        }
        act('step', { [it.id]: v });
      });
    }
    control.id = id;
    control.dataset.item = it.id;
    control.disabled = !it.sensitive;
    row.append(label, control);
    form.appendChild(row);
  }
}

function entryValue(it, text) {
  if (it.kind === 'int') return /^[-+]?\d+$/.test(text) ? parseInt(text, 10) : undefined;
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

const events = new EventSource('/events');
events.addEventListener('state', (e) => { if (Number(e.data) > state.version && !waiting) update(); });
update();
