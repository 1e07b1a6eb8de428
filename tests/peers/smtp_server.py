#!/usr/bin/python3
"""An SMTP server for msgrelay's alert-mail tests: Debian's aiosmtpd on 127.0.0.1.

It prints {"port":N} once it listens, then writes each accepted mail to DIR as one flat JSON
file, "mail-0001.json", "mail-0002.json", ... (written under a hidden name and renamed, so a
reader never sees half a file):
  {"from": "a@b", "to": "c@d,e@f", "tls": true, "auth": "user", "data": "<message, CR LF lines>"}

Flags:
  --port N            listen on port N (required)
  --dir DIR           where the mails go (required)
  --tls CERT KEY      offer STARTTLS with this certificate and key (PEM files)
  --require-tls       refuse MAIL FROM until STARTTLS was done
  --auth USER:PASS    require AUTH (PLAIN or LOGIN) with these credentials
  --auth-in-clear     allow AUTH before STARTTLS (a server on loopback)

It exits when its stdin closes and on SIGTERM.
"""
import argparse
import json
import os
import signal
import ssl
import sys
import logging
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Sink:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            name = "mail-%04d.json" % self.count
        record = {
            "from": envelope.mail_from,
            "to": ",".join(envelope.rcpt_tos),
            "tls": session.ssl is not None,
            "auth": (session.auth_data.login.decode("utf-8", "replace")
                     if isinstance(session.auth_data, LoginPassword) else ""),
            "data": envelope.original_content.decode("utf-8", "replace"),
        }
        hidden = os.path.join(self.directory, "." + name)
        with open(hidden, "w", encoding="utf-8") as out:
            json.dump(record, out)
        os.rename(hidden, os.path.join(self.directory, name))
        return "250 Message accepted for delivery"


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode() and
              auth_data.password == password.encode())
        # handled=False: aiosmtpd itself answers 535 to wrong credentials.
        return AuthResult(success=ok, handled=False, auth_data=auth_data)
    return authenticate


def main():
    # AUTH in clear on loopback is what --auth-in-clear asks for: no warning about it.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--require-tls", action="store_true")
    parser.add_argument("--auth")
    parser.add_argument("--auth-in-clear", action="store_true")
    args = parser.parse_args()

    options = {"require_starttls": args.require_tls, "auth_require_tls": not args.auth_in_clear}
    if args.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.tls[0], args.tls[1])
        options["tls_context"] = context
    if args.auth:
        user, _, password = args.auth.partition(":")
        options["authenticator"] = make_authenticator(user, password)
        options["auth_required"] = True
    controller = Controller(Sink(args.dir), hostname="127.0.0.1", port=args.port, **options)
    controller.start()  # returns once the server answers
    print(json.dumps({"port": args.port}), flush=True)

    def stop(*_):
        # Every mail was on disk before it was answered: nothing to finish.
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    sys.stdin.read()  # until the test closes our stdin
    stop()


if __name__ == "__main__":
    main()
