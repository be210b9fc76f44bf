// audio_file_tag_stream.h: a TagStream over a reader's or writer's TAudioFileStream (borrowed), so the tag
// containers can read the file a component already has open (ReadApe2Tags on a Musepack reader's stream,
// ID3 tags of a reader's file).
// Same thread rules as the stream. The stream's EAudioException becomes a short count or false here, as
// the tag containers report failure by result. Inserting at the start is refused (false): the stream's
// file cannot be replaced under it; open the file by descriptor (FdTagStream) to insert an ID3v2 tag.
#pragma once

#include "audio/pipeline/audio_file_stream.h"
#include "audio/tags/tag_stream.h"

namespace sorvin {

class AudioFileTagStream final : public TagStream {
 public:
  explicit AudioFileTagStream(TAudioFileStream& stream) : stream_(stream) {}

  std::size_t read(void* buffer, std::size_t count) override;
  std::size_t write(const void* buffer, std::size_t count) override;
  bool seek(std::int64_t offset) override;
  std::int64_t position() override;
  std::int64_t size() override;
  bool set_size(std::int64_t size) override;
  bool insert_at_start(std::span<const std::uint8_t>) override { return false; }

 private:
  TAudioFileStream& stream_;
};

}  // namespace sorvin
