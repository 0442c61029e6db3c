"""The Python 3 side of bench_xml: xml.etree.ElementTree (expat, tree built)
over the same component file, printed as the best milliseconds per parse.

Usage: bench_xml.py FILE
"""
import sys
import timeit
import xml.etree.ElementTree as ElementTree


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    best = min(timeit.repeat(lambda: ElementTree.fromstring(data), number=1, repeat=20))
    print(best * 1000.0)


if __name__ == "__main__":
    main()
