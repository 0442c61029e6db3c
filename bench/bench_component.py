"""The Python 3 side of bench_component: a two-thread round trip through
queue.Queue (a request to another thread and its answer), and 100,000
trivial tasks through a ThreadPoolExecutor; timed here and printed as
milliseconds per run.

Usage: bench_component.py roundtrip|executor
"""
import concurrent.futures
import queue
import sys
import threading
import timeit

CALLS = 20000


def roundtrip():
    requests, answers = queue.Queue(), queue.Queue()

    def server():
        while True:
            item = requests.get()
            if item is None:
                return
            answers.put(item + 1)

    thread = threading.Thread(target=server)
    thread.start()
    for i in range(CALLS):
        requests.put(i)
        answers.get()
    requests.put(None)
    thread.join()


def trivial(job):
    return 1


def executor():
    with concurrent.futures.ThreadPoolExecutor() as pool:
        for future in [pool.submit(trivial, i) for i in range(100000)]:
            future.result()


if __name__ == "__main__":
    case = {"roundtrip": roundtrip, "executor": executor}[sys.argv[1]]
    print(min(timeit.repeat(case, number=1, repeat=5)) * 1000)
