#include "audio/codecs/aac_silent_frame.h"

#include <array>
#include <cstddef>

namespace sorvin {
namespace {

// Syntactic element ids of raw_data_block() (ISO/IEC 14496-3, 4.5.2.1, table 4.85).
constexpr unsigned kSingleChannel = 0;
constexpr unsigned kChannelPair = 1;
constexpr unsigned kLfeChannel = 3;
constexpr unsigned kEnd = 7;

class BitWriter {
 public:
  void put(unsigned value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if (((value >> i) & 1) != 0) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  std::vector<std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t used_ = 0;
};

// individual_channel_stream() without a common window: a long window of the sine shape with no scale
// factor bands (max_sfb 0), so no section, scale factor or spectral data follows, and no pulse, TNS, gain
// control or prediction data.
void put_silent_channel(BitWriter& out) {
  out.put(100, 8);  // global_gain: no band uses it
  out.put(0, 1);    // ics_reserved_bit
  out.put(0, 2);    // window_sequence ONLY_LONG_SEQUENCE
  out.put(0, 1);    // window_shape: sine, as a decoder assumes before its first frame
  out.put(0, 6);    // max_sfb
  out.put(0, 1);    // predictor_data_present
  out.put(0, 1);    // pulse_data_present
  out.put(0, 1);    // tns_data_present
  out.put(0, 1);    // gain_control_data_present
}

}  // namespace

std::vector<std::uint8_t> silent_aac_frame(int object_type, int channel_configuration) {
  if (object_type != 1 && object_type != 2 && object_type != 4) return {};
  // The elements of each configuration in their order: 1 centre, 2 front pair, 3 = 1 + 2, 4 adds a back
  // centre, 5 a back pair, 6 = 5 + LFE, 7 adds a side pair before the LFE.
  static constexpr std::array<const char*, 8> kLayouts = {"", "S", "P", "SP", "SPS", "SPP", "SPPL", "SPPPL"};
  if (channel_configuration < 1 || channel_configuration > 7) return {};
  BitWriter out;
  unsigned singles = 0, pairs = 0, lfes = 0;
  for (const char* element = kLayouts[static_cast<std::size_t>(channel_configuration)]; *element != '\0'; ++element) {
    if (*element == 'S') {
      out.put(kSingleChannel, 3);
      out.put(singles++, 4);  // element_instance_tag
      put_silent_channel(out);
    } else if (*element == 'P') {
      out.put(kChannelPair, 3);
      out.put(pairs++, 4);
      out.put(0, 1);  // common_window
      put_silent_channel(out);
      put_silent_channel(out);
    } else {
      out.put(kLfeChannel, 3);
      out.put(lfes++, 4);
      put_silent_channel(out);
    }
  }
  out.put(kEnd, 3);
  return out.bytes();
}

}  // namespace sorvin
