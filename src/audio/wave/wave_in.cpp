#include "audio/wave/wave_in.h"

#include <algorithm>
#include <mutex>

#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/pcm_limits.h"
#include "audio/wave/wave_format_names.h"
#include "audio/wave/wave_stream_source.h"
#include "platform/text/file_name_parts.h"

namespace sorvin {

TWaveIn::TWaveIn() = default;

TWaveIn::~TWaveIn() {
    ReleaseOutputs();
    try {
        CloseFile();
    } catch (const std::exception&) {
        // Closing a file on destruction has no one left to tell.
    }
}

TWavType TWaveIn::WavType() {
    OpenFile();
    return _WavType;
}

bool TWaveIn::float_source() {
    const TWavType type = WavType();
    return type == wtIEEEFloat || type == wtExtIEEEFloat;
}

std::uint32_t TWaveIn::ChannelMask() {
    OpenFile();
    std::lock_guard lock(OpenCS);
    return _WavType == wtExtPCM || _WavType == wtExtIEEEFloat ? decoder_.header().channel_mask : 0;
}

void TWaveIn::OpenFile() {
    std::lock_guard lock(OpenCS);
    if (FOpened != 0) return;
    FOpened = 1;
    _WavType = wtUnsupported;
    FValid = false;  // until the header says otherwise (also when the file cannot be opened)
    OpenOwnStream();
    FValid = true;
    source_ = std::make_unique<AudioStreamByteSource>(*FStream);
    const WaveStreamInfo& info = decoder_.open(*source_);
    if (decoder_.header().type != wtUnsupported) {
        FValid = false;  // until the format fields pass
        const WaveHeader& header = decoder_.header();
        CheckPcmFormat(header.channels, header.sample_rate, 0);
        if (header.type == wtPCM || header.type == wtExtPCM) CheckPcmWidth(header.bits_per_sample);
        FValid = true;
    }
    if (!info.valid) {
        FValid = false;
        // An encoding the reader does not decode is named, not passed off as a damaged file.
        const std::string refusal = unsupported_wave_encoding(decoder_.header());
        if (!refusal.empty()) throw EAudioException(refusal);
        return;
    }
    _WavType = info.type;
    FChan = info.channels;
    FSR = info.sample_rate;
    FBPS = info.bits_per_sample;
    FSize = info.size_bytes;
    HeaderSize = info.header_size;
}

void TWaveIn::CloseFile() {
    std::lock_guard lock(OpenCS);
    if (FOpened <= 0) return;
    decoder_.close();
    block_ = {};
    BufStart = 1;
    BufEnd = 0;
    source_.reset();
    CloseOwnStream();
    FOpened = 0;
}

void TWaveIn::InitInternal() {
    TAudioFileIn::InitInternal();
    const WaveStreamInfo& info = decoder_.info();
    if (!FValid || !info.valid || FSampleSize == 0) return;
    const std::int64_t frames = info.size_bytes / FSampleSize;
    if (info.announced_frames >= 0 && info.announced_frames < frames)
        RecordNote(ExtractFileName(FWideFileName) + " has a wrong header: its data chunk says " +
                   std::to_string(info.announced_frames) + " samples, the file holds " + std::to_string(frames));
}

void TWaveIn::GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
    if (!Busy) throw EAudioException("The Stream is not opened");
    if (BufEnd < BufStart) {
        block_ = decoder_.next_block();
        BufStart = 1;
        BufEnd = static_cast<std::uint32_t>(block_.size());
        record_cut_file();
    }
    const std::vector<std::uint32_t>& clipped = decoder_.clipped_samples();
    if (clipped.empty()) {
        TakeFromBuffer(block_.data(), Buffer, Bytes);
        return;
    }
    // Float samples beyond full scale are counted as they are handed out: a window's end inside the
    // block ends what is handed out (and counted) there.
    const std::int64_t size = FSize;
    if (size >= 0)
        Bytes = static_cast<std::uint32_t>(std::clamp<std::int64_t>(size - FPosition, 0, Bytes));
    const std::uint32_t from = BufStart - 1;
    TakeFromBuffer(block_.data(), Buffer, Bytes);
    if (Buffer == nullptr) return;
    const auto first = std::lower_bound(clipped.begin(), clipped.end(), from / 4);
    CountClipped(std::lower_bound(first, clipped.end(), (from + Bytes) / 4) - first);
}

// The delivery's end is the end of what the file holds; a cut file is known once it is reached.
void TWaveIn::record_cut_file() {
    const WaveStreamInfo& info = decoder_.info();
    const std::int64_t frames = FSampleSize == 0 ? 0 : info.size_bytes / FSampleSize;
    if (decoder_.at_data_end() && info.announced_frames > frames)
        RecordDamage(EndsEarlyText(frames, info.announced_frames));
}

std::string TWaveIn::ForeseenDamageInternal() {
    const WaveStreamInfo& info = decoder_.info();
    const std::int64_t frame_bytes = static_cast<std::int64_t>(info.channels) * (info.bits_per_sample / 8);
    if (!info.valid || frame_bytes == 0) return {};
    const std::int64_t frames = info.size_bytes / frame_bytes;
    return info.announced_frames > frames ? EndsEarlyText(frames, info.announced_frames) : std::string();
}

std::uint32_t TWaveIn::TransferDataInternal(TAudioFileStream& target, std::uint32_t Bytes) {
    if (BufEnd >= BufStart) return 0;  // bytes of a block read before go first, through GetData
    const auto copied = static_cast<std::uint32_t>(decoder_.copy_pcm_to(target, Bytes));
    record_cut_file();
    return copied;
}

bool TWaveIn::SeekInternal(std::int64_t& SampleNum) {
    block_ = {};
    BufStart = 1;
    BufEnd = 0;
    return decoder_.seek(SampleNum);
}

}  // namespace sorvin
