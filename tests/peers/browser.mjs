// A headless Chromium driven over the DevTools protocol (its --remote-debugging-pipe: JSON
// messages ended by NUL on descriptors 3 and 4), for the tests of the web administration's
// pages. It acts as a person on a phone-sized screen would, one step per option, in order:
//
//   --chromium PATH      the browser (default /usr/bin/chromium)
//   --user U --password P  Basic credentials sent with every request of the page
//   --open URL           go to URL and wait until it has loaded
//   --click SELECTOR     click the first element matching SELECTOR, wait for the next page
//   --shot FILE          save a PNG screenshot of the whole page in FILE
//   --choose "SELECTOR<TAB>LABEL"  pick the option shown as LABEL in the list matching SELECTOR
//                        (as a person picks it; nothing is sent until a --click)
//
// After every --open and --click it prints one JSON line {"event":"page","url":U,"status":N,
// "text":T,"html":H,"styled":B}: the HTTP status of the page's document, its visible text (as a
// person reads it), its serialized DOM, and whether its style sheet was applied. Exits 0 when
// every step was done, 1 (with {"event":"error","message":M}) otherwise.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const steps = [];
let chromium = '/usr/bin/chromium';
let user = '';
let password = '';
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; ++i) {
    const next = () => {
        if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`);
        return argv[++i];
    };
    const arg = argv[i];
    if (arg === '--chromium') chromium = next();
    else if (arg === '--user') user = next();
    else if (arg === '--password') password = next();
    else if (arg === '--open' || arg === '--click' || arg === '--shot' || arg === '--choose') {
        steps.push([arg, next()]);
    }
    else throw new Error(`unknown option ${arg}`);
}

const profile = mkdtempSync(join(tmpdir(), 'msgrelay-chromium-'));
const browser = spawn(chromium, [
    '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
    '--no-first-run', '--no-default-browser-check', '--disable-extensions',
    '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank',
], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
let browserErr = '';
browser.stderr.on('data', (d) => { browserErr = (browserErr + d).slice(-4000); });

let nextId = 1;
const pending = new Map();
const listeners = [];
let buffered = Buffer.alloc(0);
browser.stdio[4].on('data', (chunk) => {
    buffered = Buffer.concat([buffered, chunk]);
    let end;
    while ((end = buffered.indexOf(0)) >= 0) {
        const message = JSON.parse(buffered.subarray(0, end).toString('utf8'));
        buffered = buffered.subarray(end + 1);
        if (message.id && pending.has(message.id)) {
            const { resolve, reject } = pending.get(message.id);
            pending.delete(message.id);
            if (message.error) reject(new Error(JSON.stringify(message.error)));
            else resolve(message.result);
        } else if (message.method) {
            for (const listener of [...listeners]) listener(message);
        }
    }
});

function send(method, params = {}, sessionId = undefined) {
    const id = nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    browser.stdio[3].write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}

function waitFor(predicate, what, ms = 20000) {
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
            listeners.splice(listeners.indexOf(listener), 1);
            reject(new Error(`timed out waiting for ${what}`));
        }, ms);
        const listener = (message) => {
            if (predicate(message)) {
                clearTimeout(timer);
                listeners.splice(listeners.indexOf(listener), 1);
                resolve(message);
            }
        };
        listeners.push(listener);
    });
}

async function main() {
    const { targetInfos } = await send('Target.getTargets');
    const page = targetInfos.find((t) => t.type === 'page');
    if (!page) throw new Error('no page target');
    const { sessionId } = await send('Target.attachToTarget', { targetId: page.targetId, flatten: true });
    const call = (method, params) => send(method, params, sessionId);
    await call('Page.enable');
    await call('Network.enable');
    if (user || password) {
        const basic = Buffer.from(`${user}:${password}`).toString('base64');
        await call('Network.setExtraHTTPHeaders', { headers: { Authorization: `Basic ${basic}` } });
    }
    // A phone's screen.
    await call('Emulation.setDeviceMetricsOverride',
        { width: 412, height: 915, deviceScaleFactor: 1, mobile: true });

    let status = 0;
    listeners.push((m) => {
        if (m.method === 'Network.responseReceived' && m.params.type === 'Document') {
            status = m.params.response.status;
        }
    });
    const loaded = () => waitFor((m) => m.method === 'Page.loadEventFired' && m.sessionId === sessionId,
        'the page to load');
    const report = async () => {
        const { result } = await call('Runtime.evaluate', {
            returnByValue: true,
            expression: `JSON.stringify({url: location.href, text: document.body ? document.body.innerText : "",
                html: document.documentElement.outerHTML,
                styled: document.styleSheets.length > 0 &&
                    getComputedStyle(document.body).backgroundColor !== "rgba(0, 0, 0, 0)"})`,
        });
        const facts = JSON.parse(result.value);
        console.log(JSON.stringify({ event: 'page', status, ...facts }));
    };
    for (const [step, value] of steps) {
        if (step === '--open') {
            const done = loaded();
            const navigated = await call('Page.navigate', { url: value });
            if (navigated.errorText) throw new Error(`${value}: ${navigated.errorText}`);
            await done;
            await report();
        } else if (step === '--click') {
            const done = loaded();
            const { result } = await call('Runtime.evaluate', {
                returnByValue: true,
                expression: `(() => { const e = document.querySelector(${JSON.stringify(value)});
                    if (!e) return false; e.click(); return true; })()`,
            });
            if (!result.value) throw new Error(`nothing matches ${value}`);
            await done;
            await report();
        } else if (step === '--choose') {
            const [selector, label] = value.split('\t');
            const { result } = await call('Runtime.evaluate', {
                returnByValue: true,
                expression: `(() => { const list = document.querySelector(${JSON.stringify(selector)});
                    const option = list && [...list.options].find((o) => o.text === ${JSON.stringify(label)});
                    if (!option) return false; list.value = option.value; return true; })()`,
            });
            if (!result.value) throw new Error(`no option ${label} in ${selector}`);
        } else if (step === '--shot') {
            const { data } = await call('Page.captureScreenshot',
                { format: 'png', captureBeyondViewport: true });
            writeFileSync(value, Buffer.from(data, 'base64'));
        }
    }
}

let exitCode = 0;
try {
    await main();
} catch (error) {
    console.log(JSON.stringify({ event: 'error', message: String(error.message || error), browser: browserErr }));
    exitCode = 1;
}
// Closed by the protocol, then waited for (killed if it lingers), then its profile removed.
const exited = new Promise((resolve) => {
    if (browser.exitCode !== null || browser.signalCode !== null) resolve();
    else browser.once('exit', resolve);
});
send('Browser.close').catch(() => {});
const timer = setTimeout(() => browser.kill('SIGKILL'), 5000);
await exited;
clearTimeout(timer);
rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
process.exit(exitCode);
