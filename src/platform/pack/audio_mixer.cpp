/*
 * Mixes several audio inputs into one output stream, driven either by pushes (inputs send buffers)
 * or by pulls (downstream sends master pump operations). Each input's buffers are converted to
 * 32-bit samples in the output channel layout, resampled to the output rate when the rates differ,
 * and queued; MixLocked sums the queues with each channel item's coefficient, then rounds and
 * clamps into an output buffer. FMixMutex guards queues, flags and formats, output is sent after
 * the lock is released, and the Mixed and HandedOn counts track which mixed frames have reached
 * downstream. The first start on any input fixes the output format and sends the stream start;
 * once every running input has ended and drained, the end stop goes out and the mixer resets.
 */
#include "platform/pack/audio_mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/pack/pack_exceptions.h"

namespace sorvin {

namespace {
// A pushed input waits for room while it holds this many output buffers and the mixer is pulled; the
// wait ends after kPushWaitLimit (then the frames are queued anyway).
constexpr std::size_t kPushedBuffersLimit = 8;
// A pushing thread blocked past this time appends anyway, so a stalled puller cannot hold the
// capture forever.
constexpr auto kPushWaitLimit = std::chrono::milliseconds(2000);
// Pulls of one input for one output buffer, at most.
constexpr int kPullsPerBuffer = 64;
}  // namespace

// State of one input pin, kept behind a unique_ptr so the pointer captured by its notify callback
// stays valid.
struct TSigAudioMixer::Input {
  explicit Input(TSigAudioMixer* owner) : Pin(owner) {}
  TAudioSinkPin Pin;
  bool Running = false;  // a stream started and did not stop
  bool Ended = false;    // its stream ended (end stop); queued frames still drain
  TSigBufferFormat Format;
  // Present only when the input rate differs from the output rate.
  std::unique_ptr<TSigRateConverter> Rate;
  std::deque<std::int32_t> Queue;  // interleaved, output channels, 32-bit scale
  std::uint64_t Mixed = 0;         // frames taken from Queue into output buffers
  std::uint64_t HandedOn = 0;      // of those, frames whose buffer has been sent on
  // Mixed frames not yet sent are counted as handed on, so QueuedFrames stops reporting them.
  void DropInFlight() { HandedOn = Mixed; }
};

double TSigAudioMixerChannelItem::Coefficient() const {
  auto lock = WriteLock();
  return FCoefficient;
}

// Only the coefficient is copied; the source is taken to be a mixer channel item.
void TSigAudioMixerChannelItem::Assign(const TLockCollectionItem& source) {
  Coefficient(static_cast<const TSigAudioMixerChannelItem&>(source).Coefficient());
}

TSigAudioMixer::TSigAudioMixer(unsigned inputs) {
  for (unsigned i = 0; i < inputs; ++i) {
    FInputs.push_back(std::make_unique<Input>(this));
    Input* input = FInputs.back().get();
    input->Pin.OnNotify = [this, input](TPinOperation& op) { return InputDispatch(*input, op); };
    // One channel item per input, so item i of FChannels holds input i's coefficient, as MixLocked
    // reads it.
    FChannels.Add();
  }
  FOutputPin.OnNotify = [this](TPinOperation& op) { return OutputDispatch(op); };
}

TSigAudioMixer::~TSigAudioMixer() {
  FOutputPin.DisconnectAll();
  for (auto& input : FInputs) input->Pin.Disconnect();
}

// at() throws for an index beyond the inputs.
TAudioSinkPin& TSigAudioMixer::InputPins(unsigned index) { return FInputs.at(index)->Pin; }

std::size_t TSigAudioMixer::QueuedFrames(unsigned index) const {
  std::lock_guard lock(FMixMutex);
  // Before the first start the output has no channels, and 1 avoids a division by zero.
  const unsigned channels = std::max<unsigned>(FOutFormat.Channels, 1);
  const Input& input = *FInputs.at(index);
  // Queued frames plus frames mixed but not yet sent: 2048 stereo samples with Mixed 1536 and
  // HandedOn 1024 give 1536.
  return input.Queue.size() / channels + static_cast<std::size_t>(input.Mixed - input.HandedOn);
}

// Taken under the lock before sending, then passed to MarkHandedOn once the send has returned.
std::vector<std::uint64_t> TSigAudioMixer::MixedMarksLocked() const {
  std::vector<std::uint64_t> marks;
  marks.reserve(FInputs.size());
  for (const auto& input : FInputs) marks.push_back(input->Mixed);
  return marks;
}

void TSigAudioMixer::MarkHandedOn(const std::vector<std::uint64_t>& marks) {
  std::lock_guard lock(FMixMutex);
  for (std::size_t i = 0; i < marks.size() && i < FInputs.size(); ++i)
    FInputs[i]->HandedOn = std::min(FInputs[i]->Mixed, std::max(FInputs[i]->HandedOn, marks[i]));
}

void TSigAudioMixer::Stop() {
  {
    std::lock_guard lock(FMixMutex);
    for (auto& input : FInputs) {
      input->Queue.clear();
      input->DropInFlight();
      input->Running = false;
      input->Ended = false;
      input->Rate.reset();
    }
    FStarted = false;
    FPulled = false;
  }
  // Pushers waiting for room see Running cleared and return.
  FSpace.notify_all();
  FOutputPin.Stop(false);
}

void TSigAudioMixer::Append(Input& input, const TSigAudioBuffer& buffer) {
  TSigBufferFormat wide{input.Format.SampleRate, 32, FOutFormat.Channels, FOutFormat.ChannelMask};
  // Width and layout change here while the input rate is kept: 16-bit mono at 44100 becomes 32-bit
  // stereo at 44100, and the resampler then brings it to the output rate.
  const TSigAudioBuffer converted = ConvertFormat(buffer, wide);
  const auto* samples = reinterpret_cast<const std::int32_t*>(converted.Data());
  const std::size_t count = converted.Frames() * FOutFormat.Channels;
  if (input.Rate) {
    std::vector<std::int32_t> resampled;
    // The resampler may return more or fewer frames than it is given, since it holds some samples
    // back.
    input.Rate->Convert(samples, converted.Frames(), resampled);
    input.Queue.insert(input.Queue.end(), resampled.begin(), resampled.end());
  } else if (count > 0) {
    // Little-endian 32-bit data: read through ReadSample32 to stay independent of alignment.
    for (std::size_t i = 0; i < count; ++i) input.Queue.push_back(ReadSample32(converted.Data(), 4, i));
  }
}

bool TSigAudioMixer::AnyRunningLocked() const {
  return std::any_of(FInputs.begin(), FInputs.end(), [](const auto& i) { return i->Running; });
}

// True only when no running input is still unended, no ended running input has queued samples, and
// at least one input has ended.
bool TSigAudioMixer::AllEndedLocked() const {
  bool any_ended = false;
  for (const auto& i : FInputs) {
    if (i->Running && !i->Ended) return false;
    if (i->Running && i->Ended && !i->Queue.empty()) return false;
    any_ended = any_ended || i->Ended;
  }
  return any_ended;
}

TSigAudioBuffer TSigAudioMixer::MixLocked(std::size_t frames, bool allow_short) {
  const unsigned channels = FOutFormat.Channels;
  // A short buffer is the length of the longest running queue: with BufferSize 1024 and queues of
  // 300 and 700 frames, 700 frames are made and the shorter input adds silence after its 300.
  if (allow_short) {
    std::size_t longest = 0;
    for (const auto& i : FInputs)
      if (i->Running) longest = std::max(longest, i->Queue.size() / channels);
    frames = std::min(frames, longest);
  }
  TSigBufferFormat out_format{FOutFormat.SampleRate, FOutFormat.Bits, FOutFormat.Channels, FOutFormat.ChannelMask};
  TSigAudioBuffer out(out_format, frames);
  if (frames == 0) return out;
  // Sums are kept in double so that several full-scale inputs cannot overflow before the clamp.
  std::vector<double> sum(frames * channels, 0.0);
  for (std::size_t index = 0; index < FInputs.size(); ++index) {
    Input& input = *FInputs[index];
    if (!input.Running) continue;
    const double coefficient = static_cast<TSigAudioMixerChannelItem&>(FChannels.Item(index)).Coefficient();
    const std::size_t take = std::min(input.Queue.size(), frames * channels);
    for (std::size_t s = 0; s < take; ++s) sum[s] += coefficient * static_cast<double>(input.Queue[s]);
    input.Queue.erase(input.Queue.begin(), input.Queue.begin() + static_cast<std::ptrdiff_t>(take));
    input.Mixed += take / channels;
  }
  std::uint8_t* data = out.MutableData();
  const unsigned bytes = out_format.BytesPerSample();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  for (std::size_t s = 0; s < sum.size(); ++s) {
    // Rounded half to even, then clamped: two inputs at 0x60000000 with coefficient 1 sum to
    // 3221225472 and become 2147483647.
    const double v = std::clamp(std::nearbyint(sum[s]), kMin, kMax);
    WriteSample32(data, bytes, s, static_cast<std::int32_t>(v));
  }
  return out;
}

// Called without FMixMutex, since downstream may take time or call back into the mixer.
void TSigAudioMixer::SendOutput(std::vector<TSigAudioBuffer> buffers, bool start, bool end) {
  if (start) FOutputPin.StartWave(AudioFormat().WaveFormat());
  for (auto& buffer : buffers) FOutputPin.SendData(std::move(buffer));
  if (end) FOutputPin.Stop(true);
}

bool TSigAudioMixer::InputDispatch(Input& input, TPinOperation& op) {
  if (auto* start = op.As<TPinStartWaveOperation>()) {
    bool send_start = false;
    {
      std::lock_guard lock(FMixMutex);
      // The first input to start fixes the output format from AudioFormat; later starts join that
      // format.
      if (!FStarted) {
        FOutFormat = AudioFormat();
        FStarted = true;
        send_start = true;
      }
      input.Format = TSigBufferFormat::FromWave(start->Format);
      input.Running = true;
      input.Ended = false;
      input.Queue.clear();
      input.DropInFlight();
      input.Rate.reset();
      // A zero input rate gets no converter; the converter's constructor throws when libswresample
      // refuses the rates.
      if (input.Format.SampleRate != FOutFormat.SampleRate && input.Format.SampleRate != 0)
        input.Rate = std::make_unique<TSigRateConverter>(input.Format.SampleRate, FOutFormat.SampleRate,
                                                         FOutFormat.Channels);
    }
    if (send_start) SendOutput({}, true, false);
    return true;
  }
  if (auto* supplied = op.As<TPinSuppliedBufferOperation>()) {
    std::vector<TSigAudioBuffer> ready;
    std::vector<std::uint64_t> marks;
    {
      std::unique_lock lock(FMixMutex);
      // Buffers before a start or after an end stop are refused.
      if (!input.Running || input.Ended) return false;
      // With BufferSize 1024 and two channels the limit is 8 x 1024 x 2 = 16384 samples.
      const std::size_t limit = kPushedBuffersLimit * FOutFormat.BufferSize * FOutFormat.Channels;
      if (FPulled) FSpace.wait_for(lock, kPushWaitLimit, [&] { return input.Queue.size() < limit || !input.Running; });
      if (!input.Running) return false;
      Append(input, supplied->Buffer);
      // Pushed mode: full buffers are mixed as long as every running input has one buffer's worth
      // queued; the loop needs at least one running input.
      if (!FPulled) {
        const std::size_t need = static_cast<std::size_t>(FOutFormat.BufferSize) * FOutFormat.Channels;
        auto all_full = [&] {
          bool any = false;
          for (const auto& i : FInputs) {
            if (!i->Running) continue;
            if (i->Queue.size() < need) return false;
            any = true;
          }
          return any;
        };
        while (all_full()) ready.push_back(MixLocked(FOutFormat.BufferSize, false));
        marks = MixedMarksLocked();
      }
    }
    if (!ready.empty()) {
      SendOutput(std::move(ready), false, false);
      MarkHandedOn(marks);
    }
    return true;
  }
  if (auto* stop = op.As<TPinStopOperation>()) {
    std::vector<TSigAudioBuffer> ready;
    std::vector<std::uint64_t> marks;
    bool end = false;
    {
      std::lock_guard lock(FMixMutex);
      if (!input.Running) return false;
      // An end stop keeps the queued frames; the resampler's held samples are appended too.
      if (stop->EndStop) {
        input.Ended = true;
        if (input.Rate) {
          std::vector<std::int32_t> rest;
          input.Rate->Drain(rest);
          input.Queue.insert(input.Queue.end(), rest.begin(), rest.end());
        }
        if (!FPulled) {
          // Pushed: what is left goes out now, then the end.
          while (AnyRunningLocked()) {
            // Short buffers are allowed so that the last frames of the ended input go out.
            TSigAudioBuffer b = MixLocked(FOutFormat.BufferSize, true);
            if (b.Frames() == 0) break;
            ready.push_back(std::move(b));
            // Mixing pauses when some input has not ended and no running input holds a full
            // buffer, since its frames are still to come.
            if (!AllEndedLocked() && std::none_of(FInputs.begin(), FInputs.end(), [&](const auto& i) {
                  return i->Running && i->Queue.size() >= static_cast<std::size_t>(FOutFormat.BufferSize) * FOutFormat.Channels;
                }))
              break;
          }
          if (AllEndedLocked()) {
            end = true;
            for (auto& i : FInputs) i->Running = false;
            FStarted = false;
          }
        }
      } else {
        // A plain stop drops only this input's frames.
        input.Running = false;
        input.Queue.clear();
        input.DropInFlight();
      }
      marks = MixedMarksLocked();
    }
    // Wakes pushers of this input that wait for room or for Running to clear.
    FSpace.notify_all();
    if (!ready.empty() || end) SendOutput(std::move(ready), false, end);
    MarkHandedOn(marks);
    return true;
  }
  // Other operations go on downstream unchanged.
  return FOutputPin.Send(op);
}

bool TSigAudioMixer::OutputDispatch(TPinOperation& op) {
  if (!op.Is<TPinMasterPumpOperation>()) {
    bool any = false;
    // Non-pump operations go upstream to every input, answered when any input answers.
    for (auto& input : FInputs) any = input->Pin.SendUpstream(op) || any;
    return any;
  }
  std::vector<Input*> to_pull;
  std::size_t need = 0;
  {
    std::lock_guard lock(FMixMutex);
    if (!FStarted) return false;
    // From now on pushes wait for room instead of mixing.
    FPulled = true;
    need = static_cast<std::size_t>(FOutFormat.BufferSize) * FOutFormat.Channels;
    for (auto& input : FInputs)
      if (input->Running && !input->Ended && input->Queue.size() < need) to_pull.push_back(input.get());
  }
  // Pulls run without the lock, since an answering input pushes data into InputDispatch, which
  // takes FMixMutex.
  for (Input* input : to_pull) {
    // At most kPullsPerBuffer pulls per input, ending early when the input does not answer or adds
    // nothing.
    for (int k = 0; k < kPullsPerBuffer; ++k) {
      std::size_t before;
      {
        std::lock_guard lock(FMixMutex);
        if (!input->Running || input->Ended || input->Queue.size() >= need) break;
        before = input->Queue.size();
      }
      TPinMasterPumpOperation pull(this);
      const bool answered = input->Pin.SendUpstream(pull);
      std::lock_guard lock(FMixMutex);
      if (!answered || input->Queue.size() == before) break;
    }
  }
  TSigAudioBuffer out;
  std::vector<std::uint64_t> marks;
  bool end = false;
  {
    std::lock_guard lock(FMixMutex);
    // Checked again, since a stop may have come while the lock was released.
    if (!FStarted) return false;
    // Every running input has ended: the last buffer may be short.
    const bool ending = std::none_of(FInputs.begin(), FInputs.end(), [](const auto& i) { return i->Running && !i->Ended; }) &&
                        std::any_of(FInputs.begin(), FInputs.end(), [](const auto& i) { return i->Ended; });
    out = MixLocked(FOutFormat.BufferSize, ending);
    marks = MixedMarksLocked();
    if (AllEndedLocked()) {
      end = true;
      for (auto& i : FInputs) i->Running = false;
      FStarted = false;
      FPulled = false;
    }
  }
  FSpace.notify_all();
  std::vector<TSigAudioBuffer> buffers;
  if (out.Frames() > 0) buffers.push_back(std::move(out));
  const bool sent = !buffers.empty();
  SendOutput(std::move(buffers), false, end);
  MarkHandedOn(marks);
  // True only when a buffer with frames was sent.
  return sent;
}

}  // namespace sorvin
