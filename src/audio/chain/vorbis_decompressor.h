// vorbis_decompressor.h: TSigVorbisDecompressor, the playback chain's Vorbis decoder and the clock of the Ogg
// route. Framed Ogg packets arrive on the binary input pin (from TSigOggPlayer) and are reassembled; the
// three headers set the decoder up (again at each link of a chained file: a packet that begins a stream
// starts a new decoder, so each link keeps its own rate and channels), audio packets are decoded to 16
// bits, brought to AudioFormat's rate (libswresample) and speakers (decoded channels keep their Vorbis
// speaker positions; mono feeds both front speakers; a mono output hears the mix of the stream's fronts)
// and cut into output buffers of exactly BufferSize frames. At a stream's last packet the output buffer in
// progress goes out short, and no frame past the last granule position is given out.
// Pumping: the decoder claims the chain's pump from the player's pump request; after the third header it
// runs a clock of Round(999 / (rate / BufferSize)) ms whose ticks pull one packet each on the pump-notify
// thread, and further pulls follow until an output buffer has gone out. A pull from downstream pulls the
// player the same way. Pulling stops as soon as a pull brings no packet (paused, closed, at the end).
// InternalClock(false) leaves the clock out: a tool or test then calls Pump() to pull.
// Threads: packets on the filter's own thread when Threaded (the window's setting), else on the sender's;
// pulls on the pump-notify thread, the clock's, or downstream's. Setters and reads: any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/chain/basic_compression.h"
#include "audio/chain/framed_ogg_packet.h"
#include "platform/pack/pack_threads.h"
#include "platform/pack/sig_formats.h"

namespace sorvin {

class VorbisDecoder;
class TSigRateConverter;

class TSigVorbisDecompressor : public TSigBasicAudioDecompressor {
 public:
  TSigVorbisDecompressor();
  ~TSigVorbisDecompressor() override;

  TSigAudioFormat AudioFormat() const { return Read(FAudioFormat); }
  void AudioFormat(const TSigAudioFormat& value) { Change(FAudioFormat, value); }
  TPackDefaultEnabledMasterPumping MasterPumping() const { return Read(FMasterPumping); }
  void MasterPumping(const TPackDefaultEnabledMasterPumping& value) { Change(FMasterPumping, value); }
  bool InternalClock() const { return Read(FInternalClock); }
  void InternalClock(bool value) { Change(FInternalClock, value); }

  // The decoded stream (0 before its first header).
  int ChannelCount() const;
  int SampleRate() const;
  // Output time sent, 100-ns units.
  std::int64_t CurrentTime() const;
  // Output frames sent since the stream started (counted once they have been handed on).
  std::int64_t FramesSent() const { return FFramesSent.load(); }
  // The packets the stream had brought (the player's position, headers included) when output frame `frame`
  // of the stream was decoded: where the player was when the sound of that frame left it. 0 before the first
  // decoded frame; the last packet's count past the last one. Covers the last kPacketHistory packets.
  std::int64_t PacketOfFrame(std::int64_t frame) const;
  static constexpr std::size_t kPacketHistory = 8192;
  std::string Vendor() const;
  int CommentCount() const;
  // Comment `index` ("" outside 0 .. CommentCount() - 1).
  std::string Comments(int index) const;
  bool IsPump() const { return FIsPump; }
  bool Opened() const { return FOpened; }

  // One pull cycle from the caller's thread: pulls until an output buffer has gone out or a pull brings no
  // packet. Returns whether any pull brought one. Meant for InternalClock(false).
  bool Pump();
  // Ends the decoder's own threads (clock, pump-notify and filter thread) for good: nothing is pulled or
  // sent from them afterwards. For the owner of a chain, before the components downstream go. Main thread.
  void StopThreads();

 protected:
  bool SinkDispatch(TPinOperation& op) override;
  bool SourceDispatch(TPinOperation& op) override;
  void IntSingleOperation(TSigAudioBuffer buffer) override { RenderAudio(buffer); }
  void StreamStop() override;

 private:
  void AudioStreamStart();
  void RenderAudio(const TSigAudioBuffer& buffer);
  // A packet that begins a stream after the first: the next link of a chained file.
  void StartNextLink();
  void ProcessHeader(ogg_packet& packet);
  // Returns whether the packet completed an output buffer.
  bool ProcessSample(ogg_packet& packet);
  // Places converted frames (any width, the output rate) into the output buffer, sending each full one.
  bool PlaceFrames(const TSigAudioBuffer& frames);
  void SendFinal(std::size_t frames);
  void CreateTimer();
  void DropTimer();
  // One pull upstream naming this decoder; whether it brought a packet.
  bool PullOnce();
  void PumpEvent();
  // Pulls (after `first` already ran) until an output buffer went out or a pull brings nothing.
  bool PullUntilData(bool first);
  void StopDecoding(bool end_stop);

  // Settings: under the change lock.
  TSigAudioFormat FAudioFormat{};
  TPackDefaultEnabledMasterPumping FMasterPumping{};
  bool FInternalClock = true;

  // Stream state: under FOutputLock.
  FramedPacketAssembler FAssembler;
  std::unique_ptr<VorbisDecoder> FDecoder;
  std::unique_ptr<TSigRateConverter> FRateConverter;
  TSigAudioFormat FOutFormat{};  // AudioFormat as the stream started
  TSigAudioBuffer FFinalBuffer;
  std::size_t FFinalBufferFilledSize = 0;  // frames
  std::int32_t FNumSamplesProcessed = 0;  // packets of the link being decoded
  std::int64_t FPacketsOfEarlierLinks = 0;  // packets of the links before it, so positions count the whole file
  std::int64_t FFrameDelay = 0;  // ms

  std::int64_t FFramesDecoded = 0;  // output frames placed since the stream started (under FOutputLock)

  mutable std::mutex FInfoMutex;  // guards the copies the public reads give
  // (packets brought, output frames decoded once they were), one entry per packet that gave frames.
  std::deque<std::pair<std::int64_t, std::int64_t>> FPacketEnds;
  int FChannelCount = 0;
  int FSampleRate = 0;
  std::int64_t FCurrentTime = 0;
  std::string FVendor;
  std::vector<std::string> FComments;

  std::atomic<std::int64_t> FFramesSent{0};
  std::atomic<bool> FIsPump{false};
  std::atomic<bool> FOpened{false};
  std::atomic<bool> FDataPumped{false};
  std::atomic<bool> FPulling{false};  // a pull cycle runs: RenderAudio leaves the next pull to it

  TPackJobThread FPumpNotifyThread;
  // StopThreads has run. CreateTimer reads it under FClockMutex, so StopThreads' DropTimer drops the
  // last clock.
  std::atomic<bool> FStopped{false};
  std::mutex FClockMutex;  // guards FClockGen
  std::unique_ptr<TPackClockGenerator> FClockGen;  // last: stopped before the pump thread goes
};

}  // namespace sorvin
