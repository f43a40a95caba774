// What the meters and the ASSIST cycle draw, kept as named slices (a face description, the
// guidance cards, the ASSIST button's looks, ...). Every slice has listeners of its own, and
// publishing a slice equal to the one already held wakes nobody: with the meters at rest a
// tick re-renders nothing, and a moving needle re-renders only its own face.

// Equality of plain data: numbers, texts, booleans, null, arrays and plain objects of them.
export function sameValue(a, b) {
    if (a === b)
        return true;
    if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null)
        return false;
    if (Array.isArray(a) !== Array.isArray(b))
        return false;
    const keys = Object.keys(a);
    if (keys.length !== Object.keys(b).length)
        return false;
    return keys.every((key) => Object.hasOwn(b, key) && sameValue(a[key], b[key]));
}

export class ViewStore {
    constructor() {
        this.slices = new Map();
        this.listeners = new Map();
    }

    get = (key) => this.slices.get(key);

    subscribe(key, listener) {
        if (!this.listeners.has(key))
            this.listeners.set(key, new Set());
        const set = this.listeners.get(key);
        set.add(listener);
        return () => set.delete(listener);
    }

    // Stores every slice of `slices` that differs from the one held, then tells the listeners
    // of those slices. A slice that stays equal keeps its old value, so readers comparing by
    // identity see no change either.
    publish(slices) {
        const changed = [];
        for (const [key, value] of Object.entries(slices)) {
            if (this.slices.has(key) && sameValue(this.slices.get(key), value))
                continue;
            this.slices.set(key, value);
            changed.push(key);
        }
        for (const key of changed) {
            for (const listener of this.listeners.get(key) ?? [])
                listener();
        }
    }
}
