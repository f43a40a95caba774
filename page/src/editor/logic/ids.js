const ID_CHARS = '0123456789abcdefghijklmnopqrstuvwxyz';

// Prefix plus six random base-36 characters: gradient ids that stay unique when several
// drawings of one kind share the document.
export function randomId(prefix) {
    let id = prefix;
    for (let i = 0; i < 6; ++i)
        id += ID_CHARS[Math.floor(Math.random() * ID_CHARS.length)];
    return id;
}
