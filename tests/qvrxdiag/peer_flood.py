"""A flood on a qvrxdiag responder: 2,000 copies of one request in a second,
2,000 different ones in the next, an empty datagram, one of 1,000 bytes, one that is no
request, and a request from OUTSIDER. Prints how many datagrams came back
in the next 2 s, at the sender's socket and at the port its requests name.
usage: peer_flood.py OWN OUTSIDER PEER PORT"""
import select
import socket
import sys
import time

own, outsider_address, peer, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])


def bound(address):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, 0))
    return s


sender, answers, outsider = bound(own), bound(own), bound(outsider_address)


def request(nonce):
    return b"qvrxdiag-peer 1 request %016x 1 %05d" % (nonce, answers.getsockname()[1])


to = (peer, port)


def spread_over_a_second(datagrams):
    """Twenty every 10 ms: a flood, but one that the responder's socket
    buffer holds, so that the responder sees every datagram."""
    for i, datagram in enumerate(datagrams):
        sender.sendto(datagram, to)
        if i % 20 == 19:
            time.sleep(0.01)


spread_over_a_second([request(0x5EED)] * 2000)
spread_over_a_second([request(0x10000 + nonce) for nonce in range(2000)])
for datagram in (b"", b"x" * 1000, b"qvrxdiag-peer 1 hello"):
    sender.sendto(datagram, to)
outsider.sendto(request(0x99), to)
back = 0
end = time.monotonic() + 2
while time.monotonic() < end:
    ready, _, _ = select.select([sender, answers, outsider], [], [], max(0, end - time.monotonic()))
    for s in ready:
        s.recv(2048)
        back += 1
print(back)
