// wma_streamed_out.h: TWMStreamedOut, the Windows Media writer that serves its ASF stream to network
// clients over HTTP (Port; 0 takes a free port) instead of writing a file: each client that connects
// receives the header and then the stream from where it joined. Configuration, tags and texts as TWMAOut.
// OnClientConnected / OnClientDisconnected run on the main thread (through the dispatcher).
// Threads: the run on the output's worker, the server's accept thread of its own (bounded 100 ms polls);
// the queries from the main thread. Failure: "Cannot create file" with the system's reason when the port
// cannot be opened, else as TWMAOut.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/codecs/wma_out.h"

namespace sorvin {

struct TConnectionInfo {
  char IP[16] = {};  // dotted-decimal IPv4, zero-terminated
  std::uint32_t Port = 0;
};

using TStreamedAudioEvent = std::function<void(TWMAOut& Sender)>;

class TWMStreamedOut : public TWMAOut {
 public:
  TWMStreamedOut();
  ~TWMStreamedOut() override;

  std::uint32_t Port() const { return FPort; }
  void Port(std::uint32_t value) { FPort = value; }
  std::uint32_t MaxClients() const { return FMaxClients; }
  void MaxClients(std::uint32_t value) { FMaxClients = value; }
  void SetOnClientConnected(TStreamedAudioEvent handler) { FOnClientConnected = std::move(handler); }
  void SetOnClientDisconnected(TStreamedAudioEvent handler) { FOnClientDisconnected = std::move(handler); }

  // 0 while no stream is served.
  std::uint32_t GetConnectionsCount() const;
  // Zeros for an index beyond the clients.
  TConnectionInfo GetConnectionInfo(std::uint32_t Index) const;
  // "http://<host>:<port>"; empty until the run has begun serving.
  std::string GetURL() const;
  // The port actually listened on (Port, or the free one taken for Port 0); 0 while not serving.
  std::uint16_t ServingPort() const;

  // "Port", "MaxClients", plus TWMAOut's.
  bool set_property(const std::string& name, const std::string& value) override;

 protected:
  void CallOnConnected() override;
  void CallOnDisconnected() override;

 private:
  std::shared_ptr<media::AsfStreamServer> server() const;

  mutable std::mutex server_mutex_;  // guards server_
  std::shared_ptr<media::AsfStreamServer> server_;
  TStreamedAudioEvent FOnClientConnected;
  TStreamedAudioEvent FOnClientDisconnected;
};

}  // namespace sorvin
