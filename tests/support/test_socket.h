// The few socket calls the test servers make, over POSIX sockets on Linux
// and Winsock on Windows, so that one server source serves both builds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnelo::testing::sockets {

// A socket: an int on Linux, a SOCKET (a pointer-sized number) on Windows.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A listening TCP socket on 127.0.0.1 at a free port, written to `port`;
// kNoSocket when that fails.
Socket listenOnLoopback(int& port);
// The next connection; kNoSocket once stopListening was called.
Socket acceptConnection(Socket listening);
// Makes a waiting acceptConnection return; then, once no thread waits on
// it any more, releaseListening frees the socket.
void stopListening(Socket listening);
void releaseListening(Socket listening);
// Up to `size` bytes; 0 at the end of the stream or on an error.
std::size_t receive(Socket socket, char* buffer, std::size_t size);
// True when `socket` has bytes to read (or its peer closed or reset it),
// or, with `forWrite`, room to send, within `ms` milliseconds.
bool waitReady(Socket socket, bool forWrite, int ms);
// Takes in whatever has arrived without waiting.
void drain(Socket socket);
// Sends some of `data`; the count sent, or -1 when the peer is gone.
long sendSome(Socket socket, const char* data, std::size_t size);
void setNoDelay(Socket socket);
// Makes the next close send a TCP reset.
void resetOnClose(Socket socket);
void shutdownWrite(Socket socket);
void shutdownBoth(Socket socket);
void closeSocket(Socket socket);

// A listening socket on 127.0.0.1 (its port in `port`) that never accepts,
// its accept queue already full with the connection `filler`: further
// connection attempts get no answer and time out. Close both when done.
Socket listenWithFullQueue(int& port, Socket& filler);

// A port of 127.0.0.1 that nothing listened on a moment ago; 0 on failure.
int freeLoopbackPort();
// True when something accepts connections on 127.0.0.1 at `port`.
bool acceptsOnLoopback(int port);

}  // namespace varnelo::testing::sockets
