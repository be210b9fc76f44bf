/*
 * Saves the header bytes in front of the audio, the old audio end and its pad byte, then writes
 * them back when an append fails. keep must run before the append changes the file. restore then
 * cuts the file, re-adds the pad byte and trailing chunks, rewrites the header and flushes.
 */
#include "audio/wave/wave_append_undo.h"

namespace sorvin {

void WaveAppendUndo::keep(TAudioFileStream& file, std::int64_t data_offset, std::int64_t data_end, bool padded) {
    header_.resize(static_cast<std::size_t>(data_offset));
    file.Seek(0, SeekOrigin::soBeginning);
    file.ReadBuffer(header_.data(), header_.size());
    data_end_ = data_end;
    pad_.reset();
    // The pad byte is read only when the file actually extends past the audio end.
    if (padded && file.Size() > data_end) {
        std::uint8_t pad = 0;
        file.Seek(data_end, SeekOrigin::soBeginning);
        file.ReadBuffer(&pad, 1);
        pad_ = pad;
    }
}

// Cut first: on a full disk the appended audio gives back the room the chunks need.
void WaveAppendUndo::restore(TAudioFileStream& file, const std::vector<std::uint8_t>& trailing) const {
    file.SetSize(data_end_);
    file.Seek(data_end_, SeekOrigin::soBeginning);
    if (pad_) file.Write(&*pad_, 1);
    if (!trailing.empty()) file.Write(trailing.data(), trailing.size());
    file.Seek(0, SeekOrigin::soBeginning);
    file.Write(header_.data(), header_.size());
    file.Flush();
}

}  // namespace sorvin
