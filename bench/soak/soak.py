#!/usr/bin/env python3
"""Soak of the HTTP front against a running server: keep-alive clients mixing tree, read and
save, first alone (the reference), then beside many idle connections; then ten reads of a
100 MiB page at once. Prints requests/s, p99 latency and the server's memory, each beside its
reference, and checks that every saved page equals one of the bodies sent for it.

  soak.py PID PORT [--clients 64] [--idle 1000] [--seconds 60] [--reference-seconds 15]
"""
import argparse
import asyncio
import os
import random
import socket
import sys
import time

HOST = "127.0.0.1"
NOTEBOOK, SECTION, PAGES = "Soak", "Mixed", 16


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Client:
    """One keep-alive connection speaking just enough HTTP/1.1."""

    def __init__(self, port):
        self.port = port
        self.reader = self.writer = None

    async def request(self, method, target, body=b""):
        if self.writer is None:
            self.reader, self.writer = await asyncio.open_connection(HOST, self.port, limit=1 << 22)
        head = (f"{method} {target} HTTP/1.1\r\nHost: {HOST}:{self.port}\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode()
        self.writer.write(head + body)
        status_line = await self.reader.readuntil(b"\r\n")
        status = int(status_line.split()[1])
        length, close = 0, False
        while True:
            line = await self.reader.readuntil(b"\r\n")
            if line == b"\r\n":
                break
            name, _, value = line.decode("latin-1").partition(":")
            name = name.strip().lower()
            if name == "content-length":
                length = int(value)
            elif name == "connection" and value.strip().lower() == "close":
                close = True
        data = await self.reader.readexactly(length) if length else b""
        if close:
            self.close()
        return status, data

    def close(self):
        if self.writer is not None:
            self.writer.close()
        self.reader = self.writer = None


saved = set()  # pages saved at least once


def page_target(op, n):
    return f"/api/{op}?notebook={NOTEBOOK}&section={SECTION}&file=p{n}.jotwick"


def make_body(client, serial, rng):
    size = rng.choice((300, 4_000, 40_000, 200_000))
    tag = f'{{"client":{client},"serial":{serial},"fill":"'.encode()
    return tag + bytes(rng.choice(b"abcdefgh") for _ in range(64)) * (size // 64) + b'"}'


async def worker(index, port, until, latencies, sent, errors):
    rng = random.Random(index)
    client = Client(port)
    serial = 0
    while time.monotonic() < until:
        roll = rng.random()
        page = rng.randrange(PAGES)
        start = time.monotonic()
        try:
            if roll < 0.3:
                status, _ = await client.request("GET", "/api/tree")
            elif roll < 0.8:
                status, _ = await client.request("GET", page_target("read", page))
                if status == 404 and page not in saved:
                    status = 200  # not saved yet
            else:
                serial += 1
                body = make_body(index, serial, rng)
                sent[page].add(body)
                status, _ = await client.request("POST", page_target("save", page), body)
                if status == 200:
                    saved.add(page)
        except (OSError, asyncio.IncompleteReadError, ValueError) as e:
            errors.append(repr(e))
            client.close()
            continue
        latencies.append(time.monotonic() - start)
        if status not in (200, 304):
            errors.append(f"status {status}")
    client.close()


def open_idle(port, count):
    idle = []
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect((HOST, port))
        except BlockingIOError:
            pass
        idle.append(s)
    return idle


def count_closed(idle):
    closed = 0
    for s in idle:
        try:
            if s.recv(1) == b"":
                closed += 1
        except BlockingIOError:
            pass
        except OSError:
            closed += 1
    return closed


async def load(pid, port, clients, seconds, sent):
    latencies, errors, peak = [], [], [0]
    until = time.monotonic() + seconds

    async def sample():
        while time.monotonic() < until:
            peak[0] = max(peak[0], rss_kib(pid))
            await asyncio.sleep(0.5)

    start = time.monotonic()
    await asyncio.gather(sample(), *(worker(i, port, until, latencies, sent, errors) for i in range(clients)))
    elapsed = time.monotonic() - start
    latencies.sort()
    p99 = latencies[int(len(latencies) * 0.99)] if latencies else float("nan")
    return len(latencies) / elapsed, p99 * 1000, peak[0], errors


async def big_reads(pid, port, readers):
    size = 100 << 20
    client = Client(port)
    status, _ = await client.request("POST", page_target("save", "big"), b"b" * size)
    client.close()
    assert status == 200, status
    before = rss_kib(pid)
    peak = [before]
    done = asyncio.Event()

    async def sample():
        while not done.is_set():
            peak[0] = max(peak[0], rss_kib(pid))
            await asyncio.sleep(0.05)

    async def read():
        reader, writer = await asyncio.open_connection(HOST, port, limit=1 << 22)
        writer.write(f"GET {page_target('read', 'big')} HTTP/1.1\r\nHost: {HOST}:{port}\r\n\r\n".encode())
        received = 0
        while True:
            chunk = await reader.read(1 << 20)
            if not chunk:
                break
            received += len(chunk)
            await asyncio.sleep(0.002)  # a slow reader keeps the answers in flight together
            if received >= size:
                break
        writer.close()
        return received

    sampler = asyncio.ensure_future(sample())
    received = await asyncio.gather(*(read() for _ in range(readers)))
    done.set()
    await sampler
    return before, peak[0], received, size


def verify(port, sent):
    async def run():
        client, bad = Client(port), []
        for page, bodies in sent.items():
            if not bodies:
                continue
            status, data = await client.request("GET", page_target("read", page))
            if status != 200 or data not in bodies:
                bad.append(page)
        client.close()
        return bad
    return asyncio.run(run())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pid", type=int)
    parser.add_argument("port", type=int)
    parser.add_argument("--clients", type=int, default=64)
    parser.add_argument("--idle", type=int, default=1000)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--reference-seconds", type=float, default=15)
    args = parser.parse_args()
    pid, port = args.pid, args.port
    sent = {page: set() for page in range(PAGES)}
    rss_start = rss_kib(pid)

    ref = asyncio.run(load(pid, port, args.clients, args.reference_seconds, sent))
    print(f"reference: {args.clients} clients alone for {args.reference_seconds:.0f} s: "
          f"{ref[0]:.0f} requests/s, p99 {ref[1]:.1f} ms, server RSS peak {ref[2] / 1024:.1f} MiB, "
          f"{len(ref[3])} errors")

    idle = open_idle(port, args.idle)
    time.sleep(1)
    rss_idle = rss_kib(pid)
    soak = asyncio.run(load(pid, port, args.clients, args.seconds, sent))
    closed = count_closed(idle)
    for s in idle:
        s.close()
    print(f"soak: {args.clients} clients beside {args.idle} idle connections for {args.seconds:.0f} s: "
          f"{soak[0]:.0f} requests/s ({soak[0] / ref[0]:.2f} x reference), p99 {soak[1]:.1f} ms "
          f"({soak[1] / ref[1]:.2f} x reference), server RSS peak {soak[2] / 1024:.1f} MiB "
          f"(at start {rss_start / 1024:.1f} MiB, with the idle connections open {rss_idle / 1024:.1f} MiB), "
          f"{len(soak[3])} errors; idle connections closed by the server: {closed} of {args.idle}")
    for e in (ref[3] + soak[3])[:5]:
        print("  error:", e)

    bad = verify(port, sent)
    saved = sum(len(b) for b in sent.values())
    print(f"saved pages: {PAGES - len(bad)} of {PAGES} equal one of the bodies sent ({saved} saves)")

    before, peak, received, size = asyncio.run(big_reads(pid, port, 10))
    complete = sum(1 for r in received if r >= size)
    print(f"ten reads of a 100 MiB page at once: server RSS {before / 1024:.1f} MiB before, "
          f"{peak / 1024:.1f} MiB at peak: growth {(peak - before) / 1024:.1f} MiB = "
          f"{(peak - before) / (10 * size / 1024):.4f} x the 1000 MiB the pages' bytes make; "
          f"{complete} of 10 reads complete")
    return 1 if bad or complete != 10 else 0


if __name__ == "__main__":
    sys.exit(main())
