import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ViewStore, sameValue } from '../../src/editor/logic/viewStore.js';

test('sameValue compares plain data by content', () => {
    const card = { name: 'STAGE IN', value: '+0.3', mirrored: false };
    const cases = [
        // a, b, equal
        [0.35, 0.35, true],
        [0.35, 0.36, false],
        ['ASSIST', 'ASSIST', true],
        [null, null, true],
        [null, {}, false],
        [0, '0', false],
        [{ needleTf: 14.2, peakOp: 0.7 }, { peakOp: 0.7, needleTf: 14.2 }, true],
        [{ needleTf: 14.2, peakOp: 0.7 }, { needleTf: 14.21, peakOp: 0.7 }, false],
        [{ a: 1 }, { a: 1, b: undefined }, false],
        [{ a: undefined }, { b: undefined }, false],
        [[card, card], [{ ...card }, { ...card }], true],
        [[card, card], [card, { ...card, value: '+0.4' }], false],
        [[card], [card, card], false],
        [[1, 2], { 0: 1, 1: 2 }, false],
    ];
    for (const [a, b, equal] of cases)
        assert.equal(sameValue(a, b), equal, `${JSON.stringify(a)} vs ${JSON.stringify(b)}`);
});

test('publish wakes the listeners of changed slices only, and keeps an equal slice as it was', () => {
    const store = new ViewStore();
    const woken = [];
    for (const key of ['input', 'cards', 'ringOpacity'])
        store.subscribe(key, () => woken.push(key));

    const face = { needleTf: 14.2, peakOp: 0.7 };
    store.publish({ input: face, cards: ['a'], ringOpacity: 0 });
    assert.deepEqual(woken.splice(0), ['input', 'cards', 'ringOpacity'], 'the first values are news to everyone');

    store.publish({ input: { ...face }, cards: ['a'], ringOpacity: 0 });
    assert.deepEqual(woken.splice(0), [], 'equal slices wake nobody');
    assert.equal(store.get('input'), face, 'an equal slice keeps the object already held');

    store.publish({ input: { ...face, needleTf: 15 }, cards: ['a'], ringOpacity: 0 });
    assert.deepEqual(woken.splice(0), ['input']);
    assert.equal(store.get('input').needleTf, 15);

    // Every slice is stored before anyone hears of it: a listener reading another slice that
    // changed in the same publish sees the new value.
    let seen = null;
    store.subscribe('cards', () => { seen = store.get('ringOpacity'); });
    store.publish({ cards: ['b'], ringOpacity: 1 });
    assert.equal(seen, 1);
});

test('an unsubscribed listener hears nothing more', () => {
    const store = new ViewStore();
    let calls = 0;
    const unsubscribe = store.subscribe('output', () => { calls += 1; });
    store.publish({ output: 1 });
    unsubscribe();
    store.publish({ output: 2 });
    assert.equal(calls, 1);
});
