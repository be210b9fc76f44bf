// A library of the chain made unavailable before its first load: the first use raises the binding's
// EDspDLLLoadError "Can't load <soname>", a later use tries again and works once the library is back.
// Each test must run before anything of its process loads the libraries: ctest runs one test per process
// (a test finding its library loaded already skips).
#include <gtest/gtest.h>

#include "audio/chain/ogg_player.h"
#include "audio/chain/vorbis_chain_library.h"
#include "ogg_test_support.h"
#include "platform/libs/codec_library.h"
#include "platform/pack/pack_exceptions.h"

namespace sorvin {
namespace {

void check_missing_then_back(VorbisLibraryId id, const std::string& soname) {
  CodecLibrary& library = vorbis_codec_library(id);
  if (library.loaded()) GTEST_SKIP() << soname << " is loaded already: run each test alone (as ctest does)";
  ogg_test::TempDir dir;
  const std::string wav = dir.file("in.wav"), ogg = dir.file("in.ogg");
  ogg_test::make_sine_wav(wav, 16, 1, 0.2, 8000);
  ASSERT_TRUE(ogg_test::tool_ok({"oggenc", "-Q", "-o", ogg, wav}));
  library.set_file_name_for_tests("libsorvin-missing-" + soname);
  for (int attempt = 0; attempt < 2; ++attempt) {
    TSigOggPlayer player;
    player.Enabled(false);
    player.FileName(ogg);
    try {
      player.Open();
      ADD_FAILURE() << "opened without " << soname;
    } catch (const EDspDLLLoadError& error) {
      EXPECT_EQ(std::string(error.what()), "Can't load " + soname) << attempt;
    }
    EXPECT_FALSE(player.Opened());
  }
  library.set_file_name_for_tests(soname);
  TSigOggPlayer player;
  player.Enabled(false);
  player.FileName(ogg);
  EXPECT_TRUE(player.Open());
  EXPECT_GT(player.Length(), 3);
}

TEST(VorbisChainLibraryMissing, Ogg) { check_missing_then_back(VorbisLibraryId::Ogg, "libogg.so.0"); }
TEST(VorbisChainLibraryMissing, Vorbis) { check_missing_then_back(VorbisLibraryId::Vorbis, "libvorbis.so.0"); }
TEST(VorbisChainLibraryMissing, VorbisEnc) { check_missing_then_back(VorbisLibraryId::VorbisEnc, "libvorbisenc.so.2"); }

TEST(VorbisChainLibraryMissing, VorbisfileIsNotNeeded) {
  CodecLibrary& library = vorbis_codec_library(VorbisLibraryId::VorbisFile);
  if (library.loaded()) GTEST_SKIP() << "libvorbisfile.so.3 is loaded already";
  library.set_file_name_for_tests("libsorvin-missing-libvorbisfile.so.3");
  EXPECT_NO_THROW(vorbis_chain());
  library.set_file_name_for_tests("libvorbisfile.so.3");
}

}  // namespace
}  // namespace sorvin
