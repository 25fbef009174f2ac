#!/usr/bin/env python3
"""A small S3-compatible server for the tests, on a free port of 127.0.0.1.

Path-style requests: buckets, objects, ListObjectsV2 with continuation, multipart uploads
(create, parts, complete, abort, listing). Every request's AWS Signature V4 is checked with
botocore's own signer, so a wrong secret is refused as S3 refuses it, and each request we sign is
checked against an implementation that is not ours. Objects are files under the records folder.

usage: s3_server.py RECORDS ACCESS_KEY SECRET_KEY [--bucket NAME]... [--page N] [--repeat 1] [--tls CERT KEY]
                    [--fail-part N]   part N and every later part: half the body is read, then the
                                      connection is dropped (a server that goes away mid-upload)
                    [--corrupt N]     the Nth body put (an object or a part) and every later one is stored with one byte
                                      changed, and its ETag is that of what is stored
                    [--wrong-etag N]  the Nth body put and every later one answers an ETag that is no MD5 of it
                    [--no-delete 1]   every DELETE is refused (AccessDenied), as for a key not allowed to delete
                    [--reader ACCESS SECRET]  a second key that may only list and read (GET, HEAD)
                    [--slow-down N]   the first N requests are answered 503 SlowDown with Retry-After: 1
Multipart uploads list their parts (ListParts).
A body whose Content-MD5 does not match is refused with BadDigest, as S3 refuses it.
A GET takes a Range ("bytes=FIRST-LAST"); the bytes of objects sent so far are in RECORDS/sent.
Prints "PORT n" once it listens. Each request is appended to RECORDS/requests.log as
"METHOD PATH?QUERY STATUS".
"""
import base64
import hashlib
import hmac
import os
import re
import shutil
import socket
import ssl
import sys
import threading
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, quote, unquote, urlsplit
from xml.sax.saxutils import escape

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

args = sys.argv[1:]
RECORDS, ACCESS, SECRET = args[0], args[1], args[2]
opts = {"bucket": [], "page": 1000, "slow-down": 0, "fail-part": 0, "tls": None, "repeat": 0, "corrupt": 0,
        "wrong-etag": 0, "no-delete": 0, "reader": None}
PUTS = [0]  # bodies put so far
SENT = [0]  # bytes of objects sent
BUSY = [0]  # requests answered 503
i = 3
while i < len(args):
    name = args[i][2:]
    if name == "bucket":
        opts["bucket"].append(args[i + 1])
    elif name == "tls" or name == "reader":
        opts[name] = (args[i + 1], args[i + 2])
        i += 1
    else:
        opts[name] = int(args[i + 1])
    i += 2

DATA = os.path.join(RECORDS, "s3data")
LOCK = threading.Lock()
UPLOADS = {}  # upload id -> (bucket, key)
ETAGS = {}  # file -> its ETag, kept when written so that a HEAD does not read the object again
os.makedirs(DATA, exist_ok=True)
for b in opts["bucket"]:
    os.makedirs(os.path.join(DATA, b), exist_ok=True)
AUTH = re.compile(r"AWS4-HMAC-SHA256 Credential=([^/]+)/(\d{8})/([^/]+)/s3/aws4_request, "
                  r"SignedHeaders=([^,]+), Signature=([0-9a-f]{64})$")


def object_file(bucket, key):
    return os.path.join(DATA, bucket, quote(key, safe=""))


# An object is a file, or (once put together from parts) a folder of its parts in order, which
# is how the server answers a completed upload without copying it.
PIECES = "%parts"  # never at the end of a quoted key


def pieces(bucket, key):
    f = object_file(bucket, key)
    if os.path.isfile(f):
        return [f]
    if os.path.isdir(f + PIECES):
        return [os.path.join(f + PIECES, n) for n in sorted(os.listdir(f + PIECES))]
    return None


def remove_object(bucket, key):
    f = object_file(bucket, key)
    if os.path.isfile(f):
        os.remove(f)
    shutil.rmtree(f + PIECES, ignore_errors=True)
    with LOCK:
        ETAGS.pop(f, None)


def part_folder(upload_id):
    return os.path.join(DATA, ".uploads", upload_id)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def record(self, status):
        with LOCK, open(os.path.join(RECORDS, "requests.log"), "a") as f:
            f.write(f"{self.command} {self.path} {status}\n")

    def answer(self, status, body=b"", headers=None):
        self.record(status)
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        if self.command == "HEAD":
            self.send_header("Content-Length", str(headers.get("Content-Length", 0) if headers else 0))
            self.end_headers()
            return
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def error(self, status, code, message):
        body = (f"<?xml version='1.0' encoding='UTF-8'?><Error><Code>{code}</Code>"
                f"<Message>{escape(message)}</Message></Error>").encode()
        self.drain()
        self.answer(status, body, {"Content-Type": "application/xml"})

    def drain(self):
        left = int(self.headers.get("Content-Length") or 0) - getattr(self, "read_bytes", 0)
        while left > 0:
            chunk = self.rfile.read(min(left, 1 << 20))
            if not chunk:
                break
            left -= len(chunk)
        self.read_bytes = int(self.headers.get("Content-Length") or 0)

    def body_to(self, path, limit=None):
        """Reads the body into path; false when the connection was dropped on purpose."""
        length = int(self.headers.get("Content-Length") or 0)
        md5 = hashlib.md5()
        take = length if limit is None else limit
        with open(path, "wb") as f:
            while take > 0:
                chunk = self.rfile.read(min(take, 1 << 20))
                if not chunk:
                    break
                f.write(chunk)
                md5.update(chunk)
                take -= len(chunk)
        self.read_bytes = length - take if limit is None else limit
        if limit is not None:
            return md5.hexdigest()
        sent = self.headers.get("Content-MD5")
        if sent is not None and sent != base64.b64encode(md5.digest()).decode():
            return None
        with LOCK:
            PUTS[0] += 1
            n = PUTS[0]
        if opts["corrupt"] and n >= opts["corrupt"] and os.path.getsize(path) > 0:
            with open(path, "r+b") as f:
                f.seek(os.path.getsize(path) // 2)
                byte = f.read(1)
                f.seek(-1, 1)
                f.write(bytes([byte[0] ^ 1]))
            return file_md5(path)
        if opts["wrong-etag"] and n >= opts["wrong-etag"]:
            return "0" * 32
        return md5.hexdigest()

    def signed(self):
        m = AUTH.match(self.headers.get("Authorization", ""))
        if not m:
            return "AccessDenied", "no AWS Signature V4 authorization"
        key, day, region, names, signature = m.groups()
        secret = SECRET
        if opts["reader"] and key == opts["reader"][0]:
            secret = opts["reader"][1]
            if self.command not in ("GET", "HEAD"):
                return "AccessDenied", "this key may only list and read"
        elif key != ACCESS:
            return "InvalidAccessKeyId", "The AWS Access Key Id you provided does not exist in our records."
        if self.command == "DELETE" and opts["no-delete"]:
            return "AccessDenied", "this key may not delete"
        headers = {n: self.headers.get(n, "") for n in names.split(";")}
        request = AWSRequest(method=self.command, url="http://" + self.headers["Host"] + self.path,
                             headers=headers, data=b"")
        request.context["timestamp"] = self.headers.get("x-amz-date", "")
        signer = S3SigV4Auth(Credentials(key, secret), "s3", region)
        canonical = signer.canonical_request(request)
        expected = signer.signature(signer.string_to_sign(request, canonical), request)
        if day != request.context["timestamp"][:8] or not hmac.compare_digest(expected, signature):
            if os.environ.get("HK_S3_SERVER_DEBUG"):
                sys.stderr.write("s3_server: signature mismatch; canonical request:\n%s\n" % canonical)
            return "SignatureDoesNotMatch", ("The request signature we calculated does not match the signature "
                                             "you provided.")
        return None

    def route(self):
        self.read_bytes = 0
        with LOCK:
            busy = BUSY[0] < opts["slow-down"]
            BUSY[0] += busy
        if busy:
            self.drain()
            return self.answer(503, b"<Error><Code>SlowDown</Code><Message>Please reduce your request rate.</Message>"
                                    b"</Error>", {"Retry-After": "1"})
        refused = self.signed()
        if refused:
            return self.error(403, *refused)
        parts = urlsplit(self.path)
        query = dict(parse_qsl(parts.query, keep_blank_values=True))
        path = parts.path.lstrip("/")
        bucket, _, key = path.partition("/")
        bucket = unquote(bucket)
        key = unquote(key)
        folder = os.path.join(DATA, bucket)
        if self.command == "PUT" and not key:
            os.makedirs(folder, exist_ok=True)
            return self.answer(200)
        if not bucket or not os.path.isdir(folder) or bucket.startswith("."):
            return self.error(404, "NoSuchBucket", "The specified bucket does not exist")
        if not key:
            if self.command == "HEAD":
                return self.answer(200)
            if self.command == "GET" and "uploads" in query:
                return self.list_uploads(bucket, query.get("prefix", ""))
            if self.command == "GET":
                return self.list_objects(bucket, query)
            return self.error(405, "MethodNotAllowed", "not on a bucket")
        if self.command == "POST" and "uploads" in query:
            upload_id = uuid.uuid4().hex
            os.makedirs(part_folder(upload_id))
            with LOCK:
                UPLOADS[upload_id] = (bucket, key)
            body = (f"<InitiateMultipartUploadResult><Bucket>{escape(bucket)}</Bucket><Key>{escape(key)}</Key>"
                    f"<UploadId>{upload_id}</UploadId></InitiateMultipartUploadResult>").encode()
            return self.answer(200, body, {"Content-Type": "application/xml"})
        upload_id = query.get("uploadId")
        if upload_id is not None:
            with LOCK:
                known = UPLOADS.get(upload_id) == (bucket, key)
            if not known:
                return self.error(404, "NoSuchUpload", "The specified upload does not exist")
            if self.command == "PUT":
                number = int(query.get("partNumber", "0"))
                target = os.path.join(part_folder(upload_id), "%05d" % number)
                if opts["fail-part"] and number >= opts["fail-part"]:
                    self.body_to(target + ".lost", int(self.headers.get("Content-Length") or 0) // 2)
                    self.record("dropped")
                    self.connection.shutdown(socket.SHUT_RDWR)
                    self.close_connection = True
                    return
                digest = self.body_to(target)
                if digest is None:
                    os.remove(target)
                    return self.error(400, "BadDigest", "The Content-MD5 you specified did not match what we received.")
                with LOCK:
                    ETAGS[target] = digest
                return self.answer(200, b"", {"ETag": '"%s"' % digest})
            if self.command == "GET":
                return self.list_parts(bucket, key, upload_id)
            if self.command == "DELETE":
                with LOCK:
                    UPLOADS.pop(upload_id, None)
                shutil.rmtree(part_folder(upload_id), ignore_errors=True)
                return self.answer(204)
            if self.command == "POST":
                return self.complete(bucket, key, upload_id)
        target = object_file(bucket, key)
        if self.command == "PUT":
            temp = target + "." + uuid.uuid4().hex + ".incoming"
            etag = self.body_to(temp)
            if etag is None:
                os.remove(temp)
                return self.error(400, "BadDigest", "The Content-MD5 you specified did not match what we received.")
            if self.read_bytes != int(self.headers.get("Content-Length") or 0):
                os.remove(temp)
                return
            remove_object(bucket, key)
            os.replace(temp, target)
            with LOCK:
                ETAGS[target] = etag
            return self.answer(200, b"", {"ETag": '"%s"' % etag})
        files = pieces(bucket, key)
        if files is None:
            return self.error(404, "NoSuchKey", "The specified key does not exist.")
        if self.command == "DELETE":
            remove_object(bucket, key)
            return self.answer(204)
        size = sum(os.path.getsize(f) for f in files)
        if self.command == "HEAD":
            return self.answer(200, b"", {"Content-Length": str(size), "ETag": '"%s"' % file_md5(target)})
        if self.command == "GET":
            first, last, status = 0, size - 1, 200
            m = re.match(r"bytes=(\d+)-(\d*)$", self.headers.get("Range", ""))
            if m:
                first = int(m.group(1))
                last = min(int(m.group(2)), size - 1) if m.group(2) else size - 1
                if first >= size or last < first:
                    return self.error(416, "InvalidRange", "The requested range is not satisfiable")
                status = 206
            self.record(status)
            self.send_response(status)
            self.send_header("Content-Length", str(last - first + 1))
            if status == 206:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
            self.end_headers()
            at, sent = 0, 0
            try:
                for name in files:
                    n = os.path.getsize(name)
                    if at + n > first and at <= last:
                        with open(name, "rb") as f:
                            f.seek(max(0, first - at))
                            left = min(last + 1, at + n) - max(first, at)
                            while left > 0:
                                chunk = f.read(min(left, 1 << 20))
                                if not chunk:
                                    break
                                self.wfile.write(chunk)
                                sent += len(chunk)
                                left -= len(chunk)
                    at += n
            finally:
                count_sent(sent)
            return
        return self.error(405, "MethodNotAllowed", "not on an object")

    def complete(self, bucket, key, upload_id):
        length = int(self.headers.get("Content-Length") or 0)
        xml = self.rfile.read(length).decode()
        self.read_bytes = length
        numbers = [int(n) for n in re.findall(r"<PartNumber>(\d+)</PartNumber>", xml)]
        tags = re.findall(r"<ETag>([^<]*)</ETag>", xml)
        folder = part_folder(upload_id)
        digests = []
        for n, tag in zip(numbers, tags):
            part = os.path.join(folder, "%05d" % n)
            if not os.path.isfile(part) or '"%s"' % file_md5(part) != tag.replace("&quot;", '"'):
                return self.error(400, "InvalidPart", "One or more of the specified parts could not be found.")
            digests.append(bytes.fromhex(file_md5(part)))
        if not numbers or numbers != sorted(numbers):
            return self.error(400, "InvalidPartOrder", "The list of parts was not in ascending order.")
        listed = {"%05d" % n for n in numbers}
        for name in os.listdir(folder):
            if name not in listed:
                os.remove(os.path.join(folder, name))
        remove_object(bucket, key)
        os.replace(folder, object_file(bucket, key) + PIECES)
        with LOCK:
            UPLOADS.pop(upload_id, None)
        etag = '"%s-%d"' % (hashlib.md5(b"".join(digests)).hexdigest(), len(numbers))
        with LOCK:
            ETAGS[object_file(bucket, key)] = etag.strip('"')
        body = (f"<CompleteMultipartUploadResult><Bucket>{escape(bucket)}</Bucket><Key>{escape(key)}</Key>"
                f"<ETag>{escape(etag)}</ETag></CompleteMultipartUploadResult>").encode()
        return self.answer(200, body, {"Content-Type": "application/xml"})

    def list_objects(self, bucket, query):
        prefix = query.get("prefix", "")
        after = "" if opts["repeat"] else query.get("continuation-token", "")
        keys = sorted(unquote(n[:-len(PIECES)] if n.endswith(PIECES) else n)
                      for n in os.listdir(os.path.join(DATA, bucket)) if not n.endswith(".incoming"))
        keys = [k for k in keys if k.startswith(prefix) and k > after]
        page, rest = keys[:opts["page"]], keys[opts["page"]:]
        items = "".join(f"<Contents><Key>{escape(k)}</Key>"
                        f"<Size>{sum(os.path.getsize(f) for f in pieces(bucket, k))}</Size></Contents>" for k in page)
        if opts["repeat"]:  # a broken server: always more, and always the same page and token
            rest = True
        more = f"<NextContinuationToken>{escape(page[-1])}</NextContinuationToken>" if rest else ""
        body = (f"<ListBucketResult><Name>{escape(bucket)}</Name><Prefix>{escape(prefix)}</Prefix>"
                f"<KeyCount>{len(page)}</KeyCount><IsTruncated>{'true' if rest else 'false'}</IsTruncated>"
                f"{more}{items}</ListBucketResult>").encode()
        return self.answer(200, body, {"Content-Type": "application/xml"})

    def list_parts(self, bucket, key, upload_id):
        folder = part_folder(upload_id)
        items = ""
        for n in sorted(os.listdir(folder)):
            if n.isdigit():
                part = os.path.join(folder, n)
                items += (f"<Part><PartNumber>{int(n)}</PartNumber><ETag>&quot;{file_md5(part)}&quot;</ETag>"
                          f"<Size>{os.path.getsize(part)}</Size></Part>")
        body = (f"<ListPartsResult><Bucket>{escape(bucket)}</Bucket><Key>{escape(key)}</Key>"
                f"<UploadId>{upload_id}</UploadId><IsTruncated>false</IsTruncated>{items}</ListPartsResult>").encode()
        return self.answer(200, body, {"Content-Type": "application/xml"})

    def list_uploads(self, bucket, prefix):
        with LOCK:
            found = [(k, u) for u, (b, k) in UPLOADS.items() if b == bucket and k.startswith(prefix)]
        items = "".join(f"<Upload><Key>{escape(k)}</Key><UploadId>{u}</UploadId></Upload>" for k, u in found)
        body = (f"<ListMultipartUploadsResult><Bucket>{escape(bucket)}</Bucket>{items}"
                f"</ListMultipartUploadsResult>").encode()
        return self.answer(200, body, {"Content-Type": "application/xml"})

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = route


def count_sent(n):
    """The bytes of objects sent so far, in RECORDS/sent."""
    with LOCK:
        SENT[0] += n
        with open(os.path.join(RECORDS, "sent.tmp"), "w") as f:
            f.write(str(SENT[0]))
        os.replace(os.path.join(RECORDS, "sent.tmp"), os.path.join(RECORDS, "sent"))


def file_md5(path):
    with LOCK:
        known = ETAGS.get(path)
    if known:
        return known
    md5 = hashlib.md5()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            md5.update(chunk)
    return md5.hexdigest()


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that stops mid-request closes its connection: nothing to tell.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


server = Server(("127.0.0.1", 0), Handler)
if opts["tls"]:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*opts["tls"])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
