/*
 * Loads a codec library on demand and raises EAudioException when loading fails, with the caller's
 * text or the library's own.
 */
#include "audio/pipeline/codec_binding.h"

#include "audio/pipeline/audio_exception.h"

namespace sorvin {

void RequireCodecLibrary(CodecLibrary& library, const std::function<void(CodecLibrary&)>& on_first_load) {
  RequireCodecLibrary(library, on_first_load, std::string());
}

void RequireCodecLibrary(CodecLibrary& library, const std::function<void(CodecLibrary&)>& on_first_load,
                         const std::string& missing_message) {
  const bool loaded = on_first_load ? library.load(on_first_load) : library.load();
  // An empty missing_message falls back to the library's own not-loaded text.
  if (!loaded) throw EAudioException(missing_message.empty() ? library.not_loaded_message() : missing_message);
}

}  // namespace sorvin
