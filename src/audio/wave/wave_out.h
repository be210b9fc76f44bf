// wave_out.h: TWaveOut, the writer of RIFF WAVE files: integer PCM with the canonical 44-byte
// header, WAVE_FORMAT_EXTENSIBLE PCM (68 bytes) or IMA ADPCM (60 bytes); it can append to an
// existing PCM or IMA ADPCM file of the same format and fixes the header's sizes when a run ends.
// Properties are set on the main thread while idle; Prepare, DoOutput and Done run on the
// output's worker (audio_output.h). Failures raise EAudioException with the texts "File name is
// not assigned.", "Cannot append data to this .wav file.", "Cannot append data in different audio
// format.", "Cannot encode 8 bit sound into ADPCM." and "Error writing wave file"; a read error of
// the input ends the run with its text (ExceptionMessage) and the file keeps what was written,
// with sizes that say so, never padded with silence. The sizes of every file written are those of
// the frames given. A WAV file holds at most 4 GiB (unless AnyLength): an input of known length beyond that is refused
// before a sample is written ("A WAV file holds at most N bytes of audio here; the input has M.
// Choose another format for it."); one of unknown length is written up to the limit, and the run
// then ends with "... the input goes on beyond them. The file holds what fits." and a valid file.
// Appending, it takes the chunks behind the audio (LIST, id3, ...) off the file while the audio grows and
// puts them back at the end, after it has written the new sizes; a keeper, when set, is given them first.
// An append that fails once the file was changed (a write, the sync or the close, the input or damage in
// it) puts the file back as it was and says so after the failure's text ("Error writing wave file (No
// space left on device). The file was put back as it was before the append."), or says that it could
// not, and why; an append the user stops keeps what it added, one that filled the file what fits.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "audio/pipeline/audio_output.h"
#include "audio/wave/ima_adpcm.h"
#include "audio/wave/wave_append_undo.h"
#include "audio/wave/wave_format.h"

namespace sorvin {

class TWaveOut : public TAudioFileOut {
public:
    TWaveOut();
    ~TWaveOut() override;

    TWavType WavType() const { return FWavType; }
    // Only wtPCM and wtDVIADPCM are taken, and only while idle.
    void SetWavType(TWavType value);
    // The IMA ADPCM block align in bytes; ignored while busy. An IMA ADPCM run refuses a block align
    // that is not a multiple of 4 or does not fit the channel count, naming BlockSize and its range.
    std::uint16_t BlockSize() const { return FBlockAlign; }
    void SetBlockSize(std::uint16_t value);
    // False: inputs of more than two channels or more than 16 bits get the extensible header.
    bool CreateNonMsHeaders() const { return FNonMsHeaders; }
    void CreateNonMsHeaders(bool value) { FNonMsHeaders = value; }
    // True: a file only this program reads, which may hold any length of PCM. Past what the 32-bit sizes
    // hold, its RIFF and data sizes are the placeholder 0xFFFFFFFF (as in a WAV written to a pipe), whose
    // data TWaveIn reads to the end of the file. Not for appending nor IMA ADPCM; set while idle.
    bool AnyLength() const { return any_length_; }
    void AnyLength(bool value) { any_length_ = value; }
    void SetFileMode(TFileOutputMode aMode) override;
    // Given, on the worker, the chunks behind the audio of a file appended to before they are taken off
    // it (wave_write_note.h keeps them for the mend of a killed append). An exception it raises refuses
    // the append with "Cannot append data to this .wav file." and its reason; the file stays as it was.
    // Set while idle.
    using TrailingChunksKeeper = std::function<void(const std::vector<std::uint8_t>& chunks)>;
    void SetTrailingChunksKeeper(TrailingChunksKeeper keeper) { trailing_keeper_ = std::move(keeper); }
    // After a run: its append failed and the file could not be put back, so it may hold part of the audio
    // added and lack the chunks behind its audio (the mend of a killed append can still complete it).
    bool LeftPartlyAppended() const { return left_partly_appended_; }

    // "WavType" (wtPCM, wtDVIADPCM, ... by name), "BlockSize", "CreateNonMsHeaders", and the file
    // writer's "FileName", "FileMode", "ShareMode".
    bool set_property(const std::string& name, const std::string& value) override;

protected:
    void Prepare() override;
    bool DoOutput(bool Abort) override;
    void Done() override;
    std::string WriteFailureMessage(const std::string& reason) const override;

private:
    void open_target();
    bool scan_for_append();
    void set_aside_trailing_chunks(std::int64_t data_end);
    void begin_append(std::int64_t announced_bytes);
    // Puts the file appended to back as it was and raises `failure` with a sentence that says so, or that
    // it could not and why.
    [[noreturn]] void undo_append(const std::string& failure);
    void refuse(const std::string& message);
    // Writes go out gathered (the file stream's write-behind); commit() puts them in the file, raising
    // the write's error, before anything that needs the file up to date.
    void write(const void* data, std::size_t bytes);
    void commit();
    void write_at(std::int64_t offset, std::uint32_t value);
    bool output_block();
    bool output_pcm();
    bool output_ima();
    void finish_file();
    // data_end: where this run's first audio byte goes.
    void set_data_room(std::int64_t data_end, std::int64_t announced_bytes);
    [[noreturn]] void refuse_beyond_room();

    bool EndOfInput = false;
    TWavType FWavType = wtPCM;
    TWavType FPrevWavType = wtPCM;  // the type of the file appended to
    std::uint32_t FPrevSR = 0;
    std::uint16_t FPrevCh = 0;
    std::uint16_t FPrevBPS = 0;
    std::uint32_t FPrevLen = 0;
    std::uint32_t FLenOffs = 0;
    std::uint32_t FPrevDataSize = 0;
    std::int32_t FDataSizeOffs = 0;
    std::int32_t HeaderSize = 0;
    std::uint16_t FBlockAlign = 512;
    bool FNonMsHeaders = true;
    bool any_length_ = false;

    // The run in progress (worker only).
    bool prepared_ = false;         // the header is written; Done completes the file
    bool appending_ = false;
    std::int64_t input_size_ = -1;  // the input's Size at Prepare
    std::uint32_t transfer_bytes_ = 0;  // what one step of the system copy from the input's file may move
    std::uint32_t request_bytes_ = 0;   // the PCM asked for with GetData (whole frames); writes gather up to it
    std::uint16_t channels_ = 0;
    std::uint64_t data_written_ = 0;    // audio bytes written by this run
    std::uint64_t data_room_ = 0;       // audio bytes this run may write (the RIFF limits)
    std::uint32_t frame_bytes_ = 0;     // the unit of data_room_: a frame, or an IMA ADPCM block
    std::uint64_t frames_written_ = 0;  // IMA ADPCM: input frames encoded by this run
    std::uint64_t prev_data_bytes_ = 0; // appending: the audio bytes the file already had
    std::size_t frames_per_block_ = 0;
    std::vector<ImaChannelState> encode_state_;
    std::vector<std::int16_t> block_input_;
    std::vector<std::uint8_t> block_output_;
    std::vector<std::uint8_t> trailing_;  // appending: chunks that followed the data chunk
    WaveAppendUndo undo_;                 // appending: what puts the file back
    bool room_filled_ = false;            // the run ended at the RIFF limits, keeping what fits
    std::atomic<bool> left_partly_appended_{false};
    TrailingChunksKeeper trailing_keeper_;
};

}  // namespace sorvin
