#!/usr/bin/env python3
"""The baseline of bench_net's mail figure: smtplib sends COUNT messages.

usage: bench_net_smtp.py PORT COUNT
"""
import smtplib
import sys

port, count = int(sys.argv[1]), int(sys.argv[2])
client = smtplib.SMTP("127.0.0.1", port)
client.helo("bench.test")
body = "Subject: bench\r\n\r\n" + "A line of the message body.\r\n" * 20
for i in range(count):
    client.sendmail("a@bench.test", ["b@bench.test"], body)
client.quit()
