// vorbis_out.h: TVorbisOut, the writer of Ogg Vorbis files through libvorbis, libvorbisenc and libogg
// (bound at run time, see vorbis_library.h): a VBR quality (Compression, 0.2 by default) or, when
// DesiredNominalBitrate is set, a managed bitrate from a fixed list. FileMode foAppend appends a new Ogg
// stream after an existing file's end.
//
// Input: 8-bit unsigned, 16/24/32-bit signed PCM in WAV channel order, stored in Vorbis channel order.
// Threads: Prepare, DoOutput and Done run on the output's worker; setters on the main thread while idle.
// Failure (EAudioException): each library's "could not be loaded." text, "File name is not assigned.",
// "Vorbis codec setup with the requested bitrate failed. Try a lower bitrate.", "Vorbis codec setup
// with the requested quality failed." (a format or quality the VBR set-up refuses; a Compression out of
// its range or more than 255 channels with the reason after it), "Error writing ogg file". A stopped run
// ends its stream as the input's end does: what libvorbis still holds is drained and the end-of-stream
// page written, so the file holds every frame it was given.
// An append is synced before the run counts as done. One that fails once it has written to the file (a
// write, the sync or the close, the input or damage in it) cuts the file back to its old end and says so
// after the failure's text ("Error writing ogg file (No space left on device). The file was put back as
// it was before the append."), or says that it could not, and why; an append the user stops keeps what it
// added, its stream ended in order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/pipeline/audio_output.h"

namespace sorvin {

class TVorbisTags;

enum class TVorbisBitRate : std::uint8_t {
  brAutoSelect,
  bitrate24,
  bitrate32,
  bitrate45,
  bitrate48,
  bitrate56,
  bitrate64,
  bitrate80,
  bitrate96,
  bitrate112,
  bitrate128,
  bitrate144,
  bitrate160,
  bitrate192,
  bitrate224,
  bitrate256,
  bitrate320,
  bitrate499
};

// Bits per second of a bitrate value (bitrate24 -> 24,000, ...); -1 for brAutoSelect.
int VorbisBitrateToInt(TVorbisBitRate value);

class TVorbisOut : public TAudioFileOut {
 public:
  TVorbisOut();
  ~TVorbisOut() override;

  // The VBR quality, -0.1 to 1.0; a VBR run refuses any other value (not a number too) before the file is made.
  float Compression() const { return FCompression; }
  void Compression(float value) { FCompression = value; }
  TVorbisTags& Comments() const { return *FComments; }
  void Comments(const TVorbisTags& value);
  TVorbisBitRate DesiredNominalBitrate() const { return FDesiredNominalBitrate; }
  void DesiredNominalBitrate(TVorbisBitRate value);
  TVorbisBitRate DesiredMaximumBitrate() const { return FDesiredMaximumBitrate; }
  void DesiredMaximumBitrate(TVorbisBitRate value);
  TVorbisBitRate MinimumBitrate() const { return FMinimumBitrate; }
  void MinimumBitrate(TVorbisBitRate value);
  std::int32_t Serial() const { return FSerial; }
  void Serial(std::int32_t value) { FSerial = value; }
  void SetFileMode(TFileOutputMode aMode) override { FFileMode = aMode; }

  // "Compression", "DesiredNominalBitrate", "DesiredMaximumBitrate", "MinimumBitrate" (brAutoSelect,
  // bitrate24, ...), "Serial", "tag.NAME" (vorbis_comment_fields.h), plus the base's.
  bool set_property(const std::string& name, const std::string& value) override;

 protected:
  void Prepare() override;
  bool DoOutput(bool Abort) override;
  void Done() override;
  std::string WriteFailureMessage(const std::string& reason) const override;

 private:
  struct LibraryState;  // the Ogg and Vorbis records, kept out of this header

  void write_page(const void* header, long header_len, const void* body, long body_len);
  // One round of DoOutput: false once the stream is ended.
  bool encode_round();
  // Cuts the file appended to back to its old end and raises `failure` with a sentence that says so, or
  // that it could not and why.
  [[noreturn]] void undo_append(const std::string& failure);
  // Encodes the blocks libvorbis has ready and writes the pages that are complete.
  void write_ready_pages();
  // Marks the end of the stream (unless the input's end did) and writes everything up to the
  // end-of-stream page.
  void end_stream();
  void release_state();

  std::int32_t FSerial = 0;
  TVorbisBitRate FDesiredNominalBitrate = TVorbisBitRate::brAutoSelect;
  TVorbisBitRate FDesiredMaximumBitrate = TVorbisBitRate::brAutoSelect;
  TVorbisBitRate FMinimumBitrate = TVorbisBitRate::brAutoSelect;
  std::unique_ptr<LibraryState> state_;
  float FCompression = 0.2f;
  bool EndOfStream = false;
  bool input_ended_ = false;
  bool appending_ = false;       // this run adds a stream at the end of an existing file
  bool append_changed_ = false;  // appending, and the file was written to: a failure puts it back
  bool stream_open_ = false;     // the header pages are written: Done ends the stream
  std::int64_t append_from_ = 0; // appending: the file's old size
  unsigned channels_ = 0;
  unsigned bits_ = 0;
  std::unique_ptr<TVorbisTags> FComments;
};

}  // namespace sorvin
