"""The Python 3 side of bench_encoding: the same work as each Encoding
benchmark, timed here and printed as the best milliseconds of five runs.

Usage: bench_encoding.py CASE
  (b64enc, b64dec, hexenc, hexdec, url, html, deflate, inflate)
"""
import base64
import binascii
import html
import sys
import timeit
import urllib.parse
import zlib

MB = 1 << 20
SENTENCE = 'The quick <brown> fox & "jumps" over the lazy dog; caf\u00e9 au lait, 100% sure. '


def binary():
    return bytes(range(256)) * (64 * MB // 256)


def text(size):
    return (SENTENCE * (size // len(SENTENCE) + 1))[:size]


def lines(size):
    parts = []
    total = 0
    i = 0
    while total < size:
        line = "line %d: the quick brown fox jumps over %d lazy dogs\n" % (i, i * 7 % 1000)
        parts.append(line)
        total += len(line)
        i += 1
    return "".join(parts)[:size].encode()


def raw_deflate(data):
    c = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15, 8)
    return c.compress(data) + c.flush()


def main():
    case = sys.argv[1]
    if case == "b64enc":
        data = binary()
        work = lambda: base64.b64encode(data)
    elif case == "b64dec":
        encoded = base64.b64encode(binary()).decode()
        work = lambda: base64.b64decode(encoded)
    elif case == "hexenc":
        data = binary()
        work = lambda: binascii.hexlify(data)
    elif case == "hexdec":
        encoded = binascii.hexlify(binary()).decode()
        work = lambda: binascii.unhexlify(encoded)
    elif case == "url":
        source = text(10 * MB)
        work = lambda: urllib.parse.quote(source)
    elif case == "html":
        source = text(10 * MB)
        work = lambda: html.escape(source)
    elif case == "deflate":
        data = lines(64 * MB)
        work = lambda: raw_deflate(data)
    elif case == "inflate":
        compressed = raw_deflate(lines(64 * MB))
        work = lambda: zlib.decompress(compressed, -15)
    else:
        raise SystemExit("unknown case " + case)
    print(min(timeit.repeat(work, number=1, repeat=5)) * 1000)


main()
