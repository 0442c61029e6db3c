#!/usr/bin/env python3
"""An SMTP server (aiosmtpd) that stores every message it receives.

usage: smtp_sink.py PORT OUTDIR [CERT KEY]

Each message's data, as received after the transparency rule is undone, is
written to OUTDIR/N.eml (N from 1); its envelope to OUTDIR/N.env. With a
certificate and key the server speaks implicit TLS. Prints "listening".
"""
import ssl
import sys
import time

from aiosmtpd.controller import Controller


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        with open("%s/%d.eml" % (self.folder, self.count), "wb") as out:
            out.write(envelope.original_content)
        with open("%s/%d.env" % (self.folder, self.count), "w") as out:
            out.write("%s -> %s\n" % (envelope.mail_from, ",".join(envelope.rcpt_tos)))
        return "250 stored"


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    context = None
    if len(sys.argv) > 4:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
    controller = Controller(Store(folder), hostname="127.0.0.1", port=port, ssl_context=context)
    controller.start()
    print("listening", flush=True)
    try:
        while True:
            time.sleep(1)
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
