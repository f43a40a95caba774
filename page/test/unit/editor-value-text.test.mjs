import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MINUS, gainText, mixText, reductionText, signed1, vuRefText } from '../../src/editor/logic/valueText.js';

test('the minus sign is U+2212', () => {
    assert.equal(MINUS.codePointAt(0), 0x2212);
});

test('gain value texts and sizes', () => {
    const cases = [
        [0, '0', 32],
        [0.049, '0', 32],
        [-0.049, '0', 32],
        [6, '+6.0', 24],
        [-6, '\u22126.0', 24],
        [0.3, '+0.3', 24],
        [-12.5, '\u221212.5', 20],
        [10, '+10.0', 20],
        [9.9, '+9.9', 24],
        [24, '+24.0', 20],
    ];
    for (const [value, text, size] of cases)
        assert.deepEqual(gainText(value), { text, size }, `value ${value}`);
});

test('signed values: "+" from zero up, U+2212 below', () => {
    assert.equal(signed1(0), '+0.0');
    assert.equal(signed1(1.26), '+1.3');
    assert.equal(signed1(-0.7), '\u22120.7');
    assert.ok(!signed1(-3).includes('-'), 'no hyphen-minus');
});

test('peak reduction, mix and reference texts', () => {
    assert.equal(reductionText(33.33), '33');
    assert.equal(reductionText(29.5), '30');
    assert.equal(reductionText(0), '0');
    assert.equal(mixText(1), '100%');
    assert.equal(mixText(0.456), '46%');
    assert.equal(mixText(0), '0%');
    assert.equal(vuRefText(-18), '\u221218 dB');
    assert.equal(vuRefText(-30), '\u221230 dB');
});
