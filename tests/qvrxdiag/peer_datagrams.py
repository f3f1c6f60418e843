"""Sends datagrams to a qvrxdiag peer and counts what comes back, for the
responder's tests: on the sending socket (replies) and on the port the
requests name (answers), until nothing came for the given wait, and how
long after the first datagram sent the last one came back.
usage: peer_datagrams.py ADDRESS PORT KIND COUNT [WAIT_S]
  KIND  request (one request), copies (COUNT copies of one request),
        distinct (COUNT requests of their own), empty, malformed, oversized
Prints "sent=N bytes_sent=B back=N bytes_back=B answers=N replies=N span_ms=N"."""
import os
import select
import socket
import sys
import time


def main():
    address, port, kind, count = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    wait = float(sys.argv[5]) if len(sys.argv) > 5 else 1.0
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.bind(("0.0.0.0", 0))
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind(("0.0.0.0", 0))
    answer_port = listener.getsockname()[1]

    def request(nonce, number):
        return b"qvrxdiag-peer 1 request %s %d %05d" % (nonce, number, answer_port)

    one = request(os.urandom(8).hex().encode(), 1)
    datagrams = {
        "request": [one],
        "copies": [one] * count,
        "distinct": [request(os.urandom(8).hex().encode(), 1 + i % 9999) for i in range(count)],
        "empty": [b""] * count,
        "malformed": [b"qvrxdiag-peer 1 request nonce 1 00080", one + b" ", b"\xff" * 40] * count,
        "oversized": [one + b" " + b"x" * 1000, b"y" * 65000] * count,
    }[kind]
    sent = bytes_sent = 0
    first = last = time.monotonic()
    for datagram in datagrams:
        sender.sendto(datagram, (address, port))
        sent += 1
        bytes_sent += len(datagram)
    back = bytes_back = answers = replies = 0
    deadline = time.monotonic() + wait
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select([sender, listener], [], [], left)
        for sock in ready:
            data = sock.recv(65536)
            back += 1
            bytes_back += len(data)
            answers += b" answer " in data
            replies += b" reply " in data
            last = time.monotonic()
            deadline = time.monotonic() + wait
    print(f"sent={sent} bytes_sent={bytes_sent} back={back} bytes_back={bytes_back} "
          f"answers={answers} replies={replies} span_ms={round((last - first) * 1000)}")


main()
