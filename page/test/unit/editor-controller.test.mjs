import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorController } from '../../src/editor/logic/editorController.js';
import { easeOutCubic } from '../../src/editor/logic/assist.js';

// A controllable clock for the editor controller: timers, intervals and display frames
// (every 16 ms) fire in time order as the test advances time.
function fakeEnv(startMs = 1_000_000) {
    let now = startMs;
    let nextId = 1;
    const timers = new Map();
    const sent = [];
    const add = (fn, ms, every) => {
        const id = nextId++;
        timers.set(id, { at: now + ms, fn, every });
        return id;
    };
    const env = {
        now: () => now,
        setTimeout: (fn, ms) => add(fn, ms, 0),
        clearTimeout: (id) => timers.delete(id),
        setInterval: (fn, ms) => add(fn, ms, ms),
        clearInterval: (id) => timers.delete(id),
        requestFrame: (fn) => add(fn, 16, 0),
        cancelFrame: (id) => timers.delete(id),
        emit: (bind, value) => sent.push([bind, value]),
        renderApart: (fn) => fn(),
    };
    const advance = (ms) => {
        const end = now + ms;
        for (;;) {
            let next = null;
            for (const entry of timers) {
                if (entry[1].at <= end && (next === null || entry[1].at < next[1].at))
                    next = entry;
            }
            if (next === null)
                break;
            const [id, timer] = next;
            now = timer.at;
            if (timer.every)
                timer.at += timer.every;
            else
                timers.delete(id);
            timer.fn();
        }
        now = end;
    };
    return { env, sent, advance, pending: () => timers.size, now: () => now };
}

function mounted() {
    const clock = fakeEnv();
    const c = new EditorController(clock.env);
    c.mount();
    return { c, ...clock };
}

const knobs = (c) => [c.state.inputGain, c.state.peakReduction, c.state.outputGain];

test('demo ASSIST: 3.2 s listening, 500 ms glide, then three settings at two decimals', () => {
    const { c, sent, advance } = mounted();
    c.assistPress();
    assert.deepEqual(sent, [['assist.run', 1]]);
    assert.equal(c.state.assist, 'listening');

    advance(3199);
    assert.deepEqual(knobs(c), [0, 30, 0], 'nothing moves before 3.2 s');
    advance(1 + 250);
    const [input, pr, output] = knobs(c);
    assert.ok(input > 0 && input < 3 && pr > 30 && pr < 33.34 && output > 0 && output < 6.8, `mid-glide ${knobs(c)}`);
    assert.equal(c.state.assist, 'listening');
    assert.equal(sent.length, 1, 'nothing is emitted during the glide');

    // Display frames come every 16 ms: the glide lands on the first frame 500 ms or more in.
    advance(300);
    assert.deepEqual(knobs(c), [3, 4 / 12 * 100, 6.8], 'knobs take the targets exactly');
    assert.deepEqual(sent, [['assist.run', 1], ['input.gain', 3], ['peak.reduction', 33.33], ['output.gain', 6.8]]);
    assert.equal(c.state.assist, 'set');
    assert.equal(c.state.assistStale, false);
    assert.ok(c.state.asFlashAt > 0);
});

test('glide follows the cubic ease-out (values at each display frame within 1e-9)', () => {
    const { c, advance, now } = mounted();
    c.setVU(0, 0);
    c.assistPress();
    c.assistResult({ inputGain: 8, peakReduction: 50, outputGain: -8 });
    const start = now();
    advance(16 * 10);
    const k = (now() - start) / 500;
    const e = easeOutCubic(k);
    assert.ok(Math.abs(c.state.inputGain - 8 * e) < 1e-9);
    assert.ok(Math.abs(c.state.peakReduction - (30 + 20 * e)) < 1e-9);
    assert.ok(Math.abs(c.state.outputGain + 8 * e) < 1e-9);
});

test('live ASSIST gives up after 20 s without emitting; a result cancels the give-up', () => {
    const { c, sent, advance } = mounted();
    c.setVU(-3, -3);
    c.assistPress();
    advance(19999);
    assert.equal(c.state.assist, 'listening');
    advance(1);
    assert.equal(c.state.assist, 'idle');
    assert.deepEqual(sent, [['assist.run', 1]]);

    c.assistPress();
    advance(5000);
    c.assistResult({ inputGain: '2.5', peakReduction: 45.678, 'output.gain': -1.234 });
    advance(600);
    assert.equal(c.state.assist, 'set');
    advance(30000);
    assert.equal(c.state.assist, 'set', 'the give-up timer was cleared by the result');
    assert.deepEqual(sent.slice(2), [['input.gain', 2.5], ['peak.reduction', 45.68], ['output.gain', -1.23]]);
});

test('live ASSIST: an outcome the host holds while the page is hidden or analysing still lands', () => {
    // Each row plays the host's side on the page's clock: [ms from the press, call] in order,
    // then whether the proposal lands. The host keeps an outcome while its editor sleeps and
    // sends it once the page shows; it says 'listening' when its analysis starts.
    const result = { inputGain: 1.5, peakReduction: 40, outputGain: -2 };
    const rows = [
        ['awake', [[12000, (c) => c.assistResult(result)]], true],
        ['hidden 5 s', [[8000, (c) => c.setHidden(true)], [13000, (c) => c.setHidden(false)],
            [13033, (c) => c.assistResult(result)]], true],
        ['hidden 25 s', [[2000, (c) => c.setHidden(true)], [27000, (c) => c.setHidden(false)],
            [27033, (c) => c.assistResult(result)]], true],
        ['hidden 25 s, shown 19.9 s before the answer', [[2000, (c) => c.setHidden(true)],
            [27000, (c) => c.setHidden(false)], [46900, (c) => c.assistResult(result)]], true],
        ['analysis ending at 21 s', [[16000, (c) => c.setAssist('listening')], [21000, (c) => c.assistResult(result)]], true],
        ['no answer by 20 s on screen', [[20100, (c) => c.assistResult(result)]], false],
        ['no answer by 20 s after showing', [[2000, (c) => c.setHidden(true)], [40000, (c) => c.setHidden(false)],
            [60100, (c) => c.assistResult(result)]], false],
    ];
    for (const [what, calls, lands] of rows) {
        const { c, sent, advance } = mounted();
        c.setVU(-3, -3);
        c.assistPress();
        let at = 0;
        for (const [ms, call] of calls) {
            advance(ms - at);
            at = ms;
            call(c);
        }
        advance(600);
        assert.equal(c.state.assist, lands ? 'set' : 'idle', what);
        assert.deepEqual(sent.slice(1), lands ? [['input.gain', 1.5], ['peak.reduction', 40], ['output.gain', -2]] : [], what);
    }
});

test('a result holding only the input re-emits the other knobs at their current values', () => {
    const { c, sent, advance } = mounted();
    c.setGR(-2);
    c.setParam('peak.reduction', 30.456);
    c.setParam('output.gain', -0.004);
    c.assistPress();
    c.assistResult({ inputGain: 1 });
    advance(600);
    assert.deepEqual(sent.slice(1), [['input.gain', 1], ['peak.reduction', 30.46], ['output.gain', 0]]);
});

test('results outside listening are ignored', () => {
    const { c, sent, advance } = mounted();
    c.assistResult({ inputGain: 5, peakReduction: 5, outputGain: 5 });
    advance(1000);
    assert.deepEqual(knobs(c), [0, 30, 0]);
    assert.deepEqual(sent, []);
});

test('cancel during the glide: no settings, the knobs go back to what the processor holds', () => {
    // The processor never receives glided values: it holds the values from before the glide,
    // plus whatever reached it while the glide ran (a gesture or a sync from the native side).
    const cases = [
        // how the glide ends early, what is emitted for it
        ['ASSIST press', (c) => c.assistPress(), [['assist.cancel', 1]]],
        ["setAssist('idle')", (c) => c.setAssist('idle'), []],
    ];
    for (const [how, cancel, cancelSent] of cases) {
        const { c, sent, advance } = mounted();
        c.setVU(0, 0);
        c.setParam('input.gain', -4.5);
        c.setParam('peak.reduction', 42);
        c.setParam('output.gain', 1.25);
        c.assistPress();
        c.assistResult({ inputGain: 10, peakReduction: 80, outputGain: -10 });
        advance(150);
        // A second result restarts the glide from where the knobs are.
        c.assistResult({ inputGain: 12, peakReduction: 90, outputGain: -12 });
        advance(100);
        c.knobReset('input.gain');
        c.setParam('output.gain', 2);
        advance(50);
        const midGlide = knobs(c);
        assert.ok(midGlide[1] > 42 && midGlide[1] < 90, `${how}: mid-glide ${midGlide}`);
        cancel(c);
        assert.equal(c.state.assist, 'idle', how);
        assert.deepEqual(knobs(c), [0, 42, 2], `${how}: knobs back at once`);
        advance(2000);
        assert.deepEqual(knobs(c), [0, 42, 2], `${how}: the glide stays stopped`);
        assert.equal(c.state.assist, 'idle', how);
        assert.deepEqual(sent, [['assist.run', 1], ['input.gain', 0], ...cancelSent], how);
    }

    // The demo glide cancels the same way.
    const { c, sent, advance } = mounted();
    c.assistPress();
    advance(3200 + 100);
    assert.notDeepEqual(knobs(c), [0, 30, 0], 'the demo glide is under way');
    c.assistPress();
    advance(2000);
    assert.deepEqual(knobs(c), [0, 30, 0]);
    assert.deepEqual(sent, [['assist.run', 1], ['assist.cancel', 1]]);
});

test('setAssist touches no timer: a demo timer still armed fires into a later listening state', () => {
    const { c, sent, advance } = mounted();
    c.assistPress();
    advance(1000);
    c.setAssist('idle');
    advance(1000);
    c.setAssist('listening');
    advance(1200 + 600);
    assert.equal(c.state.assist, 'set');
    assert.equal(sent.length, 4);
});

test('pressing again re-arms the timer from the new press', () => {
    const { c, advance } = mounted();
    c.assistPress();
    advance(3000);
    c.assistPress();
    assert.equal(c.state.assist, 'idle');
    c.assistPress();
    advance(3199);
    assert.equal(c.state.inputGain, 0, 'the first timer was cleared');
    advance(600);
    assert.equal(c.state.assist, 'set');
    c.assistPress();
    assert.deepEqual([c.state.assist, c.state.asFlashAt, knobs(c)[0]], ['idle', 0, 3], 'release keeps the knobs');
});

test('touch rule: a press or reset on an ASSIST knob makes a fresh result stale; MIX does not', () => {
    const { c, sent, advance } = mounted();
    c.assistPress();
    advance(3800);
    assert.equal(c.state.assist, 'set');
    c.knobPress('mix.wetdry', 100);
    c.knobRelease();
    c.knobReset('mix.wetdry');
    c.toggle('mode.limit');
    c.setParam('input.gain', 2);
    assert.equal(c.state.assistStale, false);
    c.knobReset('output.gain');
    assert.equal(c.state.assistStale, true);
    assert.deepEqual(sent.slice(-1), [['output.gain', 0]]);
});

test('a value from the native side for the knob being dragged shows once the drag ends', () => {
    const { c, sent } = mounted();
    c.knobPress('peak.reduction', 300);
    c.knobDrag(280);
    const dragged = c.state.peakReduction;
    c.setParam('peak.reduction', 71.43);
    c.setParam('input.gain', -3);
    c.knobDrag(270);
    assert.ok(c.state.peakReduction > dragged, 'the drag goes on from the pointer');
    assert.equal(c.state.inputGain, -3, 'other controls follow at once');
    const last = c.state.peakReduction;
    c.setParam('peak.reduction', 42);
    assert.equal(c.state.peakReduction, last, 'the knob does not jump under the pointer');
    c.knobRelease();
    assert.equal(c.state.peakReduction, 42, 'the newest value sent shows at the release');
    assert.ok(sent.every(([bind]) => bind === 'peak.reduction'), 'nothing is echoed');

    // A drag that got nothing keeps its own value.
    c.knobPress('output.gain', 300);
    c.knobDrag(290);
    const own = c.state.outputGain;
    c.knobRelease();
    assert.equal(c.state.outputGain, own);
});

test('knob drags emit on every move, rounded, with the unrounded value kept', () => {
    const { c, sent } = mounted();
    c.knobPress('input.gain', 300);
    c.knobDrag(280);
    c.knobDrag(280);
    c.knobDrag(299);
    c.knobDrag(278.1);
    c.knobRelease();
    c.knobDrag(100);
    assert.deepEqual(sent, [['input.gain', 6], ['input.gain', 6], ['input.gain', 0], ['input.gain', 6.57]]);
    assert.ok(Math.abs(c.state.inputGain - 6.57) < 1e-9);

    c.knobPress('mix.wetdry', 300);
    c.knobDrag(301);
    c.knobRelease();
    assert.deepEqual(sent.at(-1), ['mix.wetdry', 0.99]);
    assert.equal(c.state.wetDry, 1 - 1 / 160);

    // Halves (exact in binary) round away from zero on both sides of it.
    for (const [start, emitted] of [[12.125, 12.13], [-12.125, -12.13]]) {
        c.setParam('output.gain', start);
        c.knobPress('output.gain', 300);
        c.knobDrag(300);
        c.knobRelease();
        assert.deepEqual(sent.at(-1), ['output.gain', emitted], `from ${start}`);
    }
});

test('double-click resets: 0 on the three large knobs, 1 on MIX', () => {
    const { c, sent } = mounted();
    c.setParam('input.gain', 5);
    c.setParam('mix.wetdry', 0.3);
    for (const bind of ['input.gain', 'peak.reduction', 'output.gain', 'mix.wetdry'])
        c.knobReset(bind);
    assert.deepEqual(sent, [['input.gain', 0], ['peak.reduction', 0], ['output.gain', 0], ['mix.wetdry', 1]]);
    assert.deepEqual([...knobs(c), c.state.wetDry], [0, 0, 0, 1]);
});

test('toggles, manual and menu picks emit; opening a menu and setParam emit nothing', () => {
    const { c, sent } = mounted();
    c.toggle('mode.limit');
    c.toggle('mode.limit');
    c.toggle('help.tooltips');
    c.toggle('os.global');
    c.openManual();
    c.toggleMenu('os.render');
    assert.equal(c.state.osRenderOpen, true);
    c.pick('os.render', '128×');
    c.pick('os.render', '128×');
    c.pick('vu.ref', -21);
    c.pick('assist.intensity', 'AGGRESSIVE');
    c.setParam('os.live', 'Off');
    c.setParam('assist.intensity', 0);
    assert.deepEqual(sent, [
        ['mode.limit', true], ['mode.limit', false], ['help.tooltips', true], ['os.global', true],
        ['help.manual', 1], ['os.render', '128×'], ['os.render', '128×'], ['vu.ref', -21],
        ['assist.intensity', 'AGGRESSIVE'],
    ]);
    assert.deepEqual(
        [c.state.osRender, c.state.osRenderOpen, c.state.vuRef, c.state.osLive, c.state.assistInt],
        ['128×', false, -21, 'Off', 'MILD'],
    );
});

test('meters: demo model until the first push, then pushed targets through the smoothing', () => {
    const { c, advance } = mounted();
    advance(50);
    const m = c.meters;
    const demoIn = -1.2 + 0.5 * Math.sin(0.7 * 0.05);
    assert.ok(Math.abs(m.reading.vuIn - (-1.2 + (demoIn + 1.2) * 0.16)) < 1e-12, 'first tick: 0.16 of the gap');

    c.setParam('input.gain', 10);
    advance(50 * 100);
    assert.ok(Math.abs(m.reading.vuIn - 2.8) < 0.6, `demo input follows the knob: ${m.reading.vuIn}`);

    c.setVU(-3.4, -5.1);
    c.setGR(-4.2);
    assert.deepEqual([m.target.vuIn, m.target.vuOut, m.target.gr], [-3.4, -5.1, 4.2]);
    const before = m.reading.vuIn;
    advance(50);
    assert.ok(Math.abs(m.reading.vuIn - (before + (-3.4 - before) * 0.16)) < 1e-12);
    advance(50 * 200);
    assert.deepEqual([m.target.vuIn, m.target.vuOut, m.target.gr], [-3.4, -5.1, 4.2], 'demo stays off');
    assert.ok(Math.abs(m.reading.vuIn + 3.4) < 1e-6 && Math.abs(m.reading.vuOut + 5.1) < 1e-6 && Math.abs(m.reading.gr - 4.2) < 1e-6);
});

test('native calls before the mount are kept: values, pushed meter targets, no demo', () => {
    const { env, advance } = fakeEnv();
    const c = new EditorController(env);
    c.setParam('peak.reduction', 55);
    c.setVU(-3.4, -5.1);
    c.setGR(-4.2);
    c.mount();
    advance(50);
    const m = c.meters;
    assert.equal(c.state.peakReduction, 55);
    assert.deepEqual([m.target.vuIn, m.target.vuOut, m.target.gr], [-3.4, -5.1, 4.2]);
    assert.ok(Math.abs(m.reading.vuIn - (-1.2 + (-3.4 + 1.2) * 0.16)) < 1e-12, 'first tick: from the start value towards the push');
    assert.ok(Math.abs(m.reading.gr - (5.5 + (4.2 - 5.5) * 0.12)) < 1e-12);
});

test('peak hold: holds 900 ms on the wall clock, then falls 0.4 VU per tick down to the reading', () => {
    const { c, advance, now } = mounted();
    advance(50);
    c.setVU(3, 3);
    advance(50 * 60);
    const m = c.meters;
    assert.ok(Math.abs(m.peakIn.value - m.reading.vuIn) < 1e-9);
    c.setVU(-10, -10);
    advance(50);
    const { value: held, at } = m.peakIn;
    assert.ok(m.reading.vuIn < held);
    advance(at + 900 - now());
    assert.equal(m.peakIn.value, held, 'held while 900 ms or less have passed');
    advance(50);
    assert.ok(Math.abs(m.peakIn.value - (held - 0.4)) < 1e-9, 'falls once more than 900 ms have passed');
    advance(50 * 100);
    assert.ok(Math.abs(m.peakIn.value - m.reading.vuIn) < 1e-9, 'never below the reading');
});

// Components subscribe to single slices of the view and to single control fields; a tick must
// wake only what it changed, or every tick would draw the whole panel again.
test('the view wakes only what changed: nothing at rest, a face and the cards for a moving reading', () => {
    const { c, advance } = mounted();
    c.setVU(-3.2, -4.4);
    c.setGR(-2.3);
    advance(50 * 300);
    const woken = [];
    c.subscribe(() => woken.push('controls'));
    for (const key of ['input', 'reduction', 'output', 'cards', 'assistButton', 'ringOpacity', 'rowOpacity'])
        c.view.subscribe(key, () => woken.push(key));
    const wokenBy = (step) => {
        woken.length = 0;
        step();
        return [...new Set(woken)];
    };

    assert.deepEqual(wokenBy(() => advance(50 * 20)), [], 'meters at rest: the tick wakes nobody');
    assert.deepEqual(wokenBy(() => { c.setVU(-1.2, -4.4); advance(50); }), ['input', 'cards']);
    assert.deepEqual(wokenBy(() => { c.setGR(-6.1); advance(50); }), ['input', 'reduction', 'cards']);
    assert.deepEqual(wokenBy(() => advance(50 * 300)).includes('output'), false, 'OUTPUT held still throughout');

    // A state change redraws what depends on it at once, not a tick later.
    assert.deepEqual(wokenBy(() => c.setParam('peak.reduction', 55)), ['controls']);
    assert.deepEqual(wokenBy(() => c.setParam('assist.intensity', 'AGGRESSIVE')), ['controls', 'cards']);
    assert.equal(c.view.get('cards')[1].state, 'AGGRESSIVE');

    // Listening, the ASSIST button pulses on every tick; the knobs' rings take their opacity once.
    assert.deepEqual(wokenBy(() => c.assistPress()), ['controls', 'assistButton', 'ringOpacity']);
    assert.equal(c.view.get('ringOpacity'), 0.4);
    assert.deepEqual(wokenBy(() => advance(50 * 3)), ['assistButton']);
});

test('a tick has its faces laid out before its cards change', () => {
    const { c, env, advance } = mounted();
    c.setVU(-3.2, -4.4);
    c.setGR(-2.3);
    advance(50 * 300);
    const order = [];
    for (const key of ['input', 'reduction', 'output', 'cards'])
        c.view.subscribe(key, () => order.push(key));
    env.renderApart = (fn) => {
        fn();
        order.push('laid out');
    };

    c.setVU(-1.2, -1.4);
    c.setGR(-6.1);
    advance(50);
    assert.deepEqual(order, ['input', 'reduction', 'output', 'laid out', 'cards']);
});

test('tooltips: shown only with TOOLTIPS on, kept while in one control, cleared elsewhere', () => {
    const { c } = mounted();
    let placed = 0;
    const place = (tipX) => () => {
        placed += 1;
        return { tipX, tipY: 216, tipBelow: false };
    };
    c.hover('input.gain', place(192));
    assert.equal(c.state.tipKey, null);
    assert.equal(placed, 0);

    c.toggle('help.tooltips');
    c.hover('input.gain', place(192));
    c.hover('input.gain', place(500));
    assert.deepEqual([c.state.tipKey, c.state.tipX, placed], ['input.gain', 192, 1]);
    c.hover('assist.run', place(1));
    assert.equal(c.state.tipKey, null);
    c.hover('assist', place(512));
    c.leave();
    assert.equal(c.state.tipKey, null);
    c.hover('help.manual', place(915));
    c.setParam('help.tooltips', false);
    c.hover('help.manual', place(915));
    assert.equal(c.state.tipKey, null);

    // A switch either way drops the tip, so switching back on shows nothing until the pointer
    // moves; a sync that repeats the current setting leaves a shown tip alone.
    const switches = [
        ['click off, click on', (x) => x.toggle('help.tooltips'), (x) => x.toggle('help.tooltips')],
        ['native off, native on', (x) => x.setParam('help.tooltips', false), (x) => x.setParam('help.tooltips', true)],
    ];
    for (const [how, off, on] of switches) {
        c.setParam('help.tooltips', true);
        c.hover('help.tooltips', place(915));
        c.setParam('help.tooltips', true);
        assert.equal(c.state.tipKey, 'help.tooltips', `${how}: repeated sync`);
        off(c);
        on(c);
        assert.deepEqual([c.state.tooltips, c.state.tipKey], [true, null], how);
    }
});

test('unmount stops the tick, the ASSIST timer and the glide', () => {
    const { c, pending, advance } = mounted();
    c.assistPress();
    advance(3300);
    assert.ok(pending() >= 2);
    c.unmount();
    assert.equal(pending(), 0);
});

test('a hidden page stops its tick and takes it up again when shown, from where it was', () => {
    const { c, pending, advance } = mounted();
    advance(500);
    const t = c.state.t;
    c.setHidden(true);
    assert.equal(pending(), 0);
    advance(5000);
    assert.equal(c.state.t, t);
    c.setHidden(false);
    advance(100);
    assert.ok(Math.abs(c.state.t - (t + 0.1)) < 1e-9, `t ${c.state.t}`);
});

test('a page hidden before the mount starts no tick until it is shown; unmounted, showing starts none', () => {
    const { env, pending, advance } = fakeEnv();
    const c = new EditorController(env);
    c.setHidden(true);
    c.mount();
    assert.equal(pending(), 0);
    c.setHidden(false);
    advance(50);
    assert.equal(pending(), 1);
    c.unmount();
    c.setHidden(false);
    assert.equal(pending(), 0);
});
