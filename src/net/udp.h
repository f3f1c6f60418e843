// Single UDP datagrams and the local port probe. Each call opens one socket
// of its own and closes it before returning; the only state between calls is
// whether the sockets library has been started.
#pragma once

#include <cstdint>

namespace uvx {

// The byte count sent, or -1.
int32_t udpSend(const char* message, const char* address, uint32_t port, uint32_t bindFlag);
// The byte count received, or -1 (then `*length`, the buffer's capacity on
// entry, is set to 0 when the receive itself failed).
int32_t udpReceive(uint32_t port, int32_t timeout, char* buffer, int32_t* length);
// 1 the port could be bound on 127.0.0.1 (or the argument is 0), 0 it could
// not, -1 no socket.
int32_t udpPortStatus(uint32_t port);

// Forgets that the sockets library was started, as at load. The start
// itself is never undone.
void udpUnload();

}  // namespace uvx
