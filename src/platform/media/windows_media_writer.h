// windows_media_writer.h: the writing functions of the Windows Media stand-in (`lwma_writer_*`,
// `lwma_enumerate_*`, `SeletBestConfig`): FFmpeg's wmav2 and wmav1 encoders and ASF muxer, writing into
// our own byte sink. The codec list holds those two encoders; each offers constant-bitrate formats of 24 to
// 320 kbit/s at 8,000 to 48,000 Hz, mono or stereo, 16 bits (each one FFmpeg really accepts), described as
// "128 kbps, 44 kHz, stereo CBR". Variable-bitrate enumeration ("_VBRENABLED") fails for every codec, so a
// lossless or VBR request finds no configuration. libswresample converts the input PCM to the chosen
// format (rate and channels).
//
// Sample times: each block is stamped with the time of its first sample, so a file starts at 0.
// Heads and tails: the encoder starts on one frame of silence (what a decoder's first frame does not give)
// and ends on the input's last frame padded with silence and one frame of silence more, so that a decoder
// gives every input sample from offset 0; the file decodes to up to two frames more than the input. An
// input without samples gives a file without audio.
// Ownership: the record borrows the sink from lwma_writer_init to lwma_writer_free. Threads: one at a time.
// Failure: std::runtime_error with the runtime's texts ("Failed to init codec" followed by the property no
// format matches, "fff", "Cannot create file"), WmaWriteError for "Filed to set data writer, ..." and
// "Failed to write data: XXXXXXXX". A write error of the file sink is the runtime's error status: it goes
// to the record's OnError with the sink's text (once; the file is lost from there on) and the call goes on,
// as the runtime reports it from its own threads; without an OnError it is raised as the sink raised it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/media/asf_stream_server.h"
#include "platform/media/detail/runtime_reader.h"
#include "platform/media/media_source.h"

namespace sorvin::media {

class WmaWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One enumerated stream configuration.
struct WmaStreamConfig {
  int codec = 0;  // index into the codec list
  int format = 0;
  std::uint32_t bitrate = 0;  // bits per second
  WaveFormat wave;
  bool lossless = false;
  std::uint32_t vbr_quality = 0;
};

namespace detail {
struct WmaEncoderState;
}

struct wma_writer {
  void* Owner = nullptr;
  MediaSource* sink = nullptr;
  std::unique_ptr<detail::WmaEncoderState> writer;
  std::uint32_t input = 0;
  std::uint32_t BytesPerSecond = 0;
  std::int64_t TotalTime = 0;  // 100-ns units of PCM given so far
  // The sample rate of the chosen format, to which the input is resampled (0 until one is chosen).
  std::uint32_t EncodedSampleRate = 0;
  bool Initialized = false;
  std::vector<std::pair<std::string, std::string>> tags;
  // The network form: no sink; the stream is served over HTTP on `port` once writing begins.
  bool network = false;
  std::uint16_t port = 0;
  std::uint32_t max_clients = 0;
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;
  // The file form's error status (a status code of the runtime's error statuses, and the reason).
  std::function<void(std::uint32_t status, const std::string& reason)> OnError;
  // Told the server when serving begins and nullptr when it ends (on the writer's thread), so that other
  // threads can query it safely through their own copy.
  std::function<void(std::shared_ptr<AsfStreamServer>)> OnServing;

  wma_writer();
  ~wma_writer();
  wma_writer(wma_writer&&) noexcept;
  wma_writer& operator=(wma_writer&&) noexcept;
};

void lwma_enumerate_codecs(std::vector<std::string>& List);
void lwma_enumerate_codec_formats(int CodecIndex, bool VBR, std::vector<std::string>& List);
// The configuration the runtime's rules choose for the wanted PCM, or none.
std::optional<WmaStreamConfig> SeletBestConfig(const WaveFormat& Wanted, std::int32_t Target, bool Lossless, bool VBR);
// The rates the formats offer, in words ("8000 to 48000 Hz").
std::string lwma_rate_range();
// Why SeletBestConfig finds none: the first property of the request that no format matches.
std::string NoConfigReason(const WaveFormat& Wanted, std::int32_t Target, bool Lossless, bool VBR);

// The runtime's error status for a write its file sink could not make (NS_E_FILE_WRITE's status class).
inline constexpr std::uint32_t kSinkWriteErrorStatus = 0;

// Binds the record to the sink (the target file, already created); OnError may be empty.
void lwma_writer_init(wma_writer& writer, MediaSource& sink, void* Owner,
                      std::function<void(std::uint32_t status, const std::string& reason)> OnError = {});
// The network form: the stream goes to HTTP clients on Port (0 takes a free port; MaxClients 0 is the
// default of 5). The callbacks run on the server's threads.
void lwma_network_writer_init(wma_writer& writer, std::uint16_t Port, std::uint32_t MaxClients, void* Owner,
                              std::function<void()> OnConnected, std::function<void()> OnDisconnected);
// The server's URL, empty without a server.
std::string lwm_network_writer_get_url(const AsfStreamServer* server);
std::uint32_t lwma_network_writer_get_connections_count(const AsfStreamServer* server);
// Zeros for an index beyond the clients.
AsfStreamClient lwma_network_writer_get_connection_info(const AsfStreamServer* server, std::uint32_t Index);
// Chooses the configuration (Target below 1,000 is kbit/s unless VBR) and prepares the encoder.
void lwma_writer_set_audio_properties(wma_writer& writer, std::uint32_t Channels, std::uint32_t BitsPerSample,
                                      std::uint32_t SampleRate, bool Lossless, bool VBR, std::int32_t Target);
// An explicit configuration; without one (index beyond the lists, or VBR) nothing is set and
// lwma_writer_begin fails.
void lwma_writer_set_audio_properties2(wma_writer& writer, std::uint32_t Channels, std::uint32_t BitsPerSample,
                                       std::uint32_t SampleRate, bool VBR, int CodecIndex, int FormatIndex);
// Text attributes by their Windows Media names; empty values are not written.
void lwma_writer_set_tag(wma_writer& writer, const std::string& Name, const std::string& Value);
void lwma_writer_begin(wma_writer& writer);
// Len bytes of the input PCM (0 is allowed).
void lwma_writer_write(wma_writer& writer, const std::uint8_t* Buffer, std::uint32_t Len);
// Flushes the encoder and finishes the file; also after a failure (then it only releases).
void lwma_writer_free(wma_writer& writer, bool finish);

}  // namespace sorvin::media
