// Drives headless Chromium through its DevTools protocol on a pipe (no downloads, no
// network port): opens a page, collects its console lines, and takes a screenshot.
//
//   node cdp_page.js CHROMIUM URL OUT_DIR SECONDS [EXTRA_FLAG...]
//
// Writes OUT_DIR/console.txt (one console line per line) and OUT_DIR/screen.png, taken
// SECONDS after the show's first frame (or when the page logs its exit status).
// CDP_HIDE=S: then hides the page for S seconds (document.hidden), with the lines
// "cdp: hidden" and "cdp: shown" in console.txt around it, and plays a second more.
// CDP_ESCAPE=1: then presses Escape and waits for the page's exit status line.
// CDP_STEPS="S:ACTION ...": then, in order, waits S seconds and does ACTION, with the
// line "cdp: ACTION" in console.txt before it: key=NAME (a key press: PageDown,
// PageUp, ArrowRight, ArrowLeft, Home, Space, F11), click=N (a click on the stage
// bar's mark of stage N), shot=NAME (a screenshot to OUT_DIR/NAME.png), overlay (the
// line "cdp: overlay: TEXT", what the page's overlay box says; overlay=TEXT first waits
// up to 10 s for it to say TEXT), bar (the line "cdp: bar:
// window|fullscreen, stage bar shown|hidden").
// CDP_PRELUDE=JS: runs before the page's own scripts (e.g. to take something away).
// CDP_PANEL_AFTER=S: no show is expected; S seconds after loading, the page's panel
// text goes to console.txt as "page: ..." and the screenshot is taken.
// Exit status 0, or 1 with a message.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');

const [chromium, url, outDir, secondsText, ...extra] = process.argv.slice(2);
const seconds = Number(secondsText);
if (!chromium || !url || !outDir || !(seconds > 0)) {
  console.error('usage: node cdp_page.js CHROMIUM URL OUT_DIR SECONDS [FLAG...]');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });
fs.writeFileSync(path.join(outDir, 'console.txt'), '');
const profile = fs.mkdtempSync(path.join(outDir, 'profile-'));
const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required', '--remote-debugging-pipe',
  '--window-size=1280,960', '--user-data-dir=' + profile, ...extra, 'about:blank'];
if (process.getuid && process.getuid() === 0) flags.unshift('--no-sandbox');
const browser = spawn(chromium, flags, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
let browserLog = '';
browser.stdio[2].on('data', (d) => { browserLog = (browserLog + d).slice(-4000); });

let nextId = 1, buffer = '';
const waiting = new Map();
const listeners = [];
function send(method, params = {}, sessionId) {
  const id = nextId++;
  const msg = { id, method, params };
  if (sessionId) msg.sessionId = sessionId;
  browser.stdio[3].write(JSON.stringify(msg) + '\0');
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject, method });
    // A page whose main thread never yields answers nothing: fail instead of hanging.
    setTimeout(() => reject(new Error(method + ': no answer within 20 s')), 20000).unref();
  });
}
browser.stdio[4].on('data', (chunk) => {
  buffer += chunk.toString('utf8');
  let end;
  while ((end = buffer.indexOf('\0')) >= 0) {
    const msg = JSON.parse(buffer.slice(0, end));
    buffer = buffer.slice(end + 1);
    if (msg.id && waiting.has(msg.id)) {
      const w = waiting.get(msg.id);
      waiting.delete(msg.id);
      if (msg.error) w.reject(new Error(w.method + ': ' + msg.error.message));
      else w.resolve(msg.result);
    } else if (msg.method) {
      for (const l of listeners) l(msg);
    }
  }
});

const lines = [];  // also appended to console.txt as they come
let firstFrameAt = 0, exited = false;
let finishing = false, finalStatus = 1;
function cleanUp() {
  // Chromium's helper processes may still be writing the profile for a moment.
  setTimeout(() => {
    try { fs.rmSync(profile, { recursive: true, force: true, maxRetries: 5 }); } catch (e) { /* the caller's temporary directory goes anyway */ }
    process.exit(finalStatus);
  }, 300);
}
function finish(status, why) {
  if (finishing) return;
  finishing = true;
  finalStatus = status;
  if (why) console.error('cdp_page: ' + why);
  if (browser.exitCode !== null || browser.signalCode !== null) return cleanUp();
  send('Browser.close').catch(() => {});
  setTimeout(() => { browser.kill('SIGTERM'); }, 3000).unref();
  setTimeout(() => { browser.kill('SIGKILL'); }, 8000).unref();
}
browser.on('exit', (code) => {
  if (finishing) cleanUp();
  else finish(1, 'chromium ended early (status ' + code + ')\n' + browserLog);
});
let pageSession = null;
const deadline = setTimeout(async () => {
  let text = '';
  try {
    const r = await send('Runtime.evaluate', { expression: "document.getElementById('panel').innerText" }, pageSession);
    text = '\npage says: ' + r.result.value;
  } catch (e) { /* the page is stuck */ }
  finish(1, 'no first frame within 60 s' + text);
}, 60000);
setTimeout(() => finish(1, 'the page did not finish in time'), (90 + seconds) * 1000).unref();

(async () => {
  const { targetInfos } = await send('Target.getTargets');
  const pageTarget = targetInfos.find((t) => t.type === 'page');
  const { sessionId } = await send('Target.attachToTarget', { targetId: pageTarget.targetId, flatten: true });
  pageSession = sessionId;
  listeners.push((msg) => {
    if (process.env.CDP_DEBUG) console.error('event', msg.method, JSON.stringify(msg.params).slice(0, 200));
    if (msg.sessionId !== sessionId) return;
    if (msg.method === 'Runtime.consoleAPICalled') {
      const text = msg.params.args.map((a) => (a.value !== undefined ? String(a.value) : a.description || '')).join(' ');
      for (const line of text.split('\n')) {
        lines.push(line);
        fs.appendFileSync(path.join(outDir, 'console.txt'), line + '\n');
      }
      if (!firstFrameAt && text.startsWith('tarni: first frame')) firstFrameAt = Date.now();
      if (text.startsWith('tarni: exit status')) exited = true;
    } else if (msg.method === 'Runtime.exceptionThrown') {
      lines.push('exception: ' + JSON.stringify(msg.params.exceptionDetails.exception || msg.params.exceptionDetails.text));
    }
  });
  await send('Runtime.enable', {}, sessionId);
  await send('Page.enable', {}, sessionId);
  if (process.env.CDP_PRELUDE)
    await send('Page.addScriptToEvaluateOnNewDocument', { source: process.env.CDP_PRELUDE }, sessionId);
  await send('Page.navigate', { url }, sessionId);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const panelText = async () => {
    const r = await send('Runtime.evaluate', { expression: "document.getElementById('panel').innerText" }, sessionId);
    for (const line of String(r.result.value).split('\n')) {
      lines.push('page: ' + line);
      fs.appendFileSync(path.join(outDir, 'console.txt'), 'page: ' + line + '\n');
    }
  };
  if (process.env.CDP_PANEL_AFTER) {
    clearTimeout(deadline);
    await sleep(Number(process.env.CDP_PANEL_AFTER) * 1000);
    await panelText();
    const shot = await send('Page.captureScreenshot', { format: 'png' }, sessionId);
    fs.writeFileSync(path.join(outDir, 'screen.png'), Buffer.from(shot.data, 'base64'));
    return finish(0);
  }
  while (!firstFrameAt && !exited) await new Promise((r) => setTimeout(r, 100));
  clearTimeout(deadline);
  while (!exited && Date.now() - firstFrameAt < seconds * 1000) await new Promise((r) => setTimeout(r, 100));
  const shot = await send('Page.captureScreenshot', { format: 'png' }, sessionId);
  fs.writeFileSync(path.join(outDir, 'screen.png'), Buffer.from(shot.data, 'base64'));
  const mark = (text) => {
    lines.push('cdp: ' + text);
    fs.appendFileSync(path.join(outDir, 'console.txt'), 'cdp: ' + text + '\n');
  };
  const keyCodes = { PageDown: 34, PageUp: 33, ArrowRight: 39, ArrowLeft: 37, Home: 36, ' ': 32, F11: 122 };
  for (const step of (process.env.CDP_STEPS || '').split(/\s+/).filter(Boolean)) {
    const [, wait, action, arg] = step.match(/^([0-9.]+):(\w+)(?:=(\S+))?$/) || [];
    if (!action) throw new Error('CDP_STEPS: bad step ' + step);
    await sleep(Number(wait) * 1000);
    if (exited) break;
    mark(action + (arg !== undefined ? '=' + arg : ''));
    if (action === 'key') {
      const key = arg === 'Space' ? ' ' : arg;
      if (!(key in keyCodes)) throw new Error('CDP_STEPS: unknown key ' + arg);
      for (const type of ['keyDown', 'keyUp'])
        await send('Input.dispatchKeyEvent', { type, key, code: arg === 'Space' ? 'Space' : arg,
          windowsVirtualKeyCode: keyCodes[key] }, sessionId);
    } else if (action === 'click') {
      const r = await send('Runtime.evaluate', { returnByValue: true, expression:
        `(() => { const m = document.querySelectorAll('#seek .mark')[${Number(arg)}];
                  if (!m || !m.offsetParent) return null;
                  const b = m.getBoundingClientRect();
                  return { x: b.left + b.width / 2, y: b.top + b.height / 2 }; })()` }, sessionId);
      if (!r.result.value) throw new Error('CDP_STEPS: no visible mark of stage ' + arg);
      const { x, y } = r.result.value;
      for (const type of ['mousePressed', 'mouseReleased'])
        await send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 }, sessionId);
    } else if (action === 'bar') {
      const r = await send('Runtime.evaluate', { returnByValue: true, expression:
        "(document.fullscreenElement ? 'fullscreen' : 'window') + ', stage bar ' + " +
        "(document.getElementById('seek').offsetWidth ? 'shown' : 'hidden')" }, sessionId);
      mark('bar: ' + r.result.value);
    } else if (action === 'overlay') {
      // With a text: first waits (up to 10 s) for the overlay to hold it.
      let text = '';
      for (const until = Date.now() + 10000; ;) {
        const r = await send('Runtime.evaluate', { returnByValue: true, expression:
          "document.getElementById('overlay').textContent.replace(/\\n/g, ' | ')" }, sessionId);
        text = r.result.value;
        if (arg === undefined || text.includes(arg) || Date.now() > until || exited) break;
        await sleep(100);
      }
      mark('overlay: ' + text);
    } else if (action === 'shot') {
      const shotN = await send('Page.captureScreenshot', { format: 'png' }, sessionId);
      fs.writeFileSync(path.join(outDir, arg + '.png'), Buffer.from(shotN.data, 'base64'));
    } else {
      throw new Error('CDP_STEPS: unknown action ' + action);
    }
  }
  if (process.env.CDP_HIDE && !exited) {
    const hidden = (on) => send('Runtime.evaluate', { expression:
      `Object.defineProperty(document, 'hidden', { configurable: true, get: () => ${on} });` +
      "document.dispatchEvent(new Event('visibilitychange'))" }, sessionId);
    await hidden(true);
    await sleep(300);  // the show notices at its next wait
    mark('hidden');
    await sleep(Number(process.env.CDP_HIDE) * 1000);
    mark('shown');
    await hidden(false);
    await sleep(1000);
  }
  if (process.env.CDP_ESCAPE && !exited) {
    lines.push('cdp: Escape');  // what the page logged before this was before the key
    fs.appendFileSync(path.join(outDir, 'console.txt'), 'cdp: Escape\n');
    for (const type of ['keyDown', 'keyUp'])
      await send('Input.dispatchKeyEvent', { type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 }, sessionId);
    const pressed = Date.now();
    while (!exited && Date.now() - pressed < 10000) await sleep(100);
    await sleep(200);
    await panelText();
  }
  exited = true;
  finish(0);
})().catch((e) => finish(1, e.message));
