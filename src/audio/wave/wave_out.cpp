#include "audio/wave/wave_out.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <utility>

#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/property_value.h"
#include "audio/wave/riff_chunks.h"
#include "audio/wave/wave_headers.h"
#include "audio/wave/wave_stream_source.h"
#include "platform/fs/file_stream.h"

namespace sorvin {
namespace {

constexpr std::uint32_t kPcmChunkBytes = 16384;
// The IMA ADPCM block align BlockSize may take (a run checks it against the channel count too).
constexpr const char* kBlockSizeRange = "a multiple of 4 from 4 to 65532";
// A step of the system copy from the input's file moves as many blocks as one percent of the input
// holds, at most this many (8 MiB): progress, posted at each whole percent, then shows every step that
// single blocks show, a Stop waits for one step at most, and a large file goes over in few system calls.
constexpr std::int64_t kMaxTransferBlocks = 512;
// PCM taken with GetData is asked for in pieces of one percent of the input as well, but at most this
// many blocks (1 MiB): a decoder holds a whole piece in its own buffers.
constexpr std::int64_t kMaxRequestBlocks = 64;
// Chunks behind the data chunk of a file appended to are kept in memory while the audio grows;
// beyond this the file is refused rather than held.
constexpr std::int64_t kMaxTrailingBytes = 16 * 1024 * 1024;

const char* const kWriteError = "Error writing wave file";

// A RIFF file is at most 8 bytes plus what its 32-bit RIFF size can count.
constexpr std::uint64_t kMaxRiffFileBytes = 0xFFFFFFFFull + 8;
// The RIFF and data sizes of a file longer than they can say (AnyLength): its data runs to the end of the file.
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFFu;

// A header of `header_bytes` with `data_bytes` of audio behind it does not fit the 32-bit sizes.
bool beyond_riff_sizes(std::int64_t header_bytes, std::int64_t data_bytes) {
    return data_bytes > 0 && static_cast<std::uint64_t>(header_bytes + data_bytes) > kMaxRiffFileBytes;
}

template <std::size_t N>
void put_unknown_sizes(std::array<std::uint8_t, N>& header, std::uint32_t data_size_offset) {
    for (std::uint32_t offset : {kRiffSizeOffset, data_size_offset}) {
        for (std::uint32_t i = 0; i < 4; ++i) header[offset + i] = 0xFF;
    }
}

struct WavTypeName {
    const char* name;
    TWavType type;
};
constexpr WavTypeName kWavTypeNames[] = {
    {"wtUnsupported", wtUnsupported}, {"wtPCM", wtPCM},         {"wtDVIADPCM", wtDVIADPCM},
    {"wtMSADPCM", wtMSADPCM},         {"wtACM", wtACM},         {"wtIEEEFloat", wtIEEEFloat},
    {"wtExtPCM", wtExtPCM},           {"wtExtIEEEFloat", wtExtIEEEFloat},
};

}  // namespace

TWaveOut::TWaveOut() = default;

TWaveOut::~TWaveOut() {
    // The worker must be at rest before the members its jobs use go.
    try {
        Stop(false);
    } catch (const std::exception&) {
        // Destruction goes on; the base destructor stops again.
    }
}

void TWaveOut::SetWavType(TWavType value) {
    if (IsBusy()) return;
    if (value == wtPCM || value == wtDVIADPCM) FWavType = value;
}

void TWaveOut::SetBlockSize(std::uint16_t value) {
    if (IsBusy()) return;
    FBlockAlign = value;
}

void TWaveOut::SetFileMode(TFileOutputMode aMode) { FFileMode = aMode; }

bool TWaveOut::set_property(const std::string& name, const std::string& value) {
    if (name == "WavType") {
        for (const auto& entry : kWavTypeNames) {
            if (value == entry.name) {
                SetWavType(entry.type);
                return true;
            }
        }
        throw EAudioException("'" + value + "' is not a valid value for WavType");
    }
    if (name == "BlockSize") {
        const std::int64_t size = property_int_within(name, value, 4, 0xFFFC, kBlockSizeRange);
        if (size % 4 != 0) throw EAudioException(setting_out_of_range(name, kBlockSizeRange, value));
        SetBlockSize(static_cast<std::uint16_t>(size));
        return true;
    }
    if (name == "CreateNonMsHeaders") {
        CreateNonMsHeaders(property_bool(name, value));
        return true;
    }
    return TAudioFileOut::set_property(name, value);
}

void TWaveOut::write(const void* data, std::size_t bytes) {
    try {
        FStream->Write(data, bytes);
    } catch (const EAudioException&) {
        throw EAudioException(kWriteError);
    }
}

void TWaveOut::commit() {
    try {
        FStream->CommitWrites();
    } catch (const EAudioException&) {
        throw EAudioException(kWriteError);
    }
}

void TWaveOut::write_at(std::int64_t offset, std::uint32_t value) {
    std::uint8_t bytes[4];
    put_le32(bytes, value);
    commit();
    FStream->Seek(offset, SeekOrigin::soBeginning);
    write(bytes, sizeof bytes);
    commit();
}

// Flushes the input and frees the stream before a format refusal, so the file is left alone.
void TWaveOut::refuse(const std::string& message) {
    FInput.load()->Flush();
    CloseOwnStream();
    throw EAudioException(message);
}

void TWaveOut::open_target() {
    if (FStreamAssigned) return;
    if (FWideFileName.empty()) throw EAudioException("File name is not assigned.");
    std::error_code ec;
    if (FFileMode == TFileOutputMode::foAppend && std::filesystem::exists(FWideFileName, ec)) {
        OpenOwnStreamForAppend();
    } else {
        CreateOwnStream();
    }
}

// The writer's header scan: PCM or IMA ADPCM only, within 8,192 bytes.
bool TWaveOut::scan_for_append() {
    AudioStreamByteSource source(*FStream);
    source.seek(0);
    const WaveHeader header = scan_wave_header(source, WaveScanPurpose::Append);
    if (header.type != wtPCM && header.type != wtDVIADPCM) return false;
    if (header.type == wtDVIADPCM && !header.has_fact) return false;
    FPrevWavType = header.type;
    FPrevCh = header.channels;
    FPrevSR = header.sample_rate;
    FPrevBPS = header.bits_per_sample;
    if (header.type == wtDVIADPCM) {
        FBlockAlign = header.block_align;  // the file's block align replaces the property
        FLenOffs = static_cast<std::uint32_t>(header.fact_value_offset);
        FPrevLen = header.fact_frames;
    }
    FDataSizeOffs = static_cast<std::int32_t>(header.data_size_offset);
    FPrevDataSize = header.data_size;
    HeaderSize = static_cast<std::int32_t>(header.data_offset);
    const std::int64_t present = std::max<std::int64_t>(0, FStream->Size() - HeaderSize);
    prev_data_bytes_ = static_cast<std::uint64_t>(std::min<std::int64_t>(FPrevDataSize, present));
    return true;
}

// Chunks after the data chunk (LIST, id3, ...) would become audio if the new samples were simply
// added at the end of the file: they are read here, the file is cut behind its audio (begin_append), and
// Done writes them back behind the new audio.
void TWaveOut::set_aside_trailing_chunks(std::int64_t data_end) {
    const std::int64_t file_end = FStream->Size();
    std::int64_t chunks_start = data_end + static_cast<std::int64_t>(prev_data_bytes_ % 2);  // RIFF pad byte
    chunks_start = std::min(chunks_start, file_end);
    trailing_.clear();
    if (file_end > chunks_start) {
        if (file_end - chunks_start > kMaxTrailingBytes) refuse("Cannot append data to this .wav file.");
        trailing_.resize(static_cast<std::size_t>(file_end - chunks_start));
        FStream->Seek(chunks_start, SeekOrigin::soBeginning);
        FStream->ReadBuffer(trailing_.data(), trailing_.size());
        if (trailing_keeper_) {
            try {
                trailing_keeper_(trailing_);
            } catch (const std::exception& error) {
                refuse(std::string("Cannot append data to this .wav file. ") + error.what());
            }
        }
    }
}

// Everything that may refuse the append comes before the file is first changed (the cut behind its
// audio); from there on a failure puts it back (undo_append).
void TWaveOut::begin_append(std::int64_t announced_bytes) {
    const std::int64_t data_end = HeaderSize + static_cast<std::int64_t>(prev_data_bytes_);
    set_aside_trailing_chunks(data_end);
    set_data_room(data_end, announced_bytes);
    undo_.keep(*FStream, HeaderSize, data_end, prev_data_bytes_ % 2 != 0);
    if (FStream->Size() > data_end) FStream->SetSize(data_end);
    FStream->Seek(0, SeekOrigin::soEnd);
}

void TWaveOut::Prepare() {
    EndOfInput = false;
    prepared_ = false;
    appending_ = false;
    data_written_ = 0;
    frames_written_ = 0;
    prev_data_bytes_ = 0;
    room_filled_ = false;
    left_partly_appended_ = false;
    trailing_.clear();
    TAudioInput& input = *FInput.load();

    // A block align chosen for IMA ADPCM that no block can have is refused before the file is made (the
    // file appended to brings its own); whether it fits the channel count is known after Init.
    if (FWavType == wtDVIADPCM && FFileMode != TFileOutputMode::foAppend && FBlockAlign % 4 != 0)
        throw EAudioException(setting_out_of_range("BlockSize", kBlockSizeRange, std::to_string(FBlockAlign)) + ".");
    open_target();
    input.Init();
    channels_ = static_cast<std::uint16_t>(input.Channels());
    const std::uint32_t rate = input.SampleRate();
    const auto bits = static_cast<std::uint16_t>(input.BitsPerSample());
    input_size_ = input.Size();
    const std::int64_t percent_blocks = input_size_ / 100 / kPcmChunkBytes;
    transfer_bytes_ =
        kPcmChunkBytes * static_cast<std::uint32_t>(std::clamp<std::int64_t>(percent_blocks, 1, kMaxTransferBlocks));
    frame_bytes_ = static_cast<std::uint32_t>(channels_) * (bits / 8u);
    // PCM is asked for in whole frames, and the stream gathers smaller pieces up to the same size: a piece
    // that fills the request goes to the file as it is, without a copy into the gathering buffer.
    request_bytes_ =
        kPcmChunkBytes * static_cast<std::uint32_t>(std::clamp<std::int64_t>(percent_blocks, 1, kMaxRequestBlocks));
    if (frame_bytes_ > 1) request_bytes_ = std::max(request_bytes_ - request_bytes_ % frame_bytes_, frame_bytes_);
    FStream->WriteBehind(request_bytes_);

    if ((channels_ > 2 || bits > 16) && !FNonMsHeaders) FWavType = wtExtPCM;

    appending_ = FFileMode == TFileOutputMode::foAppend && FStream->Size() > 0;
    if (appending_) {
        if (!scan_for_append()) refuse("Cannot append data to this .wav file.");
        FWavType = FPrevWavType;
    }

    switch (FWavType) {
        case wtPCM: {
            if (appending_) {
                if (rate != FPrevSR || bits != FPrevBPS || channels_ != FPrevCh) {
                    refuse("Cannot append data in different audio format.");
                }
                begin_append(input_size_);
            } else {
                set_data_room(kPcmHeaderSize, input_size_);
                auto header = make_pcm_header(channels_, rate, bits, static_cast<std::uint32_t>(input_size_));
                if (beyond_riff_sizes(kPcmHeaderSize, input_size_)) put_unknown_sizes(header, kPcmDataSizeOffset);
                write(header.data(), header.size());
            }
            break;
        }
        case wtDVIADPCM: {
            if (bits != 16) refuse("Cannot encode 8 bit sound into ADPCM.");
            if (appending_ && (rate != FPrevSR || channels_ != FPrevCh)) {
                refuse("Cannot append data in different audio format.");
            }
            // A block holds a 4-byte header per channel and groups of 4 bytes per channel, and at most
            // 65,535 frames.
            const std::uint32_t smallest = 4 * channels_;
            const std::uint32_t largest = std::min<std::uint32_t>(0xFFFC, 4 * channels_ * 8193 - 4);
            frames_per_block_ = ima_frames_per_block(FBlockAlign, channels_);
            if (frames_per_block_ == 0 || frames_per_block_ > 0xFFFF) {
                refuse("The ADPCM block size does not fit " + std::to_string(channels_) + " channels: " +
                       setting_out_of_range("BlockSize",
                                            "a multiple of 4 from " + std::to_string(smallest) + " to " +
                                                std::to_string(largest),
                                            std::to_string(FBlockAlign)) +
                       ".");
            }
            frame_bytes_ = static_cast<std::uint32_t>(FBlockAlign);  // the room is counted in whole blocks
            const std::int64_t announced_blocks_bytes =
                input_size_ < 0 ? -1
                                : (input_size_ / 2 / channels_ + static_cast<std::int64_t>(frames_per_block_) - 1) /
                                      static_cast<std::int64_t>(frames_per_block_) * FBlockAlign;
            if (appending_) {
                begin_append(announced_blocks_bytes);
            } else {
                set_data_room(kImaHeaderSize, announced_blocks_bytes);
                const std::uint32_t frames =
                    input_size_ > 0 ? static_cast<std::uint32_t>(input_size_ / 2 / channels_) : 0;
                // Whole blocks: the last, partly filled block is written too, so round up.
                const std::uint64_t blocks = (frames + frames_per_block_ - 1) / frames_per_block_;
                const auto header = make_ima_header(channels_, rate, FBlockAlign,
                                                    static_cast<std::uint16_t>(frames_per_block_), frames,
                                                    static_cast<std::uint32_t>(blocks * FBlockAlign));
                write(header.data(), header.size());
            }
            encode_state_.assign(channels_, ImaChannelState{});
            block_input_.assign(frames_per_block_ * channels_, 0);
            block_output_.assign(FBlockAlign, 0);
            break;
        }
        case wtExtPCM: {
            set_data_room(kExtensibleHeaderSize, input_size_);
            auto header = make_extensible_header(channels_, rate, bits, static_cast<std::uint32_t>(input_size_));
            if (beyond_riff_sizes(kExtensibleHeaderSize, input_size_)) put_unknown_sizes(header, kExtensibleDataSizeOffset);
            write(header.data(), header.size());
            break;
        }
        default:
            refuse("Cannot append data to this .wav file.");
    }
    prepared_ = true;
}

// What a WAV file can still take from this run, in whole frames (blocks for IMA ADPCM): its data size and
// its RIFF size are 32-bit fields. An input whose length is known and does not fit is refused before a
// sample is written; one of unknown length is written up to the limit (see output_pcm).
void TWaveOut::set_data_room(std::int64_t data_end, std::int64_t announced_bytes) {
    if (any_length_ && !appending_ && FWavType != wtDVIADPCM) {
        data_room_ = std::numeric_limits<std::uint64_t>::max();
        if (frame_bytes_ > 0) data_room_ -= data_room_ % frame_bytes_;
        return;
    }
    const std::uint64_t behind = trailing_.empty() ? 0 : trailing_.size() + 1;  // chunks kept, pad byte
    const std::uint64_t used = static_cast<std::uint64_t>(data_end) + behind;
    const std::uint64_t file_room = kMaxRiffFileBytes - std::min(kMaxRiffFileBytes, used);
    const std::uint64_t data_room = 0xFFFFFFFFull - std::min<std::uint64_t>(0xFFFFFFFFull, prev_data_bytes_);
    data_room_ = std::min(file_room, data_room);
    if (frame_bytes_ > 0) data_room_ -= data_room_ % frame_bytes_;
    if (announced_bytes > 0 && static_cast<std::uint64_t>(announced_bytes) > data_room_) {
        refuse("A WAV file holds at most " + std::to_string(data_room_) + " bytes of audio here; the input has " +
               std::to_string(announced_bytes) + ". Choose another format for it.");
    }
}

void TWaveOut::refuse_beyond_room() {
    room_filled_ = true;
    throw EAudioException("A WAV file holds at most " + std::to_string(data_room_) +
                          " bytes of audio here; the input goes on beyond them. The file holds what fits.");
}

bool TWaveOut::DoOutput(bool Abort) {
    if (!CanOutput) return true;
    if (Abort) return false;
    if (!appending_) return !EndOfInput && output_block();
    // An append that fails (a write, the input, damage in it) puts the file back as it was; one the user
    // stops keeps what it added, and one that filled the file keeps what fits, as its message says.
    try {
        const bool more = !EndOfInput && output_block();
        if (!more) {
            if (const std::string damage = FInput.load()->Damage(); !damage.empty()) throw EAudioException(damage);
        }
        return more;
    } catch (const std::exception& failure) {
        if (room_filled_) throw;
        undo_append(with_write_reason(failure.what()));
    }
}

bool TWaveOut::output_block() { return FWavType == wtDVIADPCM ? output_ima() : output_pcm(); }

// A read error of the input propagates: the worker ends the run with its text, and Done keeps
// the file consistent with what was written instead of padding it.
bool TWaveOut::output_pcm() {
    TAudioInput& input = *FInput.load();
    const std::uint64_t room = data_room_ - data_written_;
    // PCM the input holds in a file exactly as it delivers it is copied by the system from file to
    // file (one copy of each byte instead of two, into the input's buffer and out of it again).
    const auto transfer = static_cast<std::uint32_t>(std::min<std::uint64_t>(transfer_bytes_, room));
    if (transfer > 0) {
        if (const std::uint32_t moved = input.TransferData(*FStream, transfer); moved > 0) {
            data_written_ += moved;
            return true;
        }
    }
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = request_bytes_;
    input.GetData(data, bytes);
    if (data == nullptr || bytes == 0) {
        EndOfInput = true;
        return false;
    }
    // The input's length was unknown: what fits is written, then the run ends with the reason.
    if (bytes > room) {
        write(data, static_cast<std::size_t>(room));
        data_written_ += room;
        refuse_beyond_room();
    }
    write(data, bytes);
    data_written_ += bytes;
    return true;
}

bool TWaveOut::output_ima() {
    const std::uint32_t wanted = static_cast<std::uint32_t>(block_input_.size() * 2);
    auto* target = reinterpret_cast<std::uint8_t*>(block_input_.data());
    std::uint32_t filled = 0;
    while (filled < wanted) {
        const std::uint32_t got = FInput.load()->CopyData(target + filled, wanted - filled);
        if (got == 0) {
            EndOfInput = true;
            break;
        }
        filled += got;
    }
    const std::size_t frames = filled / (2u * channels_);
    // An input that ends on a block boundary needs no further block: a block of silence beyond
    // the frame count would only be padding.
    if (frames == 0) return false;
    if (data_written_ + block_output_.size() > data_room_) refuse_beyond_room();
    std::fill(target + frames * 2u * channels_, target + wanted, std::uint8_t{0});
    ima_encode_block(block_input_, channels_, encode_state_, block_output_);
    write(block_output_.data(), block_output_.size());
    data_written_ += block_output_.size();
    frames_written_ += frames;
    return true;
}

void TWaveOut::finish_file() {
    // The sizes always come from what was written: a stopped or failed run, an input of unknown
    // length and one that ended before the length it announced all give a file of exactly the
    // frames delivered, never one padded with silence to the announced length.
    commit();
    const std::int64_t audio_end = FStream->Seek(0, SeekOrigin::soEnd);
    const std::int64_t header_size = appending_ ? HeaderSize
                                     : FWavType == wtExtPCM ? kExtensibleHeaderSize
                                     : FWavType == wtDVIADPCM ? kImaHeaderSize
                                                              : kPcmHeaderSize;
    // Only a file of any length (AnyLength) can outgrow the 32-bit sizes: it then keeps the placeholder.
    const bool beyond = beyond_riff_sizes(header_size, audio_end - header_size);
    const auto data_size = beyond ? kUnknownSize : static_cast<std::uint32_t>(audio_end - header_size);

    // An append writes its sizes (the fact count first) before it puts the chunks it took off back behind
    // the audio: killed in between, the file's data size is already its own, and the mend of the killed
    // append (wave_repair.h) only completes the chunks.
    if (appending_) {
        if (FWavType == wtDVIADPCM) {
            // Frames of the blocks that were there, then exactly the frames added.
            const std::uint64_t old_blocks = prev_data_bytes_ / FBlockAlign;
            write_at(FLenOffs, static_cast<std::uint32_t>(old_blocks * frames_per_block_ + frames_written_));
        }
        write_at(FDataSizeOffs, data_size);
    } else if (FWavType == wtDVIADPCM) {
        write_at(kImaDataSizeOffset, data_size);
        write_at(kImaFactOffset, static_cast<std::uint32_t>(frames_written_));
    } else {
        write_at(FWavType == wtExtPCM ? kExtensibleDataSizeOffset : kPcmDataSizeOffset, data_size);
    }
    FStream->Seek(audio_end, SeekOrigin::soBeginning);
    if (!trailing_.empty()) {
        if (data_size % 2 != 0) write("\0", 1);  // RIFF pad byte before the next chunk
        write(trailing_.data(), trailing_.size());
        commit();
    }
    const std::int64_t file_end = FStream->Position();
    write_at(kRiffSizeOffset, beyond ? kUnknownSize : static_cast<std::uint32_t>(file_end - 8));
    // An append changes the user's file itself (no part file is renamed over it): it is on the disk before
    // the run counts as done, and a disk that reports a failed write only now fails the run.
    if (appending_) {
        try {
            FStream->Flush();
        } catch (const EAudioException&) {
            throw EAudioException(kWriteError);
        }
    }
}

std::string TWaveOut::WriteFailureMessage(const std::string& reason) const {
  return std::string(kWriteError) + " (" + reason + ")";
}

void TWaveOut::undo_append(const std::string& failure) {
    prepared_ = false;
    std::string text = failure;
    left_partly_appended_ =
        !put_back_appended_file(text, [this](TAudioFileStream& file) { undo_.restore(file, trailing_); });
    trailing_.clear();
    throw EAudioException(text);
}

void TWaveOut::Done() {
    TAudioInput* input = FInput.load();
    const bool finishing = prepared_ && FStream != nullptr;
    prepared_ = false;
    try {
        if (finishing) {
            try {
                finish_file();
            } catch (const std::exception& failure) {
                if (!appending_) throw;
                undo_append(with_write_reason(failure.what()));
            }
        }
        CloseOwnStream();
        // A close that fails leaves an appended file in a state nobody knows: it is put back too.
        if (finishing && appending_ && !close_failure_.empty())
            undo_append(WriteFailureMessage(std::exchange(close_failure_, {})));
    } catch (...) {
        CloseOwnStream();
        trailing_.clear();
        if (input) input->Flush();
        throw;
    }
    trailing_.clear();
    if (input) input->Flush();
}

}  // namespace sorvin
