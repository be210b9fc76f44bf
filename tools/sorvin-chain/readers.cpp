/*
 * Registers the WMA and MP3 readers with the file player when both codec headers are available to
 * the build, and does nothing otherwise.
 */
#include "readers.h"

#include <memory>
#include <string>

#include "audio/chain/file_player.h"

#if __has_include("audio/codecs/mp3_in.h") && __has_include("audio/codecs/wma_in.h")
#include "audio/codecs/mp3_in.h"
#include "audio/codecs/wma_in.h"
#define SORVIN_CHAIN_WINDOWS_MEDIA_READERS 1
#endif

namespace sorvin::chain_tool {

void register_readers() {
#ifdef SORVIN_CHAIN_WINDOWS_MEDIA_READERS
  TSigDSAudioPlayer::RegisterReaders([](const std::string& extension) -> std::unique_ptr<TAudioFileIn> {
    // Extensions compare exactly, lowercase with the dot; any other extension gets nullptr.
    if (extension == ".wma") return std::make_unique<TWMIn>();
    if (extension == ".mp3") return std::make_unique<TMP3In>();
    return nullptr;
  });
#endif
}

}  // namespace sorvin::chain_tool
