"""The Python 3 side of bench_streams: the same work as each stream
benchmark, timed here and printed as the best milliseconds of three runs.

Usage: bench_streams.py CASE   (readline, spill)
  readline reads the file named by VELMAR_BENCH_LINES line by line;
  spill writes 64 MB in 64 KiB pieces to a SpooledTemporaryFile with a 1 MB
  threshold and reads it back in the same pieces.
"""
import os
import sys
import tempfile
import timeit

PIECE = 65536
TOTAL = 64 << 20


def readline():
    n = 0
    with open(os.environ["VELMAR_BENCH_LINES"], "r", encoding="utf-8", newline=None) as f:
        for line in f:
            n += 1
    return n


def spill():
    piece = bytes(range(256)) * (PIECE // 256)
    with tempfile.SpooledTemporaryFile(max_size=1 << 20) as f:
        for _ in range(TOTAL // PIECE):
            f.write(piece)
        f.seek(0)
        while f.read(PIECE):
            pass


def main():
    work = {"readline": readline, "spill": spill}[sys.argv[1]]
    best = min(timeit.repeat(work, number=1, repeat=3))
    print("%.4f" % (best * 1000.0))


if __name__ == "__main__":
    main()
