// The editor page driven the way the native side drives it, on a clock the test controls:
// onParam is installed before the page loads (the page must keep it), gestures are real
// pointer input, and native calls are the native side's own script texts.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artefactDir, editorFile, openPage } from './harness.mjs';

const STYLE_FIX = "(function(){var o=document.getElementById('tb-embedfix');if(o)o.remove();var st=document.createElement('style');st.id='tb-embedfix';st.textContent='html,body{margin:0!important;padding:0!important;overflow:hidden!important;background:#000!important;}::-webkit-scrollbar{width:0!important;height:0!important;display:none!important;}:focus{outline:none!important;}div:has(> #op-root){margin:0!important;width:100%!important;overflow:hidden!important;background:#000!important;}#op-root{overflow:hidden!important;border-radius:0!important;box-shadow:none!important;clip-path:none!important;}';(document.head||document.documentElement).appendChild(st);})();";
const FULL_SYNC = "if(window.TB){TB.setParam('input.gain',1.50);TB.setParam('peak.reduction',30.00);TB.setParam('output.gain',0.00);TB.setParam('mix.wetdry',1.000);TB.setParam('mode.limit',false);TB.setParam('os.global',false);TB.setParam('help.tooltips',true);TB.setParam('vu.ref',-18);TB.setParam('assist.intensity',1);TB.setParam('os.live','Off');TB.setParam('os.render','4×');}";
const meterPush = (input, output, gr) => `if(window.TB){TB.setVU(${input},${output});TB.setGR(${gr});}`;
const assistResult = (i, p, o) => `if(window.TB&&TB.assistResult)TB.assistResult({inputGain:${i},peakReduction:${p},outputGain:${o}});`;
const ASSIST_IDLE = "if(window.TB&&TB.setAssist)TB.setAssist('idle');";

// Knob centres at 1024 x 512.
const INPUT = { x: 192.33, y: 288 };
const PR = { x: 512, y: 280 };
const OUTPUT = { x: 831.67, y: 288 };

let session;
let page;

const sent = () => page.evaluate(() => window.__sent.splice(0));
const texts = (selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent));
const knobTexts = () => texts('.op-knob-value');
const assistLabel = async () => (await texts('.op-assist-label'))[0];
const ringOpacities = () => page.$$eval('.op-assist-ring', (els) => els.map((e) => e.getAttribute('opacity')));
const needles = () => page.$$eval('.op-face-needle', (els) =>
    els.map((e) => Number(/rotate\(([-\d.]+) /.exec(e.getAttribute('transform'))[1])));
const cards = () => page.$$eval('.op-card', (els) => els.map((e) =>
    [...e.querySelectorAll('.op-card-number, .op-card-state, .op-card-hint')].map((x) => x.textContent)));
const run = (ms) => page.clock.runFor(ms);

// Turns a page gesture into the settled state: the clock is paused between steps.
async function reloadFresh() {
    await page.reload();
    await page.evaluate(STYLE_FIX);
    await page.evaluate(() => document.fonts.ready);
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
}

before(async () => {
    session = await openPage(editorFile);
    page = session.page;
    await page.addInitScript(() => {
        window.__sent = [];
        window.TB = { onParam: (bind, value) => window.__sent.push([bind, value]) };
    });
    await page.clock.install();
    await reloadFresh();
});

after(async () => {
    await session?.close();
});

test('the onParam present before load is kept and gets every gesture', async () => {
    assert.equal(await page.evaluate(() => typeof window.TB.setParam), 'function');
    await page.click('[data-bind="help.manual"]');
    assert.deepEqual(await sent(), [['help.manual', 1]]);
});

test('knob drags: 160 px full range, zero snap, clamping, window-wide moves', async () => {
    await page.mouse.move(INPUT.x, INPUT.y);
    await page.mouse.down();
    await page.mouse.move(INPUT.x, INPUT.y - 20);
    assert.equal((await knobTexts())[0], '+6.0');
    await page.mouse.move(INPUT.x + 400, INPUT.y - 1);
    assert.equal((await knobTexts())[0], '0', '0.3 dB snaps to 0');
    await page.mouse.move(INPUT.x, 0);
    assert.equal((await knobTexts())[0], '+24.0');
    await page.mouse.move(INPUT.x, INPUT.y + 1);
    await page.mouse.up();
    await page.mouse.move(INPUT.x, INPUT.y + 50);
    assert.deepEqual(await sent(), [['input.gain', 6], ['input.gain', 0], ['input.gain', 24], ['input.gain', 0]]);

    await page.mouse.move(OUTPUT.x, OUTPUT.y);
    await page.mouse.down();
    await page.mouse.move(OUTPUT.x, OUTPUT.y + 41);
    await page.mouse.up();
    assert.deepEqual(await sent(), [['output.gain', -12.3]]);
    assert.equal((await knobTexts())[2], '\u221212.3');

    await page.mouse.move(PR.x, PR.y);
    await page.mouse.down();
    await page.mouse.move(PR.x, PR.y - 16);
    await page.mouse.move(PR.x, PR.y + 500);
    await page.mouse.up();
    assert.deepEqual(await sent(), [['peak.reduction', 40], ['peak.reduction', 0]]);

    const mix = await page.$eval('.op-mix .op-knob', (e) => {
        const r = e.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    await page.mouse.move(mix.x, mix.y);
    await page.mouse.down();
    await page.mouse.move(mix.x, mix.y + 40);
    await page.mouse.up();
    assert.deepEqual(await sent(), [['mix.wetdry', 0.75]]);
    assert.equal((await knobTexts())[3], '75%');
    await run(100);
    const mixRing = await page.$$eval('.op-mix .op-ring rect', (els) => els.filter((e) => e.getAttribute('fill') !== '#4F4F4F').length);
    assert.equal(mixRing, 25, 'three quarters: segments 0 to 24 lit');

    await page.mouse.dblclick(mix.x, mix.y);
    await page.mouse.dblclick(PR.x, PR.y);
    await page.mouse.dblclick(OUTPUT.x, OUTPUT.y);
    assert.deepEqual(await sent(), [['mix.wetdry', 1], ['peak.reduction', 0], ['output.gain', 0]]);
    assert.deepEqual(await knobTexts(), ['0', '0', '0', '100%']);
});

test('full parameter sync from the native side sets the controls and echoes nothing', async () => {
    await page.evaluate(FULL_SYNC);
    assert.deepEqual(await knobTexts(), ['+1.5', '30', '0', '100%']);
    assert.deepEqual(await texts('.op-dd-value'), ['Off', '4×', '\u221218 dB']);
    assert.equal(await page.$eval('[data-bind="help.tooltips"]', (e) => getComputedStyle(e).color), 'rgb(237, 147, 177)');
    await page.evaluate(() => {
        TB.setParam('mode.limit', true);
        TB.setParam('assist.intensity', 2);
        TB.setParam('assist.intensity', 3);
        TB.setParam('output.gain', -12.5);
        TB.setParam('skin', 'light');
    });
    assert.equal(await page.$eval('.op-limit-label', (e) => getComputedStyle(e).color), 'rgb(237, 147, 177)');
    assert.equal((await texts('.op-card-state'))[1], 'AGGRESSIVE');
    assert.equal((await knobTexts())[2], '\u221212.5');
    assert.equal(await page.$eval('#op-root', (e) => e.dataset.skin), 'dark');
    await page.evaluate(() => TB.setParam('help.tooltips', false));
    assert.deepEqual(await sent(), []);
});

test('demo ASSIST: listening for 3.2 s, glide, three settings, release', async () => {
    await reloadFresh();
    await page.click('.op-assist-btn');
    assert.deepEqual(await sent(), [['assist.run', 1]]);
    assert.equal(await assistLabel(), 'LISTENING…');
    assert.deepEqual(await ringOpacities(), ['0.4', '0.4', '0.4']);
    await page.mouse.move(300, 30);
    await run(500);
    mkdirSync(artefactDir, { recursive: true });
    await page.screenshot({ path: join(artefactDir, 'editor-assist-listening.png') });

    await run(2650);
    assert.equal(await assistLabel(), 'LISTENING…');
    assert.deepEqual(await knobTexts(), ['0', '30', '0', '100%']);
    await run(50 + 250);
    assert.equal(await assistLabel(), 'LISTENING…', 'still listening while the knobs glide');
    assert.deepEqual(await sent(), []);
    await run(300);
    assert.equal(await assistLabel(), 'ASSIST ✓');
    assert.deepEqual(await sent(), [['input.gain', 3], ['peak.reduction', 33.33], ['output.gain', 6.8]]);
    assert.deepEqual(await knobTexts(), ['+3.0', '33', '+6.8', '100%']);
    assert.deepEqual(await ringOpacities(), ['1', '1', '1']);

    // Touching an ASSIST knob makes the result stale: rings dark, guidance dimmed.
    await page.mouse.move(INPUT.x, INPUT.y);
    await page.mouse.down();
    await page.mouse.up();
    await run(50);
    assert.deepEqual(await ringOpacities(), ['0', '0', '0']);
    assert.equal(await page.$eval('.op-guidance', (e) => getComputedStyle(e).opacity), '0.55');

    await page.click('.op-assist-btn');
    assert.equal(await assistLabel(), 'ASSIST');
    assert.equal(await page.$eval('.op-guidance', (e) => getComputedStyle(e).opacity), '1');
    assert.deepEqual(await knobTexts(), ['+3.0', '33', '+6.8', '100%'], 'release keeps the settings');
    assert.deepEqual(await sent(), []);
});

test('live ASSIST: a native result glides in; without one the page gives up after 20 s', async () => {
    await reloadFresh();
    await page.evaluate(meterPush('-3.4', '-5.1', '-4.27'));
    await page.click('.op-assist-btn');
    await run(19900);
    assert.equal(await assistLabel(), 'LISTENING…');
    await run(200);
    assert.equal(await assistLabel(), 'ASSIST');
    assert.deepEqual(await sent(), [['assist.run', 1]]);

    await page.click('.op-assist-btn');
    await run(4000);
    await page.evaluate(assistResult('1.50', '40.00', '-2.00'));
    await run(600);
    assert.equal(await assistLabel(), 'ASSIST ✓');
    assert.deepEqual(await sent(), [['assist.run', 1], ['input.gain', 1.5], ['peak.reduction', 40], ['output.gain', -2]]);
    await run(20000);
    assert.equal(await assistLabel(), 'ASSIST ✓', 'the result cleared the give-up timer');
    await page.evaluate(assistResult('9.00', '9.00', '9.00'));
    await run(600);
    assert.deepEqual(await sent(), [], 'a result outside listening is ignored');
});

test('cancel: a press while listening, also during the glide, sets nothing', async () => {
    await reloadFresh();
    await page.evaluate(meterPush('0.0', '0.0', '0.00'));
    await page.click('.op-assist-btn');
    await run(1000);
    await page.click('.op-assist-btn');
    assert.equal(await assistLabel(), 'ASSIST');
    assert.deepEqual(await sent(), [['assist.run', 1], ['assist.cancel', 1]]);

    // During the glide the processor still holds the values from before it, so a cancel
    // stops the glide and shows those again.
    await page.evaluate(() => {
        TB.setParam('input.gain', -4.5);
        TB.setParam('peak.reduction', 42);
        TB.setParam('output.gain', 1.25);
    });
    const held = ['\u22124.5', '42', '+1.3', '100%'];
    assert.deepEqual(await knobTexts(), held);
    const cancels = [
        // how, then what the page emits after "assist.run"
        ['a press', () => page.click('.op-assist-btn'), [['assist.cancel', 1]]],
        ["setAssist('idle')", () => page.evaluate(ASSIST_IDLE), []],
    ];
    for (const [how, cancel, cancelSent] of cancels) {
        await page.click('.op-assist-btn');
        await page.evaluate(assistResult('10.00', '80.00', '-10.00'));
        await run(200);
        assert.notDeepEqual(await knobTexts(), held, `${how}: mid-glide`);
        assert.deepEqual(await ringOpacities(), ['0.4', '0.4', '0.4'], `${how}: still listening`);
        await cancel();
        assert.equal(await assistLabel(), 'ASSIST', how);
        assert.deepEqual(await knobTexts(), held, `${how}: the knobs are back`);
        await run(2000);
        assert.deepEqual(await knobTexts(), held, `${how}: the glide stays stopped`);
        assert.deepEqual(await ringOpacities(), ['0', '0', '0'], how);
        assert.deepEqual(await sent(), [['assist.run', 1], ...cancelSent], how);
    }
});

test('meters: the demo wanders until the first push, then pushed readings hold', async () => {
    await reloadFresh();
    const vuAngle = (vu) => {
        const table = [[-20, -40], [-10, -27], [-7, -19.1], [-5, -12.2], [-3, -3.4], [0, 14.2], [3, 39]];
        for (let i = 1; i < table.length; ++i) {
            if (vu <= table[i][0])
                return table[i - 1][1] + (table[i][1] - table[i - 1][1]) * (vu - table[i - 1][0]) / (table[i][0] - table[i - 1][0]);
        }
        return 39;
    };
    const seen = [];
    for (let i = 0; i < 8; ++i) {
        await run(700);
        seen.push(await needles());
    }
    // Demo input target: -1.2 + 0.5 sin(0.7 t) with the knob at 0, so within -1.7 to -0.7 VU
    // once the smoothing has caught up (checked from 1.4 s on).
    for (const [input] of seen.slice(1))
        assert.ok(input >= vuAngle(-1.75) && input <= vuAngle(-0.65), `input needle ${input}`);
    assert.ok(new Set(seen.map((n) => n[0])).size > 4, 'the demo input needle moves');

    await page.evaluate(meterPush('-3.4', '-5.1', '-4.27'));
    await run(5000);
    const settled = await needles();
    // Input, GR and output faces: VU table at -3.4, GR table at 4.27 dB, VU table at -5.1; tolerance 0.02 degrees for the smoothing's residue.
    [-5.16, 10.48, -12.55].forEach((angle, i) => assert.ok(Math.abs(settled[i] - angle) <= 0.02, `needle ${i}: ${settled[i]}`));
    await run(3000);
    assert.deepEqual(await needles(), settled, 'the demo stays off');
    assert.deepEqual(await cards(), [
        ['\u22123.4', 'LOW', 'push input +3.4'],
        ['\u22124.3', 'MODERATE', '· on target'],
        ['\u22125.1', 'LOW', 'trim output +5.1'],
    ]);

    await page.evaluate(meterPush('0.4', '0.5', '-8.00'));
    await run(5000);
    assert.deepEqual(await cards(), [
        ['+0.4', 'ON TARGET', '✓ staged'],
        ['\u22128.0', 'MODERATE', '· ease PR'],
        ['+0.5', 'ON TARGET', 'IN/OUT matched ✓'],
    ]);
    const face = await page.$$eval('.op-face', (faces) => faces.map((f) => f.querySelectorAll('path')[1].getAttribute('opacity')));
    assert.deepEqual(face, ['1', '0', '1'], 'the over-range arc lights above 0 VU; never on the GR face');
});

// In a host the Space bar runs the transport: a key after a click must not press the control again.
test('a click leaves nothing focused: Space and Enter afterwards press nothing', async () => {
    const openLists = () => page.$$eval('.op-list', (els) => els.length);
    const cases = [
        // what is clicked, what the click emits, lists open after it
        ['.op-limit', [['mode.limit', true]], 0],
        ['.op-assist-btn', [['assist.run', 1]], 0],
        ['.op-manual', [['help.manual', 1]], 0],
        ['.op-tips', [['help.tooltips', true]], 0],
        ['.op-depth-caret', [], 1],
        ['.op-global', [['os.global', true]], 0],
        ['[data-bind="os.render"] .op-dd-face', [], 1],
    ];
    for (const [selector, emitted, lists] of cases) {
        await reloadFresh();
        await page.click(selector);
        assert.deepEqual(await sent(), emitted, selector);
        await page.keyboard.press('Space');
        await page.keyboard.press('Enter');
        assert.deepEqual(await sent(), [], `${selector}: the keys press nothing`);
        assert.equal(await openLists(), lists, `${selector}: lists as the click left them`);
        assert.equal(await page.evaluate(() => document.activeElement === document.body), true, `${selector}: focus stays on the page`);
    }
});

test('meters: at either end stop a needle, its halo and the peak marker stay inside the repaint box of their face', async () => {
    await reloadFresh();
    // Every stroke of the moving parts, as the screen box of its line grown by half its width and
    // a pixel of anti-aliasing, must lie inside the face's repaint box: what moves outside it
    // would leave a trail, since only the box is repainted when the face changes.
    const strayStrokes = () => page.$$eval('.op-face', (faces) => faces.map((face) => {
        const sweep = face.querySelector('.op-face-sweep').getBoundingClientRect();
        const stray = [];
        for (const line of face.querySelectorAll('.op-face-needle line, line.op-face-peak')) {
            const m = line.getScreenCTM();
            const grow = (Number(line.getAttribute('stroke-width')) / 2) * Math.hypot(m.a, m.b) + 1;
            const ends = [['x1', 'y1'], ['x2', 'y2']].map(([x, y]) =>
                new DOMPoint(line[x].baseVal.value, line[y].baseVal.value).matrixTransform(m));
            const left = Math.min(...ends.map((p) => p.x)) - grow;
            const right = Math.max(...ends.map((p) => p.x)) + grow;
            const top = Math.min(...ends.map((p) => p.y)) - grow;
            const bottom = Math.max(...ends.map((p) => p.y)) + grow;
            if (left < sweep.left || right > sweep.right || top < sweep.top || bottom > sweep.bottom)
                stray.push(line.getAttribute('class') ?? 'needle');
        }
        return stray;
    }));
    const boxColours = () => page.$$eval('.op-face-sweep', (els) => els.map((e) => getComputedStyle(e).backgroundColor));

    for (const [input, output, gr] of [[6, 6, 0], [-30, -30, -25]]) {
        await page.evaluate(meterPush(input, output, gr));
        await run(5000);
        assert.deepEqual(await strayStrokes(), [[], [], []], `readings ${input}, ${output}, ${gr}`);
        // The box draws nothing in either of its two looks.
        for (const colour of await boxColours())
            assert.match(colour, /^rgba\(\d+, \d+, \d+, 0\)$/);
    }
});

test('no network request', async () => {
    assert.deepEqual(session.requests, []);
});
