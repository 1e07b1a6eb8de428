// A small SMTP server for msgrelay's e-mail tests, with Node's own net and tls modules only.
// It listens on 127.0.0.1 on a free port and prints {"port":N} when ready, then one flat JSON
// line per mail it accepted:
//   {"event":"mail","from":"<a@b>","to":"<c@d>","tls":true,"data":"<the message, CR LF lines>"}
// (several recipients are joined by ","), and {"event":"starttls"} after each STARTTLS.
//
// Flags:
//   --tls CERT KEY   offer STARTTLS with this certificate and key (PEM files)
//   --require-tls    refuse MAIL FROM with 530 until STARTTLS was done
//
// It exits when its stdin closes and on SIGTERM.
import fs from 'node:fs';
import net from 'node:net';
import tls from 'node:tls';

const opts = { cert: null, key: null, requireTls: false };
for (let i = 2; i < process.argv.length; ++i) {
    const arg = process.argv[i];
    if (arg === '--tls') {
        opts.cert = fs.readFileSync(process.argv[++i]);
        opts.key = fs.readFileSync(process.argv[++i]);
    } else if (arg === '--require-tls') {
        opts.requireTls = true;
    } else {
        process.stderr.write(`smtp_sink: unknown flag ${arg}\n`);
        process.exit(2);
    }
}

function emit(record) {
    process.stdout.write(JSON.stringify(record) + '\n');
}

function serve(socket) {
    let secure = false;
    let buffer = '';
    let from = null;
    let to = [];
    let inData = false;
    let data = '';

    const write = (line) => socket.write(line + '\r\n');

    const onLine = (line) => {
        if (inData) {
            if (line === '.') {
                inData = false;
                emit({ event: 'mail', from, to: to.join(','), tls: secure, data });
                from = null;
                to = [];
                data = '';
                write('250 OK queued');
                return;
            }
            data += (line.startsWith('..') ? line.slice(1) : line) + '\r\n';
            return;
        }
        const verb = line.slice(0, 4).toUpperCase();
        if (verb === 'EHLO' || verb === 'HELO') {
            const offers = ['250-smtp-sink'];
            if (opts.cert && !secure) offers.push('250-STARTTLS');
            offers.push('250 8BITMIME');
            for (const offer of offers) write(offer);
        } else if (line.toUpperCase() === 'STARTTLS' && opts.cert && !secure) {
            write('220 Go ahead');
            socket.removeAllListeners('data');
            const upgraded = new tls.TLSSocket(socket, {
                isServer: true, cert: opts.cert, key: opts.key,
            });
            upgraded.on('error', () => {});
            secure = true;
            buffer = '';
            emit({ event: 'starttls' });
            attach(upgraded);
            socket = upgraded;
        } else if (verb === 'MAIL') {
            if (opts.requireTls && !secure) {
                write('530 Must issue a STARTTLS command first');
                return;
            }
            from = line.slice(line.indexOf(':') + 1).trim();
            write('250 OK');
        } else if (verb === 'RCPT') {
            to.push(line.slice(line.indexOf(':') + 1).trim());
            write('250 OK');
        } else if (verb === 'DATA') {
            inData = true;
            write('354 End data with <CR><LF>.<CR><LF>');
        } else if (verb === 'QUIT') {
            write('221 Bye');
            socket.end();
        } else if (verb === 'RSET' || verb === 'NOOP') {
            write('250 OK');
        } else {
            write('502 Command not implemented');
        }
    };

    const attach = (stream) => {
        stream.on('data', (chunk) => {
            buffer += chunk.toString('latin1');
            let end;
            while ((end = buffer.indexOf('\r\n')) >= 0) {
                const line = buffer.slice(0, end);
                buffer = buffer.slice(end + 2);
                onLine(line);
            }
        });
        stream.on('error', () => {});
    };

    attach(socket);
    write('220 smtp-sink ESMTP');
}

const server = net.createServer(serve);
server.listen(0, '127.0.0.1', () => emit({ port: server.address().port }));
process.on('SIGTERM', () => process.exit(0));
process.stdout.on('error', () => process.exit(0));
process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
process.stdin.resume();
