import { test } from 'node:test';
import assert from 'node:assert/strict';
import { modelLine, resolveHoldMs, textValues } from '../../src/splash/values.js';

test('model line: upper-case name, middle dot, version, with defaults for empty parts', () => {
    const cases = [
        ['VARELLO', 'V1.0', 'VARELLO \u00B7 V1.0'],
        ['Varello', 'V2.3', 'VARELLO \u00B7 V2.3'],
        ['', 'V1.0', 'TAMBRELL \u00B7 V1.0'],
        [undefined, undefined, 'TAMBRELL \u00B7 V1.0'],
        [null, '', 'TAMBRELL \u00B7 V1.0'],
        ['  ', ' ', 'TAMBRELL \u00B7 V1.0'],
        ['varello', 'beta 2', 'VARELLO \u00B7 beta 2'],
        [42, 7, '42 \u00B7 7'],
    ];
    for (const [name, version, expected] of cases)
        assert.equal(modelLine(name, version), expected, `${JSON.stringify(name)}, ${JSON.stringify(version)}`);
});

test('setValues fields: text from records, nothing from anything else', () => {
    const cases = [
        [{ productName: 'VARELLO', version: 'V1.0' }, { productName: 'VARELLO', version: 'V1.0' }],
        [{ productName: 'X' }, { productName: 'X' }],
        [{ version: 2 }, { version: '2' }],
        [{ productName: null, version: undefined, colour: 'pink' }, {}],
        [{ productName: '' }, { productName: '' }],
        ['VARELLO', null],
        [['VARELLO', 'V1.0'], null],
        [null, null],
        [undefined, null],
        [7, null],
    ];
    for (const [input, expected] of cases)
        assert.deepEqual(textValues(input), expected, JSON.stringify(input));
});

test('hold time: a positive value is used as it is, anything else means 1500 ms', () => {
    const cases = [
        [3000, 3000],
        [250, 250],
        ['800', 800],
        [0, 1500],
        [undefined, 1500],
        [null, 1500],
        ['', 1500],
        [Number.NaN, 1500],
        [Number.POSITIVE_INFINITY, 1500],
        [-200, 1500],
        ['soon', 1500],
    ];
    for (const [input, expected] of cases)
        assert.equal(resolveHoldMs(input), expected, String(input));
});
