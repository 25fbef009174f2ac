#!/usr/bin/python3
"""A real SFTP server for the tests (paramiko), on 127.0.0.1 and a free port.

The host key is made fresh for each start and thrown away; its known_hosts line is written to
the file given, so the client checks the key as it would any other. One user logs in with a
password; the files live under ROOT, which the client sees as "/" and as its home. Every request
is appended to the command log.

  sftp_server.py --root ROOT --user NAME:PASSWORD --known-hosts FILE --log FILE
"""
import argparse
import os
import socket
import sys
import threading

import paramiko
from paramiko.sftp import SFTP_OK, SFTP_NO_SUCH_FILE, SFTP_FAILURE
from paramiko.sftp_attr import SFTPAttributes
from paramiko.sftp_handle import SFTPHandle
from paramiko.sftp_server import SFTPServer
from paramiko.sftp_si import SFTPServerInterface


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--known-hosts", required=True)
    ap.add_argument("--log", required=True)
    args = ap.parse_args()
    name, password = args.user.split(":", 1)
    root = os.path.realpath(args.root)
    log = open(args.log, "a", buffering=1, encoding="utf-8")
    host_key = paramiko.RSAKey.generate(2048)

    def local(path):
        # Everything the client names stays below the root.
        parts = []
        for p in path.replace("\\", "/").split("/"):
            if p in ("", "."):
                continue
            if p == "..":
                if parts:
                    parts.pop()
                continue
            parts.append(p)
        return os.path.join(root, *parts)

    def errno_code(e):
        return SFTPServer.convert_errno(e.errno)

    class Handle(SFTPHandle):
        def read(self, offset, length):
            data = super().read(offset, length)
            if isinstance(data, bytes):
                log.write("READ %d %d\n" % (offset, len(data)))
            return data

        def stat(self):
            try:
                return SFTPAttributes.from_stat(os.fstat(self.readfile.fileno()))
            except OSError as e:
                return errno_code(e)

    class Files(SFTPServerInterface):
        def canonicalize(self, path):
            full = local(path)
            return "/" + os.path.relpath(full, root).replace(os.sep, "/").lstrip(".")

        def list_folder(self, path):
            log.write("LIST %s\n" % path)
            try:
                out = []
                for f in os.listdir(local(path)):
                    attr = SFTPAttributes.from_stat(os.stat(os.path.join(local(path), f)))
                    attr.filename = f
                    out.append(attr)
                return out
            except OSError as e:
                return errno_code(e)

        def stat(self, path):
            log.write("STAT %s\n" % path)
            try:
                return SFTPAttributes.from_stat(os.stat(local(path)))
            except OSError as e:
                return errno_code(e)

        lstat = stat

        def open(self, path, flags, attr):
            log.write("OPEN %s\n" % path)
            try:
                fd = os.open(local(path), flags, 0o644)
                mode = "wb" if flags & os.O_WRONLY else ("r+b" if flags & os.O_RDWR else "rb")
                f = os.fdopen(fd, mode)
            except OSError as e:
                return errno_code(e)
            h = Handle(flags)
            h.filename = local(path)
            h.readfile = f
            h.writefile = f
            return h

        def mkdir(self, path, attr):
            log.write("MKDIR %s\n" % path)
            try:
                os.mkdir(local(path))
            except OSError as e:
                return errno_code(e)
            return SFTP_OK

        def remove(self, path):
            try:
                os.remove(local(path))
            except OSError as e:
                return errno_code(e)
            return SFTP_OK

        def rename(self, old, new):
            try:
                os.rename(local(old), local(new))
            except OSError as e:
                return errno_code(e)
            return SFTP_OK

        def chattr(self, path, attr):
            return SFTP_OK

    class Server(paramiko.ServerInterface):
        def check_auth_password(self, user, pw):
            log.write("LOGIN %s %s\n" % (user, "accepted" if (user, pw) == (name, password) else "refused"))
            return paramiko.AUTH_SUCCESSFUL if (user, pw) == (name, password) else paramiko.AUTH_FAILED

        def get_allowed_auths(self, user):
            return "password"

        def check_channel_request(self, kind, chanid):
            return paramiko.OPEN_SUCCEEDED if kind == "session" else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

    # The test that started us holds our standard input; when it ends, however it ends, so do we.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    port = listener.getsockname()[1]
    with open(args.known_hosts, "w") as kh:
        kh.write("[127.0.0.1]:%d %s %s\n" % (port, host_key.get_name(), host_key.get_base64()))
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()

    def serve(conn):
        t = paramiko.Transport(conn)
        t.add_server_key(host_key)
        t.set_subsystem_handler("sftp", SFTPServer, Files)
        try:
            t.start_server(server=Server())
            while t.is_active():
                t.join(1)
        except Exception:
            pass

    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
