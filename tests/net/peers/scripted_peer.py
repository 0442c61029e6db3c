#!/usr/bin/env python3
"""A scripted TCP peer for the socket, server and SMTP tests.

usage: scripted_peer.py listen|connect PORT STEPS [tls CERT KEY]

STEPS is a Python literal: a list of connections, each a list of steps:
  ("send", b"...")   send bytes; ("send", b"x", n) sends them n times
  ("sleep", s)       pause s seconds
  ("line",)          read one line (up to LF) and record it
  ("read", n)        read up to n bytes in total (less when the peer ends) and record them
  ("rest",)          read until the peer closes and record it
  ("close",)         close the connection
  ("tls", "ca.pem")  (client) TLS handshake, verifying the server for 127.0.0.1
"listen" accepts one connection per list and prints "listening" first.
Records are printed as repr(bytes), one a line, as they happen.
"""
import ast
import socket
import ssl
import sys
import time


def run(conn, steps):
    pending = b""
    for step in steps:
        kind = step[0]
        if kind == "tls":
            context = ssl.create_default_context(cafile=step[1])
            conn = context.wrap_socket(conn, server_hostname="127.0.0.1")
            print("tls " + conn.version(), flush=True)
        elif kind == "send":
            conn.sendall(step[1] * (step[2] if len(step) > 2 else 1))
        elif kind == "sleep":
            time.sleep(step[1])
        elif kind == "line":
            while b"\n" not in pending:
                data = conn.recv(65536)
                if not data:
                    break
                pending += data
            line, sep, pending = pending.partition(b"\n")
            print(repr(line + sep), flush=True)
        elif kind == "read":
            want = step[1]
            while len(pending) < want:
                data = conn.recv(65536)
                if not data:
                    break
                pending += data
            print(repr(pending[:want]), flush=True)
            pending = pending[want:]
        elif kind == "rest":
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                pending += data
            print(repr(pending), flush=True)
            pending = b""
        elif kind == "close":
            conn.close()
            return
    conn.close()


def main():
    mode, port, plan = sys.argv[1], int(sys.argv[2]), ast.literal_eval(sys.argv[3])
    if mode == "listen":
        server = socket.socket()
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", port))
        server.listen(16)
        print("listening", flush=True)
        for steps in plan:
            conn, _ = server.accept()
            run(conn, steps)
    else:
        for steps in plan:
            deadline = time.time() + 10
            while True:
                try:
                    conn = socket.create_connection(("127.0.0.1", port), timeout=10)
                    break
                except OSError:
                    if time.time() > deadline:
                        raise
                    time.sleep(0.02)
            run(conn, steps)
    print("done", flush=True)


if __name__ == "__main__":
    main()
