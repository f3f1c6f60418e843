"""A flood on a qvrxdiag responder: 2,000 copies of one request, 2,000
different ones, an empty datagram, one of 1,000 bytes, one that is no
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
for _ in range(2000):
    sender.sendto(request(0x5EED), to)
for nonce in range(2000):
    sender.sendto(request(0x10000 + nonce), to)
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
