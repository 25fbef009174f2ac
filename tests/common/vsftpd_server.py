#!/usr/bin/python3
"""Debian's vsftpd for the tests, on 127.0.0.1 and a free port, with a configuration of our own.

  vsftpd_server.py --root FOLDER --conf FILE

Prints the port on the first line of standard output once it listens, then serves until its
standard input closes. Each connection gets its own vsftpd (inetd style), so no port is picked
beforehand. vsftpd runs as whoever started it, root or not: it then takes anonymous logins only,
lands them in FOLDER without locking them in there, which is how it treats local users by
default, and lets them create, store, rename and delete.
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import threading

CONFIG = """listen=NO
listen_ipv6=NO
run_as_launching_user=YES
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
anon_root={root}
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
pasv_enable=YES
pasv_address=127.0.0.1
check_shell=NO
xferlog_enable=NO
syslog_enable=NO
vsftpd_log_file=/dev/null
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--conf", required=True, help="where to write the configuration")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    os.makedirs(root, exist_ok=True)
    conf = os.path.abspath(args.conf)
    with open(conf, "w") as f:
        f.write(CONFIG.format(root=root))

    signal.signal(signal.SIGCHLD, signal.SIG_IGN)  # each vsftpd is reaped as it ends
    # The test that started us holds our standard input; when it ends, however it ends, so do we.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    sys.stdout.write("%d\n" % listener.getsockname()[1])
    sys.stdout.flush()
    while True:
        conn, _ = listener.accept()
        subprocess.Popen(["/usr/sbin/vsftpd", conf], stdin=conn, stdout=conn, stderr=subprocess.DEVNULL)
        conn.close()


if __name__ == "__main__":
    main()
