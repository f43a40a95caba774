// The editor page in headless Chromium: layout, colours, fonts, tooltips and menus. The
// native side's outlet is installed after load with its own installer script, over a
// stand-in for the JUCE backend that records the events.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { artefactDir, editorFile, openPage } from './harness.mjs';

const STYLE_FIX = "(function(){var o=document.getElementById('tb-embedfix');if(o)o.remove();var st=document.createElement('style');st.id='tb-embedfix';st.textContent='html,body{margin:0!important;padding:0!important;overflow:hidden!important;background:#000!important;}::-webkit-scrollbar{width:0!important;height:0!important;display:none!important;}:focus{outline:none!important;}div:has(> #op-root){margin:0!important;width:100%!important;overflow:hidden!important;background:#000!important;}#op-root{overflow:hidden!important;border-radius:0!important;box-shadow:none!important;clip-path:none!important;}';(document.head||document.documentElement).appendChild(st);})();";
const INSTALLER = "if(window.TB){window.TB.onParam=function(b,v){window.__JUCE__.backend.emitEvent('tbparam',{bind:b,value:v});};}if(window.__JUCE__&&window.__JUCE__.backend)window.__JUCE__.backend.emitEvent('tbparam',{bind:'__warmup__',value:0});";

// Layout positions are in CSS px; Chromium lays out in 1/64 px units.
const PX_TOL = 0.05;

let session;
let page;

const rgb = (hex, alpha) => {
    const n = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
    return alpha === undefined ? `rgb(${n.join(', ')})` : `rgba(${n.join(', ')}, ${alpha})`;
};

const box = (selector) => page.evaluate((sel) => {
    const el = document.querySelector(sel);
    if (!el)
        return null;
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
}, selector);

const styleOf = (selector, ...props) => page.evaluate(([sel, names]) => {
    const cs = getComputedStyle(document.querySelector(sel));
    return Object.fromEntries(names.map((n) => [n, cs.getPropertyValue(n)]));
}, [selector, props]);

const textOf = (selector) => page.evaluate((sel) => document.querySelector(sel)?.textContent ?? null, selector);

function assertBox(actual, expected, label) {
    assert.ok(actual, `${label} exists`);
    for (const k of Object.keys(expected))
        assert.ok(Math.abs(actual[k] - expected[k]) <= PX_TOL, `${label}.${k}: ${actual[k]} vs ${expected[k]}`);
}

const events = () => page.evaluate(() => window.__events.splice(0));

const shot = (name) => {
    mkdirSync(artefactDir, { recursive: true });
    return page.screenshot({ path: join(artefactDir, name) });
};

before(async () => {
    session = await openPage(editorFile);
    page = session.page;
    await page.evaluate(() => document.fonts.ready);
});

after(async () => {
    await session?.close();
});

test('standalone frame in a plain browser', async () => {
    await page.setViewportSize({ width: 1200, height: 700 });
    const frame = await page.evaluate(() => {
        const root = document.getElementById('op-root');
        const wrapper = root.parentElement;
        const w = wrapper.getBoundingClientRect();
        const r = root.getBoundingClientRect();
        return {
            body: getComputedStyle(document.body).backgroundColor,
            wrapperBg: getComputedStyle(wrapper).backgroundColor,
            wrapperTag: wrapper.tagName,
            wrapper: { x: w.x, y: w.y, w: w.width },
            root: { x: r.x, y: r.y, w: r.width, h: r.height },
        };
    });
    assert.equal(frame.body, rgb('#1B1B1B'));
    assert.equal(frame.wrapperBg, rgb('#000000'));
    assert.equal(frame.wrapperTag, 'DIV');
    assertBox(frame.wrapper, { x: 88, y: 40, w: 1024 }, 'wrapper');
    assertBox(frame.root, { x: 88, y: 40, w: 1024, h: 512 }, 'root');
    await page.setViewportSize({ width: 1024, height: 512 });
});

test('with the editor style fix the root fills the view; its skin and box', async () => {
    await page.evaluate(STYLE_FIX);
    assertBox(await box('#op-root'), { x: 0, y: 0, w: 1024, h: 512 }, 'root');
    assert.equal(await page.evaluate(() => document.getElementById('op-root').dataset.skin), 'dark');
    assert.deepEqual(await styleOf('#op-root', 'background-color', 'border-top-color', 'border-top-width', 'overflow'), {
        'background-color': rgb('#2d2d2d'),
        'border-top-color': rgb('#0f0f0f'),
        'border-top-width': '1px',
        'overflow': 'hidden',
    });
    assert.equal(await page.evaluate(() => document.documentElement.scrollHeight), 512);
});

test('geometry of the key boxes at 1024 x 512', async () => {
    assertBox(await box('.op-header'), { x: 1, y: 1, w: 1022, h: 64 }, 'header band');
    const faces = await page.$$eval('.op-face', (els) => els.map((e) => {
        const r = e.getBoundingClientRect();
        return { x: r.x, y: r.y, w: r.width, h: r.height };
    }));
    assert.equal(faces.length, 3);
    [64.33, 384, 703.67].forEach((x, i) => assertBox(faces[i], { x, y: 80, w: 256, h: 128 }, `face ${i}`));

    const knobs = [
        ['input.gain', 192.33, 288, 128],
        ['peak.reduction', 512, 280, 112],
        ['output.gain', 831.67, 288, 128],
    ];
    for (const [bind, cx, cy, size] of knobs) {
        const b = await box(`.op-knob[data-bind="${bind}"]`);
        assertBox({ cx: b.x + b.w / 2, cy: b.y + b.h / 2, w: b.w, h: b.h }, { cx, cy, w: size, h: size }, bind);
    }

    assertBox(await box('.op-guidance'), { x: 65, y: 393, w: 896, h: 48 }, 'guidance row');
    // Cards fill the row inside its border and padding (y 400 to 434, x 70 to 956, rules
    // between them) and centre their two lines on it.
    const cardBoxes = await page.$$eval('.op-card', (els) => els.map((e) => {
        const r = e.getBoundingClientRect();
        const top = e.querySelector('.op-card-name').getBoundingClientRect().top;
        const bottom = e.querySelector('.op-card-line').getBoundingClientRect().bottom;
        return { x: r.x, y: r.y, w: r.width, h: r.height, mid: (top + bottom) / 2 };
    }));
    cardBoxes.forEach((c, i) =>
        assertBox(c, { x: 70 + i * 886 / 3, y: 400, w: 886 / 3, h: 34, mid: 417 }, `guidance card ${i}`));
    assertBox(await box('.op-footer'), { x: 1, y: 447, w: 1022, h: 64 }, 'footer');
    const faceY = (await box('[data-bind="os.live"] .op-dd-face')).y;
    assertBox(await box('[data-bind="os.live"] .op-dd-face'), { x: 65, w: 64, h: 34 }, 'OS LIVE');
    assertBox(await box('[data-bind="os.render"] .op-dd-face'), { x: 135, y: faceY, w: 64, h: 34 }, 'OS RENDER');
    assertBox(await box('[data-bind="vu.ref"] .op-dd-face'), { x: 895, y: faceY, w: 64, h: 34 }, '0 VU REF');
    // Label, 3 px gap, face: the face sits below the footer's content top (y 454).
    assert.ok(faceY > 454 + 3 && faceY + 34 <= 507, `dropdown face y ${faceY}`);

    const cluster = await box('.op-assist');
    assertBox(cluster, { x: 437, w: 150, h: 40 }, 'ASSIST cluster');
    assert.ok(Math.abs(cluster.y + 20 - (448 + 511) / 2) <= 0.5, `cluster centred in the footer: y ${cluster.y}`);
    assertBox(await box('.op-assist-btn'), { x: 437, y: cluster.y, w: 120, h: 40 }, 'ASSIST button');
    assertBox(await box('.op-depth-caret'), { x: 557, y: cluster.y, w: 30, h: 40 }, 'depth caret');
    const mix = await box('.op-mix .op-knob');
    assertBox(mix, { x: 607, w: 40, h: 40 }, 'MIX knob');
    const mixControl = await box('[data-bind="mix.wetdry"]');
    assert.ok(Math.abs(mixControl.y + mixControl.h / 2 - (cluster.y + 20)) <= PX_TOL, 'MIX centred on the cluster');

    assertBox(await box('[data-bind="help.tooltips"]'), { x: 977, y: 80, w: 26, h: 26 }, 'TOOLTIPS');
    assertBox(await box('[data-bind="help.manual"]'), { x: 977, y: 112, w: 26, h: 26 }, 'MANUAL');

    const global = await box('.op-global-box');
    assertBox(global, { y: 454 + 23, w: 12, h: 12 }, 'GLOBAL box');
    assert.ok(Math.abs(global.y + 6 - (faceY + 17)) < 2, 'GLOBAL lines up with the dropdown faces');
    const dot = await box('.op-global-dot');
    assertBox(dot, { x: global.x + 3, y: global.y + 3, w: 6, h: 6 }, 'GLOBAL dot');

    const prLabel = await box('.op-pr-label');
    const limit = await box('[data-bind="mode.limit"]');
    assert.ok(Math.abs(limit.y - (prLabel.y + prLabel.h + 8)) <= PX_TOL, 'LIMIT 8 px under its label');
    assert.ok(Math.abs(limit.x + limit.w / 2 - 512) <= PX_TOL, 'LIMIT centred in the middle column');
    assert.ok(limit.y + limit.h < 393, 'LIMIT clears the guidance row');
});

test('texts and labels', async () => {
    assert.equal(await textOf('.op-product'), 'VARELLO');
    assert.equal(await textOf('.op-subtitle'), 'OPTICAL COMPRESSOR');
    assert.equal(await textOf('.op-brand'), 'TAMBRELL');
    assert.deepEqual(await page.$$eval('.op-brand > span', (els) => els.map((e) => [e.textContent, getComputedStyle(e).color])),
        [['TAMB', rgb('#E4E4E4')], ['RELL', rgb('#D4537E')]]);
    assert.deepEqual(await page.$$eval('.op-face-tag', (els) => els.map((e) => e.textContent)), ['INPUT', 'PEAK REDUCTION', 'OUTPUT']);
    assert.deepEqual(await page.$$eval('.op-knob-label', (els) => els.map((e) => e.textContent)), ['INPUT GAIN', 'PEAK REDUCTION', 'OUTPUT GAIN']);
    assert.deepEqual(await page.$$eval('.op-card-name', (els) => els.map((e) => e.textContent)), ['STAGE IN', 'REDUCTION', 'STAGE OUT']);
    assert.deepEqual(await page.$$eval('.op-knob-value', (els) => els.map((e) => e.textContent)), ['0', '30', '0', '100%']);
    assert.equal(await textOf('[data-bind="os.live"] .op-dd-value'), '4×');
    assert.equal(await textOf('[data-bind="os.render"] .op-dd-value'), '16×');
    assert.equal(await textOf('[data-bind="vu.ref"] .op-dd-value'), '\u221218 dB');
    assert.equal(await textOf('.op-assist-label'), 'ASSIST');
    assert.deepEqual(await page.$$eval('[title]', (els) => els.map((e) => e.title)), ['Tooltips', 'Manual', 'Depth']);
    const binds = await page.$$eval('[data-bind]', (els) => els.map((e) => e.dataset.bind));
    assert.deepEqual(binds.sort(), ['assist', 'assist.intensity', 'help.manual', 'help.tooltips', 'input.gain',
        'mix.wetdry', 'mode.limit', 'os.global', 'os.live', 'os.render', 'output.gain', 'peak.reduction', 'vu.ref']);
    const unbound = await page.$$eval('.op-face, .op-knob-label, .op-header, .op-guidance, .op-dd-label',
        (els) => els.filter((e) => e.closest('[data-bind]') === null && e.querySelector('[data-bind]') === null).length);
    assert.equal(unbound, 3 + 3 + 1 + 1 + 3, 'faces, knob labels, header, guidance row, dropdown labels');
    const faceLabels = await page.$$eval('.op-face', (faces) => faces.map((f) => [...f.querySelectorAll('text')].map((t) => t.textContent).join(' ')));
    assert.deepEqual(faceLabels, ['-20 -10 -7 -5 -3 0 +3', '20 15 10 5 0', '-20 -10 -7 -5 -3 0 +3']);
    const ids = await page.$$eval('.op-face linearGradient', (els) => els.map((e) => e.id));
    assert.equal(ids.length, 6);
    assert.equal(new Set(ids).size, 6, 'gradient ids are unique in the page');
    for (const id of ids)
        assert.match(id, /^vf[0-9a-z]{6}[bg]$/);
});

test('the three font faces are loaded and used', async () => {
    const faces = await page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts].map((f) => ({ family: f.family.replace(/"/g, ''), weight: f.weight, status: f.status }));
    });
    assert.deepEqual(faces.sort((a, b) => a.weight.localeCompare(b.weight)), [
        { family: 'Hanken Grotesk', weight: '400', status: 'loaded' },
        { family: 'Hanken Grotesk', weight: '500', status: 'loaded' },
        { family: 'Hanken Grotesk', weight: '600', status: 'loaded' },
    ]);
    assert.match((await styleOf('#op-root', 'font-family'))['font-family'], /^"Hanken Grotesk", sans-serif$/);
});

test('colours at rest', async () => {
    const s = async (sel, prop) => (await styleOf(sel, prop))[prop];
    assert.equal(await s('.op-header', 'border-bottom-color'), rgb('#222222'));
    assert.equal(await s('.op-footer', 'border-top-color'), rgb('#222222'));
    assert.equal(await s('.op-guidance', 'background-color'), rgb('#1e1e1e'));
    assert.equal(await s('.op-guidance', 'opacity'), '1');
    assert.equal(await s('.op-assist-btn', 'background-color'), rgb('#D4537E'));
    assert.equal(await s('.op-assist-label', 'color'), rgb('#3A0E1E'));
    assert.equal(await s('.op-assist-hl', 'opacity'), '0');
    assert.equal(await s('.op-depth-caret', 'background-color'), rgb('#ED93B1'));
    assert.equal(await s('.op-depth-caret', 'border-left-color'), rgb('#993556'));
    assert.equal(await s('.op-assist', 'box-shadow'),
        'rgba(212, 83, 126, 0.45) 0px 0px 0px 1px, rgba(212, 83, 126, 0.3) 0px 4px 16px 0px');
    assert.equal(await s('[data-bind="os.live"] .op-dd-face', 'background-color'), rgb('#4d4d4d'));
    assert.equal(await s('[data-bind="os.live"] .op-dd-value', 'color'), rgb('#c5c5c5'));
    assert.equal(await s('.op-knob[data-bind="input.gain"] .op-knob-value', 'color'), rgb('#ED93B1'));
    assert.equal(await s('.op-mix .op-knob-value', 'color'), rgb('#F4C0D1'));
    assert.equal(await s('.op-knob[data-bind="input.gain"]', 'cursor'), 'ns-resize');
    assert.equal(await s('.op-assist-btn', 'cursor'), 'pointer');

    // Rings at rest: INPUT GAIN at 0 lights only its centre; PEAK REDUCTION at 30 lights 0 to 10.
    const fills = (bind) => page.$$eval(`.op-knob[data-bind="${bind}"] .op-ring rect`, (els) => els.map((e) => e.getAttribute('fill')));
    const input = await fills('input.gain');
    assert.equal(input.length, 33);
    assert.deepEqual(input.map((c, k) => (c !== '#4F4F4F' ? k : -1)).filter((k) => k >= 0), [16]);
    assert.equal(input[16], '#ED93B1');
    const pr = await fills('peak.reduction');
    assert.deepEqual(pr.map((c, k) => (c !== '#4F4F4F' ? k : -1)).filter((k) => k >= 0), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    assert.equal(pr[0], '#F4C0D1');
    const angles = await page.$$eval('.op-knob[data-bind="input.gain"] .op-ring rect', (els) => els.map((e) => e.getAttribute('transform')));
    assert.deepEqual([angles[0], angles[1], angles[16], angles[32]],
        ['rotate(-135.0 60 60)', 'rotate(-126.6 60 60)', 'rotate(0.0 60 60)', 'rotate(135.0 60 60)']);
    assert.deepEqual(await page.$$eval('.op-assist-ring', (els) => els.map((e) => e.getAttribute('opacity'))), ['0', '0', '0']);
    assert.equal(await page.$$eval('.op-mix .op-assist-ring', (els) => els.length), 0, 'MIX has no assist ring');
});

test('toggles change their colours and report through the installed outlet', async () => {
    await page.evaluate(() => {
        window.__events = [];
        window.__JUCE__ = { backend: { emitEvent: (id, obj) => window.__events.push([id, obj]) } };
    });
    await page.evaluate(INSTALLER);
    assert.deepEqual(await events(), [['tbparam', { bind: '__warmup__', value: 0 }]]);

    const limitOff = await styleOf('[data-bind="mode.limit"]', 'background-color', 'box-shadow');
    assert.equal(limitOff['background-color'], rgb('#2d2d2d'));
    assert.equal(limitOff['box-shadow'], 'rgba(0, 0, 0, 0.45) 0px 2px 5px 0px');
    assert.equal((await styleOf('.op-limit-label', 'color')).color, rgb('#747474'));
    assert.equal((await styleOf('.op-led-dot', 'background-color'))['background-color'], rgb('#3d3d3d'));
    assert.equal((await styleOf('.op-led-glow', 'opacity')).opacity, '0');
    assert.equal((await styleOf('[data-bind="help.tooltips"]', 'color')).color, rgb('#b4b4b4'));
    assert.equal((await styleOf('.op-global-box', 'background-color'))['background-color'], rgb('#1d1d1d'));
    assert.equal((await styleOf('.op-global-dot', 'background-color'))['background-color'], 'rgba(0, 0, 0, 0)');

    await page.click('[data-bind="mode.limit"]');
    await page.click('[data-bind="os.global"] .op-global-label');
    await page.click('[data-bind="help.manual"]');
    assert.deepEqual(await events(), [
        ['tbparam', { bind: 'mode.limit', value: true }],
        ['tbparam', { bind: 'os.global', value: true }],
        ['tbparam', { bind: 'help.manual', value: 1 }],
    ]);

    const limitOn = await styleOf('[data-bind="mode.limit"]', 'background-image', 'box-shadow');
    assert.equal(limitOn['background-image'], `linear-gradient(${rgb('#2d2d2d')}, ${rgb('#1f1f1f')})`);
    assert.equal(limitOn['box-shadow'], 'rgba(0, 0, 0, 0.55) 0px 1px 3px 0px inset');
    assert.equal((await styleOf('.op-limit-label', 'color')).color, rgb('#ED93B1'));
    assert.equal((await styleOf('.op-led-dot', 'background-color'))['background-color'], rgb('#E2789C'));
    assert.equal((await styleOf('.op-led-glow', 'opacity')).opacity, '0.9');
    assert.equal((await styleOf('.op-global-box', 'background-color'))['background-color'], rgb('#D4537E'));
    assert.equal((await styleOf('.op-global-dot', 'background-color'))['background-color'], rgb('#3A0E1E'));

    await page.click('[data-bind="mode.limit"] .op-limit-label');
    await page.click('[data-bind="os.global"] .op-global-box');
    assert.deepEqual(await events(), [
        ['tbparam', { bind: 'mode.limit', value: false }],
        ['tbparam', { bind: 'os.global', value: false }],
    ]);
    assert.equal((await styleOf('.op-limit-label', 'color')).color, rgb('#747474'));
});

test('idle screenshot', async () => {
    await page.mouse.move(300, 30);
    await shot('editor-idle.png');
});

test('tooltips: placement, clamping, hanging below at the top, and hit testing', async () => {
    const tip = () => page.evaluate(() => {
        const el = document.querySelector('.op-tip');
        if (!el)
            return null;
        const r = el.getBoundingClientRect();
        return {
            title: el.querySelector('.op-tip-title').textContent,
            left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width,
        };
    });

    await page.mouse.move(990, 93);
    await page.mouse.click(990, 93);
    assert.deepEqual(await events(), [['tbparam', { bind: 'help.tooltips', value: true }]]);
    assert.equal((await styleOf('[data-bind="help.tooltips"]', 'color')).color, rgb('#ED93B1'));
    assert.equal(await tip(), null, 'nothing shows until the pointer moves');

    await page.mouse.move(991, 94);
    let t = await tip();
    assert.equal(t.title, 'TOOLTIPS');
    // Anchored 8 px under the button, clamped 109 px from the right: box 4 px inside the root.
    assertBox({ top: t.top, right: t.right, width: t.width }, { top: 106 + 8, right: 1020, width: 210 }, 'TOOLTIPS tip');

    // The value text ignores the pointer: the knob is found under it.
    await page.mouse.move(192, 288);
    t = await tip();
    assert.equal(t.title, 'INPUT GAIN');
    assertBox({ left: t.left, bottom: t.bottom }, { left: 192 - 105, bottom: 224 - 8 }, 'INPUT GAIN tip');
    await shot('editor-tooltip.png');

    // Within one control the box stays where it was placed.
    await page.mouse.move(150, 250);
    assert.deepEqual(await tip(), t);

    await page.mouse.move(80, 480);
    t = await tip();
    assert.equal(t.title, 'OS LIVE');
    const face = await box('[data-bind="os.live"] .op-dd-face');
    assertBox({ left: t.left, bottom: t.bottom }, { left: 4, bottom: face.y - 8 }, 'OS LIVE tip');

    await page.mouse.move(80, 457);
    assert.equal(await tip(), null, 'the dropdown label carries no bind key');

    const mixLabel = await box('.op-mix-label');
    await page.mouse.move(mixLabel.x + mixLabel.w / 2, mixLabel.y + mixLabel.h / 2);
    assert.equal((await tip()).title, 'MIX');

    await page.mouse.move(500, 470);
    assert.equal((await tip()).title, 'ASSIST');
    await page.mouse.move(570, 480);
    assert.equal((await tip()).title, 'DEPTH');

    await page.mouse.move(150, 150);
    assert.equal(await tip(), null, 'meter faces carry no bind key');

    await page.mouse.move(192, 288);
    assert.equal((await tip()).title, 'INPUT GAIN');
    await page.setViewportSize({ width: 1024, height: 600 });
    await page.mouse.move(500, 560);
    assert.equal(await tip(), null, 'leaving the root clears the tip');
    await page.setViewportSize({ width: 1024, height: 512 });

    await page.mouse.click(990, 93);
    await page.mouse.move(192, 288);
    assert.equal(await tip(), null);
    assert.deepEqual(await events(), [['tbparam', { bind: 'help.tooltips', value: false }]]);
});

// Chromium honours "pretty", so only the built style text shows that the fallback before it
// (for web views without "pretty") came through the build's minifier.
test('tooltip bodies wrap "pretty", with "balance" declared first as the fallback', async () => {
    const css = await page.$$eval('style', (els) => els.map((e) => e.textContent).join('\n'));
    const rule = /\.op-tip-body\s*\{([^}]*)\}/.exec(css)?.[1] ?? '';
    assert.match(rule, /text-wrap:\s*balance;[^}]*text-wrap:\s*pretty/);
    await page.mouse.click(990, 93);
    await page.mouse.move(192, 288);
    assert.equal(await page.$eval('.op-tip-body', (e) => getComputedStyle(e).textWrapStyle), 'pretty');
    await page.mouse.click(990, 93);
    assert.deepEqual(await events(), [
        ['tbparam', { bind: 'help.tooltips', value: true }],
        ['tbparam', { bind: 'help.tooltips', value: false }],
    ]);
});

test('dropdown lists open upwards, cover what lies beneath and report picks', async () => {
    const renderFace = await box('[data-bind="os.render"] .op-dd-face');
    await page.click('[data-bind="os.render"] .op-dd-face');
    const list = await box('[data-bind="os.render"] .op-list');
    assertBox({ x: list.x, w: list.w, bottom: list.y + list.h }, { x: 135, w: 64, bottom: renderFace.y - 3 }, 'OS RENDER list');
    assert.ok(list.y < 352 && list.y > 0, `eight rows reach into the knob row and stay inside: top ${list.y}`);
    const rows = await page.$$eval('[data-bind="os.render"] .op-list-row', (els) => els.map((e) => [e.textContent, getComputedStyle(e).color, getComputedStyle(e).backgroundColor]));
    assert.deepEqual(rows.map((r) => r[0]), ['Off', '2×', '4×', '8×', '16×', '32×', '64×', '128×']);
    assert.deepEqual(rows[4].slice(1), [rgb('#ED93B1'), rgb('#D4537E', 0.15)]);
    assert.deepEqual(rows[0].slice(1), [rgb('#c5c5c5'), 'rgba(0, 0, 0, 0)']);
    // The list lies over the guidance row (y 393 to 441) and wins the hit test there.
    const hit = await page.evaluate(() => document.elementFromPoint(160, 420)?.closest('[data-bind]')?.dataset.bind);
    assert.equal(hit, 'os.render');
    assert.equal((await styleOf('[data-bind="os.render"] .op-list', 'z-index'))['z-index'], '30');
    await page.mouse.move(300, 30);
    await shot('editor-os-render-list.png');
    assert.deepEqual(await events(), [], 'opening a list emits nothing');

    await page.click('[data-bind="os.live"] .op-dd-face');
    assert.equal(await box('[data-bind="os.render"] .op-list'), null, 'OS LIVE closes OS RENDER');
    await page.click('[data-bind="os.live"] .op-list-row >> text=8×');
    assert.equal(await box('[data-bind="os.live"] .op-list'), null);
    assert.equal(await textOf('[data-bind="os.live"] .op-dd-value'), '8×');

    await page.click('[data-bind="vu.ref"] .op-dd-face');
    await page.click('[data-bind="os.render"] .op-dd-face');
    assert.ok(await box('[data-bind="vu.ref"] .op-list'), '0 VU REF stays open');
    await page.click('[data-bind="os.render"] .op-list-row >> text=128×');
    await page.click('[data-bind="os.render"] .op-dd-face');
    await page.click('[data-bind="os.render"] .op-list-row >> text=128×');
    const refRows = await page.$$eval('[data-bind="vu.ref"] .op-list-row', (els) => els.map((e) => e.textContent));
    assert.deepEqual(refRows, ['\u221218 dB', '\u221221 dB', '\u221224 dB', '\u221227 dB', '\u221230 dB']);
    await page.click('[data-bind="vu.ref"] .op-list-row >> text=21 dB');
    assert.equal(await textOf('[data-bind="vu.ref"] .op-dd-value'), '\u221221 dB');

    await page.click('.op-depth-caret');
    const caret = await box('.op-depth-caret');
    const menu = await box('.op-depth-menu');
    assertBox({ right: menu.x + menu.w, bottom: menu.y + menu.h, w: menu.w }, { right: caret.x + 30, bottom: caret.y - 4, w: 172 }, 'depth menu');
    const depthRows = await page.$$eval('.op-depth-row', (els) => els.map((e) => [e.children[0].textContent, e.children[1].textContent, getComputedStyle(e.children[0]).color]));
    assert.deepEqual(depthRows, [
        ['MILD', '2 dB GR', rgb('#c5c5c5')],
        ['MODERATE', '4 dB GR', rgb('#ED93B1')],
        ['AGGRESSIVE', '6 dB GR', rgb('#c5c5c5')],
    ]);
    await page.click('.op-depth-caret');
    assert.equal(await box('.op-depth-menu'), null, 'the caret toggles its menu');
    await page.click('[data-bind="vu.ref"] .op-dd-face');
    await page.click('.op-depth-caret');
    assert.equal(await box('[data-bind="vu.ref"] .op-list'), null, 'the caret closes the other lists');
    await page.click('.op-depth-row >> text=AGGRESSIVE');
    assert.equal(await box('.op-depth-menu'), null);
    assert.equal(await page.$$eval('.op-card-state', (els) => els[1].textContent), 'AGGRESSIVE');

    assert.deepEqual(await events(), [
        ['tbparam', { bind: 'os.live', value: '8×' }],
        ['tbparam', { bind: 'os.render', value: '128×' }],
        ['tbparam', { bind: 'os.render', value: '128×' }],
        ['tbparam', { bind: 'vu.ref', value: -21 }],
        ['tbparam', { bind: 'assist.intensity', value: 'AGGRESSIVE' }],
    ]);
});

test('no network request', async () => {
    assert.deepEqual(session.requests, []);
});

// A script that finds its way into the page (an injected one, or a fault of ours) reaches no
// server: the page's content security policy refuses every connection.
test('the page refuses the connections a script tries', async () => {
    let connections = 0;
    const server = createServer((req, res) => res.end('answered'));
    server.on('connection', () => { connections += 1; });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const origin = `127.0.0.1:${server.address().port}`;
    try {
        const results = await page.evaluate(async (o) => {
            const settle = (p) => Promise.race([p, new Promise((r) => setTimeout(() => r('no answer'), 3000))]);
            const tries = [
                fetch(`http://${o}/fetch`).then(() => 'answered', () => 'refused'),
                new Promise((r) => { const x = new XMLHttpRequest(); x.onload = () => r('answered'); x.onerror = () => r('refused'); x.open('GET', `http://${o}/xhr`); x.send(); }),
                new Promise((r) => { try { const w = new WebSocket(`ws://${o}/ws`); w.onopen = () => r('answered'); w.onerror = () => r('refused'); } catch { r('refused'); } }),
                new Promise((r) => { const i = new Image(); i.onload = () => r('answered'); i.onerror = () => r('refused'); i.src = `http://${o}/image`; }),
            ];
            return Promise.all(tries.map(settle));
        }, origin);
        assert.deepEqual(results, ['refused', 'refused', 'refused', 'refused']);
        assert.equal(connections, 0);
    } finally {
        server.close();
        session.requests.length = 0;
    }
});
