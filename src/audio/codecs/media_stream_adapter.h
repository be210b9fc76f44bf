// media_stream_adapter.h: the pipeline's file stream seen as the byte source of the platform media layer
// (the Windows Media stand-in, the TrueAudio codec, the Monkey's Audio reader and encoder). Borrows the
// stream. The stream's EAudioException passes through unchanged (the media layer raises it again after
// any C library call it crossed). One thread at a time.
#pragma once

#include "audio/pipeline/audio_file_stream.h"
#include "platform/media/media_source.h"

namespace sorvin {

class TAudioStream final : public media::MediaSource {
 public:
  explicit TAudioStream(TAudioFileStream& stream) : FStream(stream) {}

  std::size_t read(void* buffer, std::size_t count) override { return FStream.Read(buffer, count); }
  void write(const void* buffer, std::size_t count) override { FStream.WriteBuffer(buffer, count); }
  bool seek(std::int64_t position) override {
    return position >= 0 && FStream.Seek(position, SeekOrigin::soBeginning) == position;
  }
  std::int64_t position() override { return FStream.Position(); }
  std::int64_t size() override { return FStream.Size(); }
  void set_size(std::int64_t size) override { FStream.SetSize(size); }

 private:
  TAudioFileStream& FStream;
};

}  // namespace sorvin
