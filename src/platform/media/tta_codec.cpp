/*
 * Reads and writes TrueAudio streams. TtaDecoder checks the header and seek table, then reads
 * frames in file order, decodes up to frames_ahead_ of them as async tasks, and hands out one
 * frame's interleaved samples per GetBlock; a read error waits behind earlier frames. TtaEncoder
 * reserves zeroed room for header and table, gathers CompressBlock input into whole frames and
 * codes each one; finish codes the partial last frame, moves the frames if the table size changed,
 * then writes header and table. Each frame uses a fixed predictor, the adaptive Filter and Rice
 * codes per channel, restarted every frame, and ends in a CRC.
 */
#include "platform/media/tta_codec.h"
#include "platform/media/crc32.h"
#include "platform/media/detail/little_endian.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace sorvin::media {
namespace {

using detail::get16;
using detail::get32;
using detail::put16;
using detail::put32;

// Saturates at bit 31 so that no shift of 32 or more, undefined for a 32-bit value, is ever made;
// e.g. shift_1(40) gives 0x80000000.
std::uint32_t shift_1(std::uint32_t k) { return k < 31 ? 1u << k : 0x80000000u; }
// shift_16(10) = 2^14 = 16384, the starting Rice sum.
std::uint32_t shift_16(std::uint32_t k) { return shift_1(k + 4); }

// The filter's shift by sample width in bytes (1, 2, 3).
constexpr std::int32_t kFilterShift[3] = {10, 9, 10};

// The fixed first-order predictor: x * (2^k - 1) / 2^k, computed as the reference does in 64 bits.
std::int32_t predict(std::int32_t x, int k) {
  // Example: x = 32 and k = 5 give (1024 - 32) >> 5 = 31. Unsigned 64-bit arithmetic wraps instead
  // of overflowing, and keeping the low 32 bits gives the matching result for negative x, e.g. -32
  // gives -31.
  const std::uint64_t wide = static_cast<std::uint64_t>(static_cast<std::int64_t>(x));
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(((wide << k) - wide) >> k));
}

// Adaptive eight-tap filter of one channel: qm are weights, dl recent values and differences, dx
// the steps the weights move by. Encoder and decoder run it in the same order on the same values,
// so their states stay equal.
struct Filter {
  std::int32_t shift = 0;
  // Half of 2^shift, so the final shift rounds to nearest.
  std::int32_t round = 0;
  std::int32_t error = 0;
  std::int32_t qm[8] = {};
  std::int32_t dx[8] = {};
  std::int32_t dl[8] = {};

  explicit Filter(std::int32_t s) : shift(s), round(static_cast<std::int32_t>(shift_1(static_cast<std::uint32_t>(s - 1)))) {}

  // The prediction of the next value; also adapts the weights by the sign of the last error.
  std::int32_t prediction() {
    // After a negative error the weights move down by dx, after a positive one up, after zero not
    // at all.
    if (error < 0) {
      for (int i = 0; i < 8; ++i) qm[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(qm[i]) - static_cast<std::uint32_t>(dx[i]));
    } else if (error > 0) {
      for (int i = 0; i < 8; ++i) qm[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(qm[i]) + static_cast<std::uint32_t>(dx[i]));
    }
    // The sum wraps in unsigned arithmetic, where signed overflow would be undefined, and is
    // turned back to signed before the arithmetic shift.
    std::uint32_t sum = static_cast<std::uint32_t>(round);
    for (int i = 0; i < 8; ++i) sum += static_cast<std::uint32_t>(dl[i]) * static_cast<std::uint32_t>(qm[i]);
    // Older entries move down one place; entries 4 to 7 are then rewritten here and in update.
    for (int i = 0; i < 4; ++i) {
      dx[i] = dx[i + 1];
      dl[i] = dl[i + 1];
    }
    // Each step takes the sign of its dl entry; for magnitudes under 2^30 the steps are ±1, ±2, ±2
    // and ±4, e.g. a negative dl[7] gives -4.
    dx[4] = (dl[4] >> 30) | 1;
    dx[5] = ((dl[5] >> 30) | 2) & ~1;
    dx[6] = ((dl[6] >> 30) | 2) & ~1;
    dx[7] = ((dl[7] >> 30) | 4) & ~3;
    return static_cast<std::int32_t>(sum) >> shift;
  }

  void update(std::int32_t value) {
    // Afterwards dl[7] holds the value, dl[6] its change from the last value, and dl[5] and dl[4]
    // the second and third differences; each line reads the old entry before it is overwritten.
    dl[4] = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(dl[5]));
    dl[5] = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(dl[6]));
    dl[6] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(dl[7]));
    dl[7] = value;
    dl[5] = static_cast<std::int32_t>(static_cast<std::uint32_t>(dl[5]) + static_cast<std::uint32_t>(dl[6]));
    dl[4] = static_cast<std::int32_t>(static_cast<std::uint32_t>(dl[4]) + static_cast<std::uint32_t>(dl[5]));
  }

  // Decoder: residual in, signal out.
  std::int32_t decode(std::int32_t residual) {
    const std::int32_t p = prediction();
    // The error is the residual in both directions, so the next prediction adapts the weights
    // alike.
    error = residual;
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(residual) + static_cast<std::uint32_t>(p));
    update(value);
    return value;
  }

  // Encoder: signal in, residual out.
  std::int32_t encode(std::int32_t value) {
    const std::int32_t p = prediction();
    // Updating before the residual is taken changes nothing: update does not touch p, and the
    // state matches the decoder's.
    update(value);
    const auto residual = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(p));
    error = residual;
    return residual;
  }
};

// Two adaptive Rice parameters per channel: values below 2^k0 are coded with k0 bits, larger ones
// as their excess over 2^k0 with k1.
struct Rice {
  std::uint32_t k0 = 10, k1 = 10;
  std::uint32_t sum0 = shift_16(10), sum1 = shift_16(10);

  static void adapt(std::uint32_t& sum, std::uint32_t& k, std::uint32_t value) {
    // The sum loses a sixteenth and gains value; k falls when it drops below 2^(k+4) and rises
    // above 2^(k+5). Example: sum 16384, k 10 and value 0 give 15360, below 16384, so k becomes 9.
    sum += value - (sum >> 4);
    if (k > 0 && sum < shift_16(k))
      --k;
    else if (sum > shift_16(k + 1))
      ++k;
  }
};

// Coding state of one coded channel; a fresh one starts for every frame, so each frame decodes on
// its own.
struct Channel {
  explicit Channel(std::int32_t shift) : filter(shift) {}
  Filter filter;
  Rice rice;
  std::int32_t predictor = 0;
};

// Reads bits least significant first: cache_ holds bits_ unread bits at its bottom.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

  // Ones before the next zero (the zero is consumed).
  bool unary(std::uint32_t& count) {
    count = 0;
    for (;;) {
      fill();
      // The input ended before a terminating zero.
      if (bits_ == 0) return false;
      // Only zeros among the valid bits count; the bits above bits_ are zero in cache_ and must
      // not end the code.
      const std::uint64_t zeros = ~cache_ & (bits_ == 64 ? ~0ull : ((1ull << bits_) - 1));
      if (zeros != 0) {
        const int ones = __builtin_ctzll(zeros);
        count += static_cast<std::uint32_t>(ones);
        // A shift by the whole width is undefined: the last bit of a full cache empties it.
        cache_ = ones + 1 >= 64 ? 0 : cache_ >> (ones + 1);
        bits_ -= ones + 1;
        return true;
      }
      // No zero among them: all were ones, so they are counted and the cache is filled again.
      count += static_cast<std::uint32_t>(bits_);
      cache_ = 0;
      bits_ = 0;
    }
  }

  bool read(std::uint32_t k, std::uint32_t& value) {
    if (k == 0) {
      value = 0;
      return true;
    }
    // One fill gives at least 57 bits unless the input ends, enough for any k up to 31, the most
    // the caller asks for.
    if (bits_ < static_cast<int>(k)) fill();
    if (bits_ < static_cast<int>(k)) return false;
    value = static_cast<std::uint32_t>(cache_ & ((1ull << k) - 1));
    cache_ >>= k;
    bits_ -= static_cast<int>(k);
    return true;
  }

 private:
  void fill() {
    // Whole bytes are added while at most 56 bits are held, so each new byte fits within 64 bits.
    while (bits_ <= 56 && p_ < end_) {
      cache_ |= static_cast<std::uint64_t>(*p_++) << bits_;
      bits_ += 8;
    }
  }
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint64_t cache_ = 0;
  int bits_ = 0;
};

// Writes bits least significant first, the reader's order, pushing each completed byte at once.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // Fewer than 8 bits stay held after each call, so a count up to 32 fits; value must have no bits
  // set at or above count, since it is OR-ed in unmasked.
  void put(std::uint32_t value, int count) {
    cache_ |= static_cast<std::uint64_t>(value) << bits_;
    bits_ += count;
    while (bits_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(cache_));
      cache_ >>= 8;
      bits_ -= 8;
    }
  }
  void ones(std::uint32_t count) {
    // Long runs go out 24 at a time, keeping 1u << count within 32 bits.
    while (count >= 24) {
      put(0xFFFFFF, 24);
      count -= 24;
    }
    if (count > 0) put((1u << count) - 1, static_cast<int>(count));
  }
  void flush() {
    // The last byte is padded with zero bits.
    if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(cache_));
    cache_ = 0;
    bits_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t cache_ = 0;
  int bits_ = 0;
};

// Shift of the fixed predictor: 4 for samples up to 8 bits, 5 above.
int predictor_shift(std::uint16_t bits) { return bits <= 8 ? 4 : 5; }
std::int32_t filter_shift(std::uint16_t bits) { return kFilterShift[(bits + 7) / 8 - 1]; }

// One frame's bytes (its CRC last) into its samples, interleaved. Raises TtaFrameError for a frame that
// does not decode; touches nothing but its arguments, so frames decode on threads of their own.
std::vector<std::int32_t> decode_tta_frame(const TtaFrameLayout& layout, std::size_t index, std::uint32_t frames,
                                           std::int64_t first_sample, const std::vector<std::uint8_t>& data) {
  // Table entries are at least 4 (the constructor refuses smaller), so bytes - 4 never wraps.
  const auto bytes = static_cast<std::uint32_t>(data.size());
  // The next frame starts right behind this one, so a damaged frame is left out and decoding goes on.
  if (crc32_ieee(data.data(), bytes - 4) != get32(data.data() + bytes - 4))
    throw TtaFrameError("bad CRC in frame " + std::to_string(index), first_sample, false);
  const std::uint32_t channels = layout.coded_channels;
  // Every sample takes at least one bit (its code's terminating zero).
  if (static_cast<std::uint64_t>(frames) * channels > 8ull * (bytes - 4))
    throw TtaFrameError("bad size of frame " + std::to_string(index), first_sample, false);
  // Sized only after the bit check above: 46080 frames of stereo need at least 92160 bits, 11520
  // bytes before the CRC, so a short frame cannot ask for more samples than its bytes allow.
  std::vector<std::int32_t> samples(static_cast<std::size_t>(frames) * channels);
  // Every coded channel starts from the same fresh state as the encoder's.
  std::vector<Channel> state(channels, Channel(filter_shift(layout.coded_bits)));
  const int k_predict = predictor_shift(layout.coded_bits);
  BitReader reader(data.data(), bytes - 4);
  std::int32_t* p = samples.data();
  for (std::uint32_t f = 0; f < frames; ++f) {
    for (std::uint32_t c = 0; c < channels; ++c, ++p) {
      Channel& ch = state[c];
      Rice& rice = ch.rice;
      std::uint32_t unary = 0;
      if (!reader.unary(unary))
        throw TtaFrameError("the bit stream ends in frame " + std::to_string(index), first_sample, false);
      std::uint32_t k;
      // A unary count of zero means the value was coded with k0 alone; otherwise the count less
      // one is the high part of an excess coded with k1.
      const bool depth1 = unary != 0;
      if (depth1) {
        k = rice.k1;
        --unary;
      } else {
        k = rice.k0;
      }
      std::uint32_t low = 0;
      // A k above 31 is refused so the shifts below stay defined.
      if (k > 31 || !reader.read(k, low))
        throw TtaFrameError("the bit stream ends in frame " + std::to_string(index), first_sample, false);
      std::uint32_t value = k == 0 ? unary : (unary << k) + low;
      if (depth1) {
        Rice::adapt(rice.sum1, rice.k1, value);
        // The encoder took 2^k0 off before coding; it is added back after sum1 adapts to the
        // reduced value, as on the encoder side.
        value += shift_1(rice.k0);
      }
      // sum0 adapts to the full value on both sides. Below, value 1 maps to 1, 3 to 2, 0 to 0 and
      // 2 to -1.
      Rice::adapt(rice.sum0, rice.k0, value);
      // Odd values are positive, even ones zero or negative.
      const std::int32_t residual = (value & 1) ? static_cast<std::int32_t>((value >> 1) + 1)
                                                : static_cast<std::int32_t>(0u - (value >> 1));
      // The encoder's stages are undone in reverse: the filter first, then the fixed predictor,
      // which then follows the rebuilt value.
      std::int32_t x = ch.filter.decode(residual);
      x = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(predict(ch.predictor, k_predict)));
      ch.predictor = x;
      *p = x;
    }
    // Example: L = 100 and R = 90 are coded as -10 and 95; 95 + (-10) / 2 gives 90, then 90 -
    // (-10) gives 100. Division truncates towards zero on both sides.
    if (channels > 1) {
      // Undo the inter-channel decorrelation: the last channel holds its own value plus half of the
      // difference before it; every other one is the next channel minus its difference.
      std::int32_t* last = p - 1;
      *last = static_cast<std::int32_t>(static_cast<std::uint32_t>(*last) + static_cast<std::uint32_t>(*(last - 1) / 2));
      for (std::int32_t* r = last - 1; r >= p - channels; --r)
        *r = static_cast<std::int32_t>(static_cast<std::uint32_t>(*(r + 1)) - static_cast<std::uint32_t>(*r));
    }
  }
  // The coded channels hold 16-bit halves, high then low; the low 16 bits of each are kept and
  // joined.
  if (layout.format == kTtaFormatFloat) {
    // Each pair of halves back into one bit pattern, in place (the write never passes the read).
    const std::size_t count = static_cast<std::size_t>(frames) * layout.channels;
    for (std::size_t i = 0; i < count; ++i) {
      const auto high = static_cast<std::uint32_t>(samples[2 * i]) & 0xFFFF;
      const auto low = static_cast<std::uint32_t>(samples[2 * i + 1]) & 0xFFFF;
      samples[i] = static_cast<std::int32_t>(high << 16 | low);
    }
    samples.resize(count);
  }
  return samples;
}

}  // namespace

std::uint32_t tta_frame_length(std::uint32_t sample_rate) {
  // Roughly 256/245 of a second of samples: 44100 Hz gives 46080. The 64-bit product cannot
  // overflow for any 32-bit rate.
  return static_cast<std::uint32_t>(256ull * sample_rate / 245);
}

// ---- decoder ----------------------------------------------------------------------------------

TtaDecoder::TtaDecoder(MediaSource& source, unsigned frames_ahead) : source_(source) {
  // 0 asks for one frame ahead per hardware thread, between 1 and 8; hardware_concurrency may
  // report 0, which the clamp lifts to 1.
  frames_ahead_ = frames_ahead != 0 ? frames_ahead : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::uint8_t header[kTtaHeaderBytes];
  if (source_.read(header, sizeof header) != sizeof header) throw TtaError("the file is too short for a header");
  if (std::memcmp(header, "TTA1", 4) != 0) throw TtaError("not a TrueAudio file");
  // The CRC at offset 18 covers the 18 bytes before it: tag, format, channels, bits, rate and
  // sample count.
  if (crc32_ieee(header, 18) != get32(header + 18)) throw TtaError("bad header CRC");
  format_.format = get16(header + 4);
  format_.channels = get16(header + 6);
  format_.bits = get16(header + 8);
  format_.sample_rate = get32(header + 10);
  format_.data_length = get32(header + 14);
  if (format_.format != kTtaFormatPcm && format_.format != kTtaFormatFloat)
    throw TtaError("unsupported format " + std::to_string(format_.format));
  // The field outside what a TrueAudio file holds is named after the library's text.
  if (format_.channels == 0) throw TtaError("unsupported audio format: the channel count is 0");
  if (format_.format == kTtaFormatFloat && format_.bits != 32)
    throw TtaError("unsupported audio format: floats of " + std::to_string(format_.bits) + " bits (32 only)");
  if (format_.format == kTtaFormatPcm && (format_.bits == 0 || format_.bits > 24))
    throw TtaError("unsupported audio format: the sample width " + std::to_string(format_.bits) +
                   " bits is outside 1 to 24 bits");
  if (format_.sample_rate == 0 || format_.sample_rate > 1'000'000)
    throw TtaError("unsupported audio format: the sample rate " + std::to_string(format_.sample_rate) +
                   " Hz is outside 1 to 1000000 Hz");
  // Each frame holds frame_length_ samples per channel but the last; the table has a 4-byte size
  // per frame plus a 4-byte CRC, e.g. 100000 samples at 44100 Hz make 3 frames and 16 bytes.
  frame_length_ = tta_frame_length(format_.sample_rate);
  if (frame_length_ == 0) throw TtaError("unsupported sample rate");
  const std::uint64_t frames = (static_cast<std::uint64_t>(format_.data_length) + frame_length_ - 1) / frame_length_;
  const std::uint64_t table_bytes = frames * 4 + 4;
  const std::int64_t size = source_.size();
  const std::int64_t position = source_.position();
  // A negative size or position means unknown and skips the check; otherwise a table longer than
  // the rest of the file is refused before it is allocated.
  if (size >= 0 && position >= 0 && table_bytes > static_cast<std::uint64_t>(size - position))
    throw TtaError("the data length of " + std::to_string(format_.data_length) + " samples needs a seek table of " +
                   std::to_string(table_bytes) + " bytes, longer than the file");
  std::vector<std::uint8_t> table(static_cast<std::size_t>(table_bytes));
  if (source_.read(table.data(), table.size()) != table.size()) throw TtaError("the seek table is cut short");
  if (crc32_ieee(table.data(), table.size() - 4) != get32(table.data() + table.size() - 4)) throw TtaError("bad seek table CRC");
  frame_bytes_.resize(static_cast<std::size_t>(frames));
  for (std::size_t i = 0; i < frame_bytes_.size(); ++i) {
    frame_bytes_[i] = get32(table.data() + 4 * i);
    // Each frame ends in a 4-byte CRC, so a smaller size cannot be a frame; decode_tta_frame
    // relies on this.
    if (frame_bytes_[i] < 4) throw TtaError("bad size of frame " + std::to_string(i));
  }
  // Float samples are coded as the two 16-bit halves of their bit patterns, each half a channel.
  layout_.format = format_.format;
  layout_.channels = format_.channels;
  // Copied into every decode task.
  layout_.coded_channels = format_.format == kTtaFormatFloat ? 2u * format_.channels : format_.channels;
  layout_.coded_bits = format_.format == kTtaFormatFloat ? 16 : format_.bits;
}

std::uint32_t TtaDecoder::GetBlock(const std::int32_t*& Buffer) {
  // Buffer stays null whenever 0 is returned or an exception leaves.
  Buffer = nullptr;
  // Tops the queue up first, so the first call starts decoding.
  read_ahead();
  if (pending_.empty()) return 0;
  Pending next = std::move(pending_.front());
  pending_.pop_front();
  // The frame leaves the read-ahead budget as soon as it is taken.
  sample_bytes_ahead_ -= next.sample_bytes;
  if (next.unread) std::rethrow_exception(next.unread);  // nothing was read after it
  samples_ = next.samples.get();  // a damaged frame raises its TtaFrameError here
  read_ahead();                   // the frames after it decode while the caller takes this one
  // Points into samples_, valid until the next call replaces it.
  Buffer = samples_.data();
  return next.frames;
}

void TtaDecoder::read_ahead() {
  // At most 64 MiB of decoded samples wait, but one frame is always let in so a huge frame still
  // moves on.
  constexpr std::uint64_t kMostSampleBytesAhead = 64u << 20;
  while (pending_.size() < frames_ahead_ && next_frame_ < frame_bytes_.size() &&
         (pending_.empty() || sample_bytes_ahead_ < kMostSampleBytesAhead)) {
    const std::size_t index = next_frame_++;
    const std::uint32_t bytes = frame_bytes_[index];
    Pending pending;
    // Example: 100000 samples in frames of 46080 leave 100000 - 2 × 46080 = 7840 for the last.
    pending.frames = index + 1 == frame_bytes_.size()
                         ? format_.data_length - static_cast<std::uint32_t>(index) * frame_length_
                         : frame_length_;
    pending.sample_bytes = std::uint64_t{pending.frames} * layout_.coded_channels * sizeof(std::int32_t);
    const std::int64_t first_sample = static_cast<std::int64_t>(index) * frame_length_;
    // Only bytes the file holds are read, so a lying table cannot make us allocate without limit.
    const std::int64_t size = source_.size();
    const std::int64_t position = source_.position();
    std::vector<std::uint8_t> data;
    // With a known size, a frame reaching past the end counts as incomplete without being read.
    bool complete = !(size >= 0 && position >= 0 && bytes > static_cast<std::uint64_t>(size - position));
    try {
      if (complete) {
        data.resize(bytes);
        complete = source_.read(data.data(), bytes) == bytes;
      }
      // Carries true where the decode errors carry false, and its first sample marks where output
      // stops.
      if (!complete) throw TtaFrameError("the data ends in frame " + std::to_string(index), first_sample, true);
    } catch (...) {
      // Raised when the frames before it have been handed out.
      next_frame_ = frame_bytes_.size();
      pending.unread = std::current_exception();
      pending.sample_bytes = 0;
      pending_.push_back(std::move(pending));
      return;
    }
    // Shared, so the fallback below still has the bytes if starting the thread fails.
    auto decode = [layout = layout_, index, frames = pending.frames, first_sample,
                   data = std::make_shared<const std::vector<std::uint8_t>>(std::move(data))] {
      return decode_tta_frame(layout, index, frames, first_sample, *data);
    };
    // With frames_ahead_ of 1 nothing decodes in the background; the deferred task runs inside
    // GetBlock's get.
    if (frames_ahead_ > 1) {
      try {
        pending.samples = std::async(std::launch::async, decode);
      } catch (const std::system_error&) {
        // No thread to be had: this frame is decoded when it is handed out, as below.
      }
    }
    // std::async with launch::async raises std::system_error when no thread can be started.
    if (!pending.samples.valid()) pending.samples = std::async(std::launch::deferred, std::move(decode));
    sample_bytes_ahead_ += pending.sample_bytes;
    pending_.push_back(std::move(pending));
  }
}

// ---- encoder ----------------------------------------------------------------------------------

TtaEncoder::TtaEncoder(MediaSource& sink, std::uint16_t channels, std::uint16_t bits, std::uint32_t sample_rate,
                       std::uint32_t data_length, std::uint16_t format)
    : sink_(sink) {
  if (format == kTtaFormatFloat) {
    if (bits != 32) throw TtaError("TrueAudio holds floats of 32 bits only");
  } else if (format != kTtaFormatPcm) {
    throw TtaError("unsupported format " + std::to_string(format));
  } else if (bits > 24) {
    throw TtaError("TrueAudio holds at most 24 bits per integer sample");
  }
  // Widths are checked above per format; this refuses zero counts and rates outside 1 to 1000000
  // Hz.
  if (channels == 0 || bits == 0 || sample_rate == 0 || sample_rate > 1'000'000) throw TtaError("unsupported audio format");
  format_.format = format;
  format_.channels = channels;
  format_.bits = bits;
  format_.sample_rate = sample_rate;
  coded_channels_ = format == kTtaFormatFloat ? 2u * channels : channels;
  coded_bits_ = format == kTtaFormatFloat ? 16 : bits;
  frame_length_ = tta_frame_length(sample_rate);
  if (frame_length_ == 0) throw TtaError("unsupported sample rate");
  // The stream may begin anywhere in the sink: header, table and the moves in finish are all
  // placed from here.
  start_ = sink_.position();
  // data_length is only a hint: finish uses the real count and moves the frames when the table
  // size differs. Example: 100000 samples at 44100 Hz reserve 3 frames.
  reserved_frames_ = static_cast<std::uint32_t>((static_cast<std::uint64_t>(data_length) + frame_length_ - 1) / frame_length_);
  // The header and the seek table are written last; zeros hold their place, so a file whose run did not
  // finish never looks complete.
  std::vector<std::uint8_t> zeros(kTtaHeaderBytes + 4 * static_cast<std::size_t>(reserved_frames_) + 4, 0);
  write(zeros.data(), zeros.size());
  // Room for one whole frame of coded samples.
  pending_.reserve(static_cast<std::size_t>(frame_length_) * coded_channels_);
}

void TtaEncoder::write(const void* data, std::size_t size) { sink_.write(data, size); }

void TtaEncoder::CompressBlock(const std::int32_t* Buffer, std::uint32_t Count) {
  const std::size_t frame_samples = static_cast<std::size_t>(frame_length_) * coded_channels_;
  // Count is in frames of format_.channels samples; left counts input samples.
  std::size_t left = static_cast<std::size_t>(Count) * format_.channels;
  total_frames_ += Count;
  // Bound by the 32-bit sample count in the header.
  if (total_frames_ > 0xFFFFFFFFull) throw TtaError("TrueAudio holds at most 4,294,967,295 samples");
  const bool halves = format_.format == kTtaFormatFloat;
  while (left > 0) {
    // Takes what fits in the current frame; a float input sample fills two slots, so the room is
    // halved. Stereo 16-bit at 44100 Hz holds 92160 samples per frame.
    const std::size_t take = std::min(left, (frame_samples - pending_.size()) / (halves ? 2 : 1));
    if (halves) {
      for (std::size_t i = 0; i < take; ++i) {
        const auto bits = static_cast<std::uint32_t>(Buffer[i]);
        // High half first, each sign-extended as int16; the decoder masks each back to 16 bits.
        pending_.push_back(static_cast<std::int16_t>(bits >> 16));
        pending_.push_back(static_cast<std::int16_t>(bits & 0xFFFF));
      }
    } else {
      pending_.insert(pending_.end(), Buffer, Buffer + take);
    }
    Buffer += take;
    left -= take;
    // Only full frames are coded here; the rest waits for more input or for finish.
    if (pending_.size() == frame_samples) {
      encode_frame(pending_.data(), frame_length_);
      pending_.clear();
    }
  }
}

void TtaEncoder::encode_frame(const std::int32_t* samples, std::uint32_t frames) {
  const std::uint32_t channels = coded_channels_;
  // Fresh state per frame, matching the decoder.
  std::vector<Channel> state(channels, Channel(filter_shift(coded_bits_)));
  const int k_predict = predictor_shift(coded_bits_);
  // Reused between frames so its capacity stays.
  out_.clear();
  BitWriter writer(out_);
  for (std::uint32_t f = 0; f < frames; ++f) {
    const std::int32_t* x = samples + static_cast<std::size_t>(f) * channels;
    std::int32_t difference = 0;
    for (std::uint32_t c = 0; c < channels; ++c) {
      std::int32_t value = x[c];
      // Every channel but the last becomes the next minus itself, and the last becomes itself
      // minus half the last difference; the decoder's loop reverses this.
      if (channels > 1) {
        if (c + 1 < channels) {
          value = difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(x[c + 1]) - static_cast<std::uint32_t>(x[c]));
        } else {
          value = static_cast<std::int32_t>(static_cast<std::uint32_t>(x[c]) - static_cast<std::uint32_t>(difference / 2));
        }
      }
      Channel& ch = state[c];
      // Predictor first, then filter, the reverse of decoding; the predictor follows the
      // decorrelated value, as in the decoder.
      const auto temp = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(predict(ch.predictor, k_predict)));
      ch.predictor = value;
      const std::int32_t residual = ch.filter.encode(temp);
      // Positive r becomes 2r - 1, zero or negative r becomes -2r, e.g. 2 gives 3 and -1 gives 2.
      std::uint32_t out = residual > 0 ? (static_cast<std::uint32_t>(residual) << 1) - 1 : (0u - static_cast<std::uint32_t>(residual)) << 1;
      Rice& rice = ch.rice;
      // k0 is read before sum0 adapts, as the decoder does.
      std::uint32_t k = rice.k0;
      Rice::adapt(rice.sum0, rice.k0, out);
      // Example: k0 = k1 = 10 and out = 1500: 1500 - 1024 = 476, one 1 (476 >> 10 is 0, plus the
      // marker), the zero, then 476 in 10 bits; the decoder reads unary 1 and rebuilds 476 + 1024.
      if (out >= shift_1(k)) {
        out -= shift_1(k);
        k = rice.k1;
        Rice::adapt(rice.sum1, rice.k1, out);
        writer.ones(1 + (out >> k));
      }
      writer.put(0, 1);
      // The low k bits only, as put requires.
      if (k != 0) writer.put(out & (shift_1(k) - 1), static_cast<int>(k));
    }
  }
  writer.flush();
  std::uint8_t crc[4];
  // The CRC covers the coded bytes, padding included; its 4 bytes count in the size stored in the
  // table.
  put32(crc, crc32_ieee(out_.data(), out_.size()));
  out_.insert(out_.end(), crc, crc + 4);
  write(out_.data(), out_.size());
  frame_bytes_.push_back(static_cast<std::uint32_t>(out_.size()));
}

std::uint32_t TtaEncoder::finish() {
  if (!pending_.empty()) {
    // The partial last frame, in whole coded frames.
    encode_frame(pending_.data(), static_cast<std::uint32_t>(pending_.size() / coded_channels_));
    pending_.clear();
  }
  format_.data_length = static_cast<std::uint32_t>(total_frames_);
  const std::int64_t reserved_data = start_ + static_cast<std::int64_t>(kTtaHeaderBytes + 4 * static_cast<std::size_t>(reserved_frames_) + 4);
  // Where the frames belong for the table actually written; reserved_data is where they lie now.
  const std::int64_t data = start_ + static_cast<std::int64_t>(kTtaHeaderBytes + 4 * frame_bytes_.size() + 4);
  std::int64_t frames_size = 0;
  for (std::uint32_t bytes : frame_bytes_) frames_size += bytes;
  if (data != reserved_data) {
    // The input's length was unknown or wrong: move the frames so the seek table fits before them.
    std::vector<std::uint8_t> block(1 << 20);
    const auto chunk = static_cast<std::int64_t>(block.size());
    auto move = [&](std::int64_t offset, std::int64_t count) {
      if (!sink_.seek(reserved_data + offset) || sink_.read(block.data(), static_cast<std::size_t>(count)) != static_cast<std::size_t>(count))
        throw TtaError("the frames cannot be read back");
      if (!sink_.seek(data + offset)) throw TtaError("the frames cannot be moved");
      write(block.data(), static_cast<std::size_t>(count));
    };
    if (data > reserved_data) {
      // The table grew, so the frames move later: copying from the end backwards keeps each chunk
      // from overwriting bytes not yet moved.
      for (std::int64_t end = frames_size; end > 0; end -= chunk) {
        const std::int64_t count = std::min(chunk, end);
        move(end - count, count);
      }
    } else {
      // The table shrank, so the frames move earlier, copied from the front, and the sink is cut
      // at their new end.
      for (std::int64_t offset = 0; offset < frames_size; offset += chunk) move(offset, std::min(chunk, frames_size - offset));
      sink_.set_size(data + frames_size);
    }
  }
  std::vector<std::uint8_t> head(kTtaHeaderBytes + 4 * frame_bytes_.size() + 4);
  std::memcpy(head.data(), "TTA1", 4);
  put16(head.data() + 4, format_.format);
  put16(head.data() + 6, format_.channels);
  put16(head.data() + 8, format_.bits);
  put32(head.data() + 10, format_.sample_rate);
  put32(head.data() + 14, format_.data_length);
  // The header CRC covers its first 18 bytes and the table CRC only the sizes, as the decoder
  // checks them.
  put32(head.data() + 18, crc32_ieee(head.data(), 18));
  std::uint8_t* table = head.data() + kTtaHeaderBytes;
  for (std::size_t i = 0; i < frame_bytes_.size(); ++i) put32(table + 4 * i, frame_bytes_[i]);
  put32(table + 4 * frame_bytes_.size(), crc32_ieee(table, 4 * frame_bytes_.size()));
  if (!sink_.seek(start_)) throw TtaError("the header cannot be written");
  write(head.data(), head.size());
  // Leaves the sink positioned just after the last frame.
  if (!sink_.seek(data + frames_size)) throw TtaError("the end of the file cannot be reached");
  // Returns the samples per channel written.
  return format_.data_length;
}

}  // namespace sorvin::media
