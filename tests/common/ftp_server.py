#!/usr/bin/python3
"""A real FTP server for the tests, on 127.0.0.1 and a free port.

Prints the port on the first line of standard output once it listens, then serves until killed.
Every command a client sends is appended to the command log (the password masked), so a test
reads back what went over the wire; so is "(data sent N)" for each data connection that sent N bytes.

  ftp_server.py --log FILE --user NAME:PASSWORD:HOME[:PERMISSIONS] [--user ...]
                [--no-final-reply] [--truncate-stored BYTES] [--throttle BYTES_PER_SECOND]
                [--linger BYTES_PER_SECOND] [--die-after BYTES] [--tls CERT KEY] [--port N]
                [--hash right|wrong]

--hash offers HASH (SHA-256) in FEAT and answers it with the stored file's digest, or with a wrong
one.

--linger takes a stored file's data as fast as it comes, then writes it out at the given rate
before the final reply, so the client has sent everything long before the file is whole (other
connections are served meanwhile). --die-after ends the whole server once a store has written
that many bytes.
"""
import argparse
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer, ThreadedFTPServer


class StoredFile:
    """A file being stored, written through as the options say."""

    def __init__(self, real, linger, die_after):
        self.real, self.linger, self.die_after = real, linger, die_after
        self.name = real.name
        self.held = []
        self.written = 0

    @property
    def closed(self):
        return self.real.closed

    def write(self, chunk):
        if self.linger:
            self.held.append(bytes(chunk))
            return len(chunk)
        self.real.write(chunk)
        self.written += len(chunk)
        if 0 <= self.die_after <= self.written:
            self.real.flush()
            os._exit(1)
        return len(chunk)

    def close(self):
        data = b"".join(self.held)
        step = 16384
        for i in range(0, len(data), step):
            self.real.write(data[i:i + step])
            self.real.flush()
            time.sleep(step / self.linger)
        self.real.close()

    def __getattr__(self, name):
        return getattr(self.real, name)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--user", action="append", default=[])
    ap.add_argument("--no-final-reply", action="store_true", help="never answer a STOR once its data has arrived")
    ap.add_argument("--truncate-stored", type=int, default=-1, help="keep only this many bytes of a stored file")
    ap.add_argument("--throttle", type=int, default=0, help="receive at most this many bytes per second")
    ap.add_argument("--linger", type=int, default=0, help="write a stored file at this rate after its data has come")
    ap.add_argument("--die-after", type=int, default=-1, help="end the server once a store has written this much")
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    ap.add_argument("--port", type=int, default=0, help="the port of a server that has ended; default: a free one")
    ap.add_argument("--hash", choices=["right", "wrong"], help="offer HASH and answer it rightly or wrongly")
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

        def on_file_sent(self, file):
            log.write("(sent whole)\n")

        def on_incomplete_file_sent(self, file):
            log.write("(sent in part)\n")

        def __init__(self, *a, **k):
            super().__init__(*a, **k)
            if args.hash:
                self._extra_feats = list(self._extra_feats) + ["HASH SHA-256*"]

        if args.hash:
            proto_cmds = dict(base.proto_cmds)
            proto_cmds["HASH"] = dict(perm="r", auth=True, arg=True, help="Syntax: HASH <SP> file-name.")

            def ftp_HASH(self, path):
                import hashlib
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                if args.hash == "wrong":
                    digest = ("0" if digest[0] != "0" else "1") + digest[1:]
                size = os.path.getsize(path)
                self.respond("213 SHA-256 0-%d %s %s" % (size, digest, os.path.basename(path)))

        def on_file_received(self, file):
            if args.truncate_stored >= 0:
                with open(file, "r+b") as f:
                    f.truncate(args.truncate_stored)

    if args.linger or args.die_after >= 0:
        class Filesystem(AbstractedFS):
            def open(self, filename, mode):
                f = super().open(filename, mode)
                return StoredFile(f, args.linger, args.die_after) if "w" in mode else f

        Handler.abstracted_fs = Filesystem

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

    # What each data connection sent, so that a test sees how much of a file went over the wire.
    class CountedData(Handler.dtp_handler):
        def close(self):
            if not getattr(self, "_counted", False):
                self._counted = True
                if self.tot_bytes_sent:
                    log.write("(data sent %d)\n" % self.tot_bytes_sent)
            return super().close()

    Handler.dtp_handler = CountedData

    # The test that started us holds our standard input; when it ends, however it ends, so do we.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    # A lingering store holds its own connection only.
    server = (ThreadedFTPServer if args.linger else FTPServer)(("127.0.0.1", args.port), Handler)
    sys.stdout.write("%d\n" % server.socket.getsockname()[1])
    sys.stdout.flush()
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    main()
