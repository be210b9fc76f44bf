/*
 * Reads a Monkey's Audio file as PCM for the pipeline through TAPEDecompress. OpenFile, held under
 * OpenCS and run once until CloseFile, reads the tags from the file's tail, then builds the
 * decompressor, checks its format and stores rate, width, channels, size and length.
 * GetDataInternal refills the fixed 8 KiB buffer with whole sample frames and hands it out through
 * TakeFromBuffer. BufStart above BufEnd marks that buffer empty, which InitInternal and
 * SeekInternal set to force a refill.
 */
#include "audio/codecs/mac_in.h"

#include <mutex>

#include "audio/codecs/mac_library.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/pcm_limits.h"
#include "platform/media/ffmpeg_audio_file.h"
#include "audio/tags/apev2_tags.h"
#include "audio/tags/common_tags.h"
#include "audio/tags/id3v1_tags.h"
#include "audio/tags/tag_stream.h"
#include "platform/text/number_text.h"

namespace sorvin {

TMACIn::TMACIn() { FSeekable = true; }

TMACIn::~TMACIn() {
  // Outputs are released before the file is closed; CloseFile can raise, and the exception must
  // not leave the destructor.
  ReleaseOutputs();
  try {
    CloseFile();
  } catch (const std::exception&) {
    // Nothing to report from a destructor.
  }
}

// Each getter reads the decompressor only when one exists and none calls OpenFile, so before
// opening or after CloseFile they give 0.
std::int64_t TMACIn::GetAverageBitrate() { return APEDecompress ? APEDecompress->AverageBitrate() : 0; }
std::int64_t TMACIn::GetCurrentBitrate() { return APEDecompress ? APEDecompress->CurrentBitrate() : 0; }
std::int64_t TMACIn::GetCurrentBlock() { return APEDecompress ? APEDecompress->CurrentBlock() : 0; }
std::int64_t TMACIn::GetCurrentMS() { return APEDecompress ? APEDecompress->CurrentMS() : 0; }
std::int64_t TMACIn::GetLengthMS() { return APEDecompress ? APEDecompress->LengthMS() : 0; }
std::int64_t TMACIn::GetTotalBlocks() { return APEDecompress ? APEDecompress->TotalBlocks() : 0; }

TAPEv2Tags& TMACIn::GetAPEv2Tags() {
  OpenFile();
  return *FAPEv2Tags;
}

std::int64_t TMACIn::GetInfo(int Field, std::int64_t Param1) {
  OpenFile();
  return APEDecompress ? APEDecompress->GetInfo(Field, Param1) : 0;
}

void TMACIn::read_tags() {
  FAPEv2Tags->Clear();
  FCommonTags->Clear();
  TAudioFileStream stream(FWideFileName, kReaderOpenMode);
  const std::int64_t size = stream.Size();
  // Empty files and files above 2 GiB get no tags; both tag sets stay cleared.
  if (size <= 0 || size > (std::int64_t(1) << 31)) return;
  // Only the end of the file holds the tags: read its last 64 KiB (or the whole file).
  const std::int64_t tail = std::min<std::int64_t>(size, 65536);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(tail));
  stream.Seek(size - tail, SeekOrigin::soBeginning);
  stream.ReadBuffer(bytes.data(), bytes.size());
  MemoryTagStream tags(std::move(bytes));
  ReadApe2Tags(tags, *FAPEv2Tags);
  if (!FAPEv2Tags->Empty()) {
    FCommonTags->SetTitle(FAPEv2Tags->Title());
    FCommonTags->SetArtist(FAPEv2Tags->Artist());
    FCommonTags->SetAlbum(FAPEv2Tags->Album());
    FCommonTags->SetGenre(FAPEv2Tags->Genre());
    FCommonTags->SetYear(FAPEv2Tags->Year());
    FCommonTags->SetTrack(FAPEv2Tags->GetAsWideString("Track"));
    return;
  }
  TId3v1Tags id3;
  tags.seek(0);
  if (!id3.ReadFromFile(&tags)) return;
  // Each field ends at its first zero byte (the ID3v1 reader cuts it there).
  FAPEv2Tags->SetTitle(id3.Title());
  FAPEv2Tags->SetArtist(id3.Artist());
  FAPEv2Tags->SetAlbum(id3.Album());
  const std::string year = id3.Year() == 0 ? std::string() : IntToStr(id3.Year());
  FAPEv2Tags->SetYear(year);
  FAPEv2Tags->SetValue("Comment", TagValue::WideText(id3.Comment()));
  const std::string track = IntToStr(id3.Track());
  FAPEv2Tags->SetValue("Track", TagValue::WideText(track));
  FCommonTags->SetTitle(id3.Title());
  FCommonTags->SetArtist(id3.Artist());
  FCommonTags->SetAlbum(id3.Album());
  FCommonTags->SetGenre("");
  FCommonTags->SetYear(year);
  FCommonTags->SetTrack(track);
}

void TMACIn::OpenFile() {
  std::lock_guard lock(OpenCS);
  if (FOpened != 0) return;
  if (FWideFileName.empty()) throw EAudioException("File name is not assigned");
  FValid = true;
  try {
    read_tags();
  } catch (const std::exception&) {
    // A tag that cannot be read does not stop decoding.
  }
  try {
    APEDecompress = std::make_unique<TAPEDecompress>(FWideFileName);
  } catch (...) {
    FValid = false;
    throw;
  }
  // The PCM delivered (the WAV data), not the whole WAV image with its header.
  FSize = APEDecompress->InfoWavDataBytes();
  try {
    // A refusal drops the decompressor, so the plain getters give 0, and is raised as code 1006
    // carrying the pipeline's reason.
    CheckPcmFormat(static_cast<std::uint32_t>(APEDecompress->InfoChannels()),
                   static_cast<std::uint32_t>(APEDecompress->InfoSampleRate()), 0);
  } catch (const std::exception& refused) {
    APEDecompress.reset();
    FValid = false;
    throw EAPEException(1006, refused.what());
  }
  FSR = static_cast<std::uint32_t>(APEDecompress->InfoSampleRate());
  FBPS = static_cast<std::uint32_t>(APEDecompress->InfoBitsPerSample());
  FChan = static_cast<std::uint32_t>(APEDecompress->InfoChannels());
  FTotalSamples = APEDecompress->TotalBlocks();
  // FOpened is set only after every step succeeded, so a failure above leaves it 0 and the next
  // OpenFile tries again.
  FOpened = 1;
}

void TMACIn::CloseFile() {
  std::lock_guard lock(OpenCS);
  if (FOpened <= 0) return;
  APEDecompress.reset();
  FOpened = 0;
}

std::uint32_t TMACIn::GetTotalTime() {
  OpenFile();
  return APEDecompress ? static_cast<std::uint32_t>(APEDecompress->LengthMS() / 1000) : 0;
}

void TMACIn::InitInternal() {
  TAudioFileIn::InitInternal();
  // BufStart 1 with BufEnd 0 marks the buffer empty, so the first GetDataInternal refills it.
  BufStart = 1;
  BufEnd = 0;
  exhausted_ = false;
}

void TMACIn::GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  if (!Busy) throw EAudioException("The Stream is not opened");
  Buffer = nullptr;
  if (!APEDecompress || FSampleSize == 0) {
    Bytes = 0;
    return;
  }
  if (BufEnd < BufStart) {
    // r keeps the fill to whole sample frames: with 6-byte frames (24-bit stereo), 8192 % 6 = 2,
    // so at most 8190 bytes, 1365 frames, are filled.
    const std::uint32_t r = static_cast<std::uint32_t>(buf.size()) % FSampleSize;
    BufStart = 1;
    BufEnd = 0;
    while (!exhausted_ && BufEnd < buf.size() - r) {
      std::int32_t blocks = 0;
      APEDecompress->GetData(buf.data() + BufEnd, static_cast<std::int32_t>((buf.size() - BufEnd) / FSampleSize), blocks);
      const std::uint32_t got = static_cast<std::uint32_t>(blocks) * FSampleSize;
      // No frames means nothing more can be decoded; exhausted_ stops further decoder calls until
      // SeekInternal clears it, and the damage met so far is recorded now.
      if (got == 0) {
        exhausted_ = true;
        record_damage();
        break;
      }
      BufEnd += got;
    }
  }
  TakeFromBuffer(buf.data(), Buffer, Bytes);
}

void TMACIn::record_damage() {
  const media::MediaDamage& damage = APEDecompress->Damage();
  if (damage.damaged_at >= 0) {
    RecordDamage("MACDll error: " + macErrorExplanation(1009) + ": " + DamagedAtText(damage.damaged_at));
  } else if (damage.ended_early) {
    RecordDamage(EndsEarlyText(damage.ended_at, APEDecompress->TotalBlocks()));
  }
}

bool TMACIn::SeekInternal(std::int64_t& SampleNum) {
  if (!APEDecompress) return false;
  // The buffer is emptied and exhausted_ cleared whether or not the seek succeeded; SampleNum is
  // left as given.
  const bool result = APEDecompress->Seek(SampleNum);
  BufStart = 1;
  BufEnd = 0;
  exhausted_ = false;
  return result;
}

}  // namespace sorvin
