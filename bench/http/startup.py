"""Start-up to first answer: each server started afresh, again and again, and asked for a
small answer until it gives one; the median time from the start to that answer.
    startup.py ROUNDS -- NAME PORT PATH COMMAND... -- NAME PORT PATH COMMAND... """
import socket
import statistics
import subprocess
import sys
import time


def answered(port, path):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
            return s.recv(16).startswith(b"HTTP/1.1 200")
    except OSError:
        return False


def once(port, path, command):
    start = time.perf_counter()
    server = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not answered(port, path):
        if server.poll() is not None or time.perf_counter() - start > 10:
            raise SystemExit(f"{command[0]} gave no answer")
        time.sleep(0.0002)
    took = time.perf_counter() - start
    server.terminate()
    server.wait()
    return took * 1000


def main():
    rounds = int(sys.argv[1])
    servers = [part.split("\x1f") for part in "\x1f".join(sys.argv[3:]).split("\x1f--\x1f")]
    times = {s[0]: [] for s in servers}
    for _ in range(rounds):  # alternating, so that a busy spell falls on both
        for name, port, path, *command in servers:
            times[name].append(once(int(port), path, command))
    (ours, a), (theirs, b) = [(n, statistics.median(t)) for n, t in times.items()]
    print(f"start-up to first answer: {ours} {a:.1f} ms | {theirs} {b:.1f} ms | ratio {a / b:.2f} "
          f"(target <= 1; medians of {rounds} starts)")


main()
