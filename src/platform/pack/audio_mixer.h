// audio_mixer.h: TSigAudioMixer, the mixer of the playback and recording chains.
//
// N audio inputs, one output in AudioFormat (rate, channels, bits, BufferSize frames per buffer). Each
// input is converted to the output format (width and speakers by CopyMapped, rate by TSigRateConverter)
// and queued; an output frame is the sum of the inputs' frames, each times its channel's Coefficient
// (1.0 leaves the samples bit-exact, 0 silences the input), rounded and clamped.
// Two ways a buffer is made:
//   - pulled: a TPinMasterPumpOperation from downstream (the wave-out device pacing playback) makes one
//     buffer: inputs short of a buffer are pulled upstream first (a file player answers by sending data),
//     what push sources queued is taken, a short input is padded with silence;
//   - pushed: until the first pull, every time each running input holds a whole buffer, one is mixed and
//     sent (the recording chain, fed by the wave-in device).
// The first input stream start sends a stream start in the output format downstream. An input's end stop
// lets its queued frames drain; when no input is left with data and one ended, the last (short) buffer
// and an end stop go downstream. Stop() drops everything queued and sends a plain stop downstream.
// Any thread; one mutex guards the queues, and no lock is held while sending or pulling.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/pack/audio_buffer.h"
#include "platform/pack/lock_component.h"
#include "platform/pack/pins.h"
#include "platform/pack/sig_formats.h"

namespace sorvin {

class TSigAudioMixer;

class TSigAudioMixerChannelItem : public TLockCollectionItem {
 public:
  using TLockCollectionItem::TLockCollectionItem;
  double Coefficient() const;
  void Coefficient(double value) { Change(FCoefficient, value); }
  void Assign(const TLockCollectionItem& source) override;

 private:
  double FCoefficient = 1.0;
};

using TSigAudioMixerChannels = TTypedLockCollection<TSigAudioMixerChannelItem>;

class TSigAudioMixer : public TLockComponent {
 public:
  explicit TSigAudioMixer(unsigned inputs = 2);
  ~TSigAudioMixer() override;

  unsigned InputCount() const { return static_cast<unsigned>(FInputs.size()); }
  TAudioSinkPin& InputPins(unsigned index);
  TAudioSourcePin& OutputPin() { return FOutputPin; }
  TSigAudioMixerChannels& Channels() { return FChannels; }
  TSigAudioFormat AudioFormat() const { return Read(FAudioFormat); }
  // Takes effect at the next output stream start.
  void AudioFormat(const TSigAudioFormat& value) { Change(FAudioFormat, value); }

  void Stop();
  // Frames of input index not yet handed on (in the output format): those queued, and those mixed into a
  // buffer that is still on its way downstream (counted until the send returns, so a reader that finds them
  // gone here finds them further down).
  std::size_t QueuedFrames(unsigned index) const;

 private:
  struct Input;
  bool InputDispatch(Input& input, TPinOperation& op);
  bool OutputDispatch(TPinOperation& op);
  void Append(Input& input, const TSigAudioBuffer& buffer);
  // Mixes up to `frames` frames (fewer only at the end); returns the buffer, empty when nothing runs.
  TSigAudioBuffer MixLocked(std::size_t frames, bool allow_short);
  bool AllEndedLocked() const;
  bool AnyRunningLocked() const;
  void SendOutput(std::vector<TSigAudioBuffer> buffers, bool start, bool end);
  // Each input's count of frames mixed so far; after a send, MarkHandedOn(marks) ends their way downstream.
  std::vector<std::uint64_t> MixedMarksLocked() const;
  void MarkHandedOn(const std::vector<std::uint64_t>& marks);

  TSigAudioMixerChannels FChannels{*this};
  TSigAudioFormat FAudioFormat{44100, 2, 16, 3, 2048};
  mutable std::mutex FMixMutex;  // guards FInputs' queues and states, FStarted, FPulled, FOutFormat
  std::condition_variable FSpace;
  std::vector<std::unique_ptr<Input>> FInputs;
  bool FStarted = false;
  bool FPulled = false;
  TSigAudioFormat FOutFormat;
  TAudioSourcePin FOutputPin{this};
};

}  // namespace sorvin
