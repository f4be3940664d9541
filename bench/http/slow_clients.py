"""Latency of a normal request to the running server, alone and beside many slow clients.

Measures GET /api/token on a fresh connection (connect to the whole answer): alone; with
SLOW connections open that have each sent half a header and wait; and right after a burst
of more connections than the server takes at once. Prints the medians, their differences
and the server's threads at each step. Used by slow_clients.sh; standard library only.
"""

import os
import select
import socket
import statistics
import sys
import time

HALF_HEADER = b"GET /api/token HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Wait: "
REQUEST = b"GET /api/token HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def request(port):
    """Seconds from connecting to the end of the answer of one normal request."""
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(REQUEST)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    if not answer.startswith(b"HTTP/1.1 200"):
        raise SystemExit(f"the normal request was answered {answer[:40]!r}")
    return time.perf_counter() - start


def median_ms(port, count):
    return statistics.median(request(port) for _ in range(count)) * 1000


def open_slow(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(HALF_HEADER)
    return s


def top_up(slow, port, want):
    """Replaces slow connections the server closed (a new one takes the place of the
    oldest waiting one when the server is full), so that `want` stay open."""
    poller = select.poll()
    for s in slow:
        poller.register(s, select.POLLIN)
    closed = {fd for fd, _ in poller.poll(0)}
    for s in [s for s in slow if s.fileno() in closed]:
        slow.remove(s)
        s.close()
    while len(slow) < want:
        slow.append(open_slow(port))


def main():
    pid, port = int(sys.argv[1]), int(sys.argv[2])
    count = int(os.environ.get("SKEIN_SAMPLES", "40"))
    many = int(os.environ.get("SKEIN_SLOW", "512"))
    request(port)  # the first request starts what the server starts lazily
    before = threads(pid)
    alone = median_ms(port, count)

    slow = []
    opening = time.perf_counter()
    top_up(slow, port, many)
    opened = (time.perf_counter() - opening) * 1000
    first = request(port) * 1000  # at once, while the server takes in the slow connections
    samples = []
    for _ in range(count):
        top_up(slow, port, many)
        samples.append(request(port))
    beside = statistics.median(samples) * 1000
    during = threads(pid)
    for s in slow:
        s.close()

    # A burst: more connections than the server serves at once, each sending half a header,
    # then all closed; the next normal request must not wait behind them.
    burst = [open_slow(port) for _ in range(many + 200)]
    time.sleep(0.5)
    for s in burst:
        s.close()
    after_burst = request(port) * 1000
    after = threads(pid)

    print(f"normal request alone: {alone:.2f} ms (median of {count})")
    print(f"first request once {many} slow connections (half a header each) are open: {first:.2f} ms | difference {first - alone:+.2f} ms (the client opened them in {opened:.0f} ms; the server may still be taking them in)")
    print(f"beside {many} slow connections: {beside:.2f} ms | difference {beside - alone:+.2f} ms")
    print(f"first request after a burst of {many + 200} connections: {after_burst:.2f} ms | difference {after_burst - alone:+.2f} ms")
    print(f"server threads: {before} before, {during} beside the slow connections, {after} after the burst")


if __name__ == "__main__":
    main()
