/*
 * Turns an MPEG-in-WAV file into a PCM WAV image. LoadStream scans the RIFF body for fmt and data
 * chunks, filling CurrentFormat and memory_. Convert feeds memory_ to libmpg123 through in-memory
 * read and seek callbacks, and on success replaces memory_ with 16-bit PCM and rewrites
 * CurrentFormat as a PCM record. SaveWavToStream writes a 44-byte header from CurrentFormat, then
 * memory_. The calls go in that order, with NewFormat's tag set to PCM before Convert.
 */
#include "audio/wave/mpeg_in_wave.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "audio/wave/wave_format.h"

namespace sorvin {

// These accessors read little-endian fields at fixed offsets of the raw record: tag at 0, channels
// 2, rate 4, bytes per second 8, block align 12 and bits 14.
std::uint16_t TACMWaveFormat::format_tag() const { return get_le16(RawData.data()); }
std::uint16_t TACMWaveFormat::channels() const { return get_le16(RawData.data() + 2); }
std::uint32_t TACMWaveFormat::samples_per_sec() const { return get_le32(RawData.data() + 4); }
std::uint32_t TACMWaveFormat::avg_bytes_per_sec() const { return get_le32(RawData.data() + 8); }
std::uint16_t TACMWaveFormat::block_align() const { return get_le16(RawData.data() + 12); }
std::uint16_t TACMWaveFormat::bits_per_sample() const { return get_le16(RawData.data() + 14); }

// Zeroes the whole record, then writes the PCM fields. For example, 2 channels of 16 bits give
// align 4, and at 44,100 Hz the bytes per second are 176,400.
void TACMWaveFormat::set_pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    RawData.fill(0);
    const auto align = static_cast<std::uint16_t>(channels * (bits / 8));
    put_le16(RawData.data(), kWaveFormatPcm);
    put_le16(RawData.data() + 2, channels);
    put_le32(RawData.data() + 4, rate);
    put_le32(RawData.data() + 8, rate * align);
    put_le16(RawData.data() + 12, align);
    put_le16(RawData.data() + 14, bits);
}

namespace {

// The largest PCM payload a WAV image can describe (its sizes are 32-bit).
constexpr std::uint64_t kMaxImageData = 0xFFFFFFFFull - 36;

std::size_t read_up_to(WaveByteSource& stream, std::uint8_t* out, std::uint64_t wanted) {
    return stream.read(out, static_cast<std::size_t>(wanted));
}

// libmpg123 reads the data chunk through these, from memory.
struct MemoryReader {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
};

// memory_seek keeps position within 0...size, so the subtraction cannot wrap, and a return of 0
// bytes signals the end of the data.
ssize_t memory_read(void* handle, void* buffer, size_t count) {
    auto* reader = static_cast<MemoryReader*>(handle);
    const std::size_t n = std::min(count, reader->size - reader->position);
    std::memcpy(buffer, reader->data + reader->position, n);
    reader->position += n;
    return static_cast<ssize_t>(n);
}

// Targets outside 0...size fail with -1 and leave the position unchanged. With size 1000 and
// position 400, SEEK_CUR -500 gives -100 and fails.
off_t memory_seek(void* handle, off_t offset, int whence) {
    auto* reader = static_cast<MemoryReader*>(handle);
    off_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<off_t>(reader->position);
    else if (whence == SEEK_END) base = static_cast<off_t>(reader->size);
    const off_t target = base + offset;
    if (target < 0 || target > static_cast<off_t>(reader->size)) return -1;
    reader->position = static_cast<std::size_t>(target);
    return target;
}

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};

// mpg123_init runs once per process, and call_once makes concurrent first calls from converters on
// other threads wait for it.
void initialise_library_once() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

TWaveConverter::TWaveConverter() = default;

void TWaveConverter::LoadStream(WaveByteSource& stream) {
    // Both are reset first, so a source that is not RIFF/WAVE, or that has no data chunk, leaves
    // the memory empty and the record zeroed.
    memory_.clear();
    CurrentFormat = TACMWaveFormat{};
    std::uint8_t riff[12];
    if (stream.read(riff, sizeof riff) != sizeof riff) return;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return;

    // Byte-wise search: every offset is tried as a chunk header, so unknown chunks and stray
    // bytes are passed over; a recognised chunk's body is read and the search goes on behind it.
    std::int64_t position = stream.position();
    const std::int64_t size = stream.size();
    std::uint8_t header[8];
    // position stays 7 bytes past the next offset to try. Each pass reads the 8 bytes at position
    // - 7 and leaves position just behind them, so after an unrecognised header the next try
    // starts one byte later. A handled chunk adds its body + 7, which puts the next try right
    // behind that body.
    while (position < size - 1) {
        const std::int64_t at = position - 7;
        stream.seek(at);
        if (stream.read(header, 8) != 8) return;
        position = at + 8;
        const std::uint32_t body_size = get_le32(header + 4);
        // A body can hold no more than what is left of the source.
        const std::uint64_t available = static_cast<std::uint64_t>(size - position);
        const std::uint64_t body = std::min<std::uint64_t>(body_size, available);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            // At most one record is kept; the rest of the body is passed over.
            CurrentFormat = TACMWaveFormat{};
            // A body shorter than 129 bytes fills only its own length, so a 16-byte PCM fmt body
            // fills offsets 0...15 and the rest stays zero.
            read_up_to(stream, CurrentFormat.RawData.data(), std::min<std::uint64_t>(body, TACMWaveFormat::kSize));
            stream.seek(position + static_cast<std::int64_t>(body));
            position += static_cast<std::int64_t>(body) + 7;
        } else if (std::memcmp(header, "fact", 4) == 0) {
            stream.seek(position + static_cast<std::int64_t>(body));
            position += static_cast<std::int64_t>(body) + 7;
        } else if (std::memcmp(header, "data", 4) == 0 && body_size != 0) {
            // The buffer is sized to the clamped body, then shrunk to what the read delivered. Any
            // later non-empty data chunk replaces these bytes.
            memory_.resize(static_cast<std::size_t>(body));
            const std::size_t got = read_up_to(stream, memory_.data(), body);
            memory_.resize(got);
            position += static_cast<std::int64_t>(got) + 7;
        }
    }
}

int TWaveConverter::Convert() {
    if (memory_.empty() || NewFormat.format_tag() != kWaveFormatPcm) return kNoAudio;
    initialise_library_once();
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
    if (!handle) return error != MPG123_OK ? error : kNoAudio;
    mpg123_handle* mh = handle.get();
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // 16-bit signed output at the stream's own rate and channel count (what a PCM format
    // suggested for the source keeps).
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i) {
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    MemoryReader reader{memory_.data(), memory_.size(), 0};
    // memory_read and memory_seek receive &reader as their handle, so the decoder reads memory_ in
    // place from offset 0.
    if ((error = mpg123_replace_reader_handle(mh, memory_read, memory_seek, nullptr)) != MPG123_OK) return error;
    if ((error = mpg123_open_handle(mh, &reader)) != MPG123_OK) return error;

    std::vector<std::uint8_t> pcm;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    std::vector<unsigned char> chunk(64 * 1024);
    for (;;) {
        std::size_t done = 0;
        const int result = mpg123_read(mh, chunk.data(), chunk.size(), &done);
        if (result == MPG123_NEW_FORMAT) {
            long new_rate = 0;
            int new_channels = 0;
            mpg123_getformat(mh, &new_rate, &new_channels, &encoding);
            // One WAV image has one format: a stream that changes it mid-way ends there.
            if (channels != 0 && (new_rate != rate || new_channels != channels)) break;
            rate = new_rate;
            channels = new_channels;
        }
        if (done > 0) {
            if (pcm.size() + done > kMaxImageData) return kNoAudio;
            pcm.insert(pcm.end(), chunk.data(), chunk.data() + done);
        }
        if (result == MPG123_DONE || result == MPG123_NEED_MORE) break;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
            // Damage after good frames ends the audio there; damage before any is a failure.
            if (pcm.empty()) return result;
            break;
        }
    }
    if (channels == 0 || rate <= 0 || pcm.empty()) return kNoAudio;
    const std::size_t frame = static_cast<std::size_t>(channels) * 2;
    // Drops a partial frame: stereo 16-bit frames are 4 bytes, so 10,002 decoded bytes become
    // 10,000.
    pcm.resize(pcm.size() - pcm.size() % frame);
    CurrentFormat = NewFormat;
    CurrentFormat.set_pcm(static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate), 16);
    // memory_ is replaced only here, so every earlier return leaves the MPEG data in place.
    memory_ = std::move(pcm);
    return 0;
}

int TWaveConverter::SaveWavToStream(std::vector<std::uint8_t>& out) const {
    // The RIFF size field holds data + 36, which must fit in 32 bits. For example, 176,400 data
    // bytes give a RIFF size of 176,436.
    if (memory_.size() > kMaxImageData) return kSaveFailed;
    const auto data_size = static_cast<std::uint32_t>(memory_.size());
    std::uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    put_le32(header + 4, data_size + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_le32(header + 16, 16);
    // Only the first 16 bytes of the record, tag through bits per sample, go into the 16-byte fmt
    // chunk.
    std::memcpy(header + 20, CurrentFormat.RawData.data(), 16);
    std::memcpy(header + 36, "data", 4);
    put_le32(header + 40, data_size);
    out.insert(out.end(), header, header + sizeof header);
    out.insert(out.end(), memory_.begin(), memory_.end());
    return 0;
}

}  // namespace sorvin
