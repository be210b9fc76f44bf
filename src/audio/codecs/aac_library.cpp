#include "audio/codecs/aac_library.h"

#include <string>

#include "audio/codecs/library_binding.h"
#include "audio/pipeline/audio_exception.h"
#include "platform/libs/codec_library.h"

namespace sorvin {
namespace {

bool bind_all(const CodecLibrary& library, FaadApi& api) {
  bool ok = true;
  auto bind = [&](auto& target, const char* name) { ok = library.bind(target, name) && ok; };
  bind(api.Open, "NeAACDecOpen");
  bind(api.GetCurrentConfiguration, "NeAACDecGetCurrentConfiguration");
  bind(api.SetConfiguration, "NeAACDecSetConfiguration");
  bind(api.Init, "NeAACDecInit");
  bind(api.Init2, "NeAACDecInit2");
  bind(api.ParseAudioSpecificConfig, "NeAACDecAudioSpecificConfig");
  bind(api.Decode, "NeAACDecDecode");
  bind(api.GetErrorMessage, "NeAACDecGetErrorMessage");
  bind(api.Close, "NeAACDecClose");
  return ok;
}

LibraryBinding<FaadApi>& binding() {
  static LibraryBinding<FaadApi> instance(kFaadLibraryName, bind_all);
  return instance;
}

}  // namespace

const FaadApi& faad_api() {
  return binding().require(std::string(kFaadLibraryName) + " library could not be loaded.");
}

CodecLibrary& faad_codec_library() { return binding().library(); }

unsigned FaadOutputBits(unsigned char output_format) {
  switch (output_format) {
    case FAAD_FMT_16BIT: return 16;
    case FAAD_FMT_24BIT: return 24;
    case FAAD_FMT_32BIT: return 32;
    default: throw EAudioException("Unsupported sample format.");
  }
}

}  // namespace sorvin
