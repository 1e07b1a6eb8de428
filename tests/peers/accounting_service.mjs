// A stand-in accounting service for the end-to-end tests: an HTTP server on 127.0.0.1 that
// prints {"port":N} once it listens, then one JSON line per request ({"request":"<path and
// query>"}), and answers every request 200 with a text/plain reply body.
//
// Options:
//   --reply TEXT          the reply body (default "PreAuth=Allow"); "\r\n" in TEXT is a line break
//   --reply-if NEEDLE=TEXT  answer TEXT to a request whose path and query hold NEEDLE (may be
//                         repeated; the first that matches wins over --reply)
// It exits when its stdin closes.
import http from 'node:http';

const opts = { reply: 'PreAuth=Allow', replyIf: [] };
for (let i = 2; i < process.argv.length; ++i) {
    const arg = process.argv[i];
    const next = () => process.argv[++i].replaceAll('\\r\\n', '\r\n');
    if (arg === '--reply') opts.reply = next();
    else if (arg === '--reply-if') {
        const value = next();
        const eq = value.indexOf('=');
        opts.replyIf.push([value.slice(0, eq), value.slice(eq + 1)]);
    } else {
        console.error(`accounting_service.mjs: unknown option ${arg}`);
        process.exit(2);
    }
}

const server = http.createServer((request, response) => {
    console.log(JSON.stringify({ request: request.url }));
    const match = opts.replyIf.find(([needle]) => request.url.includes(needle));
    response.writeHead(200, { 'Content-Type': 'text/plain' });
    response.end(match ? match[1] : opts.reply);
});
server.listen(0, '127.0.0.1', () => {
    console.log(JSON.stringify({ port: server.address().port }));
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
