// Owns the editor page's state: every control, the meters, the ASSIST cycle and the tooltip.
// Components read the controls from its snapshot and what the meters and ASSIST draw from its
// view store, and call its methods; the bridge functions on window.TB call it too. Time and
// output come in through `env`, so the whole page logic runs without a DOM:
//   env.now()                       wall-clock ms
//   env.setTimeout/clearTimeout     the one-shot ASSIST timer
//   env.setInterval/clearInterval   the 50 ms tick
//   env.requestFrame/cancelFrame    display frames for the glide
//   env.emit(bind, value)           the outlet to window.TB.onParam
//   env.renderApart(fn)             runs fn and lays out what it changed on the page before
//                                   anything else changes (a layout pass of its own)
import { assistStep, glideValues, GLIDE_MS, LIVE_GIVE_UP_MS } from './assist.js';
import {
    INITIAL_STATE, KNOBS, TOGGLES, dragValue, paramPatch, pickPatch, toggleMenuPatch,
} from './controls.js';
import { createMeters, stepMeters } from './meters.js';
import { round2 } from './numbers.js';
import { hasTip } from './tooltips.js';
import { editorView } from './view.js';
import { ViewStore } from './viewStore.js';

export const TICK_MS = 50;
const TICK_SECONDS = TICK_MS / 1000;

export class EditorController {
    constructor(env) {
        this.env = env;
        this.state = INITIAL_STATE;
        this.meters = createMeters();
        this.listeners = new Set();
        this.drag = null;
        this.tickTimer = null;
        this.mounted = false;
        this.hidden = false;
        this.assistTimer = null;
        this.giveUpHeld = false;
        this.glide = null;
        this.view = new ViewStore();
        this.refreshView();
    }

    subscribe = (listener) => {
        this.listeners.add(listener);
        return () => this.listeners.delete(listener);
    };

    getSnapshot = () => this.state;

    update(patch) {
        if (!patch)
            return;
        // Switching the overlay either way drops the tip: after a switch it shows only once
        // the pointer moves, never at a place measured before.
        if ('tooltips' in patch && patch.tooltips !== this.state.tooltips)
            patch = { ...patch, tipKey: null };
        this.state = { ...this.state, ...patch };
        for (const listener of this.listeners)
            listener();
        this.refreshView();
    }

    // Recomputes what the meters and ASSIST draw; only the slices that came out different
    // reach their components.
    refreshView() {
        this.view.publish(editorView(this.state, this.meters, this.env.now()));
    }

    mount() {
        this.mounted = true;
        this.startTick();
    }

    unmount() {
        this.mounted = false;
        this.stopTick();
        this.clearAssistTimer();
        this.stopGlide();
    }

    // A hidden page (its editor's window hidden, minimised or kept closed by the host) does no
    // drawing work: the tick stops, and starts again from where it was when the page shows.
    setHidden(hidden) {
        this.hidden = hidden;
        if (hidden) {
            this.stopTick();
            this.holdGiveUp();
        } else {
            this.startTick();
            this.resumeGiveUp();
        }
    }

    // A hidden page cannot hear from the native side, which holds a run's outcome until the page
    // shows again: the live give-up does not run out meanwhile, and counts in full from the show.
    holdGiveUp() {
        if (this.assistTimer !== null && this.meters.live && this.state.assist === 'listening') {
            this.clearAssistTimer();
            this.giveUpHeld = true;
        }
    }

    resumeGiveUp() {
        if (this.giveUpHeld && this.state.assist === 'listening')
            this.armAssistTimer(LIVE_GIVE_UP_MS);
        this.giveUpHeld = false;
    }

    startTick() {
        if (this.tickTimer === null && this.mounted && !this.hidden)
            this.tickTimer = this.env.setInterval(() => this.tick(), TICK_MS);
    }

    stopTick() {
        if (this.tickTimer !== null)
            this.env.clearInterval(this.tickTimer);
        this.tickTimer = null;
    }

    // The animation clock `t` moves on without waking the control subscribers: nothing shows
    // it directly, and what the tick changes on screen reaches the components through the view.
    // The faces are laid out before the cards change: WebKit merges the damage of one layout
    // pass into its bounding box once it has too many pieces, and the needles' rotated boxes
    // with the cards' texts always had, so the whole panel was painted on every tick. Apart,
    // the faces damage their repaint boxes (see RepaintBox) and the cards their own boxes.
    tick() {
        const t = this.state.t + TICK_SECONDS;
        stepMeters(this.meters, t, this.state, this.env.now());
        this.state = { ...this.state, t };
        const { cards, ...rest } = editorView(this.state, this.meters, this.env.now());
        this.env.renderApart(() => this.view.publish(rest));
        this.view.publish({ cards });
    }

    // Knob gestures.

    knobPress(bind, y) {
        this.touch(bind);
        this.drag = { bind, startY: y, startValue: this.state[KNOBS[bind].field] };
    }

    knobDrag(y) {
        if (!this.drag)
            return;
        const { bind, startY, startValue } = this.drag;
        const value = dragValue(bind, startValue, startY, y);
        this.update({ [KNOBS[bind].field]: value });
        this.noteHeld({ [KNOBS[bind].field]: value });
        this.env.emit(bind, round2(value));
    }

    // A value the native side sent for the knob while it was dragged shows once the drag ends.
    knobRelease() {
        const drag = this.drag;
        this.drag = null;
        if (drag && 'held' in drag)
            this.setParam(drag.bind, drag.held);
    }

    knobReset(bind) {
        const { field, reset } = KNOBS[bind];
        this.update({ [field]: reset });
        this.noteHeld({ [field]: reset });
        this.touch(bind);
        this.env.emit(bind, reset);
    }

    // Buttons and menus.

    toggle(bind) {
        const field = TOGGLES[bind];
        const value = !this.state[field];
        this.update({ [field]: value });
        this.env.emit(bind, value);
    }

    openManual() {
        this.env.emit('help.manual', 1);
    }

    toggleMenu(bind) {
        this.update(toggleMenuPatch(this.state, bind));
    }

    pick(bind, option) {
        this.update(pickPatch(bind, option));
        this.env.emit(bind, option);
    }

    // ASSIST.

    assistPress() {
        this.dispatch({ type: 'press', live: this.meters.live });
    }

    touch(bind) {
        this.dispatch({ type: 'touch', bind });
    }

    dispatch(event) {
        const { patch, effects } = assistStep({ ...this.state, gliding: this.glide !== null }, event);
        this.update(patch);
        for (const effect of effects) {
            switch (effect.type) {
                case 'emit': this.env.emit(effect.bind, effect.value); break;
                case 'armTimer': this.armAssistTimer(effect.ms); break;
                case 'clearTimer': this.clearAssistTimer(); break;
                case 'glide': this.startGlide(effect.targets); break;
                case 'cancelGlide': this.cancelGlide(); break;
                default: break;
            }
        }
    }

    armAssistTimer(ms) {
        this.clearAssistTimer();
        if (this.hidden && this.meters.live) {
            this.giveUpHeld = true;
            return;
        }
        this.assistTimer = this.env.setTimeout(() => {
            this.assistTimer = null;
            this.dispatch({ type: 'timer', live: this.meters.live });
        }, ms);
    }

    clearAssistTimer() {
        if (this.assistTimer !== null)
            this.env.clearTimeout(this.assistTimer);
        this.assistTimer = null;
        this.giveUpHeld = false;
    }

    // `held` are the knob values the processor holds while the glide runs: nothing glided
    // reaches it before the glide ends, so a cancel puts these back.
    startGlide(targets) {
        const { inputGain, peakReduction, outputGain } = this.state;
        const start = { inputGain, peakReduction, outputGain };
        const held = this.glide?.held ?? { ...start };
        this.stopGlide();
        const startMs = this.env.now();
        const frame = () => {
            const k = Math.min(1, (this.env.now() - startMs) / GLIDE_MS);
            if (k >= 1) {
                this.glide = null;
                this.dispatch({ type: 'glideEnd', targets, now: this.env.now() });
                return;
            }
            this.update(glideValues(start, targets, k));
            this.glide.frame = this.env.requestFrame(frame);
        };
        this.glide = { frame: this.env.requestFrame(frame), held };
    }

    stopGlide() {
        if (this.glide !== null)
            this.env.cancelFrame(this.glide.frame);
        this.glide = null;
    }

    cancelGlide() {
        const held = this.glide?.held;
        this.stopGlide();
        if (held)
            this.update(held);
    }

    // A knob value the processor receives during a glide, from a gesture or from the native side.
    noteHeld(patch) {
        if (this.glide === null || !patch)
            return;
        for (const field of Object.keys(this.glide.held)) {
            if (field in patch)
                this.glide.held[field] = patch[field];
        }
    }

    // Tooltips. `place` measures the control only when its tooltip has to move.

    hover(key, place) {
        if (!this.state.tooltips || !hasTip(key)) {
            if (this.state.tipKey !== null)
                this.update({ tipKey: null });
            return;
        }
        if (key === this.state.tipKey)
            return;
        this.update({ tipKey: key, ...place() });
    }

    leave() {
        if (this.state.tipKey !== null)
            this.update({ tipKey: null });
    }

    // Calls from the native side (window.TB).

    setParam(bind, value) {
        // The user's drag wins until it ends: the knob does not jump under the pointer.
        if (this.drag && this.drag.bind === bind) {
            this.drag.held = value;
            return;
        }
        const patch = paramPatch(bind, value);
        this.update(patch);
        this.noteHeld(patch);
    }

    setVU(input, output) {
        this.meters.live = true;
        if (Number.isFinite(input))
            this.meters.target.vuIn = input;
        if (Number.isFinite(output))
            this.meters.target.vuOut = output;
    }

    setGR(grDb) {
        this.meters.live = true;
        if (Number.isFinite(grDb))
            this.meters.target.gr = Math.abs(grDb);
    }

    assistResult(record) {
        this.dispatch({ type: 'result', record });
    }

    setAssist(word) {
        this.dispatch({ type: 'setAssist', word, live: this.meters.live });
    }
}
