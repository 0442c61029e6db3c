#!/usr/bin/env python3
"""Opens COUNT connections to 127.0.0.1:PORT, makes one request on each
(a line, waiting for the answer) and keeps them all open and silent.

usage: bench_net_idle_clients.py PORT COUNT
Prints "ready" when all are open, then waits to be stopped.
"""
import socket
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2])
held = []
for i in range(count):
    c = socket.create_connection(("127.0.0.1", port))
    c.sendall(b"hi\n")
    reply = b""
    while not reply.endswith(b"\n"):
        data = c.recv(64)
        if not data:
            sys.exit(1)
        reply += data
    held.append(c)
print("ready", flush=True)
while True:
    time.sleep(1)
