// asf_stream_server.h: the small HTTP server the Windows Media network writer streams through: every
// client that sends a GET request receives an HTTP/1.0 response with the ASF header, then every data
// packet written after it joined, until the writer ends (the connection is closed) or the client goes.
//
// Threads: one accept thread of its own (polls every 100 ms, so it stops within that time); broadcast()
// and the queries from any thread. The callbacks run on the accept thread (connect) or on the thread that
// broadcasts (disconnect); they must not call back into the server.
// Failure: the constructor raises std::runtime_error with the system's text when the port cannot be bound.
// A client that does not send its request within 2 s, or that cannot take data within 2 s, is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorvin::media {

struct AsfStreamClient {
  std::uint32_t address = 0;  // IPv4, most significant byte first (127.0.0.1 is 0x7F000001)
  std::uint16_t port = 0;
};

class AsfStreamServer {
 public:
  // Port 0 takes a free port; max_clients 0 means the default of 5.
  AsfStreamServer(std::uint16_t port, std::uint32_t max_clients, std::vector<std::uint8_t> header,
                  std::function<void()> on_connected, std::function<void()> on_disconnected);
  ~AsfStreamServer();
  AsfStreamServer(const AsfStreamServer&) = delete;
  AsfStreamServer& operator=(const AsfStreamServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://<host name>:<port>"
  std::string url() const;
  // Sends the bytes to every connected client.
  void broadcast(const std::uint8_t* data, std::size_t size);
  std::vector<AsfStreamClient> clients() const;

 private:
  struct Connection {
    int fd;
    AsfStreamClient peer;
  };
  void accept_loop();
  void serve(int fd, const AsfStreamClient& peer);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::uint32_t max_clients_;
  std::vector<std::uint8_t> header_;
  std::function<void()> on_connected_;
  std::function<void()> on_disconnected_;
  mutable std::mutex mutex_;  // guards connections_
  std::vector<Connection> connections_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace sorvin::media
