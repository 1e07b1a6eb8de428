// Cross-checks the gateway's GSM 7-bit text handling against independent implementations:
//   gsm7                     the default alphabet and extension table, septet packing
//   sms-segments-calculator  septet counts, GSM-7 or UCS-2, UCS-2 length, segment counts
//   node-pdu                 decoding our packing behind user data headers (the fill bits)
// The packages are run, never copied. The gateway's side comes from textcodec_probe (built
// from tests/crosscheck), which answers one request per line.
//
// Usage: node gsm_crosscheck.mjs <path of textcodec_probe>
//
// Where the gateway differs from a package on purpose, KNOWN_DIFFERENCES names the texts and
// the fields concerned with the reason; those fields are left out for those texts only, every
// other comparison still runs, and a listed difference that no longer shows fails the run so
// the list stays true.
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import process from 'node:process';

const require = createRequire(import.meta.url);

function loadPackages() {
    try {
        return {
            gsm7: require('gsm7'),
            SegmentedMessage: require('sms-segments-calculator').SegmentedMessage,
            pdu: require('node-pdu'),
        };
    } catch (error) {
        console.error(`cannot load the npm peers (${error.message}).`);
        console.error('Install them with scripts/install-deps.sh (npm ci in tests/peers).');
        process.exit(1);
    }
}

// ---- The corpus ------------------------------------------------------------------------------

// The GSM 7-bit default alphabet by septet (3GPP TS 23.038 6.2.1); null at the escape.
const DEFAULT_ALPHABET = [
    ...'@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞ', null, ...'ÆæßÉ !"#¤%&\'()*+,-./0123456789:;<=>?',
    ...'¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà',
];
// The extension characters the gateway sends (escape + code).
const EXTENSION = [...'^{}\\[~]|€'];
const GREEK_CAPITALS = [...'ΔΦΓΛΩΠΨΣΘΞ'];

const FLAG = '\u{1F1EB}\u{1F1F7}';  // two regional indicators: one grapheme, four UTF-16 units
const FAMILY = '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}';  // ZWJ sequence: eight units

function buildCorpus() {
    const corpus = [];
    const add = (name, text) => corpus.push({ name, text });

    add('ascii words', 'Hello world, this is msgrelay.');
    for (let code = 0x20; code < 0x7f; code++) {
        add(`ascii 0x${code.toString(16)}`, String.fromCharCode(code));
    }
    let printable = '';
    for (let code = 0x20; code < 0x7f; code++) {
        printable += String.fromCharCode(code);
    }
    add('ascii printable', printable);
    add('ascii printable without backquote', printable.replace('`', ''));
    add('ascii CR LF', 'line one\r\nline two\nline three\r');

    DEFAULT_ALPHABET.forEach((ch, septet) => {
        if (ch !== null) {
            add(`default alphabet 0x${septet.toString(16)}`, ch);
            add(`default alphabet 0x${septet.toString(16)} in text`, `a${ch}b`);
        }
    });
    add('default alphabet, all', DEFAULT_ALPHABET.filter((ch) => ch !== null).join(''));

    for (const ch of EXTENSION) {
        add(`extension ${ch}`, ch);
    }
    add('extension, all', EXTENSION.join(''));
    add('extension in text', 'Hello [world] €5');
    add('extension in code', 'if (a) { b[i] = c | d ^ e; } ~x \\ y');
    add('form feed', '\f');
    add('form feed in text', 'page\fbreak');

    for (const ch of [...'éèùìòÇØøÅåÆæßÉÄÖÑÜäöñüà¡¿§£¥¤']) {
        add(`accented GSM ${ch}`, `caf${ch}`);
    }
    for (const ch of [...'áíóúâêîôûãõçëïÁÍÓÚÂÊÎÔÛÃÕËÏÝýÿŠšŽžŒœ']) {
        add(`accented UCS-2 ${ch}`, `caf${ch}`);
    }
    add('façade', 'façade');
    add('no-break space', 'a\u00a0b');
    add('typographic quotes', '\u201cquoted\u201d and \u2019apostrophe\u2019');

    for (const ch of GREEK_CAPITALS) {
        add(`greek capital ${ch}`, ch);
    }
    add('greek capitals, all', GREEK_CAPITALS.join(''));
    add('greek look-alike capitals', 'ΑΒΓ');
    add('greek text', 'Καλημέρα κόσμε');
    add('cyrillic text', 'Привет, мир');

    add('emoji', '\u{1F600}');
    add('emoji in text', 'Hi \u{1F600}!');
    add('emoji x35 (70 units)', '\u{1F600}'.repeat(35));
    add('emoji x36 (72 units)', '\u{1F600}'.repeat(36));
    add('emoji pair across 67', `${'a'.repeat(66)}\u{1F600}${'a'.repeat(66)}`);
    add('emoji pair before 67', `${'a'.repeat(65)}\u{1F600}${'a'.repeat(67)}`);
    add('musical symbol (non-BMP)', 'clef \u{1D11E}');
    add('flag across segments', `${'a'.repeat(65)}${FLAG}${'a'.repeat(65)}`);
    add('flag inside a segment', `${'a'.repeat(10)}${FLAG}${'a'.repeat(120)}`);
    add('ZWJ sequence across segments', `${'a'.repeat(62)}${FAMILY}${'a'.repeat(64)}`);

    for (const length of [1, 7, 8, 9, 15, 16, 152, 153, 154, 159, 160, 161, 305, 306, 307, 459,
                          460, 1000]) {
        add(`GSM x${length}`, 'a'.repeat(length));
    }
    for (const count of [79, 80, 81]) {
        add(`euro x${count}`, '€'.repeat(count));
    }
    add('escape at the end of a segment (161)', `${'x'.repeat(152)}€${'x'.repeat(7)}`);
    add('escape at the end of a segment (306)', `${'x'.repeat(152)}€${'x'.repeat(152)}`);
    add('escape inside a segment (306)', `${'x'.repeat(151)}€${'x'.repeat(153)}`);
    for (const length of [69, 70, 71, 134, 135, 201, 202]) {
        add(`UCS-2 x${length}`, 'ç'.repeat(length));
    }
    add('UCS-2 text of 70', `ç${'a'.repeat(69)}`);
    add('UCS-2 text of 71', `ç${'a'.repeat(70)}`);
    add('packing: 7 septets', 'abcdefg');
    add('packing: 8 septets ending in @', 'abcdefg@');
    add('packing: 15 septets', 'abcdefghijklmno');
    return corpus;
}

// ---- Known differences -------------------------------------------------------------------

const KNOWN_DIFFERENCES = [
    {
        id: 'form-feed',
        names: ['form feed', 'form feed in text'],
        fields: ['encoding'],
        reason: 'The gateway\'s extension table holds nine characters; the form feed (escape + '
            + '0x0A) is not one of them, so a text with it goes as UCS-2. '
            + 'sms-segments-calculator counts it as a GSM extension character.',
    },
    {
        id: 'grapheme-clusters',
        names: ['flag across segments', 'ZWJ sequence across segments'],
        fields: ['segments'],
        reason: 'The gateway keeps a surrogate pair inside one segment but may split a grapheme '
            + 'of several code points (a flag, a ZWJ sequence) between segments; '
            + 'sms-segments-calculator moves the whole grapheme to the next segment.',
    },
    {
        id: 'cr-fill',
        rule: 'septet count 8n-1',
        fields: ['packed (last 7 bits)', 'unpacked (trailing CR)'],
        reason: 'When seven spare bits remain after the last septet, gsm7 fills them with a '
            + 'carriage return; the gateway\'s packing leaves them zero, and its unpacking keeps '
            + 'a carriage return it finds there. All other bits are compared.',
    },
    {
        id: 'node-pdu-section-sign',
        rule: 'texts with "§", decoded by node-pdu',
        fields: ['packed behind header ...'],
        reason: 'node-pdu reads septet 0x5F as "`"; the default alphabet (and gsm7, and the '
            + 'gateway) has "§" there. node-pdu\'s output is compared with our text with that one '
            + 'substitution made.',
    },
    {
        id: 'trailing-at',
        names: ['packing: 8 septets ending in @'],
        fields: ['unpacked'],
        reason: 'The gateway\'s unpacking drops a last septet 0 ("@") that ends exactly on an octet '
            + 'boundary, taking it for filler; gsm7 keeps it.',
    },
];

// ---- Running the probe -------------------------------------------------------------------

const hex = (text) => Buffer.from(text, 'utf8').toString('hex').toUpperCase();
const fromHex = (digits) => Buffer.from(digits, 'hex').toString('utf8');
const show = (text) => {
    const json = JSON.stringify(text);
    return json.length > 70 ? `${json.slice(0, 60)}..." (${[...text].length} chars)` : json;
};

function runProbe(probe, requests) {
    const result = spawnSync(probe, [], {
        input: `${requests.join('\n')}\n`,
        encoding: 'utf8',
        maxBuffer: 64 * 1024 * 1024,
    });
    if (result.error || result.status !== 0) {
        console.error(`textcodec_probe failed: ${result.error ?? `exit ${result.status}`}`);
        console.error(result.stderr);
        process.exit(1);
    }
    const lines = result.stdout.split('\n').filter((line) => line !== '');
    if (lines.length !== requests.length) {
        console.error(`textcodec_probe answered ${lines.length} of ${requests.length} requests`);
        process.exit(1);
    }
    return lines.map((line) => JSON.parse(line));
}

// An SMS-DELIVER with the user data header indicator set, carrying `udh` and our packed data,
// for node-pdu to decode.
function deliverPdu(udh, packed, septets) {
    const udhOctets = udh.length / 2;
    const length = Math.ceil((udhOctets * 8) / 7) + septets;
    return `00440B919746121611F1000081117002122223${length.toString(16).padStart(2, '0')}`
        + `${udh}${packed}`;
}

// Headers of 4, 6 and 7 octets: 3, 1 and 0 fill bits before the first septet.
const HEADERS = ['03240101', '050003AB0201', '06080400010201'];

// ---- Comparing ---------------------------------------------------------------------------

function main() {
    const probe = process.argv[2];
    if (!probe) {
        console.error('usage: node gsm_crosscheck.mjs <path of textcodec_probe>');
        process.exit(2);
    }
    const { gsm7, SegmentedMessage, pdu } = loadPackages();
    const corpus = buildCorpus();
    const byName = new Map(corpus.map((entry) => [entry.name, entry]));
    for (const difference of KNOWN_DIFFERENCES) {
        for (const name of difference.names ?? []) {
            if (!byName.has(name)) {
                throw new Error(`known difference ${difference.id} names no corpus text "${name}"`);
            }
        }
    }
    const exempt = (name, field) => KNOWN_DIFFERENCES.find(
        (d) => (d.names ?? []).includes(name) && d.fields.includes(field));

    const ours = runProbe(probe, corpus.map((entry) => `text ${hex(entry.text)}`));

    // Second round: our unpacking of gsm7's packing, and our packing behind each header.
    const followUps = [];
    const peers = corpus.map((entry, i) => {
        const calculator = new SegmentedMessage(entry.text);
        const peer = {
            encoding: calculator.encodingName,
            septets: calculator.encodingName === 'GSM-7' ? calculator.numberOfCharacters : null,
            units: calculator.encodingName === 'UCS-2' ? calculator.messageSize / 16 : null,
            segments: calculator.segmentsCount,
        };
        const gsm = !ours[i].unicode && peer.encoding === 'GSM-7';
        if (gsm) {
            peer.packed = Buffer.from(gsm7.encode(entry.text)).toString('hex').toUpperCase();
            peer.unpackRequest = followUps.push(`unpack 0 ${peer.packed}`) - 1;
            peer.headerRequests = HEADERS.map((udh) =>
                followUps.push(`pack ${udh.length / 2} ${hex(entry.text)}`) - 1);
        }
        return peer;
    });
    const answers = runProbe(probe, followUps);

    const failures = [];
    const seenDifferences = new Map();
    let comparisons = 0;
    const compare = (entry, field, mine, theirs, peerName) => {
        const known = exempt(entry.name, field);
        const same = mine === theirs;
        if (known) {
            if (same) {
                failures.push(`${entry.name}: listed difference ${known.id} on ${field} no longer `
                    + `shows (both ${JSON.stringify(mine)}): update KNOWN_DIFFERENCES`);
            } else {
                seenDifferences.set(known.id, (seenDifferences.get(known.id) ?? 0) + 1);
            }
            return;
        }
        comparisons++;
        if (!same) {
            failures.push(`${entry.name} ${show(entry.text)}\n    ${field}: msgrelay `
                + `${JSON.stringify(mine)}, ${peerName} ${JSON.stringify(theirs)}`);
        }
    };
    const noteRule = (id) => seenDifferences.set(id, (seenDifferences.get(id) ?? 0) + 1);

    corpus.forEach((entry, i) => {
        const mine = ours[i];
        const peer = peers[i];
        const calculator = 'sms-segments-calculator';
        compare(entry, 'encoding', mine.unicode ? 'UCS-2' : 'GSM-7', peer.encoding, calculator);
        if (peer.septets !== null && !mine.unicode) {
            compare(entry, 'septets', mine.septets, peer.septets, calculator);
        }
        if (peer.units !== null && mine.unicode) {
            compare(entry, 'units', mine.units, peer.units, calculator);
        }
        compare(entry, 'segments', mine.segments, peer.segments, calculator);
        if (peer.packed === undefined) {
            return;
        }

        // Packing: gsm7 puts a carriage return in seven spare bits at the end (cr-fill).
        const crFill = mine.septets % 8 === 7;
        if (crFill) {
            const last = parseInt(peer.packed.slice(-2), 16);
            const myLast = parseInt(mine.packed.slice(-2), 16);
            compare(entry, 'packed, all but the spare bits', mine.packed.slice(0, -2)
                + (myLast & 1).toString(), peer.packed.slice(0, -2) + (last & 1).toString(), 'gsm7');
            compare(entry, 'spare bits left zero by msgrelay', myLast >> 1, 0, 'msgrelay itself');
            compare(entry, 'spare bits filled with CR by gsm7', last >> 1, 0x0d, 'gsm7 itself');
            noteRule('cr-fill');
        } else {
            compare(entry, 'packed', mine.packed, peer.packed, 'gsm7');
        }

        // Unpacking gsm7's packing: a CR found in the spare bits is kept (cr-fill).
        const unpacked = answers[peer.unpackRequest];
        const expected = crFill ? `${entry.text}\r` : entry.text;
        compare(entry, 'unpacked', unpacked.error ?? fromHex(unpacked.text), expected,
            crFill ? 'gsm7 (plus the CR of its fill)' : 'gsm7');

        // Our packing behind headers of each fill-bit phase, decoded by node-pdu.
        HEADERS.forEach((udh, h) => {
            const packed = answers[peer.headerRequests[h]].packed;
            if (udh.length / 2 + packed.length / 2 > 140) {
                return;  // more than one message holds
            }
            const decoded = pdu.parse(deliverPdu(udh, packed, mine.septets)).data.getText();
            let expectedByNodePdu = entry.text;
            if (entry.text.includes('§')) {
                expectedByNodePdu = entry.text.replaceAll('§', '`');
                noteRule('node-pdu-section-sign');
            }
            compare(entry, `packed behind header ${udh}`, expectedByNodePdu, decoded, 'node-pdu');
        });
    });

    for (const difference of KNOWN_DIFFERENCES) {
        const count = seenDifferences.get(difference.id) ?? 0;
        if (count === 0) {
            failures.push(`known difference ${difference.id} was not met by any text: update `
                + 'KNOWN_DIFFERENCES or the corpus');
        } else {
            console.log(`known difference ${difference.id} (${count}x): ${difference.reason}`);
        }
    }
    if (failures.length > 0) {
        console.log(`\n${failures.length} disagreement(s) with the independent implementations:`);
        for (const failure of failures) {
            console.log(`  ${failure}`);
        }
        console.log(`\ntextcodec cross-check FAILED: ${corpus.length} texts, ${comparisons} `
            + `comparisons, ${failures.length} failed`);
        process.exit(1);
    }
    console.log(`textcodec cross-check passed: ${corpus.length} texts, ${comparisons} comparisons `
        + 'agree with gsm7, sms-segments-calculator and node-pdu');
}

main();
