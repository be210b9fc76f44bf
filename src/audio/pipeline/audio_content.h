// audio_content.h: what kind of audio a file holds, told from its first bytes (its format's own marks), not
// from its name: a file renamed by hand or saved under the wrong extension is read by the reader of what it
// really is.
//
// Usage:
//   const AudioContent content = audio_content_of_file("song.mp3");     // an Ogg Vorbis file: ".ogg"
//   const std::string ext = played_extension(".mp3", content);          // ".ogg"
// Kinds told: WAV (RIFF, RF64, BW64), MIDI, Ogg Vorbis, FLAC, WavPack, Monkey's Audio, TrueAudio, Musepack (SV7,
// SV8), MP4, raw AAC (ADIF, ADTS), Windows Media (ASF) and MPEG audio frames, each also behind an ID3v2 tag.
// Some kinds are told but have no reader here (Ogg Opus, Ogg FLAC, Ogg Speex, ...): `extension` is empty and
// `description` names them. Bytes of no known kind give an empty result (the name then decides).
// Pure functions; any thread. Reading never blocks: a file that is not a regular one is of no known kind.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sorvin {

struct AudioContent {
  std::string extension;    // the lower-case extension of the kind's reader (".wav", ".ogg", ...); empty: none
  std::string description;  // "Ogg Vorbis audio", "Ogg Opus audio", ...; empty: of no known kind
  bool known() const { return !description.empty(); }
  bool readable() const { return !extension.empty(); }
};

// The kind of the first bytes of a file (a few hundred are enough; an ID3v2 tag in front is not skipped here:
// it gives "MP3 audio" unless `after_tag` is known, see audio_content_of_file).
AudioContent audio_content_of(std::span<const std::uint8_t> head);

// The kind of a file's content, an ID3v2 tag in front skipped. Empty for a file that cannot be read.
AudioContent audio_content_of_file(const std::string& path);

// The extension to play a file by: its own (lower-case) one when the content is of no known kind or is what
// the name says (".wave" and ".wav", ".mp4" and ".m4a", ".kar", ".midi" and ".mid" name one kind each), else the
// content's reader's. A known kind without a reader keeps the name's.
std::string played_extension(const std::string& lower_extension, const AudioContent& content);

}  // namespace sorvin
