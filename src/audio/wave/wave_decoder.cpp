#include "audio/wave/wave_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/conversions.h"
#include "audio/wave/g711.h"
#include "audio/wave/ima_adpcm.h"
#include "audio/wave/mpeg_in_wave.h"
#include "audio/wave/ms_adpcm.h"

namespace sorvin {
namespace {

static_assert(std::endian::native == std::endian::little, "WAV samples are handed out as stored");

// Bytes of one decoded frame must fit the pipeline's 16-bit frame size.
constexpr std::size_t kMaxFrameBytes = 0xFFFF;

// The read size of one PCM refill: 16,384 bytes rounded down to whole frames, at least a frame.
std::size_t chunk_bytes(std::size_t frame_bytes) {
    const std::size_t rounded = WaveDecoder::kBufferSize - WaveDecoder::kBufferSize % frame_bytes;
    return std::max(rounded, frame_bytes);
}

// Tags some programs append to a WAV file behind its RIFF chunk: ID3v1, ID3v2, APE, Lyrics3.
bool starts_with_tag(const std::uint8_t* bytes, std::size_t count) {
    for (const char* tag : {"TAG", "ID3", "APETAGEX", "LYRICSBEGIN"}) {
        const std::size_t length = std::strlen(tag);
        if (count >= length && std::memcmp(bytes, tag, length) == 0) return true;
    }
    return false;
}

// A RIFF chunk header: four printable characters, then a size that fits in the `room` bytes from here.
bool is_chunk_header(const std::uint8_t* bytes, std::size_t count, std::int64_t room) {
    if (count < 8) return false;
    for (int i = 0; i < 4; ++i) {
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
    }
    return static_cast<std::int64_t>(get_le32(bytes + 4)) <= room - 8;
}

}  // namespace

WaveDecoder::WaveDecoder() = default;
WaveDecoder::~WaveDecoder() = default;

void WaveDecoder::close() {
    source_ = nullptr;
    image_.reset();
    header_ = WaveHeader{};
    info_ = WaveStreamInfo{};
    data_end_ = 0;
    input_frame_bytes_ = 0;
    frames_per_block_ = 0;
    skip_bytes_ = 0;
    system_copy_failed_ = false;
}

const WaveStreamInfo& WaveDecoder::open(WaveByteSource& source) {
    close();
    source_ = &source;
    source.seek(0);
    header_ = scan_wave_header(source, WaveScanPurpose::Decode);
    if (header_.type == wtACM) {
        // The MPEG data is decoded once into a PCM image, which is then read like a PCM file.
        TWaveConverter converter;
        source.seek(0);
        converter.LoadStream(source);
        converter.NewFormat.set_pcm(0, 0, 16);
        std::vector<std::uint8_t> image;
        if (converter.Convert() != 0 || converter.SaveWavToStream(image) != 0) {
            info_.type = wtUnsupported;
            return info_;
        }
        image_ = std::make_unique<MemoryByteSource>(std::move(image));
        source_ = image_.get();
        header_ = scan_wave_header(*image_, WaveScanPurpose::Read);
        if (header_.type != wtPCM) {
            info_.type = wtUnsupported;
            return info_;
        }
        header_.type = wtACM;
    }
    prepare();
    if (info_.valid) source_->seek(header_.data_offset);
    return info_;
}

void WaveDecoder::prepare() {
    info_ = WaveStreamInfo{};
    info_.type = header_.type;
    if (header_.type == wtUnsupported || header_.data_offset < 0) {
        info_.type = wtUnsupported;
        return;
    }
    const std::size_t channels = header_.channels;
    const std::size_t bits = header_.bits_per_sample;
    if (channels == 0 || header_.sample_rate == 0) return;  // nothing sensible to deliver

    // The data chunk ends where its size says, or where the source ends, whichever is first. A file
    // written to a pipe carries a placeholder size (riff_chunks.h): its data runs to the end of the file,
    // however long. A real size past the end is a file cut short.
    const std::int64_t present = std::max<std::int64_t>(0, source_->size() - header_.data_offset);
    const bool placeholder = header_.data_length < 0;
    std::int64_t data_bytes = placeholder ? present : std::min<std::int64_t>(header_.data_length, present);
    const std::int64_t announced_bytes = placeholder ? -1 : header_.data_length;
    const bool stored_frames = header_.type == wtPCM || header_.type == wtExtPCM || header_.type == wtIEEEFloat ||
                               header_.type == wtExtIEEEFloat || header_.type == wtALaw || header_.type == wtMuLaw;
    if (stored_frames && !placeholder && announced_bytes < present) {
        const std::int64_t end = understated_data_end(header_.data_offset + announced_bytes);
        if (end >= 0) data_bytes = end - header_.data_offset;
    }
    info_.channels = header_.channels;
    info_.sample_rate = header_.sample_rate;
    info_.header_size = static_cast<std::uint16_t>(header_.data_offset);

    switch (header_.type) {
        case wtPCM:
        case wtExtPCM:
        case wtACM: {
            if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return;
            input_frame_bytes_ = channels * bits / 8;
            if (input_frame_bytes_ > kMaxFrameBytes) return;
            data_bytes -= data_bytes % static_cast<std::int64_t>(input_frame_bytes_);
            info_.bits_per_sample = static_cast<std::uint16_t>(bits);
            info_.size_bytes = data_bytes;
            if (announced_bytes >= 0 && header_.type != wtACM)
                info_.announced_frames = announced_bytes / static_cast<std::int64_t>(input_frame_bytes_);
            break;
        }
        case wtIEEEFloat:
        case wtExtIEEEFloat: {
            if (bits != 32 && bits != 64) return;
            input_frame_bytes_ = channels * bits / 8;
            if (channels * 4 > kMaxFrameBytes) return;
            data_bytes -= data_bytes % static_cast<std::int64_t>(input_frame_bytes_);
            info_.bits_per_sample = 32;
            info_.size_bytes = bits == 64 ? data_bytes / 2 : data_bytes;
            if (announced_bytes >= 0) info_.announced_frames = announced_bytes / static_cast<std::int64_t>(input_frame_bytes_);
            break;
        }
        case wtALaw:
        case wtMuLaw: {
            // One byte a sample, expanded to 16 bits.
            if (bits != 8) return;
            input_frame_bytes_ = channels;
            if (channels * 2 > kMaxFrameBytes) return;
            data_bytes -= data_bytes % static_cast<std::int64_t>(input_frame_bytes_);
            info_.bits_per_sample = 16;
            info_.size_bytes = data_bytes * 2;
            if (announced_bytes >= 0) info_.announced_frames = announced_bytes / static_cast<std::int64_t>(input_frame_bytes_);
            break;
        }
        case wtDVIADPCM:
        case wtMSADPCM: {
            if (!header_.has_fact || header_.block_align == 0 || channels * 2 > kMaxFrameBytes) return;
            if (header_.type == wtDVIADPCM) {
                if (bits != 4) return;
                frames_per_block_ = ima_frames_per_block(header_.block_align, channels);
            } else {
                const std::size_t capacity = ms_adpcm_max_frames(header_.block_align, channels);
                if (header_.samples_per_block < 2 || header_.samples_per_block > capacity) return;
                frames_per_block_ = header_.samples_per_block;
            }
            if (frames_per_block_ == 0) return;
            // "fact" may not promise more frames than the blocks present can carry; a last,
            // partial block carries what its bytes hold.
            const std::int64_t whole_blocks = data_bytes / header_.block_align;
            const auto tail = static_cast<std::size_t>(data_bytes % header_.block_align);
            const std::size_t tail_frames =
                header_.type == wtDVIADPCM
                    ? ima_frames_per_block(tail, channels)
                    : std::min(frames_per_block_, ms_adpcm_max_frames(tail, channels));
            const std::int64_t capacity = whole_blocks * static_cast<std::int64_t>(frames_per_block_) +
                                          static_cast<std::int64_t>(std::min(tail_frames, frames_per_block_));
            const std::int64_t frames = std::min<std::int64_t>(header_.fact_frames, capacity);
            if (!placeholder) info_.announced_frames = header_.fact_frames;
            info_.bits_per_sample = 16;
            info_.size_bytes = frames * static_cast<std::int64_t>(channels) * 2;
            block_.resize(header_.block_align);
            break;
        }
        default:
            return;
    }
    data_end_ = header_.data_offset + data_bytes;
    info_.valid = true;
}

// A recorder that dies before it fixes its header leaves the "data" size it wrote first (0), or that of its
// last update, with its audio behind it. The bytes behind the declared data are audio unless they begin a
// chunk (LIST, id3, ... with the pad byte of an odd size or without) or an appended tag; the audio then
// runs to the end of the RIFF chunk where its size covers more than the declared data, else to the end of
// the file.
std::int64_t WaveDecoder::understated_data_end(std::int64_t declared_end) {
    const std::int64_t file_end = source_->size();
    std::uint8_t next[12] = {};
    source_->seek(declared_end);
    const std::size_t got = source_->read(next, sizeof next);
    const std::int64_t room = file_end - declared_end;
    const auto data_is_right = [&](std::size_t skip) {
        return got > skip && (is_chunk_header(next + skip, got - skip, room - static_cast<std::int64_t>(skip)) ||
                              starts_with_tag(next + skip, got - skip));
    };
    const bool odd = header_.data_size % 2 == 1;
    if ((odd && room <= 1) || data_is_right(0) || (odd && data_is_right(1))) return -1;
    const std::int64_t riff_end = header_.riff_end;
    return riff_end > declared_end && riff_end <= file_end ? riff_end : file_end;
}

std::int64_t WaveDecoder::data_left() const {
    return source_ ? data_end_ - source_->position() : 0;
}

// The data the file held when it was opened must still be there: a file that ends early now was
// cut or lost under the reader, and its missing samples are a read error, not the end of the audio.
std::size_t WaveDecoder::read_data(std::uint8_t* buffer, std::size_t count) {
    const std::size_t got = source_->read(buffer, count);
    if (got == 0 && count > 0) throw EAudioException("Stream read error");
    return got;
}

std::span<std::uint8_t> WaveDecoder::next_block() {
    if (!info_.valid || !source_) return {};
    for (;;) {
        std::span<std::uint8_t> block;
        clipped_at_.clear();
        switch (info_.type) {
            case wtPCM:
            case wtExtPCM:
            case wtACM: block = read_pcm(); break;
            case wtIEEEFloat:
            case wtExtIEEEFloat: block = read_float(); break;
            case wtDVIADPCM: block = read_ima(); break;
            case wtMSADPCM: block = read_ms(); break;
            case wtALaw:
            case wtMuLaw: block = read_companded(); break;
            default: return {};
        }
        if (block.empty() || skip_bytes_ == 0) return block;
        if (skip_bytes_ >= block.size()) {
            skip_bytes_ -= block.size();
            continue;
        }
        block = block.subspan(skip_bytes_);
        // Samples dropped after a seek are not handed out: their clipping is not the block's.
        const auto skipped = static_cast<std::uint32_t>(skip_bytes_ / 4);
        clipped_at_.erase(clipped_at_.begin(), std::lower_bound(clipped_at_.begin(), clipped_at_.end(), skipped));
        for (std::uint32_t& at : clipped_at_) at -= skipped;
        skip_bytes_ = 0;
        return block;
    }
}

std::span<std::uint8_t> WaveDecoder::read_pcm() {
    const std::int64_t left = data_left();
    if (left <= 0) return {};
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk_bytes(input_frame_bytes_))));
    buffer_.resize(std::max(buffer_.size(), want));
    const std::size_t got = read_data(buffer_.data(), want);
    return {buffer_.data(), got};
}

std::span<std::uint8_t> WaveDecoder::read_float() {
    const std::int64_t left = data_left();
    if (left <= 0) return {};
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk_bytes(input_frame_bytes_))));
    buffer_.resize(std::max(buffer_.size(), want));
    std::size_t got = read_data(buffer_.data(), want);
    std::uint8_t* bytes = buffer_.data();
    if (header_.bits_per_sample == 32) {
        got -= got % 4;
        ConvertShortIEEEFloatTo32(bytes, got, &clipped_at_);
        return {bytes, got};
    }
    got -= got % 8;
    ConvertIEEEFloatTo32(bytes, got, &clipped_at_);  // packed from the buffer's start: half the bytes
    return {bytes, got / 2};
}

std::span<std::uint8_t> WaveDecoder::read_companded() {
    const std::int64_t left = data_left();
    if (left <= 0) return {};
    // Half the buffer's bytes as codes: they expand to twice as many bytes.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk_bytes(2 * input_frame_bytes_) / 2)));
    buffer_.resize(std::max(buffer_.size(), want));
    const std::size_t got = read_data(buffer_.data(), want);
    decoded_.resize(got);
    if (info_.type == wtALaw) expand_alaw(buffer_.data(), got, decoded_.data());
    else expand_mulaw(buffer_.data(), got, decoded_.data());
    return {reinterpret_cast<std::uint8_t*>(decoded_.data()), got * 2};
}

std::span<std::uint8_t> WaveDecoder::read_ima() {
    const std::int64_t left = data_left();
    if (left <= 0) return {};
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, header_.block_align));
    const std::size_t got = read_data(block_.data(), want);
    std::vector<std::int16_t>& pcm = decoded_;
    pcm.resize(frames_per_block_ * info_.channels);
    const std::size_t frames = ima_decode_block({block_.data(), got}, info_.channels, pcm);
    return {reinterpret_cast<std::uint8_t*>(pcm.data()), frames * info_.channels * 2};
}

std::span<std::uint8_t> WaveDecoder::read_ms() {
    const std::int64_t left = data_left();
    if (left <= 0) return {};
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, header_.block_align));
    const std::size_t got = read_data(block_.data(), want);
    std::vector<std::int16_t>& pcm = decoded_;
    pcm.resize(frames_per_block_ * info_.channels);
    const std::size_t frames = ms_adpcm_decode_block(
        {block_.data(), got}, info_.channels, frames_per_block_,
        std::span<const TMS_ADPCM_COEF_SET>(header_.ms_coefficients.data(), header_.ms_coefficient_count), pcm);
    return {reinterpret_cast<std::uint8_t*>(pcm.data()), frames * info_.channels * 2};
}

std::size_t WaveDecoder::copy_pcm_to(TAudioFileStream& target, std::size_t most) {
    if (!info_.valid || !source_ || image_ || system_copy_failed_ || skip_bytes_ != 0) return 0;
    if (info_.type != wtPCM && info_.type != wtExtPCM) return 0;
    const std::int64_t left = data_left();
    if (left <= 0) return 0;
    // Whole blocks of the read size when a block or more is asked, else whole frames of one block.
    const std::size_t block = chunk_bytes(input_frame_bytes_);
    most -= most % (most >= block ? block : input_frame_bytes_);
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(most)));
    if (want == 0) return 0;
    const std::size_t copied = source_->copy_to(target, want);
    if (copied == 0) system_copy_failed_ = true;
    return copied;
}

bool WaveDecoder::seek(std::int64_t frame) {
    if (!info_.valid || !source_) return false;
    const std::int64_t frame_bytes = static_cast<std::int64_t>(info_.channels) * (info_.bits_per_sample / 8);
    const std::int64_t total = info_.size_bytes / frame_bytes;
    frame = std::clamp<std::int64_t>(frame, 0, total);
    skip_bytes_ = 0;
    std::int64_t offset = 0;
    if (info_.type == wtDVIADPCM || info_.type == wtMSADPCM) {
        const auto per_block = static_cast<std::int64_t>(frames_per_block_);
        offset = header_.data_offset + (frame / per_block) * header_.block_align;
        // Decoding restarts at the block's start; the frames before the target are dropped.
        skip_bytes_ = static_cast<std::size_t>((frame % per_block) * frame_bytes);
    } else {
        offset = header_.data_offset + frame * static_cast<std::int64_t>(input_frame_bytes_);
    }
    source_->seek(std::min(offset, data_end_));
    return true;
}

}  // namespace sorvin
