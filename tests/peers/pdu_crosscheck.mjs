// Cross-checks the gateway's modem PDU codec against node-pdu, an independent implementation:
//   - every SMS-SUBMIT the gateway builds (recipients, SMSC, DCS, validity, report and reply
//     flags, GSM, UCS-2 and 8-bit data) is parsed by node-pdu and its fields compared;
//   - node-pdu's own SMS-SUBMITs for long texts (16-bit concatenation headers) are rebuilt by
//     the gateway from the same user data and must come out octet for octet the same;
//   - every SMS-DELIVER node-pdu builds (international, national and alphanumeric senders, GSM
//     with extension characters, UCS-2, long texts in parts) and a set of status reports are
//     decoded by the gateway and compared with what node-pdu reads.
// The gateway's side comes from pdu_probe (built from tests/crosscheck).
//
// Usage: node pdu_crosscheck.mjs <path of pdu_probe>
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import process from 'node:process';

const require = createRequire(import.meta.url);

function loadNodePdu() {
    try {
        return require('node-pdu');
    } catch (error) {
        console.error(`cannot load node-pdu (${error.message}).`);
        console.error('Install it with scripts/install-deps.sh (npm ci in tests/peers).');
        process.exit(1);
    }
}

const hex = (text) => Buffer.from(text, 'utf8').toString('hex').toUpperCase();
const fromHex = (digits) => Buffer.from(digits, 'hex').toString('utf8');
const ucs2Hex = (text) => Buffer.from(text, 'utf16le').swap16().toString('hex').toUpperCase();
const fromUcs2Hex = (digits) => Buffer.from(digits, 'hex').swap16().toString('utf16le');

function runProbe(probe, requests) {
    const result = spawnSync(probe, [], {
        input: `${requests.join('\n')}\n`,
        encoding: 'utf8',
        maxBuffer: 64 * 1024 * 1024,
    });
    if (result.error || result.status !== 0) {
        console.error(`pdu_probe failed: ${result.error ?? `exit ${result.status}`}`);
        console.error(result.stderr);
        process.exit(1);
    }
    const lines = result.stdout.split('\n').filter((line) => line !== '');
    if (lines.length !== requests.length) {
        console.error(`pdu_probe answered ${lines.length} of ${requests.length} requests`);
        process.exit(1);
    }
    return lines.map((line) => JSON.parse(line));
}

// ---- The corpus ------------------------------------------------------------------------------

// Texts of the default alphabet only, extension characters included. No "§": node-pdu reads
// septet 0x5F as "`" (tests/peers/gsm_crosscheck.mjs lists that difference).
const GSM_TEXTS = [
    'Hello',
    'Hello everyone!',
    'Price: 5€ {ok} [x] ~y~ ^z^ |a| \\b\\',
    'äöü ÄÖÜ ñÑ àèéùìò ÇØøÅåÆæßÉ ¡¿ ΔΦΓΛΩΠΨΣΘΞ',
    'ends in @',
    '@@@@@@@',
    '@@@@@@@@',
    'x'.repeat(160),
    'line one\nline two\r\n',
];
const UCS2_TEXTS = ['Привет', '你好，世界', 'emoji \u{1F600} and text', 'Ελληνικά'];
const LONG_TEXTS = [
    'A long GSM message that has to travel in several parts. '.repeat(6),
    'Long with extension characters €{}[] that count twice. '.repeat(5),
    'Длинное сообщение в нескольких частях. '.repeat(4),
];
const RECIPIENTS = ['+447700900123', '12345', '+1', '0044771234567', '+4915112345678'];
// Validity texts and the period they ask for, in seconds. node-pdu's encoder writes the
// shortest relative period that covers the one asked for, as the gateway does; its reader is
// not used for validity (it reads codes above 143 as days instead of half hours). Periods stop
// at 30 days: the gateway caps there where node-pdu goes on in weeks.
const VALIDITIES = [
    ['-', 0], ['5m', 300], ['7m', 420], ['1h', 3600], ['90m', 5400], ['11h', 39600],
    ['12h', 43200], ['721m', 43260], ['13h', 46800], ['24h', 86400], ['25h', 90000],
    ['2d', 172800], ['30d', 2592000],
];


// ---- Comparing ---------------------------------------------------------------------------

function main() {
    const probe = process.argv[2];
    if (!probe) {
        console.error('usage: node pdu_crosscheck.mjs <path of pdu_probe>');
        process.exit(2);
    }
    const pdu = loadNodePdu();
    const failures = [];
    let comparisons = 0;
    const compare = (what, field, ours, theirs) => {
        comparisons += 1;
        if (ours !== theirs) {
            failures.push(`${what}: ${field}: ours ${JSON.stringify(ours)}, node-pdu `
                + `${JSON.stringify(theirs)}`);
        }
    };

    // 1. Submits built by the gateway, parsed by node-pdu.
    const submits = [];
    for (const recipient of RECIPIENTS) {
        for (const text of GSM_TEXTS) {
            submits.push({ recipient, smsc: '-', dcs: 0, options: 0, validity: VALIDITIES[0],
                mode: 'text', data: hex(text), text });
        }
        for (const text of UCS2_TEXTS) {
            submits.push({ recipient, smsc: '+31624000000', dcs: 8, options: 2,
                validity: VALIDITIES[3], mode: 'hex', data: ucs2Hex(text), text });
        }
        for (const validity of VALIDITIES) {
            for (const options of [0, 1, 2, 3]) {
                submits.push({ recipient, smsc: '+447785016005', dcs: 0, options, validity,
                    mode: 'text', data: hex('Validity'), text: 'Validity' });
            }
        }
    }
    const ours = runProbe(probe, submits.map((s) => `submit ${s.recipient} ${s.smsc} `
        + `${s.dcs.toString(16)} ${s.options} ${s.validity[0]} ${s.mode} 0 ${s.data}`));
    submits.forEach((s, i) => {
        const what = `submit to ${s.recipient} of ${JSON.stringify(s.text).slice(0, 40)} `
            + `(validity ${s.validity[0]}, options ${s.options})`;
        if (ours[i].error) {
            failures.push(`${what}: the gateway refused it`);
            return;
        }
        const parsed = pdu.parse(ours[i].hex);
        compare(what, 'recipient', s.recipient.replace(/^\+/, ''), parsed.address.phone);
        compare(what, 'type of address', s.recipient.startsWith('+') ? 0x91 : 0x81,
            parsed.address.type.getValue());
        compare(what, 'SMSC', s.smsc === '-' ? null : s.smsc.replace(/^\+/, ''),
            parsed.serviceCenterAddress.phone);
        compare(what, 'DCS', s.dcs, parsed.dataCodingScheme.getValue());
        compare(what, 'text', s.text, parsed.data.getText());
        const first = 0x01 | (s.options & 1 ? 0x80 : 0) | (s.options & 2 ? 0x20 : 0)
            | (s.validity[1] ? 0x10 : 0);
        compare(what, 'first octet', first, parsed.type.getValue());
        compare(what, 'TPDU length', ours[i].hex.length / 2 - (s.smsc === '-' ? 1 : 8),
            ours[i].tpdu);
    });

    // 2. node-pdu's own submits (long texts in parts, single UCS-2 texts), rebuilt by the
    // gateway from their user data: the whole PDU must match.
    // node-pdu writes a number starting "00" as international; the gateway leaves such
    // rewriting to its prefix rules and sends what it was given, so those are left out here.
    const rebuildable = RECIPIENTS.filter((recipient) => !recipient.startsWith('00'));
    const rebuilt = [];
    for (const recipient of rebuildable) {
        for (const text of [...LONG_TEXTS, ...UCS2_TEXTS, 'Hello everyone!']) {
            const submit = new pdu.Submit(recipient, text);
            for (const part of submit.getPartStrings()) {
                const parsed = pdu.parse(part);
                const digits = recipient.replace(/^\+/, '').length;
                const userData = part.slice(2 + 4 + 4 + 2 * Math.ceil(digits / 2) + 4 + 2);
                const udh = (parsed.type.getValue() & 0x40) !== 0;
                rebuilt.push({ recipient, text, part, udh, userData,
                    dcs: parsed.dataCodingScheme.getValue() });
            }
        }
    }
    for (const recipient of rebuildable) {
        for (const [validity, seconds] of VALIDITIES.slice(1)) {
            const period = new pdu.utils.VP();
            period.setInterval(seconds);
            const submit = new pdu.Submit(recipient, 'Validity', { validityPeriod: period });
            // node-pdu sets the validity flag of the first octet while writing the whole PDU
            // once; its part strings lack it before that.
            submit.toString();
            const [part] = submit.getPartStrings();
            rebuilt.push({ recipient, text: `validity ${validity}`, part, validity,
                mode: 'text', userData: hex('Validity'), dcs: 0 });
        }
    }
    const again = runProbe(probe, rebuilt.map((r) => `submit ${r.recipient} - `
        + `${r.dcs.toString(16)} 0 ${r.validity ?? '-'} ${r.mode ?? 'hex'} ${r.udh ? 1 : 0} `
        + `${r.userData}`));
    rebuilt.forEach((r, i) => {
        compare(`node-pdu part for ${r.recipient} of ${JSON.stringify(r.text).slice(0, 30)}`,
            'whole PDU', again[i].hex, r.part);
    });

    // 3. Delivers built by node-pdu, decoded by the gateway; then status reports.
    const delivers = [];
    for (const sender of [...RECIPIENTS, 'Alpha', 'MyShop', 'Info Desk']) {
        for (const text of [...GSM_TEXTS, ...UCS2_TEXTS, ...LONG_TEXTS]) {
            const deliver = new pdu.Deliver(sender, text);
            const parts = deliver.getPartStrings();
            parts.forEach((part, index) => delivers.push({ sender, text, part, index,
                count: parts.length }));
        }
    }
    const reports = [
        '00062A0C91447700091032621041112354806210411123558000',
        '07911326040000F006FF0581214365F59921125000004099211250000040' + '21',
        '0006010B919746121611F1811170021222238111700212222B46',
    ];
    const decoded = runProbe(probe, [...delivers.map((d) => `decode ${d.part}`),
        ...reports.map((r) => `decode ${r}`)]);
    const joined = new Map();
    delivers.forEach((d, i) => {
        const what = `deliver from ${d.sender} of ${JSON.stringify(d.text).slice(0, 30)} `
            + `part ${d.index + 1}/${d.count}`;
        const mine = decoded[i];
        const parsed = pdu.parse(d.part);
        compare(what, 'kind', 'deliver', mine.kind);
        compare(what, 'error', 0, mine.error);
        // node-pdu sends a number starting "00" as international.
        const sender = d.sender.startsWith('00') ? `+${d.sender.slice(2)}` : d.sender;
        compare(what, 'sender', mine.address, sender);
        compare(what, 'sender (node-pdu)', parsed.address.phone, mine.address.replace(/^\+/, ''));
        compare(what, 'DCS', parsed.dataCodingScheme.getValue(), mine.dcs);
        const text = mine.gsm ? fromHex(mine.text) : fromUcs2Hex(mine.data);
        compare(what, 'text of the part', parsed.data.getText(), text);
        // node-pdu writes its time stamp as ISO text ("-00:00" for a zone of 0).
        const [, theirTime, sign, hours, minutes] = parsed.serviceCenterTimeStamp.getIsoString()
            .match(/^(.*)([+-])(\d\d):(\d\d)$/);
        const [date, time, zone] = mine.scts.split(' ');
        compare(what, 'time stamp', `${date}T${time}`, theirTime);
        compare(what, 'zone in minutes', Number(zone) * 15,
            (sign === '-' ? -1 : 1) * (Number(hours) * 60 + Number(minutes)));
        const header = parsed.data.parts[0].header;
        if (header && header.getSegments() > 1) {
            compare(what, 'concatenation', `${header.getPointer()}/${header.getSegments()}/`
                + `${header.getCurrent()}`, mine.concat);
        }
        const key = `${d.sender}|${d.text}`;
        joined.set(key, (joined.get(key) ?? '') + text);
    });
    for (const [key, text] of joined) {
        compare(`deliver ${key.slice(0, 50)}`, 'joined parts', key.slice(key.indexOf('|') + 1),
            text);
    }
    reports.forEach((r, i) => {
        const mine = decoded[delivers.length + i];
        const parsed = pdu.parse(r);
        const what = `status report ${r}`;
        compare(what, 'kind', 'report', mine.kind);
        compare(what, 'reference', parsed.reference, mine.reference);
        compare(what, 'status', parsed.status, mine.status);
        compare(what, 'recipient', parsed.address.phone, mine.address.replace(/^\+/, ''));
    });

    if (failures.length > 0) {
        console.log(`${failures.length} disagreement(s) with node-pdu:`);
        for (const failure of failures.slice(0, 60)) {
            console.log(`  ${failure}`);
        }
        console.log(`\nmodem PDU cross-check FAILED: ${comparisons} comparisons, `
            + `${failures.length} failed`);
        process.exit(1);
    }
    console.log(`modem PDU cross-check passed: ${submits.length + rebuilt.length} submits, `
        + `${delivers.length} delivers and ${reports.length} reports, ${comparisons} comparisons `
        + 'agree with node-pdu');
}

main();
