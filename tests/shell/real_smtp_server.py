#!/usr/bin/python3
"""A real SMTP server for the feedback mail: aiosmtpd (Debian's python3-aiosmtpd)
with TLS from the start of the connection, a certificate from the test's private
CA, and AUTH for one account. Each message is read with Python's email package
and described as one JSON line in the output file.

usage: real_smtp_server.py CERT KEY USER PASSWORD OUTFILE
Prints "PORT <n>" once it listens; runs until terminated."""
import asyncio
import email
import email.policy
import email.utils
import json
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

cert, key, user, password, outfile = sys.argv[1:6]


def describe(raw):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    out = {"headers": {k: str(v) for k, v in msg.items()}, "parts": []}
    date = msg.get("Date")
    try:
        parsed = email.utils.parsedate_to_datetime(str(date)) if date else None
        out["date"] = parsed.timestamp() if parsed and parsed.tzinfo else None
    except (TypeError, ValueError):
        out["date"] = None
    for part in msg.walk():
        if part.is_multipart():
            continue
        body = part.get_payload(decode=True) or b""
        charset = part.get_content_charset()
        try:
            text = body.decode(charset or "ascii")
        except (LookupError, UnicodeDecodeError):
            text = None
        out["parts"].append({
            "type": part.get_content_type(),
            "charset": charset,
            "filename": part.get_filename(),
            "text": text,
        })
    return out


class Handler:
    async def handle_DATA(self, server, session, envelope):
        record = describe(envelope.original_content)
        record["from"] = envelope.mail_from
        record["to"] = envelope.rcpt_tos
        record["authenticated"] = bool(session.authenticated)
        with open(outfile, "a", encoding="utf-8") as f:
            f.write(json.dumps(record, ensure_ascii=False) + "\n")
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
          and auth_data.password.decode() == password)
    return AuthResult(success=ok)


async def main():
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    loop = asyncio.get_running_loop()
    # The whole connection is TLS (implicit, port 465 style): AUTH needs no STARTTLS.
    server = await loop.create_server(
        lambda: SMTP(Handler(), authenticator=authenticator, auth_required=True, auth_require_tls=False,
                     hostname="real.smtp.test"),
        host="127.0.0.1", port=0, ssl=context)
    print("PORT", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
