// An independent SMSC for msgrelay's SMPP tests, built on the npm package `smpp` (node-smpp).
// It listens on 127.0.0.1 only, on a free port, and prints one JSON line on stdout when ready:
//   {"port":N}
// then one flat JSON line per PDU it receives, so a test can assert what arrived:
//   {"pdu":"submit_sm","sequence":7,"status":0,"source_addr":"...","short_message":"..."}
// with the client's port as "peer_port".
// Strings stay strings, integers stay numbers, octet buffers are written as lowercase hex,
// SMPP times as ISO 8601 UTC, and short_message / message_payload as the text node-smpp decoded
// with the PDU's data_coding (0 is read as the GSM default alphabet).
//
// Flags:
//   --system-id ID       the only system_id a bind may use (default "msgrelay")
//   --password PW        the only password a bind may use (default "secret")
//                        any other pair gets ESME_RINVPASWD (0x0E) and the link is closed
//   --hold N             hold submit_sm responses until N are pending, then send them in
//                        reverse order (windowed submits answered out of order)
//   --receipt            after each submit_sm_resp whose submit asked for one (registered_delivery
//                        bit 0), send a deliver_sm delivery receipt
//                        (esm_class 0x04, receipted_message_id and message_state TLVs)
//   --receipt-after MS   send each such receipt MS milliseconds after its submit_sm_resp
//   --enquire-link       after a successful bind, send one enquire_link to the client
//   --deliver TEXT       after a successful bind, send one mobile-originated deliver_sm with
//                        TEXT from 447700900009 to 12345
//   --submit-status N    answer every submit_sm with command_status N (e.g. 0x58) and no
//                        message id, instead of accepting it
//   --port N             listen on port N instead of a free one (an SMSC that comes back)
//   --oversize           after a successful bind, write a PDU header announcing 5000 bytes
//                        (more than SMPP's 4096-byte limit) followed by that many zero bytes
//   --deliver-on KIND    send the --deliver message only after binds of KIND (bind_receiver,
//                        bind_transmitter or bind_transceiver); may be repeated
//   --status-for ADDR=N  answer submit_sm to destination_addr ADDR with command_status N (may be
//                        repeated; takes precedence over --submit-status)
//   --resp-tlv           answer accepted submit_sm as SMPP 5.0 SMSCs do: message ids PM00001,
//                        PM00002, ... followed by an additional_status_info_text TLV "queued"
//   --deliver-count N    send the --deliver message N times, as "TEXT #1" .. "TEXT #N"
//   --redeliver-after MS a deliver_sm answered with a non-zero command_status is sent again (a
//                        new sequence) MS milliseconds later on the same session, until it is
//                        answered with 0 or the session closes (an SMSC that retries)
//   --pause-after N      once N submit_sm have been answered (over all sessions), stop answering
//                        anything: every PDU that arrives during the pause (submit_sm,
//                        enquire_link, bind, unbind) is printed and dropped unanswered
//   --pause-for S        end the pause S seconds after it began (default 0: it never ends), after
//                        which PDUs are answered again; those dropped stay unanswered
//   --deliver-file FILE  after a successful bind (of the --deliver-on kinds), send the deliver_sm
//                        described by each line of FILE, in order; a line is a JSON object with
//                        "source_addr", "destination_addr", "text" and optionally
//                        "source_addr_ton" (default 1), "dest_addr_ton" (default 0), "hex" (the body's octets as hex, in
//                        place of the text's UTF-8), "udh" (hex, sent in front of the text
//                        with the UDHI bit), "data_coding", "esm_class", "payload" (the text as
//                        message_payload instead of short_message) and "tlvs" (node-smpp TLV
//                        names and values, e.g. receipted_message_id)
//   --stall-after N      once N submit_sm have been answered (over all sessions), answer no
//                        further submit_sm, while enquire_link and the rest are still answered
//                        (an SMSC whose link is up and whose message store is stuck)
//   --bad-header-after N KIND
//                        right after the Nth submit_sm_resp (over all sessions), write a broken
//                        PDU header on that session, once: KIND "huge" announces 0x7FFFFFF0
//                        bytes, "short" announces 8, "garbage" is 16 bytes of text
//
// Besides the PDU lines:
//   - every submit_sm line carries "outstanding": the submit_sm of its session not answered yet,
//     this one included (what a windowed client has in flight), "session": the session's number,
//     and "at": the milliseconds since this SMSC started at which it arrived;
//   - every successful bind and every close of a bound session prints
//     {"event":"bound"|"closed","bind":KIND,"session":S,"transmitters":T,"receivers":R,
//      "transceivers":X}, the sessions bound per kind right after the change;
//   - every deliver_sm sent for --deliver prints {"event":"deliver","sequence":Q,"text":T}, and
//     {"event":"pause"|"resume"} marks a --pause-after pause, {"event":"bad_header","kind":K,
//     "session":S} the broken header written.
//
// It exits when its stdin closes (so a test that dies never leaves it behind) and on SIGTERM.
import fs from 'node:fs';
import smpp from 'smpp';

const ESME_ROK = 0x00;
const ESME_RINVBNDSTS = 0x04;
const ESME_RINVPASWD = 0x0e;

function parseArgs(argv) {
    const opts = { systemId: 'msgrelay', password: 'secret', hold: 0, receipt: false, receiptAfter: 0,
                   enquireLink: false, deliver: null, oversize: false, submitStatus: 0, port: 0,
                   deliverOn: [], statusFor: new Map(), respTlv: false, deliverCount: 1,
                   redeliverAfter: null, pauseAfter: null, pauseFor: 0, badHeaderAfter: null,
                   badHeaderKind: null, deliverFile: null, stallAfter: null };
    for (let i = 0; i < argv.length; ++i) {
        const arg = argv[i];
        const next = () => {
            if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
            return argv[++i];
        };
        if (arg === '--system-id') opts.systemId = next();
        else if (arg === '--password') opts.password = next();
        else if (arg === '--hold') opts.hold = Number.parseInt(next(), 10);
        else if (arg === '--receipt') opts.receipt = true;
        else if (arg === '--receipt-after') opts.receiptAfter = Number.parseInt(next(), 10);
        else if (arg === '--enquire-link') opts.enquireLink = true;
        else if (arg === '--deliver') opts.deliver = next();
        else if (arg === '--oversize') opts.oversize = true;
        else if (arg === '--resp-tlv') opts.respTlv = true;
        else if (arg === '--submit-status') opts.submitStatus = Number(next());
        else if (arg === '--port') opts.port = Number.parseInt(next(), 10);
        else if (arg === '--deliver-on') {
            const kind = next();
            if (!['bind_transmitter', 'bind_receiver', 'bind_transceiver'].includes(kind)) {
                throw new Error(`--deliver-on needs a bind kind, not ${kind}`);
            }
            opts.deliverOn.push(kind);
        }
        else if (arg === '--status-for') {
            const value = next();
            const eq = value.lastIndexOf('=');
            const status = eq > 0 ? Number(value.slice(eq + 1)) : NaN;
            if (!Number.isInteger(status) || status < 0) {
                throw new Error('--status-for needs ADDR=N with N >= 0');
            }
            opts.statusFor.set(value.slice(0, eq), status);
        }
        else if (arg === '--deliver-file') opts.deliverFile = next();
        else if (arg === '--deliver-count') opts.deliverCount = Number.parseInt(next(), 10);
        else if (arg === '--redeliver-after') opts.redeliverAfter = Number.parseInt(next(), 10);
        else if (arg === '--pause-after') opts.pauseAfter = Number.parseInt(next(), 10);
        else if (arg === '--pause-for') opts.pauseFor = Number(next());
        else if (arg === '--stall-after') opts.stallAfter = Number.parseInt(next(), 10);
        else if (arg === '--bad-header-after') {
            opts.badHeaderAfter = Number.parseInt(next(), 10);
            opts.badHeaderKind = next();
            if (!['huge', 'short', 'garbage'].includes(opts.badHeaderKind)) {
                throw new Error(`--bad-header-after needs huge, short or garbage`);
            }
        }
        else throw new Error(`unknown flag ${arg}`);
    }
    for (const [name, value] of [['--deliver-count', opts.deliverCount],
                                 ['--redeliver-after', opts.redeliverAfter ?? 0],
                                 ['--pause-after', opts.pauseAfter ?? 0],
                                 ['--pause-for', opts.pauseFor],
                                 ['--stall-after', opts.stallAfter ?? 0],
                                 ['--bad-header-after', opts.badHeaderAfter ?? 1]]) {
        if (!Number.isFinite(value) || value < 0) throw new Error(`${name} needs a number >= 0`);
    }
    if (!Number.isInteger(opts.hold) || opts.hold < 0) throw new Error('--hold needs N >= 0');
    if (!Number.isInteger(opts.receiptAfter) || opts.receiptAfter < 0) {
        throw new Error('--receipt-after needs MS >= 0');
    }
    if (!Number.isInteger(opts.submitStatus) || opts.submitStatus < 0) {
        throw new Error('--submit-status needs a status >= 0');
    }
    return opts;
}

const opts = parseArgs(process.argv.slice(2));

function emit(object) {
    process.stdout.write(JSON.stringify(object) + '\n');
}

// One flat record per received PDU; the header fields get short fixed names.
const HEADER_KEYS = new Set(['command', 'command_id', 'command_length', 'command_status',
                             'sequence_number', 'sm_length']);

function flatValue(value) {
    if (Buffer.isBuffer(value)) return value.toString('hex');
    // node-smpp turns SMPP times into Date objects; absolute ones print exactly in UTC.
    if (value instanceof Date) return value.toISOString();
    if (value && typeof value === 'object' && 'message' in value) {
        // node-smpp's decoded short_message / message_payload: {udh?, message}
        const text = Buffer.isBuffer(value.message) ? value.message.toString('hex')
                                                    : String(value.message);
        return text;
    }
    if (typeof value === 'number' || typeof value === 'string' || typeof value === 'boolean') {
        return value;
    }
    if (value === null || value === undefined) return '';
    return String(value);
}

// The user data header node-smpp split off a short_message (esm_class 0x40), as the hex of the
// whole header with its length octet in front; undefined without one.
function udhHex(shortMessage) {
    if (!shortMessage || typeof shortMessage !== 'object' || !Array.isArray(shortMessage.udh) ||
        shortMessage.udh.length === 0) {
        return undefined;
    }
    const elements = Buffer.concat(shortMessage.udh);
    return Buffer.concat([Buffer.from([elements.length]), elements]).toString('hex');
}

function describe(pdu) {
    const record = { pdu: pdu.command, sequence: pdu.sequence_number,
                     status: pdu.command_status };
    for (const key of Object.keys(pdu)) {
        if (HEADER_KEYS.has(key) || typeof pdu[key] === 'function') continue;
        record[key] = flatValue(pdu[key]);
    }
    const udh = udhHex(pdu.short_message);
    if (udh !== undefined) record.udh = udh;
    return record;
}

function receiptText(messageId, submit) {
    const text = submit.short_message && typeof submit.short_message === 'object'
                     ? String(submit.short_message.message ?? '') : '';
    const stamp = '2612130000';
    return `id:${messageId} sub:001 dlvr:001 submit date:${stamp} done date:${stamp} ` +
           `stat:DELIVRD err:000 text:${text.slice(0, 20)}`;
}

let nextMessageId = 1;
let nextSessionId = 1;
let submitsAnswered = 0;  // over all sessions, for --pause-after and --bad-header-after
let badHeaderWritten = false;

// --pause-after: while paused nothing is answered.
let pausing = false;
function paused() {
    return pausing;
}
function startPause() {
    pausing = true;
    emit({ event: 'pause' });
    if (opts.pauseFor > 0) {
        setTimeout(() => {
            pausing = false;
            emit({ event: 'resume' });
        }, opts.pauseFor * 1000);
    }
}
let pauseStarted = false;

const BAD_HEADERS = {
    huge: () => {
        const header = Buffer.alloc(16);
        header.writeUInt32BE(0x7ffffff0, 0);
        header.writeUInt32BE(0x80000004, 4);
        return header;
    },
    short: () => {
        const header = Buffer.alloc(16);
        header.writeUInt32BE(8, 0);
        header.writeUInt32BE(0x80000004, 4);
        return header;
    },
    garbage: () => Buffer.from('GARBAGE!GARBAGE!', 'ascii'),
};

// Bound sessions by kind ('bind_transmitter' -> Set of sessions).
const boundSessions = new Map([['bind_transmitter', new Set()], ['bind_receiver', new Set()],
                               ['bind_transceiver', new Set()]]);

function emitBindEvent(event, kind, sessionId) {
    emit({ event, bind: kind, session: sessionId,
           transmitters: boundSessions.get('bind_transmitter').size,
           receivers: boundSessions.get('bind_receiver').size,
           transceivers: boundSessions.get('bind_transceiver').size });
}

const server = smpp.createServer((session) => {
    let bound = false;
    let boundAs = null;
    let unanswered = 0;  // submit_sm received and not answered yet
    const sessionId = nextSessionId++;
    const held = [];  // [{response, submit}] waiting for --hold
    let streamBroken = false;  // this session got the --bad-header-after header

    session.on('error', (err) => {
        process.stderr.write(`smsc: session error: ${err.message}\n`);
    });

    session.on('close', () => {
        if (boundAs !== null && boundSessions.get(boundAs).delete(session)) {
            emitBindEvent('closed', boundAs, sessionId);
        }
    });

    session.on('pdu', (pdu) => {
        const record = describe(pdu);
        // The client's local port, for routes that bind their connections to a fixed one.
        record.peer_port = session.socket.remotePort;
        if (pdu.command === 'submit_sm') {
            record.outstanding = ++unanswered;
            record.session = sessionId;
            record.at = Math.round(performance.now());
        }
        emit(record);
    });

    const respond = (response) => {
        // Behind a broken header the stream is out of step for good: nothing more is written
        // on it. (Writing on would race the gateway's close, and its reset could drop the
        // generic_nack before this peer read it.)
        if (paused() || streamBroken) return;
        if (response.command === 'submit_sm_resp') --unanswered;
        session.send(response);
        if (response.command !== 'submit_sm_resp') return;
        ++submitsAnswered;
        if (opts.badHeaderAfter !== null && !badHeaderWritten &&
            submitsAnswered >= opts.badHeaderAfter) {
            badHeaderWritten = true;
            streamBroken = true;
            session.socket.write(BAD_HEADERS[opts.badHeaderKind]());
            emit({ event: 'bad_header', kind: opts.badHeaderKind, session: sessionId });
        }
        if (opts.pauseAfter !== null && !pauseStarted && submitsAnswered >= opts.pauseAfter) {
            pauseStarted = true;
            startPause();
        }
    };

    // One --deliver message, sent again after --redeliver-after while it is refused.
    const deliver = (text) => {
        const pdu = new smpp.PDU('deliver_sm', {
            source_addr_ton: 1, source_addr_npi: 1, source_addr: '447700900009',
            dest_addr_ton: 0, dest_addr_npi: 1, destination_addr: '12345',
            data_coding: 0, short_message: text,
        });
        const sent = session.send(pdu, (response) => {
            if (response.command_status !== 0 && opts.redeliverAfter !== null) {
                setTimeout(() => deliver(text), opts.redeliverAfter);
            }
        });
        if (sent) emit({ event: 'deliver', sequence: pdu.sequence_number, text });
    };

    // One line of --deliver-file.
    const deliverDescribed = (d) => {
        const body = d.hex !== undefined ? Buffer.from(d.hex, 'hex') : Buffer.from(d.text ?? '', 'utf8');
        const fields = {
            source_addr_ton: d.source_addr_ton ?? 1, source_addr_npi: 1,
            source_addr: d.source_addr, dest_addr_ton: d.dest_addr_ton ?? 0, dest_addr_npi: 1,
            destination_addr: d.destination_addr, data_coding: d.data_coding ?? 0,
            esm_class: d.esm_class ?? 0,
        };
        if (d.payload) {
            fields.short_message = Buffer.alloc(0);
            fields.message_payload = body;
        } else if (d.udh) {
            const udh = Buffer.from(d.udh, 'hex');
            fields.short_message = Buffer.concat([udh, body]);
            fields.esm_class |= 0x40;
        } else {
            fields.short_message = body;
        }
        Object.assign(fields, d.tlvs ?? {});
        const pdu = new smpp.PDU('deliver_sm', fields);
        if (session.send(pdu)) emit({ event: 'deliver', sequence: pdu.sequence_number, text: d.text });
    };

    const sendReceipt = (messageId, submit) => {
        const text = Buffer.from(receiptText(messageId, submit), 'ascii');
        session.send(new smpp.PDU('deliver_sm', {
            source_addr_ton: submit.dest_addr_ton,
            source_addr_npi: submit.dest_addr_npi,
            source_addr: submit.destination_addr,
            dest_addr_ton: submit.source_addr_ton,
            dest_addr_npi: submit.source_addr_npi,
            destination_addr: submit.source_addr,
            esm_class: 0x04,
            data_coding: 0,
            short_message: text,
            receipted_message_id: messageId,
            message_state: 2,  // DELIVERED
        }));
    };

    const answerSubmit = (response, submit) => {
        respond(response);
        if (opts.receipt && (submit.registered_delivery & 0x01) !== 0) {
            if (opts.receiptAfter > 0) {
                setTimeout(() => sendReceipt(response.message_id, submit), opts.receiptAfter);
            } else {
                sendReceipt(response.message_id, submit);
            }
        }
    };

    const onBind = (pdu) => {
        if (paused()) return;
        if (bound) {
            session.send(pdu.response({ command_status: 0x05 /* ESME_RALYBND */ }));
            return;
        }
        if (pdu.system_id !== opts.systemId || pdu.password !== opts.password) {
            session.send(pdu.response({ command_status: ESME_RINVPASWD }), undefined,
                         () => session.close());
            return;
        }
        bound = true;
        boundAs = pdu.command;
        session.send(pdu.response({ system_id: 'nodesmsc' }));
        boundSessions.get(boundAs).add(session);
        emitBindEvent('bound', boundAs, sessionId);
        if (opts.enquireLink) session.send(new smpp.PDU('enquire_link', {}));
        if (opts.deliver !== null &&
            (opts.deliverOn.length === 0 || opts.deliverOn.includes(boundAs))) {
            if (opts.deliverCount === 1) {
                deliver(opts.deliver);
            } else {
                for (let i = 1; i <= opts.deliverCount; ++i) deliver(`${opts.deliver} #${i}`);
            }
        }
        if (opts.deliverFile !== null &&
            (opts.deliverOn.length === 0 || opts.deliverOn.includes(boundAs))) {
            for (const line of fs.readFileSync(opts.deliverFile, 'utf8').split('\n')) {
                if (line.trim() !== '') deliverDescribed(JSON.parse(line));
            }
        }
        if (opts.oversize) {
            const header = Buffer.alloc(16);
            header.writeUInt32BE(5000, 0);
            header.writeUInt32BE(0x00000005, 4);
            header.writeUInt32BE(0, 8);
            header.writeUInt32BE(0x7ffffff0, 12);
            session.socket.write(Buffer.concat([header, Buffer.alloc(5000 - 16)]));
        }
    };
    session.on('bind_transmitter', onBind);
    session.on('bind_receiver', onBind);
    session.on('bind_transceiver', onBind);

    session.on('submit_sm', (pdu) => {
        if (!bound) {
            respond(pdu.response({ command_status: ESME_RINVBNDSTS }));
            return;
        }
        if (opts.stallAfter !== null && submitsAnswered >= opts.stallAfter) return;
        const status = opts.statusFor.get(pdu.destination_addr) ?? opts.submitStatus;
        if (status !== 0) {
            respond(pdu.response({ command_status: status }));
            return;
        }
        const response = opts.respTlv
            ? pdu.response({ message_id: 'PM' + String(nextMessageId++).padStart(5, '0'),
                             additional_status_info_text: 'queued' })
            : pdu.response({ message_id: String(nextMessageId++) });
        if (opts.hold <= 1) {
            answerSubmit(response, pdu);
            return;
        }
        held.push({ response, submit: pdu });
        if (held.length >= opts.hold) {
            while (held.length > 0) {
                const { response: r, submit: s } = held.pop();
                answerSubmit(r, s);
            }
        }
    });

    session.on('enquire_link', (pdu) => {
        if (paused()) return;
        session.send(pdu.response());
    });

    session.on('unbind', (pdu) => {
        if (paused()) return;
        session.send(pdu.response(), undefined, () => session.close());
    });
});

server.on('error', (err) => {
    process.stderr.write(`smsc: server error: ${err.message}\n`);
    process.exit(2);
});

server.listen(opts.port, '127.0.0.1', () => {
    const address = server.address();
    if (address.address !== '127.0.0.1' || address.port === 0) {
        process.stderr.write(`smsc: unexpected listen address ${JSON.stringify(address)}\n`);
        process.exit(2);
    }
    emit({ port: address.port });
});

process.on('SIGTERM', () => process.exit(0));
// The test that read our stdout is gone: leave quietly.
process.stdout.on('error', () => process.exit(0));
process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
process.stdin.resume();
