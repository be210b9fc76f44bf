/*
 * Builds the WAV reader and the six writers that convert a temporary recording, and answers which
 * writer serves an extension. The constructor gives the FLAC, MAC and MPC writers the stored
 * conversion settings and sets the WMA writer to lossless. writer() looks an extension up by its
 * position in writers(), so the two lists must stay in the same order. The destructor releases the
 * writers in a fixed order, and WaveInRec, declared first, is destroyed after all of them.
 */
#include "app/recording_converters.h"

#include "audio/codecs/conversion_writers.h"
#include "audio/codecs/flac_out.h"
#include "audio/codecs/mac_out.h"
#include "audio/codecs/mpc_out.h"
#include "audio/codecs/tta_out.h"
#include "audio/codecs/wma_out.h"
#include "audio/codecs/wv_out.h"
#include "audio/wave/wave_in.h"

namespace sorvin::app {

RecordingConverters::RecordingConverters()
    : WaveInRec(std::make_unique<TWaveIn>()),
      TTAOutRec(std::make_unique<TTTAOut>()),  // its own defaults
      FLACOutRec(std::make_unique<TFLACOut>()),
      MACOutRec(std::make_unique<TMACOut>()),
      MPCOutRec(std::make_unique<TMPCOut>()),
      WVOutRec(std::make_unique<TWVOut>()),  // its own defaults
      WMAOutRec(std::make_unique<TWMAOut>()) {
  // The TTA and WV writers get no stored settings and keep their own defaults.
  apply_conversion_settings(*FLACOutRec);
  apply_conversion_settings(*MACOutRec);
  apply_conversion_settings(*MPCOutRec);
  // Lossless WMA: the record command refuses this target where no lossless encoder exists.
  WMAOutRec->Lossless(true);
  WMAOutRec->DesiredBitrate(0);
  WMAOutRec->VBR(false);
  WMAOutRec->VBRQuality(0);
  for (TAudioFileOut* out : writers()) out->ShareMode(0);
}

// Member destruction alone would free the writers before WaveInRec but in reverse order; these
// resets free TTA first and WMA last.
RecordingConverters::~RecordingConverters() {
  // Each writer stops its run before the reader goes.
  TTAOutRec.reset();
  FLACOutRec.reset();
  MACOutRec.reset();
  MPCOutRec.reset();
  WVOutRec.reset();
  WMAOutRec.reset();
}

TAudioFileOut* RecordingConverters::writer(const std::string& extension) const {
  // Index i pairs with writers()[i], so ".ape" at index 2 gives MACOutRec; the match is exact, so
  // ".FLAC" or ".wav" gives nullptr.
  static constexpr const char* kExtensions[] = {".tta", ".flac", ".ape", ".mpc", ".wv", ".wma"};
  const auto all = writers();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (extension == kExtensions[i]) return all[i];
  }
  return nullptr;
}

std::array<TAudioFileOut*, 6> RecordingConverters::writers() const {
  return {TTAOutRec.get(), FLACOutRec.get(), MACOutRec.get(), MPCOutRec.get(), WVOutRec.get(), WMAOutRec.get()};
}

}  // namespace sorvin::app
