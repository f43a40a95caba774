import { test } from 'node:test';
import assert from 'node:assert/strict';
import { guidanceCards } from '../../src/editor/logic/guidance.js';

const PINK = '#D4537E';
const PINK2 = '#ED93B1';
const GREY = '#888888';
const M = '\u2212';

const row = (card) => [card.value, card.state, card.stateColour, card.hint, card.hintColour];

test('STAGE IN card rows', () => {
    const cases = [
        // vuIn, fresh, value, state, state colour, hint, hint colour
        [0.3, false, '+0.3', 'ON TARGET', PINK2, '✓ staged', GREY],
        [-0.69, true, `${M}0.7`, 'ON TARGET', PINK2, '✓ staged', PINK2],
        [-0.7, false, `${M}0.7`, 'LOW', GREY, 'push input +0.7', PINK],
        [-4.26, true, `${M}4.3`, 'LOW', GREY, 'push input +4.3', PINK],
        [0.7, false, '+0.7', 'HOT', GREY, `trim input ${M}0.7`, PINK],
        [2.5, false, '+2.5', 'HOT', GREY, `trim input ${M}2.5`, PINK],
    ];
    for (const [vuIn, fresh, ...expected] of cases) {
        const [card] = guidanceCards({ vuIn, vuOut: 0, gr: 4, depth: 'MODERATE', fresh });
        assert.deepEqual(row(card), expected, `vuIn ${vuIn}`);
        assert.deepEqual([card.name, card.unit, card.valueColour, card.mirrored], ['STAGE IN', 'VU', PINK2, false]);
    }
});

test('REDUCTION card rows against the depth target', () => {
    const cases = [
        // gr, depth, fresh, value, state, hint, hint colour
        [4.5, 'MODERATE', false, `${M}4.5`, 'MODERATE', '· on target', GREY],
        [3.01, 'MODERATE', true, `${M}3.0`, 'MODERATE', '· hold ✓', PINK2],
        [3, 'MODERATE', false, `${M}3.0`, 'MODERATE', '· more PR', PINK],
        [5, 'MODERATE', false, `${M}5.0`, 'MODERATE', '· ease PR', PINK],
        [2, 'MILD', false, `${M}2.0`, 'MILD', '· on target', GREY],
        [0, 'AGGRESSIVE', true, `${M}0.0`, 'AGGRESSIVE', '· more PR', PINK],
        [7.5, 'AGGRESSIVE', false, `${M}7.5`, 'AGGRESSIVE', '· ease PR', PINK],
    ];
    for (const [gr, depth, fresh, value, state, hint, hintColour] of cases) {
        const [, card] = guidanceCards({ vuIn: 0, vuOut: 0, gr, depth, fresh });
        assert.deepEqual(row(card), [value, state, PINK2, hint, hintColour], `gr ${gr} ${depth}`);
        assert.deepEqual([card.name, card.unit], ['REDUCTION', 'dB']);
    }
});

test('STAGE OUT card: state from the output, hint from the in/out match', () => {
    const cases = [
        // vuIn, vuOut, value, state, state colour, hint, hint colour
        [0.2, 0.1, '+0.1', 'ON TARGET', PINK2, 'IN/OUT matched ✓', PINK2],
        [-3, -2.5, `${M}2.5`, 'LOW', GREY, 'IN/OUT matched ✓', PINK2],
        [0, -0.68, `${M}0.7`, 'ON TARGET', PINK2, 'trim output +0.7', PINK],
        [0, -0.5, `${M}0.5`, 'ON TARGET', PINK2, 'IN/OUT matched ✓', PINK2],
        [-1.2, -2.7, `${M}2.7`, 'LOW', GREY, 'trim output +2.7', PINK],
        [0, 1.5, '+1.5', 'HOT', PINK, `trim output ${M}1.5`, PINK],
        [0, 0.6, '+0.6', 'ON TARGET', PINK2, `trim output ${M}0.6`, PINK],
    ];
    for (const [vuIn, vuOut, ...expected] of cases) {
        const [, , card] = guidanceCards({ vuIn, vuOut, gr: 4, depth: 'MODERATE', fresh: false });
        assert.deepEqual(row(card), expected, `in ${vuIn} out ${vuOut}`);
        assert.deepEqual([card.name, card.unit, card.mirrored], ['STAGE OUT', 'VU', true]);
    }
});
