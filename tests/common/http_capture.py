#!/usr/bin/python3
"""A raw HTTP server for tests: keeps the exact bytes of every request it receives.

Usage: http_capture.py RECORD_DIR MODE [--tls CERT KEY]
  MODE  reply:TEXT    answer "HTTP/1.0 200 OK" with the body TEXT (\\r and \\n understood)
        status:CODE   answer with that status and an empty body
        silent        accept, read, and never answer
Prints "PORT n" once it listens on 127.0.0.1. Request k (from 0) is written, once its announced
body is complete and before any answer, to RECORD_DIR/request-k.bin.
"""
import os
import socket
import ssl
import sys
import threading


def complete(data):
    end = data.find(b"\r\n\r\n")
    if end < 0:
        return False
    length = 0
    for line in data[:end].split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or 0)
    return len(data) >= end + 4 + length


def main():
    record_dir, mode = sys.argv[1], sys.argv[2]
    context = None
    if len(sys.argv) > 3 and sys.argv[3] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[4], sys.argv[5])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    counter = [0]
    lock = threading.Lock()
    held = []  # silent mode keeps its connections open

    def serve(conn):
        try:
            if context:
                conn = context.wrap_socket(conn, server_side=True)
            data = b""
            while not complete(data):
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
            with lock:
                k = counter[0]
                counter[0] += 1
            tmp = os.path.join(record_dir, "request-%d.tmp" % k)
            with open(tmp, "wb") as f:
                f.write(data)
            os.rename(tmp, os.path.join(record_dir, "request-%d.bin" % k))
            if mode == "silent":
                held.append(conn)
                return
            if mode.startswith("status:"):
                conn.sendall(b"HTTP/1.0 %s Error\r\nContent-Type: text/html\r\n\r\n" % mode[7:].encode())
            else:
                body = mode[6:].replace("\\r", "\r").replace("\\n", "\n").encode("utf-8")
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + body)
            conn.close()
        except (OSError, ssl.SSLError):
            pass

    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
