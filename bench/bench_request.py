"""The Python 3 side of bench_request, printed as the best milliseconds:

  bench_request.py html FILE              html.parser tokenizing the post
  bench_request.py multipart FILE BFILE   email's parser over the body (BFILE
                                          holds the boundary), parts decoded
  bench_request.py browscap FILE AGENTS   sections read, patterns compiled by
                                          fnmatch, longest first, each agent
                                          tried against them in order
"""
import email.parser
import fnmatch
import html.parser
import re
import sys
import time


def best_of(runs, work):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        work()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None or elapsed < best else best
    return best * 1000.0


def bench_html(path):
    with open(path, "r", encoding="utf-8", errors="replace") as f:
        text = f.read()

    class Tokens(html.parser.HTMLParser):
        def handle_starttag(self, tag, attrs):
            pass

    def run():
        parser = Tokens(convert_charrefs=False)
        parser.feed(text)
        parser.close()

    return best_of(3, run)


def bench_multipart(path, boundary_path):
    with open(path, "rb") as f:
        body = f.read()
    with open(boundary_path, "rb") as f:
        boundary = f.read()
    message = b"Content-Type: multipart/form-data; boundary=\"" + boundary + b"\"\r\n\r\n" + body

    def run():
        parsed = email.parser.BytesParser().parsebytes(message)
        for part in parsed.get_payload():
            part.get_payload(decode=True)

    return best_of(2, run)


def bench_browscap(path, agents_path):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    with open(agents_path, "rb") as f:
        agents = f.read().decode("latin-1").split("\n")[:-1]

    def run():
        exact = {}
        wildcards = []
        for line in text.splitlines():
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                name = line[1:-1]
                if "*" in name or "?" in name:
                    wildcards.append(name)
                else:
                    exact[name] = name
        wildcards.sort(key=len, reverse=True)
        compiled = [re.compile(fnmatch.translate(p.replace("#", "[0-9]"))).match for p in wildcards]
        for agent in agents:
            if agent in exact:
                continue
            for match in compiled:
                if match(agent):
                    break

    return best_of(1, run)


def main():
    mode = sys.argv[1]
    if mode == "html":
        print(bench_html(sys.argv[2]))
    elif mode == "multipart":
        print(bench_multipart(sys.argv[2], sys.argv[3]))
    elif mode == "browscap":
        print(bench_browscap(sys.argv[2], sys.argv[3]))


if __name__ == "__main__":
    main()
