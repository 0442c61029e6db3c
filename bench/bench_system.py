"""The Python 3 side of bench_system: the same work as each System object
benchmark, timed here and printed as milliseconds per run.

Usage: bench_system.py CASE   (dict, lock, lock2, config)
"""
import configparser
import os
import sys
import tempfile
import threading
import timeit

LOOPS = 200000


def dictionary():
    d = {}
    for i in range(LOOPS):
        d["k"] = i
        x = d["k"]
    return x


LOCK = threading.Lock()


def lock():
    for _ in range(LOOPS):
        LOCK.acquire()
        LOCK.release()


def lock2():
    threads = [threading.Thread(target=lock) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def config_file():
    folder = tempfile.mkdtemp(prefix="velmar-bench-config-")
    path = os.path.join(folder, "app.ini")
    with open(path, "w") as f:
        for s in range(10):
            f.write("[section%d]\n" % s)
            for k in range(20):
                f.write("key%d=value %d %d\n" % (k, s, k))
    return path


def main():
    case = sys.argv[1]
    if case == "config":
        path = config_file()

        def read():
            p = configparser.ConfigParser()
            p.read(path)
            return p.get("section9", "key19")

        best = min(timeit.repeat(read, number=1000, repeat=5)) / 1000
    else:
        work = {"dict": dictionary, "lock": lock, "lock2": lock2}[case]
        best = min(timeit.repeat(work, number=1, repeat=5))
    print("%.4f" % (best * 1000.0))


if __name__ == "__main__":
    main()
