// wave_decoder.h: the format logic of the WAV reader, apart from the pipeline bases: it scans a
// RIFF WAVE header, checks every size and count it found against the data the source really
// holds (a "data" size that understates the stored frames behind it gives way to them), and then decodes block after block into its own buffer (integer PCM as stored, IEEE
// floats as 32-bit integers, IMA and MS ADPCM and A-law and mu-law as 16-bit, MPEG Layer-3 through
// TWaveConverter). It reads the variants riff_chunks.h lists (RF64, Wave64, data ahead of the format).
// One decoder belongs to one reader; it is used under that reader's locks. It borrows the source
// given to open() until the next open() or close(). Malformed files make the stream info invalid
// (no exception); read errors of the source pass through as the source raised them, and data that
// was there at open but is gone when read raises EAudioException "Stream read error".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/wave/riff_chunks.h"
#include "audio/wave/wave_byte_source.h"
#include "audio/wave/wave_format.h"

namespace sorvin {

struct WaveStreamInfo {
    bool valid = false;
    TWavType type = wtUnsupported;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits_per_sample = 0;  // of the delivered PCM
    std::int64_t size_bytes = 0;        // PCM bytes the decoder delivers in all
    std::int64_t announced_frames = -1; // the frames the header promises (-1 unknown); more than
                                        // size_bytes holds when the file was cut short, fewer when
                                        // the header understates the audio behind it
    std::uint16_t header_size = 0;      // offset of the first data byte (of the image for wtACM)
};

class WaveDecoder {
public:
    // The decode buffer's nominal size; blocks that decode to more get a larger buffer.
    static constexpr std::size_t kBufferSize = 16384;

    WaveDecoder();
    ~WaveDecoder();
    WaveDecoder(const WaveDecoder&) = delete;
    WaveDecoder& operator=(const WaveDecoder&) = delete;

    // Scans the source from its first byte and prepares decoding from the first sample.
    const WaveStreamInfo& open(WaveByteSource& source);
    void close();
    const WaveStreamInfo& info() const { return info_; }
    const WaveHeader& header() const { return header_; }

    // Decodes the next block; the span points into the decoder's buffer and stays valid until
    // the next call. Empty at the end (or for an invalid file).
    std::span<std::uint8_t> next_block();

    // Whether the data of the file has been read to its last byte.
    bool at_data_end() const { return data_left() <= 0; }
    // The samples of the block next_block gave last that clip float samples beyond full scale, by
    // their index in the block (4 bytes each), in order.
    const std::vector<std::uint32_t>& clipped_samples() const { return clipped_at_; }

    // Moves to an absolute frame (clamped to the end); the next block starts exactly there.
    bool seek(std::int64_t frame);

    // Integer PCM read straight from its file is delivered exactly as stored: the next bytes (at
    // most `most`: whole blocks of next_block's read size, or whole frames of one block when less
    // than a block is asked) are copied from the file to `target` inside the system instead of
    // being read. Returns the bytes copied;
    // 0 when the data is not such PCM, is at its end, or the system cannot copy (then it is not
    // tried again until the next open). The caller goes on with next_block for whatever is left:
    // a cut file or a read error shows there, as always.
    std::size_t copy_pcm_to(TAudioFileStream& target, std::size_t most);

private:
    void prepare();
    // Where the data really ends when the "data" size, ending at declared_end, understates it; -1 when the
    // size holds. Moves the source.
    std::int64_t understated_data_end(std::int64_t declared_end);
    std::span<std::uint8_t> read_pcm();
    std::span<std::uint8_t> read_float();
    std::span<std::uint8_t> read_ima();
    std::span<std::uint8_t> read_ms();
    std::span<std::uint8_t> read_companded();
    std::int64_t data_left() const;
    std::size_t read_data(std::uint8_t* buffer, std::size_t count);

    WaveByteSource* source_ = nullptr;           // what is read: the file or the MPEG image
    std::unique_ptr<MemoryByteSource> image_;    // the decoded image of an MPEG Layer-3 file
    WaveHeader header_;
    WaveStreamInfo info_;
    std::int64_t data_end_ = 0;         // offset behind the last data byte the source holds
    std::size_t input_frame_bytes_ = 0; // bytes of one stored frame (PCM and float)
    std::size_t frames_per_block_ = 0;  // ADPCM
    std::size_t skip_bytes_ = 0;        // decoded bytes to drop after a seek into a block
    std::vector<std::uint32_t> clipped_at_;  // see clipped_samples()
    bool system_copy_failed_ = false;   // copy_pcm_to found that the system cannot copy
    std::vector<std::uint8_t> block_;   // one ADPCM block as read
    std::vector<std::uint8_t> buffer_;  // PCM and float bytes
    std::vector<std::int16_t> decoded_; // ADPCM output
};

}  // namespace sorvin
