"""The Python 3 side of bench_vbscript: the same programs as each VBScript
benchmark, timed here and printed as milliseconds per run (best of a few).

Usage: bench_vbscript.py CASE          (fib, arithmetic, append, bubble, methods, calls, wordcount)
       bench_vbscript.py --once CASE   runs the case once, untimed (for whole-process runs)
"""
import sys
import timeit


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def arithmetic():
    x = 0
    for i in range(1, 10000001):
        x = x + i * 2 - (i % 7)
    return x


def append():
    s = ""
    for _ in range(100000):
        s = s + "0123456789"
    if len(s) != 1000000:
        raise ValueError("length")
    return s


def bubble():
    n = 3000
    a = [(i * 7919) % 3001 for i in range(n)]
    for i in range(n - 1):
        for j in range(n - 1 - i):
            if a[j] > a[j + 1]:
                t = a[j]
                a[j] = a[j + 1]
                a[j + 1] = t
    return a


class Counter:
    def __init__(self):
        self.n = 0

    def add(self, k):
        self.n = self.n + k

    @property
    def value(self):
        return self.n


def methods():
    c = Counter()
    for i in range(1, 1000001):
        c.add(i)
    return c


class Calc:
    def add(self, a, b):
        return a + b


def calls():
    calc = Calc()
    x = 0
    for i in range(1, 1000001):
        x = calc.add(i, 1)
    return x


def wordcount():
    vocab = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho "
             "sigma tau upsilon phi chi psi omega one two three four five six seven eight nine ten").split(" ")
    parts = [vocab[(i * 7) % len(vocab)] for i in range(20000)]
    text = " ".join(parts) + " "
    names = [None] * 100
    counts = [0] * 100
    nd = 0
    start = 0
    while True:
        stop = text.find(" ", start)
        if stop < 0:
            break
        w = text[start:stop]
        found = -1
        for k in range(nd):
            if names[k] == w:
                found = k
                break
        if found < 0:
            names[nd] = w
            counts[nd] = 1
            nd += 1
        else:
            counts[found] += 1
        start = stop + 1
    if nd != 34 or counts[0] != 589:
        raise ValueError("counts")
    return counts


CASES = {"fib": lambda: fib(27), "arithmetic": arithmetic, "append": append, "bubble": bubble,
         "methods": methods, "calls": calls, "wordcount": wordcount}


def main():
    if sys.argv[1] == "--once":
        CASES[sys.argv[2]]()
        return
    work = CASES[sys.argv[1]]
    runs = 2 if sys.argv[1] in ("arithmetic", "bubble") else 5
    best = min(timeit.repeat(work, number=1, repeat=runs))
    print("%.3f" % (best * 1000.0))


if __name__ == "__main__":
    main()
