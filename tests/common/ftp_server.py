#!/usr/bin/python3
"""A real FTP server for the tests, on 127.0.0.1 and a free port.

Prints the port on the first line of standard output once it listens, then serves until killed.
Every command a client sends is appended to the command log (the password masked), so a test
reads back what went over the wire.

  ftp_server.py --log FILE --user NAME:PASSWORD:HOME[:PERMISSIONS] [--user ...]
                [--no-final-reply] [--truncate-stored BYTES] [--throttle BYTES_PER_SECOND]
                [--tls CERT KEY]
"""
import argparse
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--user", action="append", default=[])
    ap.add_argument("--no-final-reply", action="store_true", help="never answer a STOR once its data has arrived")
    ap.add_argument("--truncate-stored", type=int, default=-1, help="keep only this many bytes of a stored file")
    ap.add_argument("--throttle", type=int, default=0, help="receive at most this many bytes per second")
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = ap.parse_args()

    authorizer = DummyAuthorizer()
    for spec in args.user:
        name, password, home, *perm = spec.split(":")
        authorizer.add_user(name, password, home, perm=perm[0] if perm else "elradfmwMT")

    if args.tls:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler
    else:
        base = FTPHandler

    log = open(args.log, "a", buffering=1, encoding="utf-8")

    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            shown = "PASS ****" if cmd == "PASS" else line
            log.write(shown + "\n")
            return super().pre_process_command(line, cmd, arg)

        def respond(self, resp, logfun=None):
            if args.no_final_reply and resp.startswith("226") and getattr(self, "_last_stor", False):
                self._last_stor = False
                log.write("(final reply withheld)\n")
                return
            if logfun is None:
                return super().respond(resp)
            return super().respond(resp, logfun)

        def ftp_STOR(self, file, mode="w"):
            self._last_stor = True
            return super().ftp_STOR(file, mode)

        def on_file_received(self, file):
            if args.truncate_stored >= 0:
                with open(file, "r+b") as f:
                    f.truncate(args.truncate_stored)

    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    Handler.auth_failed_timeout = 0  # a wrong password is answered at once
    if args.tls:
        from pyftpdlib.handlers import TLS_DTPHandler

        class TlsData(TLS_DTPHandler):
            # libcurl starts the data connection's TLS before it sends STOR; pyftpdlib would take
            # that early traffic for a hang-up.
            def readable(self):
                if getattr(self, "_ssl_accepting", False):
                    return True
                return super().readable()

        Handler.dtp_handler = TlsData
        Handler.certfile, Handler.keyfile = args.tls
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    elif args.throttle > 0:
        class Throttled(ThrottledDTPHandler):
            read_limit = args.throttle
            write_limit = args.throttle
        Handler.dtp_handler = Throttled

    # The test that started us holds our standard input; when it ends, however it ends, so do we.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server = FTPServer(("127.0.0.1", 0), Handler)
    sys.stdout.write("%d\n" % server.socket.getsockname()[1])
    sys.stdout.flush()
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    main()
