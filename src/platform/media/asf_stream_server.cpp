/*
 * Runs a small HTTP/1.0 push server. The constructor binds and listens, then starts accept_loop on
 * its own thread. accept_loop passes each accepted socket to serve, which reads the GET request.
 * Under mutex_, serve then either refuses the client with 503 at the limit, or sends the 200
 * response and the stored header and adds the socket to connections_. broadcast sends each packet
 * to every connection under the same lock and drops those that fail; all socket I/O is
 * non-blocking with a 2 s deadline per call.
 */
#include "platform/media/asf_stream_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace sorvin::media {
namespace {

constexpr int kPollMs = 100;
constexpr int kClientTimeoutMs = 2000;

// Sends everything within the timeout; false when the client cannot take it.
bool send_all(int fd, const std::uint8_t* data, std::size_t size) {
  // The deadline covers the whole buffer, not each send; MSG_NOSIGNAL turns a closed peer into an
  // error instead of SIGPIPE.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientTimeoutMs);
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    // Waits until the socket is writable or the time left runs out; the loop then retries the send
    // and checks the deadline again.
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  return true;
}

// Reads the request up to its empty line (at most 8 KiB, within the timeout); false otherwise.
bool read_request(int fd) {
  std::string request;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientTimeoutMs);
  // Either CRLF or bare LF line ends end the request; the size limit is checked before each read
  // of up to 1024 bytes.
  while (request.find("\r\n\r\n") == std::string::npos && request.find("\n\n") == std::string::npos) {
    if (request.size() > 8192) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[1024];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got <= 0) {
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return false;
    }
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // Only the method is checked; the path and header lines are ignored.
  return request.rfind("GET ", 0) == 0;
}

}  // namespace

AsfStreamServer::AsfStreamServer(std::uint16_t port, std::uint32_t max_clients, std::vector<std::uint8_t> header,
                                 std::function<void()> on_connected, std::function<void()> on_disconnected)
    : max_clients_(max_clients == 0 ? 5 : max_clients),
      header_(std::move(header)),
      on_connected_(std::move(on_connected)),
      on_disconnected_(std::move(on_disconnected)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error(std::strerror(errno));
  const int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  // Listens on every IPv4 address; errno is read before close, which could change it.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd_, 8) != 0) {
    const std::string error = std::strerror(errno);
    ::close(listen_fd_);
    throw std::runtime_error(error);
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  // getsockname reports the port the system picked when port was 0.
  port_ = ntohs(address.sin_port);
  // The thread is started last, after every member it uses has been set.
  thread_ = std::thread([this] { accept_loop(); });
}

AsfStreamServer::~AsfStreamServer() {
  // accept_loop sees running_ false within one 100 ms poll, so the join is bounded; connections
  // are then swapped out under the lock and closed outside it, with one on_disconnected call each.
  running_ = false;
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  std::vector<Connection> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (const Connection& connection : connections) {
    ::close(connection.fd);
    if (on_disconnected_) on_disconnected_();
  }
}

std::string AsfStreamServer::url() const {
  char host[256] = {};
  // One byte is kept back for the terminator, since a truncated host name need not be terminated.
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == 0) std::strcpy(host, "localhost");
  return std::string("http://") + host + ":" + std::to_string(port_);
}

void AsfStreamServer::accept_loop() {
  while (running_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // A timeout or a poll error just re-checks running_.
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // serve runs on this thread, so no new client is accepted while one request is being read (up
    // to 2 s).
    serve(fd, AsfStreamClient{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)});
  }
}

void AsfStreamServer::serve(int fd, const AsfStreamClient& peer) {
  if (!read_request(fd)) {
    ::close(fd);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // At the limit the client gets a 503 and is closed without being counted, and no callback
    // runs.
    if (connections_.size() >= max_clients_) {
      static const char kBusy[] = "HTTP/1.0 503 Service Unavailable\r\nConnection: close\r\n\r\n";
      send_all(fd, reinterpret_cast<const std::uint8_t*>(kBusy), sizeof kBusy - 1);
      ::close(fd);
      return;
    }
    static const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Type: video/x-ms-asf\r\nConnection: close\r\n\r\n";
    // Under the lock, so no data packet reaches the client before its header.
    if (!send_all(fd, reinterpret_cast<const std::uint8_t*>(kOk), sizeof kOk - 1) || !send_all(fd, header_.data(), header_.size())) {
      ::close(fd);
      return;
    }
    connections_.push_back({fd, peer});
  }
  if (on_connected_) on_connected_();
}

void AsfStreamServer::broadcast(const std::uint8_t* data, std::size_t size) {
  std::vector<int> dropped;
  {
    std::lock_guard lock(mutex_);
    // Walks backwards so erasing index i does not shift the entries not yet visited.
    for (std::size_t i = connections_.size(); i-- > 0;) {
      if (send_all(connections_[i].fd, data, size)) continue;
      dropped.push_back(connections_[i].fd);
      connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // Descriptors are closed and callbacks run only after the lock is released.
  for (const int fd : dropped) {
    ::close(fd);
    if (on_disconnected_) on_disconnected_();
  }
}

std::vector<AsfStreamClient> AsfStreamServer::clients() const {
  std::lock_guard lock(mutex_);
  std::vector<AsfStreamClient> list;
  for (const Connection& connection : connections_) list.push_back(connection.peer);
  return list;
}

}  // namespace sorvin::media
