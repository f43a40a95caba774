// Builds the editor page and the splash page, each into one self-contained HTML file.
// Usage: node build.mjs OUT_DIR [editor|splash]
// The two pages are built separately: one singlefile build with two inputs yields broken files.
import { build } from 'vite';
import { viteSingleFile } from 'vite-plugin-singlefile';
import { mkdirSync, renameSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = dirname(fileURLToPath(import.meta.url));
const outDir = resolve(process.argv[2] ?? join(root, 'dist'));
const only = process.argv[3];

const pages = [
    { name: 'editor', entry: 'editor.html', output: 'Varello embed.html' },
    { name: 'splash', entry: 'splash.html', output: 'TAMBRELL Splash embed.html' },
].filter((p) => !only || p.name === only);

mkdirSync(outDir, { recursive: true });

for (const page of pages) {
    const tmp = join(outDir, `.build-${page.entry}`);
    await build({
        root,
        logLevel: 'warn',
        configFile: false,
        plugins: [viteSingleFile()],
        oxc: { jsx: { runtime: 'automatic' } },
        build: {
            outDir: tmp,
            emptyOutDir: true,
            rollupOptions: { input: join(root, page.entry) },
        },
    });
    renameSync(join(tmp, page.entry), join(outDir, page.output));
    rmSync(tmp, { recursive: true, force: true });
}
