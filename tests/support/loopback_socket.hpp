#pragma once
// The few socket calls the test servers make, on POSIX sockets or Winsock:
// listening on 127.0.0.1, accepting, waiting, sending and receiving.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::test::loopback {

#ifdef _WIN32
using Socket = std::uintptr_t;  // SOCKET
inline constexpr Socket kNoSocket = ~Socket{0};
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
#endif

// A socket listening on 127.0.0.1 at a port the system picks; throws when
// none can be had.
Socket listen_on_loopback(int backlog);
std::uint16_t port_of(Socket socket);
// A connection from listener's queue (kNoSocket when there is none). No child
// process inherits it, and its sends never wait (send_some).
Socket accept_connection(Socket listener);
// A connection to 127.0.0.1:port (kNoSocket when refused), which no child
// process inherits.
Socket connect_to_loopback(std::uint16_t port);
// Makes every receive and send on socket wait, at most limit each.
void block_with_timeouts(Socket socket, std::chrono::seconds limit);

enum class Wait { Ready, TimedOut, Failed };
Wait wait_readable(Socket socket, std::chrono::milliseconds limit);
Wait wait_writable(Socket socket, std::chrono::milliseconds limit);

// What the system took of bytes without waiting: 0 when it took nothing for
// now, -1 when the connection failed.
long send_some(Socket socket, std::string_view bytes);
// Bytes received into buffer, 0 at the peer's orderly end, -1 on failure.
long receive_some(Socket socket, char* buffer, std::size_t size);

// Sends the end of the stream; the socket stays open for reading.
void shutdown_sending(Socket socket);
// Closes with a TCP reset instead of an orderly end.
void close_with_reset(Socket socket);
void close_socket(Socket socket);

// "http://127.0.0.1:{port}{path}" at a port where nothing listens.
std::string refused_url(std::string_view path);

}  // namespace launcher::test::loopback
