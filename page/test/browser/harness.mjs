// Opens a built page in Debian's Chromium through playwright-core, the way the tests drive it.
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const pageRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// The built pages: VARELLO_PAGE_DIR (set by the CMake test run) or page/dist.
export const builtDir = process.env.VARELLO_PAGE_DIR ?? join(pageRoot, 'dist');
export const editorFile = join(builtDir, 'Varello embed.html');
export const splashFile = join(builtDir, 'TAMBRELL Splash embed.html');

// Screenshots land here, as test artefacts.
export const artefactDir = process.env.VARELLO_ARTEFACT_DIR ?? join(builtDir, 'screenshots');

const chromiumPath = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';

const flags = [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// Launches a fresh browser with its own temporary profile and opens `file` at 1024 x 512.
// Every request that is not the page itself is recorded in `requests`.
export async function openPage(file, { width = 1024, height = 512 } = {}) {
    if (!existsSync(file))
        throw new Error(`${file} is missing: build the pages first (node build.mjs dist)`);

    const profile = mkdtempSync(join(tmpdir(), 'varello-chromium-'));
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: chromiumPath,
        headless: true,
        args: flags,
        viewport: { width, height },
        deviceScaleFactor: 1,
    });
    const url = pathToFileURL(file).href;
    const requests = [];
    context.on('request', (r) => { if (r.url() !== url && !r.url().startsWith('data:')) requests.push(r.url()); });
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(url);
    return {
        page,
        requests,
        async close() {
            await context.close();
            rmSync(profile, { recursive: true, force: true });
        },
    };
}
