// graphic_equalizer.h: TSigGraphicEqualizer, the linear-phase FIR graphic equaliser of the playback chain.
//
// For each stream it designs one combined FIR filter (the sum of one windowed-sinc design per enabled band,
// each times the band's Coefficient: a low-pass for the lowest band, band-passes between, a high-pass for
// the highest) and filters every buffer in place, channel by channel, one filter state per channel, in
// double precision: directly up to the order of channel_filter.h, by block convolution above it (the same
// outputs at the same offsets, without delay; a stored sample one step apart at most, where the exact
// result lies next to halfway between two integers). A band centred at or above half the sample rate does not act (the stream holds none
// of its frequencies); with one acting band or none, buffers pass unchanged (bit-identical).
// A change of a band or a design setting while a stream runs only marks a redesign; the next buffer
// redesigns and primes the new states with the most recent Order div 2 input frames, so the output goes
// on from the history rather than from silence.
// Threads: setters from any thread (the main thread in the window) take the change lock and never touch
// filter states; filtering, redesign and priming run on the thread that delivers the buffers (the
// filter's own when Threaded), under the same lock. Nothing is reported: unsupported widths pass unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/chain/dsp_window_filter.h"
#include "audio/chain/channel_filter.h"
#include "platform/pack/common_filter.h"
#include "platform/pack/lock_component.h"

namespace sorvin {

class TSigGraphicEqualizer;

class TSigGraphicEqualizerChannelItem : public TLockCollectionItem {
 public:
  using TLockCollectionItem::TLockCollectionItem;
  double Coefficient() const { return ReadField(FCoefficient); }
  void Coefficient(double value) { Change(FCoefficient, value); }
  double Frequency() const { return ReadField(FFrequency); }  // Hz
  void Frequency(double value) { Change(FFrequency, value); }
  bool Enabled() const { return ReadField(FEnabled); }
  void Enabled(bool value) { Change(FEnabled, value); }
  void Assign(const TLockCollectionItem& source) override;

 private:
  template <class T>
  T ReadField(const T& field) const {
    auto lock = WriteLock();
    return field;
  }
  double FCoefficient = 1.0;
  double FFrequency = 0.0;
  bool FEnabled = true;
};

class TSigGraphicEqualizerChannels : public TTypedLockCollection<TSigGraphicEqualizerChannelItem> {
 public:
  using TTypedLockCollection::TTypedLockCollection;
  // Items whose Enabled is True.
  std::size_t GetActiveCount() const;

 protected:
  // A new band is an octave above the one before it; the first is at 31.25 Hz.
  void NewItemCreated(TLockCollectionItem& item) override;
};

class TSigGraphicEqualizer : public TSigCommonFilter {
 public:
  TSigGraphicEqualizer();
  ~TSigGraphicEqualizer() override;

  TSigGraphicEqualizerChannels& Channels() { return FChannels; }
  // Copies the bands of source.
  void Channels(const TSigGraphicEqualizerChannels& source) { FChannels.Assign(source); }
  int Order() const { return Read(FOrder); }
  // Below 5 becomes 5, then an even value the next odd one (4 -> 5, 40 -> 41).
  void Order(int value);
  TDspWindowType WindowType() const { return Read(FWindowType); }
  void WindowType(TDspWindowType value) { Change(FWindowType, value, [this] { Recalc(); }); }
  double Alpha() const { return Read(FAlpha); }
  void Alpha(double value) { Change(FAlpha, value, [this] { Recalc(); }); }

  // The combined taps of the current design (empty before the first stream start).
  double Taps(std::size_t index) const;
  std::size_t TapsCount() const;

 protected:
  void AudioStreamStart(TPinStartWaveOperation& op) override;
  void StreamStop() override;
  TSigAudioBuffer FilterInternalOperation(TSigAudioBuffer input) override;

 private:
  struct Band {
    double frequency;  // Hz
    double gain;
  };
  void Recalc();
  void Init(bool redesign);
  // The bands the design is made of: the enabled ones centred below half the stream's sample rate, sorted
  // by frequency (each gain with its frequency).
  std::vector<Band> ActingBands() const;
  void IntInit(const std::vector<Band>& bands);
  void IntStreamStop();
  void Prime();
  void UpdateHistory(const TSigAudioBuffer& input);
  // Whether the filter takes samples of this width (others pass unchanged).
  static bool SupportedWidth(unsigned bits);

  TSigGraphicEqualizerChannels FChannels{*this};
  std::vector<ChannelFilter> FStates;  // one per channel
  int FOrder = 41;
  std::vector<double> FTaps;
  TDspWindowType FWindowType = wtHamming;
  double FAlpha = 1.0;
  bool FOpened = false;
  bool FNeedsRecalc = false;
  bool FPassesUnchanged = true;  // fewer than two bands act at this stream's rate: buffers pass as they are
  std::vector<std::uint8_t> FDelayBuffer;  // the most recent FOrder div 2 input frames, oldest first
  std::size_t FDelayBufferFrames = 0;
  std::int32_t FDelayBufferFilledSize = 0;  // frames of real input the history holds (up to its size)
  std::vector<double> FChannelOut;  // a buffer filtered, channel after channel (the filter reads it in place)
};

}  // namespace sorvin
