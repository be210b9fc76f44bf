// A codec library made unavailable (the binding's file name changed before its first load) gives the
// "could not be loaded" text at every open of the reader and every run of the writer, and a later open
// succeeds once the library is available again. Every test here must run before any other test of this
// process loads the libraries, which is why they live in an executable of their own, one test per process
// (as ctest runs them; a test finding its library loaded already skips).
#include "audio/codecs/flac_in.h"
#include "audio/codecs/flac_library.h"
#include "audio/codecs/flac_out.h"
#include "audio/codecs/vorbis_in.h"
#include "audio/codecs/vorbis_library.h"
#include "audio/codecs/vorbis_out.h"
#include "audio/codecs/wavpack_library.h"
#include "audio/codecs/wv_in.h"
#include "audio/codecs/wv_out.h"
#include "audio/pipeline/audio_exception.h"
#include "codec_test_support.h"
#include "platform/libs/codec_library.h"

namespace sorvin {
namespace {

using codec_test::TempDir;

std::string open_error(TAudioFileIn& reader) {
  try {
    reader.Init();
  } catch (const EAudioException& error) {
    reader.Flush();
    return error.what();
  }
  reader.Flush();
  return "";
}

std::string run_error(TAudioFileOut& writer, const std::string& source, const std::string& target) {
  try {
    codec_test::convert_wav(source, writer, target);
  } catch (const EAudioException& error) {
    return error.what();
  }
  return "";
}

// `library` is hidden: the reader of `file` and the writer fail with `message`, twice; then restored: both work.
template <class Reader, class Writer>
void check_missing_then_available(CodecLibrary& library, const std::string& real_name, const std::string& message,
                                  const std::string& file, const std::string& source, const std::string& target) {
  if (library.loaded()) GTEST_SKIP() << real_name << " is loaded already: run each test alone (as ctest does)";
  library.set_file_name_for_tests("libsorvin-missing-" + real_name);
  for (int attempt = 0; attempt < 2; ++attempt) {
    Reader reader;
    reader.FileName(file);
    EXPECT_EQ(open_error(reader), message) << attempt;
    EXPECT_FALSE(reader.Valid());
    Writer writer;
    EXPECT_EQ(run_error(writer, source, target), message) << attempt;
  }
  library.set_file_name_for_tests(real_name);
  Reader reader;
  reader.FileName(file);
  EXPECT_EQ(open_error(reader), "");
  EXPECT_TRUE(reader.Valid());
  Writer writer;
  EXPECT_EQ(run_error(writer, source, target), "");
}

class LibraryMissing : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = dir_.file("source.wav");
    codec_test::make_wav(source_, 16, 2, 0.1);
  }
  TempDir dir_;
  std::string source_;
};

TEST_F(LibraryMissing, Flac) {
  const std::string flac = dir_.file("a.flac");
  ASSERT_TRUE(codec_test::tool_ok({"flac", "-s", source_, "-o", flac}));
  check_missing_then_available<TFLACIn, TFLACOut>(flac_codec_library(), "libFLAC.so.12",
                                                  "libFLAC.so.12 library could not be loaded.", flac, source_,
                                                  dir_.file("out.flac"));
}

TEST_F(LibraryMissing, OggVorbisNamesTheFirstMissingLibrary) {
  const std::string ogg = dir_.file("a.ogg");
  ASSERT_TRUE(codec_test::tool_ok({"oggenc", "-Q", "-o", ogg, source_}));
  if (vorbis_codec_library(VorbisLibraryId::Ogg).loaded() || vorbis_codec_library(VorbisLibraryId::VorbisEnc).loaded())
    GTEST_SKIP() << "loaded already: run each test alone (as ctest does)";
  vorbis_codec_library(VorbisLibraryId::Ogg).set_file_name_for_tests("libsorvin-missing-ogg");
  vorbis_codec_library(VorbisLibraryId::VorbisEnc).set_file_name_for_tests("libsorvin-missing-vorbisenc");
  TVorbisIn reader;
  reader.FileName(ogg);
  EXPECT_EQ(open_error(reader), "libogg.so.0 library could not be loaded.");
  vorbis_codec_library(VorbisLibraryId::Ogg).set_file_name_for_tests("libogg.so.0");
  EXPECT_EQ(open_error(reader), "libvorbisenc.so.2 library could not be loaded.");
  TVorbisOut writer;
  EXPECT_EQ(run_error(writer, source_, dir_.file("out.ogg")), "libvorbisenc.so.2 library could not be loaded.");
}

TEST_F(LibraryMissing, OggVorbisFile) {
  const std::string ogg = dir_.file("a.ogg");
  ASSERT_TRUE(codec_test::tool_ok({"oggenc", "-Q", "-o", ogg, source_}));
  check_missing_then_available<TVorbisIn, TVorbisOut>(vorbis_codec_library(VorbisLibraryId::VorbisFile),
                                                      "libvorbisfile.so.3",
                                                      "libvorbisfile.so.3 library could not be loaded.", ogg,
                                                      source_, dir_.file("out.ogg"));
}

TEST_F(LibraryMissing, WavPackKeepsItsTextWithoutFinalPeriod) {
  const std::string wv = dir_.file("a.wv");
  ASSERT_TRUE(codec_test::tool_ok({"wavpack", "-q", "-y", source_, "-o", wv}));
  check_missing_then_available<TWVIn, TWVOut>(wavpack_codec_library(), "libwavpack.so.1",
                                              "libwavpack.so.1 library could not be loaded", wv, source_,
                                              dir_.file("out.wv"));
}

}  // namespace
}  // namespace sorvin
