#!/usr/bin/env python3
"""The baseline of bench_net: a one-line echo server on asyncio.

usage: bench_net_echo_asyncio.py PORT
Answers every line with "echo:" + line + CR LF and keeps the connection.
"""
import asyncio
import sys


async def serve(reader, writer):
    while True:
        line = await reader.readline()
        if not line:
            break
        writer.write(b"echo:" + line.rstrip(b"\r\n") + b"\r\n")
        await writer.drain()
    writer.close()


async def main():
    server = await asyncio.start_server(serve, "127.0.0.1", int(sys.argv[1]), backlog=1024)
    print("listening", flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
