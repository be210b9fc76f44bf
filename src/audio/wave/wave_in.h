// wave_in.h: TWaveIn, the reader of RIFF WAVE files: integer PCM (8 to 32 bits), IEEE floats
// (delivered as 32-bit integers), WAVE_FORMAT_EXTENSIBLE with PCM or float, IMA and Microsoft
// ADPCM, A-law and mu-law (delivered as 16-bit) and MPEG Layer-3 data (decoded through libmpg123 at
// open); also in RF64 / BW64 and Sony Wave64 files, and with the data chunk ahead of the format
// (riff_chunks.h). An encoding it does not decode raises from the open, naming it ("unsupported WAV
// encoding: GSM 6.10 (format tag 0x0031)").
// Follows the reader contract of audio_input.h: any thread, under DataCS / OpenCS. Files it
// cannot read report Valid() false and deliver nothing; a missing file raises the file stream's
// text; data asked while not busy raises "The Stream is not opened". Every size and count in the
// file is checked against what it really holds (see wave_decoder.h); a channel count or rate outside
// the pipeline's limits (pcm_limits.h) raises from the open, naming the field. A file whose data
// chunk promises more than the file holds delivers what it holds and records that it ends early
// (audio_input.h); a placeholder size of a file written to a pipe reads to the end of the file. One whose
// data chunk says less than the frames stored behind it (0, as a recorder that died leaves it) delivers
// them all and records a note that its header is wrong (audio_input.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "audio/pipeline/audio_input.h"
#include "audio/wave/wave_decoder.h"
#include "audio/wave/wave_format.h"

namespace sorvin {

class AudioStreamByteSource;

class TWaveIn : public TAudioFileIn {
public:
    TWaveIn();
    ~TWaveIn() override;

    // Opens the file and returns the detected type (wtUnsupported for a file it cannot read).
    TWavType WavType();
    // Opens the file and returns the speaker mask of an extensible file; 0 when the file names none.
    std::uint32_t ChannelMask();
    bool float_source() override;

protected:
    void OpenFile() override;
    void CloseFile() override;
    void InitInternal() override;
    void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;
    // Every type seeks; ADPCM restarts at the block that holds the frame and drops the frames
    // before it, so delivery starts exactly at SampleNum.
    bool SeekInternal(std::int64_t& SampleNum) override;
    // Integer PCM goes from file to file inside the system once the decoded block is handed out.
    std::uint32_t TransferDataInternal(TAudioFileStream& target, std::uint32_t Bytes) override;
    // A data chunk that promises more than the file holds.
    std::string ForeseenDamageInternal() override;

private:
    void record_cut_file();

    WaveDecoder decoder_;
    std::unique_ptr<AudioStreamByteSource> source_;
    std::span<std::uint8_t> block_;  // the decoded block BufStart/BufEnd index
    TWavType _WavType = wtUnsupported;
    std::uint16_t HeaderSize = 0;
};

}  // namespace sorvin
