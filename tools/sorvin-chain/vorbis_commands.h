// vorbis_commands.h: the Ogg Vorbis commands of sorvin-chain. Each returns the exit status (0, or 1 after
// writing one line to err) and writes its results to out.
//   vorbis-encode IN.wav OUT.ogg [--quality Q] [--comment NAME=TEXT]... [--serial N] [--buffer FRAMES]
//                 [--chunk BYTES]
//     IN through the pipeline's WAV reader in buffers of FRAMES (1024), TSigVorbisCompressor (Quality Q,
//     default 0.1; comments in order, codes expanded), TSigOggLogger (serial N, else random), ended as the
//     window ends a recording: compressor disabled, stream stopped, writer closed. --chunk re-cuts the
//     framed stream between the two into pieces of BYTES. Prints frames=N.
//   vorbis-decode IN.ogg OUT.wav [--rate R] [--channels C] [--buffer FRAMES] [--chunk BYTES]
//     TSigOggPlayer, TSigVorbisDecompressor (pumped from here, so faster than real time; output buffers of
//     FRAMES, default 4096), TSigWaveLogger; the output format defaults to the stream's rate, channels and
//     speakers (read first with the Ogg Vorbis reader), 16 bits. --chunk re-cuts the framed stream between
//     player and decompressor. Prints packets=N, vendor=TEXT and one comment=TEXT line per comment.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sorvin::chain_tool {

int run_vorbis_encode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_vorbis_decode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sorvin::chain_tool
