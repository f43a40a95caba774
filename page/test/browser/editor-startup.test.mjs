// The editor page as a slow web view meets it: the native side's start-up scripts (installer,
// full sync, meter push) arrive after the page's module has run but before React has mounted
// the panel. They must all land. React's scheduler posts its render through a MessageChannel;
// the init script holds those messages back until the test lets the panel mount.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { editorFile, openPage } from './harness.mjs';

const INSTALLER = "if(window.TB){window.TB.onParam=function(b,v){window.__JUCE__.backend.emitEvent('tbparam',{bind:b,value:v});};}if(window.__JUCE__&&window.__JUCE__.backend)window.__JUCE__.backend.emitEvent('tbparam',{bind:'__warmup__',value:0});";
const FULL_SYNC = "if(window.TB){TB.setParam('input.gain',7.50);TB.setParam('peak.reduction',55.00);TB.setParam('output.gain',-3.50);TB.setParam('mix.wetdry',0.500);TB.setParam('mode.limit',true);TB.setParam('os.global',true);TB.setParam('help.tooltips',false);TB.setParam('vu.ref',-24);TB.setParam('assist.intensity',2);TB.setParam('os.live','8×');TB.setParam('os.render','16×');}";
const METER_PUSH = 'if(window.TB){TB.setVU(-3.4,-5.1);TB.setGR(-4.27);}';

let session;
let page;

const texts = (selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent));
const hasClass = (selector, name) => page.$eval(selector, (e, n) => e.classList.contains(n), name);
const needles = () => page.$$eval('.op-face-needle', (els) =>
    els.map((e) => Number(/rotate\(([-\d.]+) /.exec(e.getAttribute('transform'))[1])));

before(async () => {
    session = await openPage(editorFile);
    page = session.page;
    await page.addInitScript(() => {
        window.__events = [];
        window.__JUCE__ = { backend: { emitEvent: (id, o) => window.__events.push([id, o.bind, o.value]) } };
        const held = [];
        let holding = true;
        const RealChannel = window.MessageChannel;
        window.MessageChannel = class extends RealChannel {
            constructor() {
                super();
                const port = this.port2;
                const post = port.postMessage.bind(port);
                port.postMessage = (...args) => (holding ? held.push(() => post(...args)) : post(...args));
            }
        };
        window.__letMount = () => {
            holding = false;
            for (const send of held.splice(0))
                send();
        };
    });
    await page.clock.install();
    await page.reload();
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
});

after(async () => {
    await session?.close();
});

test('start-up scripts that arrive before the panel mounts all land', async () => {
    assert.equal(await page.$('#op-root'), null, 'the panel has not mounted yet');
    assert.deepEqual(
        await page.evaluate(() => ['setParam', 'onParam', 'setVU', 'setGR', 'assistResult', 'setAssist']
            .filter((name) => typeof window.TB?.[name] !== 'function')),
        [], 'window.TB is complete once the page module has run');

    await page.evaluate(INSTALLER);
    await page.evaluate(FULL_SYNC);
    await page.evaluate(METER_PUSH);
    await page.evaluate(() => window.__letMount());
    await page.waitForSelector('#op-root');

    assert.deepEqual(await texts('.op-knob-value'), ['+7.5', '55', '\u22123.5', '50%']);
    assert.deepEqual(await texts('.op-dd-value'), ['8×', '16×', '\u221224 dB']);
    assert.equal((await texts('.op-card-state'))[1], 'AGGRESSIVE');
    assert.equal(await hasClass('.op-limit', 'on'), true, 'LIMIT');
    assert.equal(await hasClass('.op-global', 'on'), true, 'GLOBAL');
    assert.equal(await hasClass('.op-tips', 'on'), false, 'TOOLTIPS');

    // The pushed readings hold from the first tick on: no demo model, no reset to the start values.
    await page.clock.runFor(5000);
    const settled = await needles();
    // Input, GR and output faces at -3.4 VU, 4.27 dB and -5.1 VU; 0.02 degrees for the smoothing's residue.
    [-5.16, 10.48, -12.55].forEach((angle, i) => assert.ok(Math.abs(settled[i] - angle) <= 0.02, `needle ${i}: ${settled[i]}`));

    // The outlet the installer put in place before the mount gets the gestures; the sync echoed nothing.
    await page.click('.op-limit');
    assert.deepEqual(await page.evaluate(() => window.__events.splice(0)),
        [['tbparam', '__warmup__', 0], ['tbparam', 'mode.limit', false]]);
});
