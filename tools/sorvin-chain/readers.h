// readers.h: registers the file player's readers beyond WAV that this build links (the Windows Media and
// MP3 readers of audio/codecs, once they are part of it). Call once at start, on the main thread.
#pragma once

namespace sorvin::chain_tool {

void register_readers();

}  // namespace sorvin::chain_tool
