// The node-smpp figure for bench/smpp_window_bench: a node-smpp client submitting to a node-smpp
// server over 127.0.0.1 in one process, keeping WINDOW submissions outstanding, and printing the
// submissions per second as one JSON line: {"window":W,"count":N,"per_second":R}.
// Usage: node smpp_pair_bench.mjs --window W --count N
import smpp from 'smpp';

const args = process.argv.slice(2);
const flag = (name, fallback) => {
    const i = args.indexOf(name);
    return i >= 0 && i + 1 < args.length ? Number.parseInt(args[i + 1], 10) : fallback;
};
const windowSize = flag('--window', 100);
const count = flag('--count', 50000);

let nextId = 1;
const server = smpp.createServer((session) => {
    session.on('bind_transceiver', (pdu) => session.send(pdu.response()));
    session.on('submit_sm', (pdu) => session.send(pdu.response({ message_id: String(nextId++) })));
    session.on('unbind', (pdu) => session.send(pdu.response(), undefined, () => session.close()));
    session.on('error', () => {});
});

server.listen(0, '127.0.0.1', () => {
    const port = server.address().port;
    const client = smpp.connect({ url: `smpp://127.0.0.1:${port}` }, () => {
        client.bind_transceiver({ system_id: 'bench', password: 'bench' }, () => {
            let sent = 0;
            let done = 0;
            const started = process.hrtime.bigint();
            const submitOne = () => {
                sent += 1;
                client.submit_sm({ source_addr: '447700900001', destination_addr: '447700900002',
                                   short_message: 'benchmark message' }, () => {
                    done += 1;
                    if (done === count) {
                        const seconds = Number(process.hrtime.bigint() - started) / 1e9;
                        process.stdout.write(JSON.stringify({ window: windowSize, count,
                                                              per_second: count / seconds }) +
                                             '\n');
                        process.exit(0);
                    }
                    if (sent < count) submitOne();
                });
            };
            for (let i = 0; i < Math.min(windowSize, count); ++i) submitOne();
        });
    });
    client.on('error', (err) => {
        process.stderr.write(`pair: ${err.message}\n`);
        process.exit(2);
    });
});
