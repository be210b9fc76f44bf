/*
 * Encodes PCM audio into APE frames and reads APE headers back. ApeEncoder gathers PCM into
 * frames. Each frame passes through a stereo split, a fixed-order predictor and up to three
 * adaptive NN filters, and the residuals are then range-coded with an adaptive Rice-style
 * parameter. The constructor writes a zeroed placeholder. add() streams frames to the sink, and
 * finish() writes the descriptor, header and seek table in front of them, moving the frames first
 * if the reserved table size was wrong. read_ape_header checks every size field before using it,
 * and ape_get_info answers numbered queries from the parsed header.
 */
#include "platform/media/ape_format.h"
#include "platform/media/crc32.h"
#include "platform/media/detail/little_endian.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace sorvin::media {
namespace {

using detail::get16;
using detail::get32;
using detail::put16;
using detail::put32;

// Version written by finish(); read_ape_header accepts 3980 to 4100.
constexpr std::uint16_t kVersion = 3990;
// Fixed size of the descriptor we write; the reader accepts larger descriptors and finds the
// header at start + descriptor_bytes.
constexpr std::uint32_t kDescriptorBytes = 52;
constexpr std::uint32_t kHeaderBytes = 24;
// Bits of format_flags; finish() always sets kFlagCreateWavHeader, which makes wav_header_length()
// report 44.
constexpr std::uint16_t kFlag8Bit = 1;
constexpr std::uint16_t kFlag24Bit = 8;
constexpr std::uint16_t kFlagCreateWavHeader = 32;

// ---- the range coder (32-bit, one carry byte pending, as the decoder expects) --------------------

constexpr std::uint32_t kTop = 1u << 31;
// low_ is kept below kTop (31 bits), so low_ >> 23 is its top byte, 0 to 0xFF, the next byte to
// emit.
constexpr std::uint32_t kShiftBits = 23;
// normalize() shifts out bytes while range_ <= 2^23, so every encode step starts with range_ above
// 2^23.
constexpr std::uint32_t kBottom = kTop >> 8;

// buffer_ holds the last byte not yet written, because a carry from low_ may still raise it by
// one. help_ counts the 0xFF bytes held back behind it, which become 0x00 if that carry comes.
class RangeEncoder {
 public:
  // Holds a reference: the vector must outlive the coder.
  explicit RangeEncoder(std::vector<std::uint8_t>& out) : out_(out) {}

  // A symbol of `width` at cumulative `total` out of 2^shift.
  void encode_shift(std::uint32_t width, std::uint32_t total, int shift) {
    normalize();
    // With shift 16 and range_ above 2^23, r is at least 128, so every width of at least 1 keeps a
    // nonzero range.
    const std::uint32_t r = range_ >> shift;
    // The symbol owns [total, total + width) of 2^shift; from range_ 2^31 with width 19578, r =
    // 32768 and range_ becomes 641,531,904.
    range_ = r * width;
    low_ += r * total;
  }
  // `value` of `shift` plain bits.
  void encode_direct(std::uint32_t value, int shift) {
    normalize();
    // value must be below 2^shift; encode_value only sends 16-bit halves.
    range_ >>= shift;
    low_ += range_ * value;
  }
  // `value` out of `total` equally likely values.
  void encode_uniform(std::uint32_t value, std::uint32_t total) {
    normalize();
    // total must be nonzero and small enough to leave r > 0; encode_value keeps it below 65537.
    const std::uint32_t r = range_ / total;
    range_ = r;
    low_ += r * value;
  }
  void finish() {
    normalize();
    // low_ >> 23 is at most 0xFF, so last exceeds 0xFF only when that byte is 0xFF and the +1
    // carries into buffer_.
    const std::uint32_t last = (low_ >> kShiftBits) + 1;
    if (last > 0xFF) {
      put(buffer_ + 1);
      for (; help_ > 0; --help_) put(0);
    } else {
      put(buffer_);
      for (; help_ > 0; --help_) put(0xFF);
    }
    // Bytes the decoder reads ahead at the end of the stream.
    put(last & 0xFF);
    put(0);
    put(0);
    put(0);
  }

 private:
  void put(std::uint32_t byte) { out_.push_back(static_cast<std::uint8_t>(byte)); }
  void normalize() {
    while (range_ <= kBottom) {
      // Below 0xFF << 23 no later carry can reach buffer_, so it and the held 0xFF bytes are
      // final.
      if (low_ < (0xFFu << kShiftBits)) {
        put(buffer_);
        for (; help_ > 0; --help_) put(0xFF);
        buffer_ = low_ >> kShiftBits;
      } else if (low_ & kTop) {
        put(buffer_ + 1);
        for (; help_ > 0; --help_) put(0);
        buffer_ = low_ >> kShiftBits;
      } else {
        // Top byte 0xFF without carry: whether it ends as 0xFF or 0x00 is still open, so it is
        // only counted.
        ++help_;
      }
      // Drops the byte just taken into buffer_ and any carry, keeping low_ below kTop.
      low_ = (low_ << 8) & (kTop - 1);
      range_ <<= 8;
    }
  }

  std::vector<std::uint8_t>& out_;
  std::uint32_t low_ = 0;
  std::uint32_t range_ = kTop;
  std::uint32_t buffer_ = 0;
  std::uint32_t help_ = 0;
};

// encode_value uses kCounts[s] as the start and kCountsDiff[s] as the width of symbol s < 21; each
// diff is the gap to the next count (36160 - 19578 = 16582). Symbols 21 to 63 take width 1 from
// 65472 + s, so symbol 21 starts at 65493 and symbol 63 ends at 65536.
constexpr std::uint16_t kCounts[22] = {0,     19578, 36160, 48417, 56323, 60899, 63265, 64435, 64971, 65232, 65351,
                                       65416, 65447, 65466, 65476, 65482, 65485, 65488, 65490, 65491, 65492, 65493};
constexpr std::uint16_t kCountsDiff[21] = {19578, 16582, 12257, 7906, 4576, 2366, 1170, 536, 261, 119, 65,
                                           31,    19,    10,    6,    3,    3,    2,    1,   1,   1};

// Adaptive parameter shared with the decoder. ksum decays by about 1/32 per value and gains (x +
// 1) / 2. k moves at most one step per update, down when ksum < 2^(k+4) and up when ksum >=
// 2^(k+5), capped at 24. Example: k 10, ksum 16384, x 0 gives ksum 16384 - 512 = 15872 < 16384, so
// k becomes 9.
struct Rice {
  std::uint32_t k = 10;
  std::uint32_t ksum = (1u << 10) * 16;
  void update(std::uint32_t x) {
    const std::uint32_t limit = k ? (1u << (k + 4)) : 0;
    ksum += ((x + 1) / 2) - ((ksum + 16) >> 5);
    if (ksum < limit)
      --k;
    else if (ksum >= (1u << (k + 5)) && k < 24)
      ++k;
  }
};

void encode_value(RangeEncoder& coder, Rice& rice, std::int32_t value) {
  // Folds signed into unsigned: 1 -> 1, -1 -> 2, 0 -> 0, 3 -> 5, -3 -> 6.
  const std::uint32_t x = value > 0 ? (static_cast<std::uint32_t>(value) << 1) - 1 : (0u - static_cast<std::uint32_t>(value)) << 1;
  // Example: ksum 16384 gives pivot 512; value -700 gives x 1400, overflow 2 and base 376. Symbol
  // 2 goes out with width 12257 at 36160, then 376 out of 512.
  const std::uint32_t pivot = std::max<std::uint32_t>(rice.ksum >> 5, 1);
  const std::uint32_t overflow = x / pivot;
  const std::uint32_t base = x % pivot;
  // Quotients of 63 or more are sent as the escape symbol 63, followed by the full quotient as two
  // 16-bit halves.
  const std::uint32_t symbol = std::min<std::uint32_t>(overflow, 63);
  if (symbol < 21)
    coder.encode_shift(kCountsDiff[symbol], kCounts[symbol], 16);
  else
    coder.encode_shift(1, 65472 + symbol, 16);
  if (symbol == 63) {
    coder.encode_direct(overflow >> 16, 16);
    coder.encode_direct(overflow & 0xFFFF, 16);
  }
  if (pivot < 0x10000) {
    coder.encode_uniform(base, pivot);
  } else {
    // Shifts pivot down until it fits in 16 bits. For pivot 0x30000, bits is 2: the high part is
    // base >> 2 out of 0xC001, and the low 2 bits are out of 4. The +1 is needed because base >>
    // bits can equal pivot >> bits.
    int bits = 0;
    while ((pivot >> bits) & ~0xFFFFu) ++bits;
    coder.encode_uniform(base >> bits, (pivot >> bits) + 1);
    coder.encode_uniform(base & ((1u << bits) - 1), 1u << bits);
  }
  // Runs only after coding, so the decoder can derive the same pivot before it reads the value.
  rice.update(x);
}

// ---- the prediction stages, each the exact inverse of the decoder's ------------------------------

inline std::int32_t plus(std::int32_t a, std::int32_t b) {
  // Arithmetic through uint32_t wraps modulo 2^32 instead of overflowing a signed int.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t minus(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t times(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// Returns -1 for positive, +1 for negative and 0 for zero; every adaption step below adds this
// value times history.
inline std::int32_t ape_sign(std::int32_t x) { return (x < 0) - (x > 0); }
// Computes x * 31 / 32 with wrapping, rounding toward minus infinity: 100 gives 96, -100 gives
// -97.
inline std::int32_t scaled31(std::int32_t x) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) * 31u) >> 5; }

// Steps a history window advances before it is slid back to the front of its buffer.
constexpr int kHistorySize = 512;

// The adaptive (NN) filter of one level, on one channel.
class NNFilter {
 public:
  // buffer_ carries 2 * order entries over each slide. delay_ is where the next input goes, and
  // adapt_ is where its adaption value goes, order entries behind.
  NNFilter(int order, int fracbits) : order_(order), fracbits_(fracbits), coeffs_(order, 0), buffer_(kHistorySize + 2 * order, 0) {
    delay_ = 2 * order;
    adapt_ = order;
  }

  // Signal in, residual out.
  std::int32_t compress(std::int32_t x) {
    std::uint32_t dot = 0;
    for (int i = 0; i < order_; ++i)
      dot += static_cast<std::uint32_t>(static_cast<std::int32_t>(coeffs_[i]) * buffer_[delay_ - order_ + i]);
    // Rounds to nearest: with fracbits 11, dot 3000 gives (3000 + 1024) >> 11 = 1.
    const auto prediction = static_cast<std::int32_t>((static_cast<std::int64_t>(static_cast<std::int32_t>(dot)) + (1LL << (fracbits_ - 1))) >> fracbits_);
    const std::int32_t residual = minus(x, prediction);
    const std::int32_t sign = ape_sign(residual);
    for (int i = 0; i < order_; ++i)
      coeffs_[i] = static_cast<std::int16_t>(coeffs_[i] + sign * buffer_[adapt_ - order_ + i]);
    // The history keeps 16-bit samples: 40000 is stored as 32767.
    buffer_[delay_++] = static_cast<std::int16_t>(std::clamp(x, -32768, 32767));
    const std::uint32_t absolute = x < 0 ? 0u - static_cast<std::uint32_t>(x) : static_cast<std::uint32_t>(x);
    if (absolute != 0) {
      // shift is 0, 1 or 2, giving magnitude 8, 16 or 32 with ape_sign's orientation. With avg_
      // 300, x 1000 (above 900 and 400) stores -32, x 500 stores -16 and x 350 stores -8.
      const int shift = (absolute > static_cast<std::int64_t>(avg_) * 3) + (absolute > static_cast<std::uint32_t>(avg_ + avg_ / 3));
      buffer_[adapt_] = static_cast<std::int16_t>(ape_sign(x) * (8 << shift));
    } else {
      buffer_[adapt_] = 0;
    }
    // avg_ moves a sixteenth of the way toward |x|: avg_ 300 and |x| 1000 give 343.
    avg_ += static_cast<std::int32_t>(absolute - static_cast<std::uint32_t>(avg_)) / 16;
    // Halves the adaption values 1, 2 and 8 steps back; adapt_ is at least 16, so these indices
    // stay in range.
    buffer_[adapt_ - 1] = static_cast<std::int16_t>(buffer_[adapt_ - 1] >> 1);
    buffer_[adapt_ - 2] = static_cast<std::int16_t>(buffer_[adapt_ - 2] >> 1);
    buffer_[adapt_ - 8] = static_cast<std::int16_t>(buffer_[adapt_ - 8] >> 1);
    ++adapt_;
    // For order 16 the buffer has 544 entries. At delay_ 544, entries 512 to 543 (the last 16
    // adaption values and the last 16 samples) move to 0 to 31, and both windows continue from
    // there.
    if (delay_ == kHistorySize + 2 * order_) {
      std::memmove(buffer_.data(), buffer_.data() + delay_ - 2 * order_, 2 * order_ * sizeof(std::int16_t));
      delay_ = 2 * order_;
      adapt_ = order_;
    }
    return residual;
  }

 private:
  int order_;
  int fracbits_;
  std::vector<std::int16_t> coeffs_;
  std::vector<std::int16_t> buffer_;  // adaption values and the history of the signal, as the decoder keeps them
  int delay_;
  int adapt_;
  std::int32_t avg_ = 0;
};

// Rows are level / 1000 - 1 and columns the three filter stages; order 0 skips a stage. Level 4000
// uses orders 32 and 256 with fracbits 10 and 13.
constexpr int kFilterOrders[5][3] = {{0, 0, 0}, {16, 0, 0}, {64, 0, 0}, {32, 256, 0}, {16, 256, 1280}};
constexpr int kFilterFracbits[5][3] = {{0, 0, 0}, {11, 0, 0}, {11, 0, 0}, {10, 13, 0}, {11, 13, 15}};

// Entries of the predictor history carried over each slide; every offset below is at most 50 and
// is written before it is read.
constexpr int kPredictorSize = 50;
// Offsets from the current history position. Because the position advances by one per block, buf[d
// - 1] now holds what buf[d] held one block ago. The Y and X delay windows and the four adapt
// windows do not overlap.
constexpr int kYDelayA = 18 + 8 * 4, kYDelayB = 18 + 8 * 3, kXDelayA = 18 + 8 * 2, kXDelayB = 18 + 8;
constexpr int kYAdaptA = 18, kXAdaptA = 14, kYAdaptB = 10, kXAdaptB = 5;
// Both channels' A coefficients start from these values; the B coefficients start at zero.
constexpr std::int32_t kInitialCoeffs[4] = {360, 317, -109, 98};

// encode_frame builds a new Predictor for each frame, so no predictor state crosses a frame
// boundary.
class Predictor {
 public:
  // `wide`: the stereo prediction sums are kept in 64 bits, as the decoders do at level 5000; at the other
  // levels (and always for mono) they wrap at 32 bits. The two differ only where a sum passes 32 bits,
  // which loud 24-bit input reaches within a few samples.
  explicit Predictor(bool wide) : wide_(wide), history_(kHistorySize + kPredictorSize, 0) {
    for (int f = 0; f < 2; ++f) std::memcpy(coeffs_a_[f], kInitialCoeffs, sizeof kInitialCoeffs);
  }

  // Stereo: the output y of filter f (0 for Y, 1 for X) in, the predictor's input out.
  std::int32_t compress_stereo(std::int32_t y, int f, int delay_a, int delay_b, int adapt_a, int adapt_b) {
    std::int32_t* buf = history_.data() + at_;
    buf[delay_a] = last_a_[f];
    buf[adapt_a] = ape_sign(buf[delay_a]);
    // Overwrites the previous block's value with its difference to the current one, so each window
    // holds a value followed by differences.
    buf[delay_a - 1] = minus(buf[delay_a], buf[delay_a - 1]);
    buf[adapt_a - 1] = ape_sign(buf[delay_a - 1]);
    std::int64_t wide_a = 0;
    std::int32_t prediction_a = 0;
    for (int i = 0; i < 4; ++i) {
      wide_a += static_cast<std::int64_t>(buf[delay_a - i]) * coeffs_a_[f][i];
      prediction_a = plus(prediction_a, times(buf[delay_a - i], coeffs_a_[f][i]));
    }
    buf[delay_b] = minus(filter_a_[f ^ 1], scaled31(filter_b_[f]));
    buf[adapt_b] = ape_sign(buf[delay_b]);
    buf[delay_b - 1] = minus(buf[delay_b], buf[delay_b - 1]);
    buf[adapt_b - 1] = ape_sign(buf[delay_b - 1]);
    filter_b_[f] = filter_a_[f ^ 1];
    std::int64_t wide_b = 0;
    std::int32_t prediction_b = 0;
    for (int i = 0; i < 5; ++i) {
      wide_b += static_cast<std::int64_t>(buf[delay_b - i]) * coeffs_b_[f][i];
      prediction_b = plus(prediction_b, times(buf[delay_b - i], coeffs_b_[f][i]));
    }
    // prediction is (A + B / 2) >> 10, in 64 bits at level 5000 and wrapped at 32 bits otherwise.
    const std::int32_t prediction = wide_ ? static_cast<std::int32_t>((wide_a + (wide_b >> 1)) >> 10)
                                          : plus(prediction_a, prediction_b >> 1) >> 10;
    // First-order stage: y minus 31/32 of the previous y. The prediction is then removed from it.
    const std::int32_t last_a = minus(y, scaled31(filter_a_[f]));
    const std::int32_t value = minus(last_a, prediction);
    last_a_[f] = last_a;
    filter_a_[f] = y;
    const std::int32_t sign = ape_sign(value);
    // Coefficients move by the sign of the output times the stored signs, after the output is
    // fixed, matching the decoder's order.
    for (int i = 0; i < 4; ++i) coeffs_a_[f][i] = plus(coeffs_a_[f][i], times(buf[adapt_a - i], sign));
    for (int i = 0; i < 5; ++i) coeffs_b_[f][i] = plus(coeffs_b_[f][i], times(buf[adapt_b - i], sign));
    return value;
  }

  // Mono: the output y in, the predictor's input out.
  std::int32_t compress_mono(std::int32_t y) {
    std::int32_t* buf = history_.data() + at_;
    buf[kYDelayA] = last_a_[0];
    buf[kYDelayA - 1] = minus(buf[kYDelayA], buf[kYDelayA - 1]);
    const std::int32_t prediction_a =
        plus(plus(times(buf[kYDelayA], coeffs_a_[0][0]), times(buf[kYDelayA - 1], coeffs_a_[0][1])),
            plus(times(buf[kYDelayA - 2], coeffs_a_[0][2]), times(buf[kYDelayA - 3], coeffs_a_[0][3])));
    const std::int32_t current_a = minus(y, scaled31(filter_a_[0]));
    const std::int32_t value = minus(current_a, prediction_a >> 10);
    buf[kYAdaptA] = ape_sign(buf[kYDelayA]);
    buf[kYAdaptA - 1] = ape_sign(buf[kYDelayA - 1]);
    const std::int32_t sign = ape_sign(value);
    for (int i = 0; i < 4; ++i) coeffs_a_[0][i] = plus(coeffs_a_[0][i], times(buf[kYAdaptA - i], sign));
    advance();
    filter_a_[0] = y;
    last_a_[0] = current_a;
    return value;
  }

  void advance() {
    // At 512 the 50 entries history[512..561] move to the front.
    if (++at_ == kHistorySize) {
      std::memmove(history_.data(), history_.data() + at_, kPredictorSize * sizeof(std::int32_t));
      at_ = 0;
    }
  }

 private:
  bool wide_;
  std::vector<std::int32_t> history_;
  int at_ = 0;
  std::int32_t coeffs_a_[2][4] = {};
  std::int32_t coeffs_b_[2][5] = {};
  std::int32_t filter_a_[2] = {};
  std::int32_t filter_b_[2] = {};
  std::int32_t last_a_[2] = {};
};

// 8-bit samples are unsigned around 128 (0x80 gives 0, 0x00 gives -128). 16- and 24-bit samples
// are little-endian signed: bytes 00 00 80 give -8388608 through the shift left and arithmetic
// shift right by 8.
std::int32_t sample_at(const std::uint8_t* p, int width) {
  switch (width) {
    case 1:
      return static_cast<std::int32_t>(p[0]) - 128;
    case 2:
      return static_cast<std::int16_t>(p[0] | (p[1] << 8));
    default:
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) << 8) >> 8;
  }
}

}  // namespace

// Maps the codes thrown as ApeError to text; any other code gives "undefined (<code>)".
std::string ape_error_text(int code) {
  switch (code) {
    case 0: return "OK";
    case 1000: return "I/O read error";
    case 1001: return "I/O write error";
    case 1002: return "invalid input file";
    case 1003: return "invalid output file";
    case 1004: return "input file file too large";
    case 1005: return "input file unsupported bit depth";
    case 1006: return "input file unsupported sample rate";
    case 1007: return "input file unsupported channel count";
    case 1008: return "input file too small";
    case 1009: return "invalid checksum";
    case 1010: return "decompressing frame";
    case 1011: return "initializing unmac";
    case 1012: return "invalid function parameter";
    case 1013: return "unsupported file type";
    case 2000: return "insufficient memory";
    case 3000: return "loading MAC.dll";
    case 3001: return "loading MACinfo.dll";
    case 3002: return "loading UnMAC.dll";
    case 4000: return "user stopped processing";
    case 4001: return "skipped...";
    case 5000: return "bad parameter";
    case 6000: return "APE compress too much data";
    default: return "undefined (" + std::to_string(code) + ")";
  }
}

// ---- header ----------------------------------------------------------------------------------

std::int64_t ApeHeader::total_blocks() const {
  // 3 frames of 73728 blocks with 1000 in the last give 2 * 73728 + 1000 = 148456 blocks.
  if (total_frames == 0) return 0;
  return static_cast<std::int64_t>(total_frames - 1) * blocks_per_frame + final_frame_blocks;
}

std::int64_t ApeHeader::wav_header_length() const {
  return (format_flags & kFlagCreateWavHeader) ? 44 : static_cast<std::int64_t>(wav_header_bytes);
}

// Skips a leading ID3v2 tag. Its size is four 7-bit bytes, plus 10 for the tag header and 10 more
// when byte 5 has 0x10 set. Size bytes 00 00 02 01 give 257, so the APE data starts at 267.
ApeHeader read_ape_header(MediaSource& source) {
  ApeHeader header;
  header.file_bytes = source.size();
  std::uint8_t id3[10];
  std::int64_t start = 0;
  // A size byte with its top bit set means no valid tag, and parsing starts at 0.
  if (source.seek(0) && source.read(id3, 10) == 10 && std::memcmp(id3, "ID3", 3) == 0 &&
      ((id3[6] | id3[7] | id3[8] | id3[9]) & 0x80) == 0)
    start = 10 + ((id3[6] << 21) | (id3[7] << 14) | (id3[8] << 7) | id3[9]) + ((id3[5] & 0x10) ? 10 : 0);
  std::uint8_t head[kDescriptorBytes + kHeaderBytes];
  // head holds the 52 descriptor bytes, followed by the 24 header bytes read from start +
  // descriptor_bytes.
  if (!source.seek(start) || source.read(head, 6) != 6 || std::memcmp(head, "MAC ", 4) != 0) throw ApeError(1002);
  header.start = start;
  header.version = get16(head + 4);
  if (header.version < 3980 || header.version > 4100) throw ApeError(1013);
  if (source.read(head + 6, sizeof head - 6) != sizeof head - 6) throw ApeError(1002);
  header.descriptor_bytes = get32(head + 8);
  header.header_bytes = get32(head + 12);
  header.seek_table_bytes = get32(head + 16);
  header.wav_header_bytes = get32(head + 20);
  // The frame data size is two 32-bit words, low word first.
  header.frame_data_bytes = get32(head + 24) | (static_cast<std::uint64_t>(get32(head + 28)) << 32);
  header.terminating_bytes = get32(head + 32);
  // Every size below is checked before it sizes or places anything; a refusal names the field.
  auto refuse = [](const std::string& field, std::uint64_t value, const std::string& allowed) {
    throw ApeError(1002, "the " + field + " " + std::to_string(value) + " is outside " + allowed);
  };
  if (header.descriptor_bytes < kDescriptorBytes || header.descriptor_bytes > (1u << 16))
    refuse("descriptor size", header.descriptor_bytes, std::to_string(kDescriptorBytes) + " to 65536 bytes");
  if (header.header_bytes < kHeaderBytes || header.header_bytes > (1u << 16))
    refuse("header size", header.header_bytes, std::to_string(kHeaderBytes) + " to 65536 bytes");
  if (!source.seek(start + header.descriptor_bytes) || source.read(head + kDescriptorBytes, kHeaderBytes) != kHeaderBytes)
    throw ApeError(1002);
  const std::uint8_t* h = head + kDescriptorBytes;
  header.compression_level = get16(h);
  header.format_flags = get16(h + 2);
  header.blocks_per_frame = get32(h + 4);
  header.final_frame_blocks = get32(h + 8);
  header.total_frames = get32(h + 12);
  header.bits = get16(h + 16);
  header.channels = get16(h + 18);
  header.sample_rate = get32(h + 20);
  // Bounds far beyond any real file keep every derived figure (blocks, milliseconds, bitrates) in range.
  if (header.channels == 0 || header.channels > 2) refuse("channel count", header.channels, "1 to 2");
  if (header.bits != 8 && header.bits != 16 && header.bits != 24)
    throw ApeError(1002, "the sample width " + std::to_string(header.bits) + " bits is not 8, 16 or 24 bits");
  if (header.sample_rate == 0 || header.sample_rate > (1u << 20))
    refuse("sample rate", header.sample_rate, "1 to 1048576 Hz");
  if (header.blocks_per_frame == 0 || header.blocks_per_frame > (1u << 22))
    refuse("count of blocks per frame", header.blocks_per_frame, "1 to 4194304");
  if (header.final_frame_blocks == 0 || header.final_frame_blocks > header.blocks_per_frame)
    refuse("count of blocks of the last frame", header.final_frame_blocks,
           "1 to " + std::to_string(header.blocks_per_frame));
  const std::int64_t table_at = start + header.descriptor_bytes + header.header_bytes;
  const std::uint64_t table_bytes = static_cast<std::uint64_t>(header.total_frames) * 4;
  // When the source size is unknown (negative), 2^40 bytes stand in as the limit for the table
  // checks.
  const std::int64_t room = header.file_bytes >= 0 ? header.file_bytes - table_at : std::int64_t{1} << 40;
  // Example: a 1,000,000-byte file with the table at 76 allows up to 249,981 frames.
  if (header.total_frames == 0 || static_cast<std::int64_t>(table_bytes) > room)
    refuse("frame count", header.total_frames, "1 to what the file's seek table holds");
  if (header.seek_table_bytes < table_bytes || header.seek_table_bytes > static_cast<std::uint64_t>(room))
    refuse("seek table size", header.seek_table_bytes,
           std::to_string(table_bytes) + " to " + std::to_string(room) + " bytes");
  // Cannot wrap: the check above keeps seek_table_bytes at or below room.
  if (header.wav_header_bytes > static_cast<std::uint64_t>(room) - header.seek_table_bytes)
    refuse("stored WAV header size", header.wav_header_bytes,
           "0 to " + std::to_string(room - header.seek_table_bytes) + " bytes");
  std::vector<std::uint8_t> table(static_cast<std::size_t>(table_bytes));
  if (!source.seek(table_at) || source.read(table.data(), table.size()) != table.size()) throw ApeError(1000);
  header.seek_table.resize(header.total_frames);
  // Entries are offsets from header.start; ape_get_info adds start for absolute positions.
  for (std::uint32_t i = 0; i < header.total_frames; ++i) header.seek_table[i] = get32(table.data() + 4 * i);
  return header;
}

std::int64_t ape_get_info(const ApeHeader& header, int field, std::int64_t parameter1, std::uint8_t* buffer,
                          std::int64_t buffer_bytes) {
  // 148456 blocks at 44100 Hz give 3366 ms. Field 1018 divides bits by milliseconds, so 1,000,000
  // bytes over 3366 ms give 2376 kbit/s.
  const std::int64_t length_ms = header.sample_rate == 0 ? 0 : header.total_blocks() * 1000 / header.sample_rate;
  const std::int64_t ape_bytes = header.file_bytes;
  // parameter1 is the frame index for the per-frame fields.
  auto frame_valid = [&] { return parameter1 >= 0 && parameter1 < static_cast<std::int64_t>(header.total_frames); };
  auto frame_bytes = [&]() -> std::int64_t {
    if (!frame_valid()) return -1;
    const auto i = static_cast<std::size_t>(parameter1);
    // The last frame ends at the file size minus start and terminating bytes, on the same base as
    // the seek table.
    const std::int64_t end = i + 1 < header.seek_table.size()
                                 ? header.seek_table[i + 1]
                                 : static_cast<std::int64_t>(header.file_bytes - header.start - header.terminating_bytes);
    return end - header.seek_table[i];
  };
  switch (field) {
    case 1000: return header.version;
    case 1001: return header.compression_level;
    case 1002: return header.format_flags;
    case 1003: return header.sample_rate;
    case 1004: return header.bits;
    case 1005: return header.bits / 8;
    case 1006: return header.channels;
    case 1007: return header.block_align();
    case 1008: return header.blocks_per_frame;
    case 1009: return header.final_frame_blocks;
    case 1010: return header.total_frames;
    case 1011: return header.wav_header_length();
    case 1012: return header.terminating_bytes;
    case 1013: return header.wav_data_bytes();
    case 1014: return header.wav_header_length() + header.wav_data_bytes() + header.terminating_bytes;
    case 1015: return ape_bytes;
    case 1016: return header.total_blocks();
    case 1017: return length_ms;
    case 1018: return length_ms == 0 ? 0 : ape_bytes * 8 / length_ms;
    case 1019: {  // frame bitrate, kbit/s
      const std::int64_t bytes = frame_bytes();
      const std::int64_t blocks = parameter1 + 1 == header.total_frames ? header.final_frame_blocks : header.blocks_per_frame;
      if (bytes < 0 || blocks == 0) return -1;
      // A 400,000-byte frame of 73728 blocks at 44100 Hz gives 1914 kbit/s.
      return bytes * 8 * header.sample_rate / blocks / 1000;
    }
    // Uncompressed bitrate: 16-bit stereo at 44100 Hz gives 4 * 44100 * 8 / 1000 = 1411.
    case 1020: return static_cast<std::int64_t>(header.block_align()) * header.sample_rate * 8 / 1000;
    case 1021: return -1;  // no peak level is stored
    case 1022: return frame_valid() ? 0 : -1;
    case 1023: return frame_valid() ? header.start + header.seek_table[static_cast<std::size_t>(parameter1)] : -1;
    case 1024:
    case 1025:
      return buffer_bytes >= 0 ? 0 : -1;
    case 1026: {  // WAVEFORMATEX
      // Fills 18 bytes: format tag 1, channels, rate, bytes per second, block align, bits, and a
      // zero extra size left by memset.
      if (buffer == nullptr || buffer_bytes < 18) return -1;
      std::memset(buffer, 0, 18);
      put16(buffer, 1);
      put16(buffer + 2, header.channels);
      put32(buffer + 4, header.sample_rate);
      put32(buffer + 8, header.block_align() * header.sample_rate);
      put16(buffer + 12, header.block_align());
      put16(buffer + 14, header.bits);
      return 0;
    }
    case 1027: return 0;
    case 1028: return frame_bytes();
    case 1029:
      if (!frame_valid()) return -1;
      return parameter1 + 1 == header.total_frames ? header.final_frame_blocks : header.blocks_per_frame;
    case 1030: return 0;
    default: return -1;
  }
}

// ---- encoder ---------------------------------------------------------------------------------

ApeEncoder::ApeEncoder(MediaSource& sink, std::uint32_t sample_rate, std::uint16_t bits, std::uint16_t channels,
                       int compression_level, std::int64_t max_audio_bytes)
    : sink_(sink), rate_(sample_rate), bits_(bits), channels_(channels), level_(compression_level) {
  // Checks run before anything is written to the sink; level must be 1000 to 5000 in steps of
  // 1000.
  if (bits != 8 && bits != 16 && bits != 24) throw ApeError(1005);
  if (channels != 1 && channels != 2) throw ApeError(1007);
  if (sample_rate == 0) throw ApeError(1006);
  if (compression_level % 1000 != 0 || compression_level < 1000 || compression_level > 5000) throw ApeError(5000);
  // Levels 4000 and 5000 use four times as many blocks per frame.
  blocks_per_frame_ = level_ >= 4000 ? 73728 * 4 : 73728;
  // The header and table will later be written from this position.
  start_ = sink_.position();
  const std::int64_t block_align = static_cast<std::int64_t>(channels) * (bits / 8);
  if (max_audio_bytes > 0) {
    const std::int64_t blocks = max_audio_bytes / block_align;
    // Reserves table entries for the announced length, rounded up and capped at 2^24. 10,000,000
    // bytes of 16-bit stereo give 2,500,000 blocks and 34 frames, so 52 + 24 + 136 = 212 zero
    // bytes.
    reserved_frames_ = static_cast<std::uint32_t>(std::min<std::int64_t>((blocks + blocks_per_frame_ - 1) / blocks_per_frame_, 1 << 24));
  }
  // Descriptor, header and seek table are written last; zeros keep their place, so a file whose run did
  // not finish never looks complete.
  std::vector<std::uint8_t> zeros(kDescriptorBytes + kHeaderBytes + 4 * static_cast<std::size_t>(reserved_frames_), 0);
  sink_.write(zeros.data(), zeros.size());
  // pending_ holds at most one frame of PCM.
  pending_.reserve(static_cast<std::size_t>(blocks_per_frame_) * block_align);
}

ApeEncoder::~ApeEncoder() = default;

// PCM is buffered across calls and encoded one full frame at a time; the remainder waits for the
// next add() or finish(). bytes need not be a multiple of the block size.
void ApeEncoder::add(const std::uint8_t* data, std::size_t bytes) {
  const std::size_t frame_bytes = static_cast<std::size_t>(blocks_per_frame_) * channels_ * (bits_ / 8);
  while (bytes > 0) {
    const std::size_t take = std::min(bytes, frame_bytes - pending_.size());
    pending_.insert(pending_.end(), data, data + take);
    data += take;
    bytes -= take;
    if (pending_.size() == frame_bytes) {
      encode_frame(pending_.data(), blocks_per_frame_);
      pending_.clear();
    }
  }
}

// group_ persists across calls, so a frame's first bytes may complete the previous frame's last
// word. Bytes A B C D go out as D C B A.
void ApeEncoder::put_stream(const std::vector<std::uint8_t>& bytes) {
  // The frame data is a stream of 32-bit words stored least significant byte first, each word's bytes
  // taken from the stream most significant first.
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() + 4);
  for (const std::uint8_t byte : bytes) {
    group_[group_fill_++] = byte;
    if (group_fill_ == 4) {
      out.insert(out.end(), {group_[3], group_[2], group_[1], group_[0]});
      group_fill_ = 0;
    }
  }
  // Counts bytes still held in group_ too, so frame_offsets_ are stream positions, not file
  // positions.
  stream_bytes_ += bytes.size();
  if (!out.empty()) sink_.write(out.data(), out.size());
}

void ApeEncoder::encode_frame(const std::uint8_t* data, std::uint32_t blocks) {
  frame_offsets_.push_back(stream_bytes_);
  last_frame_blocks_ = blocks;
  total_blocks_ += blocks;
  const int width = bits_ / 8;
  const std::size_t pcm_bytes = static_cast<std::size_t>(blocks) * channels_ * width;
  // The CRC of the frame's PCM as stored in the WAV data, without its top bit (a set top bit announces
  // frame flags, which we never write).
  const std::uint32_t crc = crc32_ieee(data, pcm_bytes) >> 1;
  // Row of the filter tables: level 2000 gives 1.
  const int fset = level_ / 1000 - 1;
  std::vector<std::vector<std::int32_t>> channel(channels_, std::vector<std::int32_t>(blocks));
  for (std::uint32_t i = 0; i < blocks; ++i) {
    const std::uint8_t* frame = data + static_cast<std::size_t>(i) * channels_ * width;
    if (channels_ == 1) {
      channel[0][i] = sample_at(frame, width);
    } else {
      const std::int32_t a = sample_at(frame, width);
      const std::int32_t b = sample_at(frame + width, width);
      // y = b - a and x = a + y / 2, truncating toward zero. a 100, b 103 give y 3, x 101; a 100,
      // b 97 give y -3, x 99.
      const std::int32_t y = minus(b, a);
      channel[0][i] = y;             // Y: the difference
      channel[1][i] = plus(a, y / 2);  // X: the mid value
    }
  }
  // A fresh predictor per frame; 64-bit sums only at level 5000.
  Predictor predictor(level_ == 5000);
  if (channels_ == 1) {
    for (std::uint32_t i = 0; i < blocks; ++i) channel[0][i] = predictor.compress_mono(channel[0][i]);
  } else {
    for (std::uint32_t i = 0; i < blocks; ++i) {
      // Y must run before X within a block, and advance only after both, because X's B stage reads
      // Y's y from the same block.
      channel[0][i] = predictor.compress_stereo(channel[0][i], 0, kYDelayA, kYDelayB, kYAdaptA, kYAdaptB);
      channel[1][i] = predictor.compress_stereo(channel[1][i], 1, kXDelayA, kXDelayB, kXAdaptA, kXAdaptB);
      predictor.advance();
    }
  }
  // The decoder runs the filter levels from the first to the last; we undo them from the last.
  for (int level = 2; level >= 0; --level) {
    const int order = kFilterOrders[fset][level];
    if (order == 0) continue;
    for (std::uint16_t c = 0; c < channels_; ++c) {
      NNFilter filter(order, kFilterFracbits[fset][level]);
      for (std::uint32_t i = 0; i < blocks; ++i) channel[c][i] = filter.compress(channel[c][i]);
    }
  }
  // The shifted CRC opens the frame's stream, most significant byte first.
  std::vector<std::uint8_t> stream = {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                                      static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
  stream.reserve(pcm_bytes + 64);
  RangeEncoder coder(stream);
  // Each channel keeps its own Rice state; values alternate Y then X per block.
  Rice rice_y, rice_x;
  for (std::uint32_t i = 0; i < blocks; ++i) {
    encode_value(coder, rice_y, channel[0][i]);
    if (channels_ == 2) encode_value(coder, rice_x, channel[1][i]);
  }
  coder.finish();
  put_stream(stream);
}

std::int64_t ApeEncoder::finish() {
  if (!pending_.empty()) {
    // Only whole blocks of the remainder are encoded.
    const auto blocks = static_cast<std::uint32_t>(pending_.size() / (channels_ * (bits_ / 8u)));
    if (blocks > 0) encode_frame(pending_.data(), blocks);
    pending_.clear();
  }
  // Without frames nothing is written beyond the placeholder, and the result is 0.
  if (frame_offsets_.empty()) return 0;
  if (group_fill_ > 0) {
    // Completes the last word: 3 bytes waiting in group_ get one zero byte.
    std::vector<std::uint8_t> padding(4 - group_fill_, 0);
    put_stream(padding);
  }
  const auto frames = static_cast<std::uint32_t>(frame_offsets_.size());
  const std::int64_t data_bytes = static_cast<std::int64_t>(stream_bytes_);
  const std::int64_t reserved_data = start_ + kDescriptorBytes + kHeaderBytes + 4 * static_cast<std::int64_t>(reserved_frames_);
  const std::int64_t data = start_ + kDescriptorBytes + kHeaderBytes + 4 * static_cast<std::int64_t>(frames);
  // Reserving 34 entries and writing 35 puts the data 4 bytes later. The frames then move from the
  // end backwards, so no chunk overwrites data not yet moved. With fewer frames they move forward
  // from the start, and the stale tail is cut off.
  if (data != reserved_data) {
    // The announced length was unknown or wrong: move the frames so the seek table fits before them.
    std::vector<std::uint8_t> block(1 << 20);
    const auto chunk = static_cast<std::int64_t>(block.size());
    auto move = [&](std::int64_t offset, std::int64_t count) {
      if (!sink_.seek(reserved_data + offset) || sink_.read(block.data(), static_cast<std::size_t>(count)) != static_cast<std::size_t>(count))
        throw ApeError(1000);
      if (!sink_.seek(data + offset)) throw ApeError(1001);
      sink_.write(block.data(), static_cast<std::size_t>(count));
    };
    if (data > reserved_data) {
      for (std::int64_t end = data_bytes; end > 0; end -= chunk) {
        const std::int64_t count = std::min(chunk, end);
        move(end - count, count);
      }
    } else {
      for (std::int64_t offset = 0; offset < data_bytes; offset += chunk) move(offset, std::min(chunk, data_bytes - offset));
      sink_.set_size(data + data_bytes);
    }
  }
  // Header fields are filled in the order read_ape_header reads them.
  std::vector<std::uint8_t> head(kDescriptorBytes + kHeaderBytes + 4 * static_cast<std::size_t>(frames), 0);
  std::memcpy(head.data(), "MAC ", 4);
  put16(head.data() + 4, kVersion);
  put32(head.data() + 8, kDescriptorBytes);
  put32(head.data() + 12, kHeaderBytes);
  put32(head.data() + 16, 4 * frames);
  put32(head.data() + 20, 0);  // no stored WAV header: the library makes the canonical one
  put32(head.data() + 24, static_cast<std::uint32_t>(data_bytes));
  put32(head.data() + 28, static_cast<std::uint32_t>(static_cast<std::uint64_t>(data_bytes) >> 32));
  put32(head.data() + 32, 0);
  std::uint8_t* h = head.data() + kDescriptorBytes;
  put16(h, static_cast<std::uint32_t>(level_));
  // 24-bit input gives 32 | 8 = 40.
  put16(h + 2, kFlagCreateWavHeader | (bits_ == 8 ? kFlag8Bit : 0) | (bits_ == 24 ? kFlag24Bit : 0));
  put32(h + 4, blocks_per_frame_);
  // Blocks of the last frame encoded, which may be a partial frame from finish().
  put32(h + 8, last_frame_blocks_);
  put32(h + 12, frames);
  put16(h + 16, bits_);
  put16(h + 18, channels_);
  put32(h + 20, rate_);
  // Seek entries are offsets from start_. With 2 frames, first is 84, and a frame at stream offset
  // 400000 is entered as 400084.
  const std::uint32_t first = kDescriptorBytes + kHeaderBytes + 4 * frames;
  for (std::uint32_t i = 0; i < frames; ++i)
    put32(head.data() + kDescriptorBytes + kHeaderBytes + 4 * i, first + static_cast<std::uint32_t>(frame_offsets_[i]));
  if (!sink_.seek(start_)) throw ApeError(1001);
  sink_.write(head.data(), head.size());
  // Leaves the sink positioned just after the frame data.
  if (!sink_.seek(data + data_bytes)) throw ApeError(1001);
  return total_blocks_;
}

}  // namespace sorvin::media
