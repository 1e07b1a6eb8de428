// An independent SMPP client (ESME) for msgrelay's server-side SMPP tests, built on the npm
// package `smpp` (node-smpp). It connects to 127.0.0.1:PORT, prints {"port":PORT} once the TCP
// connection stands, then one flat JSON line per PDU it receives (the header's command_length
// included, so a test can check the exact size of a bind response):
//   {"pdu":"bind_transceiver_resp","sequence":1,"status":0,"command_length":28,...}
// and {"event":"closed"} when the server closes the connection.
//
// Flags:
//   --port N             the server's port on 127.0.0.1 (required)
//   --bind KIND          transmitter | receiver | transceiver | none (default transceiver)
//   --version V          interface_version of the bind, decimal or 0x.. (default 0x34)
//   --system-id ID       (default "client")
//   --password PW        (default "secret")
//   --submit-first       send one submit_sm before binding
//   --submit N           after a successful bind, send N submit_sm (text "message <i>")
//   --hold N             hold deliver_sm responses until N are pending, then answer them in
//                        reverse order (a windowed deliver answered out of order)
//   --unbind             after the submissions are answered, send unbind
//   --tls                connect with TLS (ssmpp), without checking the server's certificate
//   --window N           keep at most N submit_sm outstanding (the rest go as answers arrive);
//                        default: all --submit at once
//   --text T             the text of each submit_sm instead of "message <i>" (<i> in T is
//                        replaced by the index)
//   --payload            carry the text in message_payload (sm_length 0)
//   --to ADDR            destination_addr of the submit_sm (may be empty); given more than once,
//                        submit i goes to the i-th (the last one for the rest)
//   --to-ton N           dest_addr_ton of the submit_sm (default 1)
//   --dcs N              data_coding of the submit_sm, decimal or 0x.. (default: node-smpp's)
//   --hex                the text is the octets of the body as hex, sent as they are
//   --deliver-status N   answer every deliver_sm with command_status N (e.g. 0x58)
//   --summary            print submit_sm_resp lines only as one summary once all --submit are
//                        answered: {"event":"submitted","answered":N,"ok":K,"ids":U} (U: distinct
//                        message ids among the accepted)
//
// It exits when its stdin closes (so a test that dies never leaves it behind) and on SIGTERM.
import smpp from 'smpp';

function parseArgs(argv) {
    const opts = { port: 0, bind: 'transceiver', version: 0x34, systemId: 'client',
                   password: 'secret', submitFirst: false, submit: 0, hold: 0, unbind: false,
                   tls: false, window: 0, text: null, payload: false, deliverStatus: 0,
                   summary: false, to: [], toTon: 1, dcs: null, hex: false };
    for (let i = 0; i < argv.length; ++i) {
        const arg = argv[i];
        const next = () => {
            if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
            return argv[++i];
        };
        if (arg === '--port') opts.port = Number.parseInt(next(), 10);
        else if (arg === '--bind') opts.bind = next();
        else if (arg === '--version') opts.version = Number(next());
        else if (arg === '--system-id') opts.systemId = next();
        else if (arg === '--password') opts.password = next();
        else if (arg === '--submit-first') opts.submitFirst = true;
        else if (arg === '--submit') opts.submit = Number.parseInt(next(), 10);
        else if (arg === '--hold') opts.hold = Number.parseInt(next(), 10);
        else if (arg === '--unbind') opts.unbind = true;
        else if (arg === '--tls') opts.tls = true;
        else if (arg === '--window') opts.window = Number.parseInt(next(), 10);
        else if (arg === '--text') opts.text = next();
        else if (arg === '--payload') opts.payload = true;
        else if (arg === '--deliver-status') opts.deliverStatus = Number(next());
        else if (arg === '--summary') opts.summary = true;
        else if (arg === '--to') opts.to.push(next());
        else if (arg === '--to-ton') opts.toTon = Number(next());
        else if (arg === '--dcs') opts.dcs = Number(next());
        else if (arg === '--hex') opts.hex = true;
        else throw new Error(`unknown flag ${arg}`);
    }
    if (!Number.isInteger(opts.port) || opts.port <= 0) throw new Error('--port is required');
    if (!['transmitter', 'receiver', 'transceiver', 'none'].includes(opts.bind)) {
        throw new Error(`--bind ${opts.bind}?`);
    }
    return opts;
}

const opts = parseArgs(process.argv.slice(2));

function emit(object) {
    process.stdout.write(JSON.stringify(object) + '\n');
}

const SKIP_KEYS = new Set(['command', 'command_id', 'command_status', 'sequence_number',
                           'sm_length']);

function flatValue(value) {
    if (Buffer.isBuffer(value)) return value.toString('hex');
    if (value instanceof Date) return value.toISOString();
    if (value && typeof value === 'object' && 'message' in value) {
        return Buffer.isBuffer(value.message) ? value.message.toString('hex')
                                              : String(value.message);
    }
    if (value && typeof value === 'object' && 'udh' in value) return '';
    if (typeof value === 'number' || typeof value === 'string' || typeof value === 'boolean') {
        return value;
    }
    if (value === null || value === undefined) return '';
    return String(value);
}

function describe(pdu) {
    const record = { pdu: pdu.command, sequence: pdu.sequence_number,
                     status: pdu.command_status };
    for (const key of Object.keys(pdu)) {
        if (SKIP_KEYS.has(key) || typeof pdu[key] === 'function') continue;
        record[key] = flatValue(pdu[key]);
    }
    // The UDH node-smpp split off a short_message (udhi set by the sender), as the hex of the
    // whole header with its length octet in front.
    const sm = pdu.short_message;
    if (sm && typeof sm === 'object' && Array.isArray(sm.udh) && sm.udh.length > 0) {
        const elements = Buffer.concat(sm.udh);
        record.udh = Buffer.concat([Buffer.from([elements.length]), elements]).toString('hex');
    }
    return record;
}

const session = opts.tls
    ? smpp.connect({ url: `ssmpp://127.0.0.1:${opts.port}`, rejectUnauthorized: false })
    : smpp.connect({ url: `smpp://127.0.0.1:${opts.port}` });
const held = [];

function submit(index) {
    const written = opts.text === null ? `message ${index}` : opts.text.replaceAll('<i>', String(index));
    const text = opts.hex ? Buffer.from(written, 'hex') : written;
    const to = opts.to.length === 0 ? '447700900002'
                                    : opts.to[Math.min(index, opts.to.length) - 1] ?? opts.to[0];
    const fields = {
        source_addr_ton: 1, source_addr_npi: 1, source_addr: '447700900001',
        dest_addr_ton: opts.toTon, dest_addr_npi: 1, destination_addr: to,
        registered_delivery: 1,
    };
    if (opts.dcs !== null) fields.data_coding = opts.dcs;
    if (opts.payload) fields.message_payload = text;
    else fields.short_message = text;
    session.send(new smpp.PDU('submit_sm', fields));
}

let sent = 0;
// Sends what the window allows (everything at once without one).
function submitMore() {
    while (sent < opts.submit && (opts.window <= 0 || sent - answered < opts.window)) {
        sent += 1;
        submit(sent);
    }
}

session.on(opts.tls ? 'secureConnect' : 'connect', () => {
    emit({ port: opts.port });
    if (opts.submitFirst) submit(0);
    if (opts.bind === 'none') return;
    session.send(new smpp.PDU(`bind_${opts.bind}`, {
        system_id: opts.systemId, password: opts.password, interface_version: opts.version,
    }));
});

let answered = 0;
let accepted = 0;
const ids = new Set();
session.on('pdu', (pdu) => {
    const command = pdu.command;
    if (!(opts.summary && command === 'submit_sm_resp')) emit(describe(pdu));
    if (command.startsWith('bind_') && command.endsWith('_resp') && pdu.command_status === 0) {
        submitMore();
        if (opts.submit === 0 && opts.unbind) session.send(new smpp.PDU('unbind', {}));
    } else if (command === 'submit_sm_resp') {
        answered += 1;
        if (pdu.command_status === 0) {
            accepted += 1;
            ids.add(pdu.message_id);
        }
        submitMore();
        if (answered === opts.submit && opts.summary) {
            emit({ event: 'submitted', answered, ok: accepted, ids: ids.size });
        }
        if (answered === opts.submit && opts.unbind) session.send(new smpp.PDU('unbind', {}));
    } else if (command === 'deliver_sm') {
        const response = pdu.response();
        if (opts.deliverStatus !== 0) response.command_status = opts.deliverStatus;
        if (opts.hold <= 1) {
            session.send(response);
            return;
        }
        held.push(response);
        if (held.length >= opts.hold) {
            while (held.length > 0) session.send(held.pop());
        }
    } else if (command === 'enquire_link') {
        session.send(pdu.response());
    }
});

session.on('close', () => emit({ event: 'closed' }));
session.on('error', (err) => {
    process.stderr.write(`esme: session error: ${err.message}\n`);
});

process.on('SIGTERM', () => process.exit(0));
process.stdout.on('error', () => process.exit(0));
process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
process.stdin.resume();
