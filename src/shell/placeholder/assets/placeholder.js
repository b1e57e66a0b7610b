// Stand-in page until the front end is built: shows the launcher's state.
const root = document.getElementById('root');
const strip = document.createElement('div');
strip.setAttribute('data-skarnhold-drag-region', '');
strip.style.cssText = 'height:34px;background:#000000b0';
const text = document.createElement('pre');
text.style.cssText = 'padding:16px;white-space:pre-wrap';
text.textContent = 'Skarnhold';
root.append(strip, text);

const pending = new Map();
let nextId = 1;
const bridge = window.__SKARNHOLD_IPC__;
bridge.receive = (message) => {
  const reply = JSON.parse(message);
  if (reply.kind !== 'reply' || !pending.has(reply.id)) return;
  const { resolve, reject } = pending.get(reply.id);
  pending.delete(reply.id);
  if (reply.ok) resolve(reply.value);
  else reject(reply.error);
};
const invoke = (cmd, args = {}) =>
  new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    bridge.post(JSON.stringify({ kind: 'invoke', id, cmd, args }));
  });

invoke('get_state')
  .then((state) => { text.textContent = JSON.stringify(state, null, 2); })
  .catch((error) => { text.textContent = String(error); });
