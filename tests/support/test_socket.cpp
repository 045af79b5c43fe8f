/*
 * Wraps the few socket calls the test servers need behind one integer Socket type, keeping the
 * POSIX and Winsock differences inside: shutdown constants, the send flag that avoids SIGPIPE,
 * retries on EINTR, and a receive that notices a shutdown even where a waiting recv is not woken.
 * Sockets come from listenWithBacklog or acceptsOnLoopback, and both run startOnce before their
 * first socket call. Stopping a server takes two calls: stopListening makes the accept loop return
 * kNoSocket, and releaseListening later frees the descriptor (on Windows the first call already
 * closed it).
 */
#include "support/test_socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <climits>
#include <mutex>

namespace varnelo::testing::sockets {

namespace {

#ifdef _WIN32
using Native = SOCKET;
using Length = int;
constexpr int kShutWrite = SD_SEND;
constexpr int kShutBoth = SD_BOTH;
constexpr int kSendFlags = 0;
#else
using Native = int;
using Length = socklen_t;
constexpr int kShutWrite = SHUT_WR;
constexpr int kShutBoth = SHUT_RDWR;
// MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE on Linux, on top of the signal
// being ignored in startOnce.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

Native native(Socket socket) { return static_cast<Native>(socket); }

// Only POSIX calls are retried after an interruption; on Windows an error is never taken as EINTR,
// so the caller returns at once.
bool interrupted() {
#ifdef _WIN32
  return false;
#else
  return errno == EINTR;
#endif
}

// Winsock wants starting once per process; on Linux a reader that went
// away must not kill the test with SIGPIPE.
void startOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
#ifdef _WIN32
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
#else
    ::signal(SIGPIPE, SIG_IGN);
#endif
  });
}

// recv and send take an int length, so a larger size is capped at INT_MAX and the caller sees a
// short count.
int clampedSize(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

sockaddr_in loopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// A socket listening on a free port of 127.0.0.1 with `backlog`.
Socket listenWithBacklog(int& port, int backlog) {
  startOnce();
#ifdef _WIN32
  Native listening = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (listening == INVALID_SOCKET) return kNoSocket;
#else
  Native listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listening < 0) return kNoSocket;
#endif
  // Port 0 lets the system pick a free port; getsockname then reads back the one chosen, e.g.
  // 54321, into `port`.
  sockaddr_in address = loopbackAddress(0);
  Length length = sizeof address;
  if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listening, backlog) != 0 ||
      ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Any failing step closes the socket so it does not leak, and `port` is left as it was.
    closeSocket(static_cast<Socket>(listening));
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return static_cast<Socket>(listening);
}

}  // namespace

Socket listenOnLoopback(int& port) { return listenWithBacklog(port, 128); }

Socket acceptConnection(Socket listening) {
  for (;;) {
    Native accepted = ::accept(native(listening), nullptr, nullptr);
#ifdef _WIN32
    if (accepted != INVALID_SOCKET) return static_cast<Socket>(accepted);
    // A client that reset its connection before it was accepted is skipped instead of ending the
    // accept loop; on Linux ECONNABORTED is treated the same way.
    if (::WSAGetLastError() == WSAECONNRESET) continue;
#else
    if (accepted >= 0) return static_cast<Socket>(accepted);
    if (errno == EINTR || errno == ECONNABORTED) continue;
#endif
    return kNoSocket;  // the listening socket was shut down
  }
}

std::size_t receive(Socket socket, char* buffer, std::size_t size) {
#ifdef _WIN32
  // Wine's shutdown does not wake a recv already waiting in another thread
  // (Linux's does), so a server that stops would wait for the client to
  // close: wait in short steps instead, and a recv after the shutdown ends.
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(native(socket), &readable);
    timeval step{0, 100 * 1000};
    // Waits at most 100 ms; on a timeout (ready == 0) the loop goes on to the zero-byte probe
    // below.
    const int ready = ::select(0, &readable, nullptr, nullptr, &step);
    if (ready < 0) return 0;
    if (ready > 0) break;
    char probe;
    // A zero-length recv reveals a socket that was shut down in the meantime: any error other than
    // WSAEWOULDBLOCK ends receive with 0, as at the end of the stream.
    if (::recv(native(socket), &probe, 0, 0) < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK) return 0;
  }
#endif
  for (;;) {
    const auto got = ::recv(native(socket), buffer, clampedSize(size), 0);
    if (got < 0 && interrupted()) continue;
    // End of stream (0) and an error (below 0) both come back as 0.
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
}

bool waitReady(Socket socket, bool forWrite, int ms) {
#ifdef _WIN32
  fd_set set;
  FD_ZERO(&set);
  FD_SET(native(socket), &set);
  // Splits ms into seconds and microseconds: 2500 ms becomes {2, 500000}.
  timeval step{ms / 1000, (ms % 1000) * 1000};
  const int ready = ::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &step);
#else
  pollfd entry{native(socket), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  const int ready = ::poll(&entry, 1, ms);
  // An interrupted poll reports not ready instead of retrying, so the caller may wait less than
  // `ms`.
  if (ready < 0 && errno == EINTR) return false;
#endif
  return ready != 0;  // an error shows as ready: the call that follows fails
}

void drain(Socket socket) {
  char ignored[4096];
#ifdef _WIN32
  u_long on = 1, off = 0;
  ::ioctlsocket(native(socket), FIONBIO, &on);
  // The socket is non-blocking only for this loop, so recv stops once nothing more is waiting;
  // blocking mode is restored afterwards.
  while (::recv(native(socket), ignored, sizeof ignored, 0) > 0) {
  }
  ::ioctlsocket(native(socket), FIONBIO, &off);
#else
  while (::recv(native(socket), ignored, sizeof ignored, MSG_DONTWAIT) > 0) {
  }
#endif
}

long sendSome(Socket socket, const char* data, std::size_t size) {
  for (;;) {
    const auto sent = ::send(native(socket), data, clampedSize(size), kSendFlags);
    if (sent < 0 && interrupted()) continue;
    // A send that returns 0 is also reported as -1, the same as an error.
    return sent > 0 ? static_cast<long>(sent) : -1;
  }
}

void setNoDelay(Socket socket) {
  int one = 1;
  ::setsockopt(native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

void resetOnClose(Socket socket) {
  // SO_LINGER on with a zero timeout makes the next close discard unsent data and send RST instead
  // of FIN.
  linger off{1, 0};
  ::setsockopt(native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off), sizeof off);
}

void stopListening(Socket listening) {
#ifdef _WIN32
  // Winsock wakes a waiting accept only when the socket is closed.
  ::closesocket(native(listening));
#else
  ::shutdown(native(listening), SHUT_RDWR);
#endif
}

// On Windows stopListening already closed the socket, so nothing is left to free here.
void releaseListening([[maybe_unused]] Socket listening) {
#ifndef _WIN32
  ::close(native(listening));
#endif
}

void shutdownWrite(Socket socket) { ::shutdown(native(socket), kShutWrite); }

void shutdownBoth(Socket socket) { ::shutdown(native(socket), kShutBoth); }

void closeSocket(Socket socket) {
#ifdef _WIN32
  ::closesocket(native(socket));
#else
  ::close(native(socket));
#endif
}

int freeLoopbackPort() {
  int port = 0;
  // The port is free only while probe holds it; once probe is closed, another program can take the
  // port before the caller binds it.
  Socket probe = listenOnLoopback(port);
  if (probe == kNoSocket) return 0;
  closeSocket(probe);
  return port;
}

bool acceptsOnLoopback(int port) {
  startOnce();
  Native fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopbackAddress(port);
  // Only whether connect succeeded matters; the connection is closed at once, so the listener sees
  // a connection that opens and closes.
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  closeSocket(static_cast<Socket>(fd));
  return ok;
}

Socket listenWithFullQueue(int& port, Socket& filler) {
  filler = kNoSocket;
  // A backlog of 0 holds one connection that nobody accepts.
  const Socket listening = listenWithBacklog(port, 0);
  if (listening == kNoSocket) return kNoSocket;
  const sockaddr_in address = loopbackAddress(port);
  Native client = ::socket(AF_INET, SOCK_STREAM, 0);
  // This connect takes the one slot in the queue and is never accepted, so later connection
  // attempts find the queue full.
  if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    closeSocket(static_cast<Socket>(client));
    closeSocket(listening);
    return kNoSocket;
  }
  filler = static_cast<Socket>(client);
  return listening;
}

}  // namespace varnelo::testing::sockets
