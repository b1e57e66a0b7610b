#include "support/loopback_socket.hpp"

#include <cerrno>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace launcher::test::loopback {
namespace {

#ifdef _WIN32
static_assert(sizeof(Socket) == sizeof(SOCKET) && kNoSocket == INVALID_SOCKET);

void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started)
    throw std::runtime_error("WSAStartup failed");
}

// Winsock sockets are inheritable unless told otherwise.
Socket not_inherited(Socket socket) {
  if (socket != kNoSocket)
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
  return socket;
}

Wait wait_for(Socket socket, short events, std::chrono::milliseconds limit) {
  WSAPOLLFD entry{socket, events, 0};
  const int ready = ::WSAPoll(&entry, 1, static_cast<int>(limit.count()));
  return ready > 0 ? Wait::Ready : ready == 0 ? Wait::TimedOut : Wait::Failed;
}
#else
Wait wait_for(Socket socket, short events, std::chrono::milliseconds limit) {
  pollfd entry{socket, events, 0};
  const int ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
  if (ready < 0 && errno == EINTR)
    return Wait::TimedOut;
  return ready > 0 ? Wait::Ready : ready == 0 ? Wait::TimedOut : Wait::Failed;
}
#endif

template <typename T>
void set_option(Socket socket, int name, const T& value) {
  ::setsockopt(socket, SOL_SOCKET, name, reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

Socket listen_on_loopback(int backlog) {
#ifdef _WIN32
  start_winsock();
  const Socket listener = not_inherited(::socket(AF_INET, SOCK_STREAM, 0));
#else
  const Socket listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
  if (listener == kNoSocket)
    throw std::runtime_error("socket failed");
#ifndef _WIN32
  // Winsock's SO_REUSEADDR would let another socket take the port over.
  set_option(listener, SO_REUSEADDR, 1);
#endif
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, backlog) != 0) {
    close_socket(listener);
    throw std::runtime_error("bind/listen failed");
  }
  return listener;
}

std::uint16_t port_of(Socket socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

Socket accept_connection(Socket listener) {
#ifdef _WIN32
  // Non-blocking: Winsock has no per-call MSG_DONTWAIT.
  const Socket socket = not_inherited(::accept(listener, nullptr, nullptr));
  u_long on = 1;
  if (socket != kNoSocket)
    ::ioctlsocket(socket, FIONBIO, &on);
  return socket;
#else
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

Socket connect_to_loopback(std::uint16_t port) {
#ifdef _WIN32
  start_winsock();
  const Socket socket = not_inherited(::socket(AF_INET, SOCK_STREAM, 0));
#else
  const Socket socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
  if (socket == kNoSocket)
    return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close_socket(socket);
    return kNoSocket;
  }
  return socket;
}

void block_with_timeouts(Socket socket, std::chrono::seconds limit) {
#ifdef _WIN32
  u_long off = 0;
  ::ioctlsocket(socket, FIONBIO, &off);
  const DWORD milliseconds = static_cast<DWORD>(limit.count() * 1000);
  set_option(socket, SO_RCVTIMEO, milliseconds);
  set_option(socket, SO_SNDTIMEO, milliseconds);
#else
  const timeval value{static_cast<time_t>(limit.count()), 0};
  set_option(socket, SO_RCVTIMEO, value);
  set_option(socket, SO_SNDTIMEO, value);
#endif
}

Wait wait_readable(Socket socket, std::chrono::milliseconds limit) {
  return wait_for(socket, POLLIN, limit);
}

Wait wait_writable(Socket socket, std::chrono::milliseconds limit) {
  return wait_for(socket, POLLOUT, limit);
}

long send_some(Socket socket, std::string_view bytes) {
#ifdef _WIN32
  const int sent = ::send(socket, bytes.data(),
                          static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
  if (sent < 0)
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
  return sent;
#else
  const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent < 0)
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  return sent;
#endif
}

long receive_some(Socket socket, char* buffer, std::size_t size) {
#ifdef _WIN32
  return ::recv(socket, buffer, static_cast<int>(size), 0);
#else
  return ::recv(socket, buffer, size, 0);
#endif
}

void shutdown_sending(Socket socket) {
#ifdef _WIN32
  ::shutdown(socket, SD_SEND);
#else
  ::shutdown(socket, SHUT_WR);
#endif
}

void close_with_reset(Socket socket) {
  linger option{};
  option.l_onoff = 1;
  option.l_linger = 0;
  set_option(socket, SO_LINGER, option);
  close_socket(socket);
}

void close_socket(Socket socket) {
#ifdef _WIN32
  ::closesocket(socket);
#else
  ::close(socket);
#endif
}

std::string refused_url(std::string_view path) {
  const Socket probe = listen_on_loopback(1);
  const std::uint16_t port = port_of(probe);
  close_socket(probe);
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

}  // namespace launcher::test::loopback
