// The page around the web build: checks what the browser has, loads the data set, the
// soundtrack and the wasm with a progress bar, starts the show on a click (browsers let
// sound start only after one), and gives the show its screen, keys and playback clock
// (Module.tarniPage, called from src/host/web), and draws the stage bar under it.
//
// URL options (for tests, kiosks and links): ?stage=N (start at stage N), ?autostart (no
// click), ?log (the frame log on the console), ?overlay, ?until=N (end after refresh N),
// ?mute (no sound).
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const panel = $('panel'), bar = $('bar'), status = $('status'), play = $('play');
  const message = $('message'), screen = $('screen'), overlayBox = $('overlay');
  const seek = $('seek');
  const params = new URLSearchParams(location.search);
  const t0 = performance.now();
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  const errors = [];

  function say(text) { status.textContent = text; }
  function warn(text) { message.textContent = text; }

  // ---- What the browser must have ---------------------------------------------------
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    say('');
    warn('This browser cannot run WebAssembly, which the show needs. ' +
         'Please open the page in a current Firefox, Chromium, Chrome, Edge or Safari.');
    return;
  }
  const wantSound = !params.has('mute');
  let ctx = null;
  if (wantSound && !AudioContextClass) {
    warn('This browser has no Web Audio: the show will play without sound.');
  } else if (wantSound) {
    try {
      ctx = new AudioContextClass({ latencyHint: 'playback' });
    } catch (e) {
      warn('Web Audio cannot start here (' + e.message + '): the show will play without sound.');
    }
  }

  // ---- Loading with progress --------------------------------------------------------
  let total = 1, done = 0;
  function progress() {
    bar.style.width = Math.min(100, 100 * done / total).toFixed(1) + '%';
    say('Loading… ' + (done / 1e6).toFixed(1) + ' of ' + (total / 1e6).toFixed(1) + ' MB');
  }

  async function fetchBytes(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(url + ': ' + response.status + ' ' + response.statusText);
    if (!response.body || !response.body.getReader) {
      const bytes = new Uint8Array(await response.arrayBuffer());
      done += bytes.length;
      progress();
      return bytes;
    }
    const reader = response.body.getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const { done: end, value } = await reader.read();
      if (end) break;
      parts.push(value);
      size += value.length;
      done += value.length;
      progress();
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const p of parts) { bytes.set(p, at); at += p.length; }
    return bytes;
  }

  function loadScript(url) {
    return new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = url;
      s.onload = resolve;
      s.onerror = () => reject(new Error(url + ': cannot load'));
      document.head.appendChild(s);
    });
  }

  // ---- The screen: 4:3, sharp ----------------------------------------------------------
  // The show's image (320x200 or 640x480) goes to a canvas of its own size, is scaled up
  // by whole numbers with nearest neighbour to at least the displayed size, and the
  // browser's smooth scaling takes it the rest of the way to the 4:3 box: sharp pixels
  // of even size.
  const native = document.createElement('canvas');
  const nativeCtx = native.getContext('2d');
  const screenCtx = screen.getContext('2d');
  let image = null, firstFrameLogged = false;

  function layout() {
    const barH = running && !document.fullscreenElement ? seekHeight : 0;
    const w = window.innerWidth, h = window.innerHeight - barH;
    const boxW = Math.min(w, h * 4 / 3), boxH = boxW * 3 / 4;
    screen.style.width = Math.floor(boxW) + 'px';
    screen.style.height = Math.floor(boxH) + 'px';
    seek.style.width = Math.floor(boxW) + 'px';
    seek.style.display = barH ? 'block' : 'none';
    if (!image) return;
    const dpr = window.devicePixelRatio || 1;
    const kx = Math.max(1, Math.ceil(boxW * dpr / image.width));
    const ky = Math.max(1, Math.ceil(boxH * dpr / image.height));
    if (screen.width !== image.width * kx || screen.height !== image.height * ky) {
      screen.width = image.width * kx;
      screen.height = image.height * ky;
    }
    screenCtx.imageSmoothingEnabled = false;
    screenCtx.drawImage(native, 0, 0, screen.width, screen.height);
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen();
  }
  screen.addEventListener('dblclick', toggleFullscreen);

  function saveScreenshot() {
    if (!image) return;
    const d = new Date(), two = (n) => String(n).padStart(2, '0');
    const name = 'tarni-' + d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
                 two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds()) + '.png';
    native.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = name;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }, 'image/png');
  }

  // ---- Keys: PC scan codes for the keyboard port, and the viewer's own -------------------
  const keys = [];
  // The page's own codes beside the scan codes (src/host/web/web_window.cpp).
  const keyPause = 1000, keyOverlay = 1001, keyNext = 1002, keyBack = 1003, keyHome = 1004;
  const keyStage = 1100;
  let running = false;
  window.addEventListener('keydown', (e) => {
    if (!running) return;
    switch (e.key) {
      case 'Escape': keys.push(0x01); break;
      case 'Enter': keys.push(0x1C); break;
      case ' ': case 'Pause': if (!e.repeat) keys.push(keyPause); break;
      case 'Tab': if (!e.repeat) keys.push(keyOverlay); break;
      // F5 stays the browser's: it loads the page again (the native program's F5 reads
      // the data set again, which in a page is the exported copy it already holds).
      case 'PageDown': case 'ArrowRight': if (!e.repeat) keys.push(keyNext); break;
      case 'PageUp': case 'ArrowLeft': if (!e.repeat) keys.push(keyBack); break;
      case 'Home': if (!e.repeat) keys.push(keyHome); break;
      case 'F11': if (!e.repeat) toggleFullscreen(); break;
      case 'F12': if (!e.repeat) saveScreenshot(); break;
      default: return;
    }
    e.preventDefault();
  });
  window.addEventListener('keyup', (e) => {
    if (!running) return;
    if (e.key === 'Escape') keys.push(0x81);
    else if (e.key === 'Enter') keys.push(0x9C);
  });

  // ---- The playback clock ----------------------------------------------------------------
  // With sound: the time of the sample at the speaker (the context's output timestamp,
  // or its time less the output latency), from the soundtrack's first sample. Without:
  // real time. It never goes back and stands still while paused.
  let soundBuffer = null, source = null, startAt = 0, lastMs = 0;
  let silentStart = 0, silentPausedAt = -1, withSound = false, startedPerf = 0, userPaused = false;
  let resumedPerf = 0;  // when the context was last asked to resume
  let fromMs = 0;  // where in the soundtrack the playback clock's 0 lies (a seek, a jump)

  function silentMs() {
    const now = silentPausedAt >= 0 ? silentPausedAt : performance.now();
    return now - silentStart;
  }

  function soundMs() {
    if (ctx.state !== 'running') {
      // A context that never starts (no output device) must not hold the show for ever.
      if (!userPaused && performance.now() - Math.max(startedPerf, resumedPerf) > 3000) {
        console.warn('tarni: the audio output does not run; playing on without sound');
        withSound = false;
        silentStart = performance.now() - lastMs;
        silentPausedAt = -1;
      }
      return lastMs;
    }
    let t;
    const ts = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : null;
    if (ts && ts.performanceTime > 0 && ts.contextTime > 0) {
      t = ts.contextTime + Math.max(0, performance.now() - ts.performanceTime) / 1000;
      t = Math.min(t, ctx.currentTime);
    } else {
      t = ctx.currentTime - (ctx.outputLatency || ctx.baseLatency || 0);
    }
    return (t - startAt) * 1000;
  }

  const page = {
    soundReady: () => !!(ctx && soundBuffer),
    playbackStart(sound, fromSeconds) {
      withSound = sound && !!(ctx && soundBuffer);
      lastMs = 0;
      fromMs = fromSeconds * 1000;
      startedPerf = performance.now();
      if (params.has('log')) console.log('tarni: playback from ' + fromMs.toFixed(3) + ' ms of the soundtrack');
      if (withSound) {
        source = ctx.createBufferSource();
        source.buffer = soundBuffer;
        source.connect(ctx.destination);
        startAt = ctx.currentTime + 0.05;
        source.start(startAt, Math.min(fromSeconds, soundBuffer.duration));
      } else {
        silentStart = performance.now();
        silentPausedAt = -1;
      }
    },
    playbackPause(paused) {
      userPaused = paused;
      if (withSound) {
        if (paused) {
          ctx.suspend();
        } else {
          resumedPerf = performance.now();
          ctx.resume();
        }
      } else if (paused && silentPausedAt < 0) {
        silentPausedAt = performance.now();
      } else if (!paused && silentPausedAt >= 0) {
        silentStart += performance.now() - silentPausedAt;
        silentPausedAt = -1;
      }
    },
    playbackStop() {
      if (source) { try { source.stop(); } catch (e) { /* already ended */ } }
      source = null;
    },
    playbackMs() {
      const ms = withSound ? soundMs() : silentMs();
      if (ms > lastMs) lastMs = ms;
      return lastMs;
    },
    present(rgba, w, h) {
      if (!image || image.width !== w || image.height !== h) {
        image = new ImageData(w, h);
        native.width = w;
        native.height = h;
      }
      image.data.set(rgba);
      nativeCtx.putImageData(image, 0, 0);
      layout();
      if (!firstFrameLogged) {
        firstFrameLogged = true;
        console.log('tarni: first frame ' + Math.round(performance.now() - t0) +
                    ' ms after the page started (' + Math.round(performance.now() - clickTime) +
                    ' ms after the start click)');
      }
    },
    overlay(text) {
      overlayBox.textContent = text;
      overlayBox.style.display = text ? 'block' : 'none';
    },
    nextKey: () => (keys.length ? keys.shift() : -1),
    stage(now, target) {
      stageNow = now;
      stageTarget = target;
      drawSeek();
    },
  };

  // ---- The stage bar ----------------------------------------------------------------------
  // One mark per stage at its start (files.json's "stages", in ms from the soundtrack's
  // first sample, which tarni --export-web takes from the module's cue timeline), the
  // part played so far, and a click near a mark jumps to that stage.
  const seekHeight = 16;
  let stageMs = [], lengthMs = 0, stageNow = -1, stageTarget = -1, marks = [];
  const played = document.createElement('div');

  function buildSeek(manifest) {
    stageMs = Array.isArray(manifest.stages) ? manifest.stages : [];
    lengthMs = manifest.length_ms || (stageMs.length ? stageMs[stageMs.length - 1] : 0);
    seek.textContent = '';
    const track = document.createElement('div');
    track.className = 'track';
    played.className = 'played';
    seek.append(track, played);
    marks = stageMs.map((ms, i) => {
      const m = document.createElement('div');
      m.className = 'mark';
      m.style.left = (100 * ms / lengthMs).toFixed(3) + '%';
      m.title = 'stage ' + i + ' (' + clockText(ms) + ')';
      seek.appendChild(m);
      return m;
    });
  }

  function clockText(ms) {
    const s = Math.floor(ms / 1000);
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  }

  seek.addEventListener('click', (e) => {
    if (!running || !stageMs.length) return;
    const box = seek.getBoundingClientRect();
    const at = (e.clientX - box.left) / box.width * lengthMs;
    let best = 0;
    for (let i = 1; i < stageMs.length; ++i)
      if (Math.abs(stageMs[i] - at) < Math.abs(stageMs[best] - at)) best = i;
    keys.push(keyStage + best);
    stageTarget = best;  // shown at once; the show confirms it at its next look
    drawSeek();
  });

  function drawSeek() {
    if (!lengthMs) return;
    const going = stageTarget >= 0 && stageTarget < stageMs.length;
    const ms = going ? stageMs[stageTarget] : fromMs + lastMs;
    played.style.width = Math.min(100, 100 * ms / lengthMs).toFixed(3) + '%';
    marks.forEach((m, i) => {
      m.className = 'mark' + (going && i === stageTarget ? ' going' : !going && i === stageNow ? ' now' : '');
    });
  }
  function seekLoop() {
    if (!running) return;
    drawSeek();
    requestAnimationFrame(seekLoop);
  }

  // ---- Start and end ---------------------------------------------------------------------
  let files = null, wasmBinary = null, clickTime = 0;

  function ended(code) {
    running = false;
    page.playbackStop();
    if (document.fullscreenElement) document.exitFullscreen();
    screen.style.display = 'none';
    overlayBox.style.display = 'none';
    seek.style.display = 'none';
    panel.style.display = 'flex';
    bar.parentNode.style.display = 'none';
    play.disabled = false;
    play.textContent = 'Play again';
    play.onclick = () => location.reload();
    say(code === 0 ? 'The show has ended.' : 'The show stopped (status ' + code + ').');
    if (code !== 0) warn(errors.join('\n'));
    console.log('tarni: exit status ' + code);
  }

  async function start() {
    clickTime = performance.now();
    play.disabled = true;
    if (ctx && ctx.state !== 'running') {
      try { await ctx.resume(); } catch (e) { /* stays silent; the clock falls back */ }
    }
    const args = ['--data', '/data'];
    if (!page.soundReady()) args.push('--device', 'none');
    if (params.has('log')) args.push('--frame-log', '/dev/stdout');
    if (params.has('overlay')) args.push('--overlay');
    if (params.has('until') && /^\d+$/.test(params.get('until'))) args.push('--until', params.get('until'));
    // The program checks the stage's range and says so (status 2) when it is out of it.
    if (params.has('stage')) args.push('--start-stage', params.get('stage'));
    panel.style.display = 'none';
    screen.style.display = 'block';
    running = true;
    layout();
    requestAnimationFrame(seekLoop);
    window.createTarni({
      arguments: args,
      wasmBinary,
      tarniPage: page,
      preRun: [(m) => {
        m.FS.mkdir('/data');
        for (const f of files) m.FS.writeFile('/data/' + f.name, f.bytes);
      }],
      print: (line) => console.log(line),
      printErr: (line) => { errors.push(line); console.error(line); },
      onExit: ended,
      onAbort: (what) => { errors.push('the show stopped: ' + what); ended(1); },
    }).catch((e) => { errors.push(String(e)); ended(1); });
  }

  async function load() {
    const manifestResponse = await fetch('files.json');
    if (!manifestResponse.ok) throw new Error('files.json: ' + manifestResponse.status + ' (export the page with tarni --export-web)');
    const manifest = await manifestResponse.json();
    buildSeek(manifest);
    total = manifest.wasm.size + manifest.soundtrack.size;
    for (const f of manifest.data) total += f.size;
    progress();
    const wasm = fetchBytes(manifest.wasm.name);
    const script = loadScript('tarni.js');
    const data = Promise.all(manifest.data.map(async (f) => ({ name: f.name, bytes: await fetchBytes('data/' + f.name) })));
    const sound = fetchBytes(manifest.soundtrack.name);
    [wasmBinary, files] = await Promise.all([wasm, data, script]);
    const soundBytes = await sound;
    if (ctx) {
      say('Decoding the soundtrack…');
      try {
        soundBuffer = await new Promise((resolve, reject) => {
          const p = ctx.decodeAudioData(soundBytes.buffer, resolve, reject);
          if (p && p.then) p.then(resolve, reject);
        });
      } catch (e) {
        warn('This browser cannot decode the soundtrack (' + manifest.soundtrack.name +
             '): the show will play without sound.');
      }
    }
    bar.style.width = '100%';
    const loadMs = Math.round(performance.now() - t0);
    console.log('tarni: loaded ' + (total / 1e6).toFixed(2) + ' MB in ' + loadMs + ' ms');
    say('Ready: ' + (total / 1e6).toFixed(1) + ' MB loaded.');
    play.disabled = false;
    play.onclick = start;
    if (params.has('autostart')) start();
  }

  load().catch((e) => {
    say('');
    warn('The show cannot load: ' + e.message);
    console.error('tarni: ' + e.message);
  });
})();
