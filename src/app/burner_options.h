// burner_options.h: the burning engine's properties that the main window sets at start, from the
// settings and from the properties dialog (volume labels, cache size, write options). They keep the
// engine component's property names and start values; the burner page issue hands them to its engine.
// Plain values; main thread only.
#pragma once

#include <string>

namespace sorvin::app {

struct BurnerOptions {
  bool BurnProof = false;
  bool FinalizeDisc = true;
  bool TestWrite = false;
  bool UDFBridge = false;
  bool JolietFileSystem = true;
  std::string VolumeID = "SorvinDisc";  // 8-bit label
  std::string VolumeIDW;                // wide label; used when not empty
  int CacheSize = 128;                  // MB
};

}  // namespace sorvin::app
