/*
 * Serves the Windows Media stream to network clients instead of a file, reusing TWMAOut's run with
 * FUseNetwork set. The writer hands over its server object through OnServing on the run's thread,
 * and main-thread queries reach it through the mutex-guarded copy. Client connect and disconnect
 * events are posted to the dispatcher rather than called in place.
 */
#include "audio/codecs/wma_streamed_out.h"

#include <cstdio>

#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/event_handler.h"
#include "audio/pipeline/property_value.h"

namespace sorvin {

TWMStreamedOut::TWMStreamedOut() {
  FUseNetwork = true;
  // Replaces the held server, keeping it alive through shared ownership while a query is using its
  // own copy.
  Writer.OnServing = [this](std::shared_ptr<media::AsfStreamServer> server) {
    std::lock_guard lock(server_mutex_);
    server_ = std::move(server);
  };
}

std::shared_ptr<media::AsfStreamServer> TWMStreamedOut::server() const {
  std::lock_guard lock(server_mutex_);
  return server_;
}

TWMStreamedOut::~TWMStreamedOut() { prepare_destruction(); }

std::uint32_t TWMStreamedOut::GetConnectionsCount() const { return media::lwma_network_writer_get_connections_count(server().get()); }

TConnectionInfo TWMStreamedOut::GetConnectionInfo(std::uint32_t Index) const {
  TConnectionInfo info;
  // An index past the current count returns the zeroed record.
  if (Index >= GetConnectionsCount()) return info;
  const media::AsfStreamClient client = media::lwma_network_writer_get_connection_info(server().get(), Index);
  std::snprintf(info.IP, sizeof info.IP, "%u.%u.%u.%u", (client.address >> 24) & 0xFF, (client.address >> 16) & 0xFF,
                (client.address >> 8) & 0xFF, client.address & 0xFF);
  info.Port = client.port;
  return info;
}

std::string TWMStreamedOut::GetURL() const { return media::lwm_network_writer_get_url(server().get()); }

std::uint16_t TWMStreamedOut::ServingPort() const {
  const std::string url = GetURL();
  const std::size_t colon = url.rfind(':');
  return colon == std::string::npos ? 0 : static_cast<std::uint16_t>(std::atoi(url.c_str() + colon + 1));
}

bool TWMStreamedOut::set_property(const std::string& name, const std::string& value) {
  if (name == "Port") {
    FPort = static_cast<std::uint32_t>(property_int_within(name, value, 0, 65535));
  } else if (name == "MaxClients") {
    FMaxClients = static_cast<std::uint32_t>(property_int_within(name, value, 0, 0xFFFF));
  } else {
    return TWMAOut::set_property(name, value);
  }
  return true;
}

void TWMStreamedOut::CallOnConnected() {
  // Nothing is posted when no handler is set.
  if (!FOnClientConnected) return;
  PostGenericEvent(*this, [](EventSender& sender) {
    auto& self = static_cast<TWMStreamedOut&>(sender);
    // The handler is checked again at dispatch, because it may have been replaced or cleared after
    // the event was posted.
    if (self.FOnClientConnected) self.FOnClientConnected(self);
  });
}

void TWMStreamedOut::CallOnDisconnected() {
  if (!FOnClientDisconnected) return;
  PostGenericEvent(*this, [](EventSender& sender) {
    auto& self = static_cast<TWMStreamedOut&>(sender);
    if (self.FOnClientDisconnected) self.FOnClientDisconnected(self);
  });
}

}  // namespace sorvin
