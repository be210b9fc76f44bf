/*
 * Decodes a stream of framed Ogg packets, arriving as input buffers, into output buffers of fixed
 * size. RenderAudio feeds bytes to FAssembler, which yields packets: the first three of each link
 * go to ProcessHeader and the rest to ProcessSample. ProcessSample decodes a packet, resamples it
 * when the rates differ, and passes it to PlaceFrames, which fills FFinalBuffer; SendFinal sends
 * the buffer when it is full. As the pump, the decoder pulls packets upstream, driven by a clock
 * or by RenderAudio through FPumpNotifyThread. Decoding state sits under FOutputLock, the queried
 * stream facts under FInfoMutex, and the clock under FClockMutex.
 */
#include "audio/chain/vorbis_decompressor.h"

#include <algorithm>
#include <cfenv>
#include <cstring>

#include "audio/chain/front_mix.h"
#include "audio/chain/vorbis_chain_library.h"
#include "audio/chain/vorbis_decoder.h"
#include "platform/pack/audio_buffer.h"
#include "platform/text/number_rules.h"

namespace sorvin {
namespace {

// One pull cycle asks at most this many packets for one output buffer: a stream that never yields audio
// (not Vorbis, damaged, looping over headers) cannot hold the pulling thread for ever.
constexpr int kMaxPullsPerCycle = 4096;
// A threaded decoder is given this long to work through the packet a pull brought.
constexpr std::uint32_t kPullSettleMs = 2000;

}  // namespace

TSigVorbisDecompressor::TSigVorbisDecompressor() {
  // The decoder's float work must not trap: every floating-point exception of this thread is masked.
  fedisableexcept(FE_ALL_EXCEPT);
}

TSigVorbisDecompressor::~TSigVorbisDecompressor() {
  // Threads and the clock are stopped first, so no pump event reaches the decoder while it is
  // released.
  StopThreads();
  std::lock_guard output(FOutputLock);
  FDecoder.reset();
  FRateConverter.reset();
}

void TSigVorbisDecompressor::StopThreads() {
  // A pull that runs meanwhile may decode a third header, which starts the clock, or ask for the next
  // pull: from here on neither happens, so the clock dropped last is the last one.
  FStopped = true;
  DropTimer();
  Threaded(false);
  FPumpNotifyThread.Clear();
  // Waits up to 5000 ms for a pump event that is already running.
  FPumpNotifyThread.WaitIdle(5000);
  DropTimer();
}

int TSigVorbisDecompressor::ChannelCount() const {
  std::lock_guard lock(FInfoMutex);
  return FChannelCount;
}

int TSigVorbisDecompressor::SampleRate() const {
  std::lock_guard lock(FInfoMutex);
  return FSampleRate;
}

std::int64_t TSigVorbisDecompressor::CurrentTime() const {
  std::lock_guard lock(FInfoMutex);
  return FCurrentTime;
}

// FPacketEnds holds, in order, pairs of a packet number and the total frames decoded once that
// packet was done. With (4, 1024) and (5, 2048), frame 1023 maps to packet 4 and frame 1024 to
// packet 5. Frames past the last entry give the last packet.
std::int64_t TSigVorbisDecompressor::PacketOfFrame(std::int64_t frame) const {
  std::lock_guard lock(FInfoMutex);
  if (FPacketEnds.empty() || frame < 0) return 0;
  const auto after = std::upper_bound(FPacketEnds.begin(), FPacketEnds.end(), frame,
                                      [](std::int64_t f, const auto& end) { return f < end.second; });
  return after == FPacketEnds.end() ? FPacketEnds.back().first : after->first;
}

std::string TSigVorbisDecompressor::Vendor() const {
  std::lock_guard lock(FInfoMutex);
  return FVendor;
}

int TSigVorbisDecompressor::CommentCount() const {
  std::lock_guard lock(FInfoMutex);
  return static_cast<int>(FComments.size());
}

std::string TSigVorbisDecompressor::Comments(int index) const {
  std::lock_guard lock(FInfoMutex);
  if (index < 0 || index >= static_cast<int>(FComments.size())) return {};
  return FComments[static_cast<std::size_t>(index)];
}

bool TSigVorbisDecompressor::SinkDispatch(TPinOperation& op) {
  if (auto* request = op.As<TPinPumpRequestOperation>()) {
    const TPackDefaultEnabledMasterPumping pumping = MasterPumping();
    if (pumping.Enabled) {
      // A hardware pump, or a master pump of equal or higher priority, keeps the role, and the
      // request is not passed on.
      if (request->Type == ptHardware || (request->Type == ptMaster && request->Priority >= pumping.Priority)) {
        return false;
      }
      // Downstream now sees this decoder as a hardware pump at the configured priority.
      request->Pump = this;
      request->Priority = pumping.Priority;
      request->Type = ptHardware;
      FIsPump = true;
    }
    return FOutputPin.Send(op);
  }
  if (op.Is<TPinStartPumpOperation>()) {
    // One pull primes the input when the pump starts.
    if (FIsPump && MasterPumping().Enabled) PullOnce();
    return FOutputPin.Send(op);
  }
  if (op.Is<TPinStartSampleRateOperation>()) {
    // When threaded, the start is queued so it runs in order with the buffers queued before it.
    if (!Threaded()) {
      AudioStreamStart();
      return FOutputPin.StartWave(FOutFormat.WaveFormat());
    }
    QueueOperation([this] {
      AudioStreamStart();
      FOutputPin.StartWave(FOutFormat.WaveFormat());
    });
    return true;
  }
  if (auto* stop = op.As<TPinStopOperation>()) {
    const bool end_stop = stop->EndStop;
    if (!Threaded()) {
      StopDecoding(end_stop);
      return FOutputPin.Send(op);
    }
    QueueOperation([this, end_stop] {
      StopDecoding(end_stop);
      FOutputPin.Stop(end_stop);
    });
    return true;
  }
  if (auto* buffer = op.As<TPinSuppliedBufferOperation>()) {
    SingleOperation(buffer->Buffer);
    return true;
  }
  return FOutputPin.Send(op);
}

bool TSigVorbisDecompressor::SourceDispatch(TPinOperation& op) {
  if (!FInputPin.IsConnected()) return TSigBasicAudioDecompressor::SourceDispatch(op);
  auto* pull = op.As<TPinMasterPumpOperation>();
  if (pull == nullptr) return FInputPin.SendUpstream(op);
  // The player serves only the pulls of the pump it was given: while this decoder is the pump, a pull from
  // downstream is made in its name.
  if (!FIsPump) return FInputPin.SendUpstream(op);
  // Cleared so the answer reports whether this pull cycle sent an output buffer downstream.
  FDataPumped = false;
  const bool any = PullUntilData(false);
  return any && FDataPumped;
}

bool TSigVorbisDecompressor::Pump() {
  FDataPumped = false;
  return PullUntilData(false);
}

// Pulls one packet at a time. It stops once an output buffer went out, once the stream closed,
// once upstream gives nothing, or after kMaxPullsPerCycle pulls. FPulling keeps RenderAudio from
// posting extra pump events during the loop. `first` seeds the result.
bool TSigVorbisDecompressor::PullUntilData(bool first) {
  FPulling = true;
  bool any = first;
  for (int i = 0; i < kMaxPullsPerCycle; ++i) {
    const bool got = PullOnce();
    // When threaded, waits for the decoding thread so that FDataPumped reflects the packet just
    // pulled.
    if (Threaded()) WaitIdle(kPullSettleMs);
    if (!got) break;
    any = true;
    if (FDataPumped || !FOpened) break;
  }
  FPulling = false;
  return any;
}

bool TSigVorbisDecompressor::PullOnce() {
  TPinMasterPumpOperation pull(this);
  return FInputPin.SendUpstream(pull);
}

void TSigVorbisDecompressor::PumpEvent() {
  // Runs on FPumpNotifyThread; it does nothing after a stop or when this decoder is not the pump.
  if (FIsPump && !FStopped && MasterPumping().Enabled) PullOnce();
}

void TSigVorbisDecompressor::AudioStreamStart() {
  const TSigAudioFormat format = AudioFormat();
  // Built before any state changes, so a library load error leaves the previous state untouched.
  std::unique_ptr<VorbisDecoder> decoder = std::make_unique<VorbisDecoder>(vorbis_chain());
  std::lock_guard output(FOutputLock);
  FOutFormat = format;
  // A buffer size of 0 would make PlaceFrames take 0 frames each round and never finish.
  if (FOutFormat.BufferSize == 0) FOutFormat.BufferSize = 1;
  FDecoder = std::move(decoder);
  FRateConverter.reset();
  FAssembler.reset();
  FNumSamplesProcessed = 0;
  FPacketsOfEarlierLinks = 0;
  FFinalBuffer = TSigAudioBuffer(TSigBufferFormat::FromWave(FOutFormat.WaveFormat()), FOutFormat.BufferSize);
  FFinalBufferFilledSize = 0;
  FFramesDecoded = 0;
  FFramesSent = 0;
  {
    std::lock_guard lock(FInfoMutex);
    FPacketEnds.clear();
    FCurrentTime = 0;
    FChannelCount = 0;
    FSampleRate = 0;
    FVendor.clear();
    FComments.clear();
  }
  FOpened = true;
}

void TSigVorbisDecompressor::StreamStop() { StopDecoding(false); }

void TSigVorbisDecompressor::StopDecoding(bool end_stop) {
  DropTimer();
  std::lock_guard output(FOutputLock);
  // A stop that ends the stream sends the partly filled buffer short; any other stop drops it.
  if (FOpened && end_stop && FFinalBufferFilledSize > 0) SendFinal(FFinalBufferFilledSize);
  FOpened = false;
  FDecoder.reset();
  FRateConverter.reset();
  FFinalBufferFilledSize = 0;
  FFramesDecoded = 0;
  FFramesSent = 0;
  std::lock_guard lock(FInfoMutex);
  FPacketEnds.clear();
  FCurrentTime = 0;
  FChannelCount = 0;
  FSampleRate = 0;
  FVendor.clear();
  FComments.clear();
}

void TSigVorbisDecompressor::RenderAudio(const TSigAudioBuffer& buffer) {
  std::lock_guard output(FOutputLock);
  if (!FOpened || !FDecoder) return;
  bool audio_packet = false;
  bool last_completed = false;
  try {
    // The lambda runs once for each complete packet. FNumSamplesProcessed counts the packets of
    // the current link: 0 to 2 are headers, 3 and up are audio.
    FAssembler.feed(buffer.Data(), buffer.ByteSize(), [&](ogg_packet& packet) {
      if (!FDecoder) return;
      // A beginning-of-stream packet after earlier packets starts a chained link, which needs a
      // fresh decoder.
      if (packet.b_o_s != 0 && FNumSamplesProcessed > 0) StartNextLink();
      const std::int64_t decoded_before = FFramesDecoded;
      if (FNumSamplesProcessed <= 2) {
        ProcessHeader(packet);
      } else {
        audio_packet = true;
        last_completed = ProcessSample(packet);
      }
      ++FNumSamplesProcessed;
      if (FFramesDecoded > decoded_before) {
        std::lock_guard lock(FInfoMutex);
        if (FPacketEnds.size() == kPacketHistory) FPacketEnds.pop_front();
        // The packet number counts across links and is taken after the increment. The first audio
        // packet of the first link is therefore recorded as 4. Only packets that yielded frames
        // are recorded, and the oldest entry goes once kPacketHistory is reached.
        FPacketEnds.emplace_back(FPacketsOfEarlierLinks + FNumSamplesProcessed, FFramesDecoded);
      }
    });
  } catch (const FramedPacketError&) {
    // A damaged record: the bytes up to the next buffer are dropped with it; decoding goes on from there.
  }
  // Another packet is wanted while headers are pending, when this buffer held no audio packet, or
  // when the last audio packet did not complete an output buffer.
  const bool want_more = FNumSamplesProcessed < 3 || !audio_packet || !last_completed;
  // Posts only when no pump event is queued yet, so at most one waits at a time.
  if (FOpened && want_more && !FPulling && !FStopped && InternalClock() && FPumpNotifyThread.Pending() == 0) {
    FPumpNotifyThread.Post([this] { PumpEvent(); });
  }
}

void TSigVorbisDecompressor::StartNextLink() {
  // What the last link's resampler still holds goes out first (its end-of-stream packet drains it, so
  // this is only for a link that ended without one).
  if (FRateConverter && FDecoder) {
    std::vector<std::int32_t> rest;
    FRateConverter->Drain(rest);
    const TSigBufferFormat format{FOutFormat.SampleRate, 32, static_cast<std::uint16_t>(FDecoder->channels()),
                                  FDecoder->channel_mask()};
    PlaceFrames(TSigAudioBuffer(format, reinterpret_cast<const std::uint8_t*>(rest.data()),
                                rest.size() * sizeof(std::int32_t)));
  }
  FRateConverter.reset();
  // Each link carries its own headers, so it needs its own decoder; packet numbering continues
  // across links.
  FDecoder = std::make_unique<VorbisDecoder>(vorbis_chain());
  FPacketsOfEarlierLinks += FNumSamplesProcessed;
  FNumSamplesProcessed = 0;
}

void TSigVorbisDecompressor::ProcessHeader(ogg_packet& packet) {
  if (!FDecoder->header(packet)) return;
  // The rate is known from the first header onward, so the channel count and rate are reported
  // before the last header.
  if (FDecoder->sample_rate() > 0) {
    // Milliseconds per output buffer: at 44100 Hz with 4410 frames, 999 / 10 = 99.9, which rounds
    // to 100.
    FFrameDelay = Round(999.0 / (static_cast<double>(FOutFormat.SampleRate) / FOutFormat.BufferSize));
    std::lock_guard lock(FInfoMutex);
    FChannelCount = FDecoder->channels();
    FSampleRate = FDecoder->sample_rate();
  }
  if (!FDecoder->ready()) return;
  {
    std::lock_guard lock(FInfoMutex);
    FVendor = FDecoder->vendor();
    FComments = FDecoder->comments();
  }
  // Without a resampler, the 16-bit frames pass on at the stream's own rate.
  if (static_cast<std::uint32_t>(FDecoder->sample_rate()) != FOutFormat.SampleRate) {
    FRateConverter = std::make_unique<TSigRateConverter>(static_cast<std::uint32_t>(FDecoder->sample_rate()),
                                                         FOutFormat.SampleRate,
                                                         static_cast<unsigned>(FDecoder->channels()));
  }
  // The clock starts only once all three headers are in.
  CreateTimer();
}

bool TSigVorbisDecompressor::ProcessSample(ogg_packet& packet) {
  std::vector<std::int16_t> pcm;
  const std::size_t frames = FDecoder->decode(packet, pcm);
  const auto channels = static_cast<std::uint16_t>(FDecoder->channels());
  const std::uint32_t mask = FDecoder->channel_mask();
  bool completed = false;
  if (frames > 0) {
    if (FRateConverter) {
      std::vector<std::int32_t> wide(pcm.size());
      // Moves each 16-bit sample into the top bits of 32: 1000 becomes 65536000.
      for (std::size_t i = 0; i < pcm.size(); ++i) wide[i] = static_cast<std::int32_t>(pcm[i]) * 65536;
      std::vector<std::int32_t> converted;
      FRateConverter->Convert(wide.data(), frames, converted);
      const TSigBufferFormat format{FOutFormat.SampleRate, 32, channels, mask};
      completed = PlaceFrames(TSigAudioBuffer(format, reinterpret_cast<const std::uint8_t*>(converted.data()),
                                              converted.size() * sizeof(std::int32_t)));
    } else {
      const TSigBufferFormat format{static_cast<std::uint32_t>(FDecoder->sample_rate()), 16, channels, mask};
      completed = PlaceFrames(
          TSigAudioBuffer(format, reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size() * sizeof(std::int16_t)));
    }
  }
  if (packet.e_o_s != 0) {
    // The stream's end: what the resampler holds, then the output buffer in progress, sent short.
    if (FRateConverter) {
      std::vector<std::int32_t> rest;
      FRateConverter->Drain(rest);
      const TSigBufferFormat format{FOutFormat.SampleRate, 32, channels, mask};
      PlaceFrames(TSigAudioBuffer(format, reinterpret_cast<const std::uint8_t*>(rest.data()),
                                  rest.size() * sizeof(std::int32_t)));
    }
    if (FFinalBufferFilledSize > 0) SendFinal(FFinalBufferFilledSize);
    completed = true;
  }
  // True when an output buffer went out or the stream ended.
  return completed;
}

bool TSigVorbisDecompressor::PlaceFrames(const TSigAudioBuffer& decoded) {
  // A mono output hears the stream's fronts mixed (a stereo stream has no centre to map one to one).
  const TSigAudioBuffer frames =
      FOutFormat.Channels == 1 && decoded.Format().Channels > 1 ? MixFrontsToMono(decoded) : decoded;
  const std::size_t total = frames.Frames();
  FFramesDecoded += static_cast<std::int64_t>(total);
  bool sent = false;
  for (std::size_t at = 0; at < total;) {
    // With BufferSize 1024, 1000 frames filled and 100 arriving: 24 frames are taken and the
    // buffer is sent, then the remaining 76 start the next buffer.
    const std::size_t take = std::min(total - at, FOutFormat.BufferSize - FFinalBufferFilledSize);
    CopyMapped(frames, at, FFinalBuffer, FFinalBufferFilledSize, take);
    FFinalBufferFilledSize += take;
    at += take;
    if (FFinalBufferFilledSize == FOutFormat.BufferSize) {
      SendFinal(FFinalBufferFilledSize);
      sent = true;
    }
  }
  return sent;
}

void TSigVorbisDecompressor::SendFinal(std::size_t frames) {
  const TSigBufferFormat& format = FFinalBuffer.Format();
  // A full buffer goes out whole; a short one carries only its first `frames` frames.
  TSigAudioBuffer out = frames == FOutFormat.BufferSize
                            ? FFinalBuffer
                            : TSigAudioBuffer(format, FFinalBuffer.Data(), frames * format.BlockAlign());
  // FFinalBuffer is replaced by a new empty buffer of the same format and size, and the fill count
  // is reset, before the data goes downstream.
  FFinalBuffer = TSigAudioBuffer(format, FOutFormat.BufferSize);
  FFinalBufferFilledSize = 0;
  FDataPumped = true;
  {
    std::lock_guard lock(FInfoMutex);
    // Counted in 100 ns units: 1024 frames at 44100 Hz add 10240000000 / 44100, which is 232199.
    FCurrentTime += static_cast<std::int64_t>(frames) * 10'000'000 / static_cast<std::int64_t>(format.SampleRate);
  }
  FOutputPin.SendData(std::move(out));
  // Counted once handed on: a reader that finds them here finds them downstream too.
  FFramesSent += static_cast<std::int64_t>(frames);
}

void TSigVorbisDecompressor::CreateTimer() {
  if (!FIsPump || !InternalClock()) return;
  std::lock_guard lock(FClockMutex);
  // The check sits under the mutex DropTimer takes, so at most one clock exists and none is made
  // after a stop.
  if (FClockGen || FStopped) return;
  // FFrameDelay in milliseconds, at least 1, converted to 100 ns units: 100 ms gives 1000000.
  const std::int64_t period_100ns = std::max<std::int64_t>(1, FFrameDelay) * 10'000;
  FClockGen = std::make_unique<TPackClockGenerator>(period_100ns, [this] {
    // A tick posts a pump event only when none is pending.
    if (FPumpNotifyThread.Pending() == 0) FPumpNotifyThread.Post([this] { PumpEvent(); });
  });
}

void TSigVorbisDecompressor::DropTimer() {
  std::unique_ptr<TPackClockGenerator> clock;
  {
    std::lock_guard lock(FClockMutex);
    clock = std::move(FClockGen);
  }
  // The generator is released after FClockMutex is let go, so CreateTimer is not held while it is
  // torn down.
  clock.reset();
}

}  // namespace sorvin
