// Drives the built splash page as the native side does: the wiring script, then calls on
// window.TB.brand, with real key presses and clicks. Time is Playwright's paused fake clock,
// advanced explicitly, so every hold is checked to the millisecond without real waiting.
import { after, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artefactDir, openPage, splashFile } from './harness.mjs';

// The native wiring script, as the splash panel evaluates it until the page reports ready.
const WIRING_SCRIPT = "(function(){var d=document.querySelector('[data-demo-only]');if(d&&d.parentNode)d.parentNode.removeChild(d);"
    + "if(!document.getElementById('tb-splashfix')){var s=document.createElement('style');s.id='tb-splashfix';"
    + "s.textContent='html,body{margin:0!important;padding:0!important;overflow:hidden!important;background:#0A0B0C!important;}"
    + "::-webkit-scrollbar{width:0!important;height:0!important;display:none!important;}';"
    + "(document.head||document.documentElement).appendChild(s);}"
    + "if(window.TB&&window.TB.brand&&!window.__tbWired){window.__tbWired=true;"
    + "var emit=function(e,v){if(window.__JUCE__&&window.__JUCE__.backend)window.__JUCE__.backend.emitEvent('tbbrand',{ev:e,val:v==null?'':String(v)});};"
    + "window.TB.brand.onDismiss=function(){emit('dismiss');};emit('ready');}})();";

const brandCall = (call) => `if(window.TB&&window.TB.brand){window.TB.brand.${call};}`;
const SET_VALUES = brandCall('setValues({productName:"VARELLO",version:"V1.0"})');
const SHOW = brandCall("show('splash')");

// Stands in for the JUCE backend and records what the page announces.
const RECORDER = () => {
    window.__tbEvents = [];
    window.__readyEvents = 0;
    window.addEventListener('tb-brand-ready', () => window.__readyEvents++);
    window.__JUCE__ = { backend: { emitEvent: (id, payload) => window.__tbEvents.push({ id, ...payload }) } };
};

const CLOCK_START_MS = 1_000_000;

let session;
let page;
const pageErrors = [];

before(async () => {
    session = await openPage(splashFile);
    page = session.page;
    page.on('pageerror', (error) => pageErrors.push(String(error)));
    await page.addInitScript(RECORDER);
    await page.clock.install({ time: CLOCK_START_MS });
    await page.reload();
    await page.clock.pauseAt(CLOCK_START_MS + 10_000);
});

after(async () => {
    await session?.close();
});

beforeEach(async () => {
    await page.reload();
    await page.waitForFunction(() => window.TB?.brand?.show, null, { polling: 10 });
});

const splashShows = () => page.evaluate(() => document.querySelector('.tb-splash-card') !== null);
const brandEvents = () => page.evaluate(() => window.__tbEvents);
const dismissCount = async () => (await brandEvents()).filter((e) => e.ev === 'dismiss').length;
const modelText = () => page.textContent('.tb-splash-model');

async function startAsNative() {
    await page.evaluate(WIRING_SCRIPT);
    await page.evaluate(SET_VALUES);
    await page.evaluate(SHOW);
}

test('start-up as the native side runs it: ready once, values, show, one dismissal at the hold end', async () => {
    assert.equal(await page.evaluate(() => window.__readyEvents), 1, '"tb-brand-ready" once at mount');
    assert.equal(await splashShows(), true, 'the page shows itself at mount');
    assert.equal(await page.locator('[data-demo-only]').count(), 1);

    for (let tick = 0; tick < 3; tick++)
        await page.evaluate(WIRING_SCRIPT);
    assert.deepEqual(await brandEvents(), [{ id: 'tbbrand', ev: 'ready', val: '' }]);
    assert.equal(await page.locator('[data-demo-only]').count(), 0, 'the wiring removes the rail');
    assert.equal(await page.locator('#tb-splashfix').count(), 1);

    await page.evaluate(SET_VALUES);
    await page.evaluate(SHOW);
    assert.equal(await modelText(), 'VARELLO \u00B7 V1.0');

    await page.clock.runFor(1499);
    assert.equal(await splashShows(), true);
    assert.equal(await dismissCount(), 0);
    await page.clock.runFor(1);
    assert.equal(await splashShows(), false);
    assert.equal(await page.evaluate(() => document.getElementById('tb-splash-stage').childElementCount), 0,
        'the hidden stage is empty');
    assert.deepEqual((await brandEvents()).at(-1), { id: 'tbbrand', ev: 'dismiss', val: '' });

    await page.clock.runFor(10_000);
    assert.equal(await dismissCount(), 1);
    assert.deepEqual(pageErrors, []);
});

test('hold restarts and hold time: a show 1 s into the hold, and 3000 ms set before a show', async () => {
    await startAsNative();
    await page.clock.runFor(1000);
    await page.evaluate(SHOW);
    await page.clock.runFor(1499);
    assert.equal(await splashShows(), true, '2499 ms after the first show');
    await page.clock.runFor(1);
    assert.equal(await splashShows(), false);
    assert.equal(await dismissCount(), 1);

    await page.evaluate(() => { window.TB.brand.SPLASH_HOLD_MS = 3000; });
    await page.evaluate(SHOW);
    await page.clock.runFor(2999);
    assert.equal(await splashShows(), true);
    await page.clock.runFor(1);
    assert.equal(await splashShows(), false);
    assert.equal(await dismissCount(), 2, 'each showing dismisses once');

    await page.evaluate(() => { window.TB.brand.SPLASH_HOLD_MS = 0; });
    await page.evaluate(SHOW);
    await page.clock.runFor(1499);
    assert.equal(await splashShows(), true, 'a zero hold time means 1500 ms');
    await page.clock.runFor(1);
    assert.equal(await splashShows(), false);
    assert.deepEqual(pageErrors, []);
});

// Points in page coordinates: the scrim outside the card, the card's 4 px rim, the content's
// padding, and the wordmark itself.
const CLICKS = {
    'scrim click': { x: 40, y: 40 },
    'card rim click': { x: 162, y: 256 },
    'content padding click': { x: 200, y: 120 },
    'wordmark click': { x: 512, y: 175 },
};

const HIDES = {
    'hold expiry': () => page.clock.runFor(1500),
    'hide()': () => page.evaluate(brandCall('hide()')),
    'Escape': () => page.keyboard.press('Escape'),
    ...Object.fromEntries(Object.entries(CLICKS).map(([name, { x, y }]) => [name, () => page.mouse.click(x, y)])),
};

test('each way of hiding hides and dismisses once; every later one does nothing', async (t) => {
    for (const [first, hideFirst] of Object.entries(HIDES)) {
        await t.test(first, async () => {
            await page.reload();
            await page.waitForFunction(() => window.TB?.brand?.show, null, { polling: 10 });
            await startAsNative();
            await page.clock.runFor(100);
            await hideFirst();
            assert.equal(await splashShows(), false);
            assert.equal(await dismissCount(), 1);
            for (const hideAgain of Object.values(HIDES))
                await hideAgain();
            assert.equal(await dismissCount(), 1);
            assert.equal(await splashShows(), false);
        });
    }
    assert.deepEqual(pageErrors, []);
});

test('Escape with nothing focused hides; clicks and keys on the hidden stage do nothing', async () => {
    await startAsNative();
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Escape');
    assert.equal(await splashShows(), false);
    assert.equal(await dismissCount(), 1);

    await page.mouse.click(512, 256);
    await page.keyboard.press('Escape');
    assert.equal(await dismissCount(), 1);
    assert.equal(await splashShows(), false);
});

test('values: empty texts fall back, a non-record is ignored, show takes a record', async () => {
    await page.evaluate(WIRING_SCRIPT);
    const cases = [
        ['setValues({productName:"",version:""})', 'TAMBRELL \u00B7 V1.0'],
        ['setValues({productName:"Varello",version:"V1.2"})', 'VARELLO \u00B7 V1.2'],
        ['setValues("VARELLO")', 'VARELLO \u00B7 V1.2'],
        ['setValues(null)', 'VARELLO \u00B7 V1.2'],
        ['setValues({version:""})', 'VARELLO \u00B7 V1.0'],
    ];
    for (const [call, expected] of cases) {
        await page.evaluate(brandCall(call));
        await page.evaluate(SHOW);
        assert.equal(await modelText(), expected, call);
    }
    await page.evaluate(brandCall("show('splash',{productName:'Other',version:'V9'})"));
    assert.equal(await modelText(), 'OTHER \u00B7 V9');
    assert.deepEqual(pageErrors, []);
});

test('in a plain browser the rail shows and hides the splash; the page hides itself after the hold', async () => {
    assert.equal(await splashShows(), true);
    await page.clock.runFor(1500);
    assert.equal(await splashShows(), false);
    assert.deepEqual(await brandEvents(), [], 'not wired: nothing reaches the backend');

    await page.click('text=SHOW SPLASH');
    assert.equal(await splashShows(), true);
    await page.click('text=HIDE SPLASH');
    assert.equal(await splashShows(), false);
    assert.deepEqual(pageErrors, []);
});

// Layout boxes in CSS px at 1024 x 512; tolerance 0.5 px.
const BOX_TOLERANCE_PX = 0.5;

async function boxes(selectors) {
    return page.evaluate((list) => Object.fromEntries(list.map((selector) => {
        const r = document.querySelector(selector).getBoundingClientRect();
        return [selector, { x: r.x, y: r.y, w: r.width, h: r.height, top: r.top, bottom: r.bottom, cx: r.x + r.width / 2 }];
    })), selectors);
}

function assertNear(actual, expected, tolerance, what) {
    assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not within ${tolerance} of ${expected}`);
}

test('geometry: stage, scrim, card, panel and the content column', async () => {
    await startAsNative();
    const b = await boxes(['#tb-splash-stage', '.tb-splash-scrim', '.tb-splash-card', '.tb-splash-panel',
        '.tb-splash-content', '.tb-splash-wordmark', '.tb-splash-model', '.tb-splash-divider',
        '.tb-splash-tagline', '.tb-splash-subline']);
    const expected = {
        '#tb-splash-stage': { x: 0, y: 0, w: 1024, h: 512 },
        '.tb-splash-scrim': { x: 0, y: 0, w: 1024, h: 512 },
        '.tb-splash-card': { x: 160, y: 80, w: 704, h: 352 },
        '.tb-splash-panel': { x: 164, y: 84, w: 696, h: 344 },
        '.tb-splash-content': { x: 164, y: 84, w: 696, h: 344 },
        '.tb-splash-divider': { x: 480, w: 64, h: 1 },
        '.tb-splash-wordmark': { h: 56 },
    };
    for (const [selector, box] of Object.entries(expected)) {
        for (const [key, value] of Object.entries(box))
            assertNear(b[selector][key], value, BOX_TOLERANCE_PX, `${selector} ${key}`);
    }

    const gaps = [
        ['.tb-splash-wordmark', '.tb-splash-model', 18],
        ['.tb-splash-model', '.tb-splash-divider', 40],
        ['.tb-splash-divider', '.tb-splash-tagline', 38],
        ['.tb-splash-tagline', '.tb-splash-subline', 10],
    ];
    for (const [upper, lower, gap] of gaps)
        assertNear(b[lower].top - b[upper].bottom, gap, BOX_TOLERANCE_PX, `gap ${upper} to ${lower}`);

    // The column is centred both ways inside the content's 40 px padding; letter-spaced lines
    // may sit up to half their spacing off the axis.
    for (const selector of ['.tb-splash-wordmark', '.tb-splash-model', '.tb-splash-tagline', '.tb-splash-subline'])
        assertNear(b[selector].cx, 512, 2, `${selector} centre`);
    const contentTop = 84 + 40;
    const contentBottom = 428 - 40;
    assertNear(b['.tb-splash-wordmark'].top - contentTop, contentBottom - b['.tb-splash-subline'].bottom, 1,
        'space above and below the column');
});

test('type and colours of the texts, the scrim, the card and the page', async () => {
    await startAsNative();
    const expected = {
        '.tb-splash-wordmark > :first-child': { color: 'rgb(228, 228, 228)' },
        '.tb-splash-wordmark > :last-child': { color: 'rgb(212, 83, 126)' },
        '.tb-splash-wordmark': { fontSize: '56px', fontWeight: '600', letterSpacing: '-1px', lineHeight: '56px' },
        '.tb-splash-model': { fontSize: '12px', fontWeight: '600', letterSpacing: '3px', color: 'rgb(151, 151, 151)' },
        '.tb-splash-tagline': { fontSize: '19px', fontWeight: '400', letterSpacing: '0.2px', color: 'rgb(228, 228, 228)' },
        '.tb-splash-subline': { fontSize: '11px', fontWeight: '400', letterSpacing: '1.5px', color: 'rgb(90, 90, 90)' },
        '.tb-splash-scrim': { backgroundColor: 'rgba(7, 7, 7, 0.58)' },
        '.tb-splash-card': {
            borderRadius: '8px',
            backgroundImage: 'linear-gradient(rgb(63, 63, 63) 0%, rgb(44, 44, 44) 55%, rgb(27, 27, 27) 100%)',
            boxShadow: 'rgb(5, 5, 5) 0px 0px 0px 1px, rgba(77, 77, 77, 0.55) 0px 1px 0px 0px inset, rgba(0, 0, 0, 0.55) 0px 24px 60px 0px',
        },
        '.tb-splash-panel': {
            borderRadius: '8px',
            backgroundImage: 'linear-gradient(rgb(30, 30, 30) 0%, rgb(22, 22, 22) 45%, rgb(10, 10, 10) 100%)',
            boxShadow: 'rgba(47, 47, 47, 0.6) 0px 1px 0px 0px inset',
        },
        '.tb-splash-divider': { backgroundImage: 'linear-gradient(90deg, rgba(0, 0, 0, 0), rgb(61, 61, 61), rgba(0, 0, 0, 0))' },
        '.tb-splash-content': { cursor: 'pointer' },
        '#tb-splash-stage': { overflow: 'hidden', position: 'relative', backgroundColor: 'rgba(0, 0, 0, 0)' },
        'body': { backgroundColor: 'rgb(10, 11, 12)', marginTop: '0px', marginLeft: '0px' },
    };
    const actual = await page.evaluate((table) => Object.fromEntries(Object.entries(table).map(([selector, props]) => {
        const style = getComputedStyle(document.querySelector(selector));
        return [selector, Object.fromEntries(Object.keys(props).map((p) => [p, style[p]]))];
    })), expected);
    assert.deepEqual(actual, expected);

    const families = await page.evaluate(() => [...document.querySelectorAll('#tb-splash-stage *')]
        .map((e) => getComputedStyle(e).fontFamily));
    assert.ok(families.every((f) => f.startsWith('"Hanken Grotesk"')), families.join(' | '));
});

// Samples the rendered pixels of a screenshot inside the page, where a canvas can decode it.
async function samplePixels(png, regions) {
    const dataUrl = `data:image/png;base64,${png.toString('base64')}`;
    return page.evaluate(async ({ url, list }) => {
        const image = new Image();
        image.src = url;
        await image.decode();
        const canvas = document.createElement('canvas');
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        return list.map(({ x, y, w = 1, h = 1 }) => {
            const data = context.getImageData(Math.round(x), Math.round(y), Math.round(w), Math.round(h)).data;
            const pixels = [];
            for (let i = 0; i < data.length; i += 4)
                pixels.push([data[i], data[i + 1], data[i + 2]]);
            return pixels;
        });
    }, { url: dataUrl, list: regions });
}

const channelDistance = (a, b) => Math.max(...a.map((v, i) => Math.abs(v - b[i])));

test('rendered pixels: scrim over the page, card and panel gradients, both halves of the wordmark', async () => {
    await startAsNative();
    mkdirSync(artefactDir, { recursive: true });
    const png = await page.screenshot({ path: join(artefactDir, 'splash.png') });
    const b = await boxes(['.tb-splash-wordmark > :first-child', '.tb-splash-wordmark > :last-child']);
    const [[scrim], [rim], [panel], lead, tail] = await samplePixels(png, [
        { x: 20, y: 20 },
        { x: 162, y: 256 },
        { x: 200, y: 256 },
        b['.tb-splash-wordmark > :first-child'],
        b['.tb-splash-wordmark > :last-child'],
    ]);

    // Reference colours, blended by hand: rgba(7,7,7,0.58) over #0A0B0C; the card gradient half
    // way down (#3F3F3F to #2C2C2C over 0 to 55 %); the panel gradient half way down (#161616 at
    // 45 % to #0A0A0A). Tolerance 3 per channel for gradient dithering.
    const references = [
        ['scrim', scrim, [8.3, 8.7, 9.1]],
        ['card rim', rim, [45.7, 45.7, 45.7]],
        ['panel', panel, [20.9, 20.9, 20.9]],
    ];
    for (const [what, pixel, reference] of references)
        assert.ok(channelDistance(pixel, reference) <= 3, `${what}: ${pixel} against ${reference}`);

    // Solid letter strokes reach the exact text colours; tolerance 2 per channel.
    const closest = (pixels, colour) => Math.min(...pixels.map((p) => channelDistance(p, colour)));
    assert.ok(closest(lead, [228, 228, 228]) <= 2, 'TAMB in #e4e4e4');
    assert.ok(closest(tail, [212, 83, 126]) <= 2, 'RELL in #D4537E');
    assert.ok(closest(lead, [212, 83, 126]) > 40, 'no accent in TAMB');
    assert.ok(closest(tail, [228, 228, 228]) > 40, 'no primary text colour in RELL');
});

test('the three faces of the typeface are loaded from inside the page', async () => {
    const faces = await page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts].map((f) => ({ family: f.family.replaceAll('"', ''), weight: f.weight, status: f.status }));
    });
    faces.sort((a, b) => a.weight.localeCompare(b.weight));
    assert.deepEqual(faces, ['400', '500', '600'].map((weight) => ({ family: 'Hanken Grotesk', weight, status: 'loaded' })));
});

test('standalone view with the demo rail, for the artefacts; no request ever left the page', async () => {
    mkdirSync(artefactDir, { recursive: true });
    await page.screenshot({ path: join(artefactDir, 'splash-standalone.png'), fullPage: true });
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(11, 11, 11)');
    const rail = await boxes(['[data-demo-only]']);
    assertNear(rail['[data-demo-only]'].top, 512 + 18, BOX_TOLERANCE_PX, 'rail top');
    assertNear(rail['[data-demo-only]'].w, 1024, BOX_TOLERANCE_PX, 'rail width');
    assert.deepEqual(session.requests, []);
    assert.deepEqual(pageErrors, []);
});
