#!/usr/bin/python3
"""A real SMTP server for tests (aiosmtpd), recording what it receives.

Usage: smtp_server.py RECORD_DIR [--auth USER PASSWORD] [--starttls CERT KEY] [--tls CERT KEY]
                      [--silent-after-data] [--refuse ADDRESS]...
  --auth      AUTH is required and only this user and password are taken
  --starttls  STARTTLS offered and required before anything else
  --tls       TLS from the first byte (as on port 465)
  --refuse    RCPT TO this address is answered "550 5.1.1 <ADDRESS>: no such mailbox"
  --silent-after-data  a message's data is taken, RECORD_DIR/data-k.eml written, and then the
              server never answers
Prints "PORT n" once it listens on 127.0.0.1. Message k (from 0) is written before the server
accepts it: RECORD_DIR/message-k.eml (the bytes as received) and message-k.json (the envelope, the
authenticated user, and the headers and body as Python's email parser reads them).
RECORD_DIR/auth-attempts.txt gets one line per AUTH attempt (the user name only).
"""
import asyncio
import email
import email.header
import email.policy
import json
import logging
import os
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


class Recorder:
    def __init__(self, record_dir, silent_after_data=False, refused=()):
        self.dir = record_dir
        self.count = 0
        self.silent_after_data = silent_after_data
        self.refused = set(refused)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 <%s>: no such mailbox" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        k = self.count
        self.count += 1
        if self.silent_after_data:
            with open(os.path.join(self.dir, "data-%d.eml" % k), "wb") as f:
                f.write(envelope.content)
            await asyncio.Event().wait()
        raw = envelope.content
        with open(os.path.join(self.dir, "message-%d.eml" % k), "wb") as f:
            f.write(raw)
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        summary = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "auth_user": session.auth_data,
            "tls": session.ssl is not None,
            "headers": {name: str(value) for name, value in msg.items()},
            "subject": str(email.header.make_header(email.header.decode_header(msg["Subject"]))),
            "content_type": msg.get_content_type(),
            "charset": msg.get_content_charset(),
            "body": msg.get_content(),
        }
        tmp = os.path.join(self.dir, "message-%d.tmp" % k)
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(summary, f, ensure_ascii=False)
        os.rename(tmp, os.path.join(self.dir, "message-%d.json" % k))
        return "250 Message accepted for delivery"


def main():
    # aiosmtpd's own notes (deprecations, AUTH without TLS, which some tests want) stay out of
    # the test output.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    args = sys.argv[1:]
    record_dir = args.pop(0)
    user = password = None
    starttls = implicit = None
    silent_after_data = False
    refused = []
    while args:
        flag = args.pop(0)
        if flag == "--auth":
            user, password = args.pop(0), args.pop(0)
        elif flag == "--starttls":
            starttls = tls_context(args.pop(0), args.pop(0))
        elif flag == "--tls":
            implicit = tls_context(args.pop(0), args.pop(0))
        elif flag == "--silent-after-data":
            silent_after_data = True
        elif flag == "--refuse":
            refused.append(args.pop(0))

    def authenticate(server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode() if isinstance(auth_data.login, bytes) else auth_data.login
        given = auth_data.password.decode() if isinstance(auth_data.password, bytes) else auth_data.password
        with open(os.path.join(record_dir, "auth-attempts.txt"), "a") as f:
            f.write(login + "\n")
        if login == user and given == password:
            return AuthResult(success=True, auth_data=login)
        return AuthResult(success=False, handled=False)

    recorder = Recorder(record_dir, silent_after_data, refused)

    def factory():
        options = {"hostname": "localhost"}
        if user is not None:
            options.update(authenticator=authenticate, auth_required=True,
                           auth_require_tls=starttls is not None)
        if starttls is not None:
            options.update(tls_context=starttls, require_starttls=True)
        return SMTP(recorder, **options)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(factory, host="127.0.0.1", port=0, ssl=implicit))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
