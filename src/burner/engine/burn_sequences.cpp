// The image layout and the write sequences of TDiscBurner: Prepare; Burn, BurnISOImage and BuildISOImage
// through StartBurn (medium preparation, the first sector of the new session); the done report; abort.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "burner/engine/disc_burner.h"
#include "burner/engine/drive_commands.h"
#include "burner/engine/drive_waits.h"
#include "burner/engine/utf16_text.h"
#include "burner/engine/write_thread.h"
#include "platform/exec/main_executor.h"
#include "platform/fs/file_stream.h"

namespace sorvin::burner {
namespace {
constexpr std::chrono::milliseconds kStartStep{100};  // StartBurn waits for the primed queue in these steps

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Why there is no layout to write.
std::string not_prepared_reason(const TCDFiles& files) {
  if (!files.LayoutError.empty()) return files.LayoutError;
  if (files.Layout) return "the disc layout changed after it was prepared";
  return "the disc layout was not prepared";
}

// Finds out what the drive holds now, for a burn to start on; false (beNoDrive) without a drive.
bool identify_medium(TSCSIDevice& Device, TCDFiles& CDFiles) {
  if (!Device.transport) {
    CDFiles.set_error(beNoDrive);
    return false;
  }
  std::lock_guard lock(Device.CommandLock);
  Device.Medium = burner::DiscIs(Device);
  return true;
}
}  // namespace

bool TDiscBurner::job_running() const { return job_ && !job_done_.load(); }

std::uint32_t TDiscBurner::Prepare() {
  if (job_running()) return 0;
  CDFiles.ComponentStatus = bsPreparing;
  ImageFrontOptions options;
  options.joliet = CDFiles.JolietFS;
  options.udf_bridge = CDFiles.UDFBridge;
  options.iso9660_1999 = CDFiles.ISO9660v1999FS;
  options.volume_label = CDFiles.VolumeLabel;
  options.volume_label_w = CDFiles.VolumeLabelW;
  CDFiles.ISO9660FS = true;
  std::uint32_t result = 0;
  try {
    CDFiles.Layout.emplace(ImageLayout::prepare(CDFiles.Tree, options));
    CDFiles.Tree.Prepared = true;
    CDFiles.LayoutError.clear();
    CDFiles.TotalImageSize = CDFiles.Layout->total_image_size();
    result = CDFiles.Layout->prepare_result();
  } catch (const std::exception& error) {
    // The tree cannot be described (too large, too many directories): no layout, and the reason is kept.
    CDFiles.Layout.reset();
    CDFiles.Tree.Prepared = false;
    CDFiles.LayoutError = error.what();
    CDFiles.set_error(beDataNotPrepared, CDFiles.LayoutError);
  }
  CDFiles.ComponentStatus = bsReady;
  return result;
}

bool TDiscBurner::Burn() {
  if (job_running() || worker_running()) return false;  // one drive job at a time
  release_job().reset();
  CDFiles.ISOFileName.clear();
  CDFiles.SaveToISOImage = false;
  CDFiles.BurnISOImage = false;
  // Without a prepared layout there is nothing to write (the layout's addresses would be stale).
  if (!CDFiles.Tree.Prepared || !CDFiles.Layout) {
    CDFiles.set_error(beDataNotPrepared, not_prepared_reason(CDFiles));
    return false;
  }
  if (!identify_medium(Device, CDFiles)) return false;
  return StartBurn();
}

bool TDiscBurner::BurnISOImage(const std::string& FileName) {
  if (job_running() || worker_running()) return false;
  release_job().reset();
  CDFiles.ISOFileName = FileName;
  CDFiles.SaveToISOImage = false;
  CDFiles.BurnISOImage = true;
  CDFiles.TotalImageSize = 0;
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    CDFiles.set_file_name(FileName);
    CDFiles.set_error(beErrorOpeningFile, std::strerror(error), FileStep::Open);
    return false;
  }
  ::close(fd);
  if (!identify_medium(Device, CDFiles)) return false;
  return StartBurn();
}

bool TDiscBurner::BurnISOImageW(const std::u16string& FileName) { return BurnISOImage(utf16_to_utf8(FileName)); }

bool TDiscBurner::BuildISOImageW(const std::u16string& FileName) { return BuildISOImage(utf16_to_utf8(FileName)); }

bool TDiscBurner::BuildISOImage(const std::string& FileName) {
  if (job_running()) return false;
  release_job().reset();
  CDFiles.ISOFileName = FileName;
  CDFiles.BurnISOImage = false;
  if (!CDFiles.Tree.Prepared || !CDFiles.Layout) {
    CDFiles.set_error(beDataNotPrepared, not_prepared_reason(CDFiles));
    return false;
  }
  // An image is never written over one of its own sources (the rename at the end would replace the file
  // being read, and the image would hold the clobbered file): refused like a target that cannot be created.
  if (ImageIsOwnSource(FileName)) {
    CDFiles.set_file_name(FileName);
    CDFiles.set_error(beErrorCreatingFile, "it is one of the files to put into the image", FileStep::Create);
    return false;
  }
  std::unique_ptr<ImageSink> sink;
  std::string refusal;
  errno = 0;
  if (utf8_to_utf16(FileName).size() <= kMaxISOFileNameUnits && !FileName.empty()) {
    try {
      sink = sink_factory_ ? sink_factory_(FileName) : ImageFileSink::open(FileName, part_file_records_);
    } catch (const FileError& error) {
      refusal = error.what();
    }
  }
  if (!sink) {
    const int error = errno;
    if (refusal.empty()) {
      refusal = error != 0 ? std::string(std::strerror(error))
                           : FileName.empty() ? std::string("no file name was given")
                                              : std::string("the name is too long");
    }
    // The text names the image, not a source file.
    CDFiles.set_file_name(FileName);
    CDFiles.set_error(beErrorCreatingFile, refusal, FileStep::Create);
    return false;
  }
  CDFiles.SaveToISOImage = true;
  pending_sink_ = std::move(sink);
  return StartBurn();
}

bool TDiscBurner::ImageIsOwnSource(const std::string& FileName) const {
  return CDFiles.Tree.FindSourceFile(FileName) != nullptr || same_file(FileName, CDFiles.Tree.BootImage);
}

namespace {

// A test write needs the drive to take the write parameters with the test-write bit; a drive that refuses
// them would write for real. False (beTestWriteNotSupported, with what the drive said) when it refuses.
bool drive_takes_test_write(TSCSIDevice& Device, TCDFiles& CDFiles) {
  std::lock_guard lock(Device.CommandLock);
  if (SetWriteParams(Device, true, Device.BurnProof, false, Device.Medium)) return true;
  const std::uint32_t sense = last_sense_code(Device);
  CDFiles.set_error(beTestWriteNotSupported, test_write_refusal(sense));
  Device.DeviceError = 0;  // the refusal is this error, not a drive error of its own
  return false;
}

bool overwrite_medium(TMedium m) { return m == mtDVDPLUSRW || m == mtDVDRAM || m == mtBDRE || m == mtDVDRWRO; }

// FORMAT UNIT parameter lists of the medium preparation.
constexpr std::uint8_t kQuickFormat[12] = {0x00, 0xA2, 0x00, 0x08, 0x00, 0x00, 0x03, 0xE8, 0x54, 0x00, 0x00, 0x10};
constexpr std::uint8_t kQuickFormatRetry[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x10};
constexpr std::uint8_t kQuickGrow[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x10};

bool format_with(TSCSIDevice& Device, const std::uint8_t (&list)[12]) {
  std::uint8_t copy[12];
  std::copy(std::begin(list), std::end(list), copy);
  return FormatUnit(Device, 0x11, copy, sizeof copy);
}

}  // namespace

bool TDiscBurner::prepare_medium(std::uint32_t& udf_session_start) {
  TSCSIDevice& d = Device;
  const TMedium medium = d.Medium;
  bool imported = false;
  for (const auto& entry : CDFiles.Tree.Files) imported = imported || entry->Imported;
  if (imported && overwrite_medium(medium)) {
    // These media are written from sector 0 over what they hold: the imported files' data would be lost.
    CDFiles.set_error(beSessionsNotSupported);
    return false;
  }
  {
    std::lock_guard lock(d.CommandLock);
    SetWriteParams(d, d.TestWrite, d.BurnProof, false, medium);
    auto& info = d.DiscInformation.bytes;
    info.fill(0);
    ReadDiscInformation(d, info.data(), 64);
  }
  bool formatted = false;
  // A quick format turns a DVD-RW into restricted overwrite; it would wipe sessions already there, so an
  // appendable DVD-RW is written in its next session instead.
  if (medium == mtDVDRWSR && (d.DiscInformation.bytes[2] & 3) == 0 && !d.TestWrite) {
    std::lock_guard lock(d.CommandLock);
    formatted = format_with(d, kQuickFormat) || format_with(d, kQuickFormatRetry);
  } else if (medium == mtDVDRWRO) {
    std::lock_guard lock(d.CommandLock);
    formatted = format_with(d, kQuickGrow);
  }
  if (formatted) {
    if (poll_disc_information(d) != PollResult::Ready) {
      CDFiles.set_error(failure_code(last_sense_code(d)), {}, FileStep::Unknown,
                        sense_information_block(d.LastSenseInfo));
      return false;
    }
    std::lock_guard lock(d.CommandLock);
    d.Medium = burner::DiscIs(d);
  }
  std::lock_guard lock(d.CommandLock);
  CDFiles.VDImageSize = 0;
  udf_session_start = 0;
  if (overwrite_medium(d.Medium)) {
    CDFiles.FirstWritableSector = 0;
  } else {
    const std::int32_t tracks = TracksOnDisc(d);
    if (ReadTrackInformation(d, static_cast<std::uint8_t>(tracks))) {
      const std::uint32_t next = d.TrackInformation.NextWritableAddress;
      CDFiles.FirstWritableSector = next == 1000 ? 0 : next;
      udf_session_start = d.TrackInformation.TrackStartAddress;
    } else if (ReadTrackInformation(d, 1)) {
      CDFiles.FirstWritableSector = d.TrackInformation.TrackStartAddress;
      udf_session_start = d.TrackInformation.TrackStartAddress;
    }
  }
  return true;
}

bool TDiscBurner::StartBurn() {
  const bool to_disc = !CDFiles.SaveToISOImage;
  const bool image_file = CDFiles.BurnISOImage;
  CDFiles.clear_error();  // a stale error of an earlier job must not fail this one
  Device.DeviceError = 0;
  SessionPlacement placement;
  if (to_disc) {
    QPerfDeviceInit(Device);
    // Refused before anything is written.
    if (Device.TestWrite && !drive_takes_test_write(Device, CDFiles)) return false;
    if (!image_file && !prepare_medium(placement.udf_session_start)) return false;
  } else {
    // An image build starts at sector 0 whatever an earlier disc write left here.
    CDFiles.FirstWritableSector = 0;
    CDFiles.VDImageSize = 0;
  }
  placement.first_writable_sector = image_file ? 0 : CDFiles.FirstWritableSector;
  placement.vd_image_size = CDFiles.VDImageSize;

  std::unique_ptr<ImageSink> sink = std::move(pending_sink_);
  std::vector<std::uint8_t> header;
  if (!image_file) {
    try {
      header = CDFiles.Layout->build_header(placement);
    } catch (const std::exception& error) {
      CDFiles.set_error(beDataNotPrepared, error.what());
      if (sink) sink->discard();
      return false;
    }

    // File ids: each streamed entry's index in Files (set here, before the threads read the entries). The
    // streamed files come in Files order.
    const std::vector<TFileEntry*>& streamed = CDFiles.Layout->data_files();
    std::size_t next = 0;
    for (std::size_t i = 0; i < CDFiles.Tree.Files.size() && next < streamed.size(); ++i) {
      if (CDFiles.Tree.Files[i].get() == streamed[next]) streamed[next++]->FileId = static_cast<std::int32_t>(i);
    }
    CDFiles.TotalImageSize = CDFiles.Layout->total_image_size();
  }

  CDFiles.BlocksWritten = 0;
  CDFiles.ReadingFile = -1;
  CDFiles.WritingFile = -1;
  CDFiles.set_file_name(std::string());
  CDFiles.cbWriteDone = OnWriteDone;
  CDFiles.Aborted = false;
  job_done_ = false;

  {
    std::lock_guard lock(job_mutex_);
    // An image file has no drive to keep fed: the smallest queue (2 MiB) is enough to overlap reading and
    // writing, where CacheSize would hold that much of the image in memory.
    job_ = std::make_unique<WriteJob>(to_disc ? CDFiles.CacheSize : kMinCacheBytes);
  }
  if (image_file) {
    job_->cache = std::make_unique<TCacheThread>(CDFiles, CDFiles.ISOFileName, job_->queue);
  } else {
    // An image file that takes file data straight from the sources gets the large files as runs: nothing on
    // the way needs their bytes (the build makes no digest), so they need not pass through a buffer.
    const FileRuns runs = sink && sink->takes_file_data() ? FileRuns::ForLargeFiles : FileRuns::No;
    job_->cache = std::make_unique<TCacheThread>(CDFiles, *CDFiles.Layout, std::move(header), placement,
                                                 job_->queue, runs);
  }

  // The main thread waits until the queue is primed (full once, or everything queued), as the write must
  // not start on an empty cache; each step re-checks the abort flag.
  while (!job_->queue.wait_can_start(kStartStep) && !CDFiles.Aborted.load()) {
  }
  if (CDFiles.Aborted.load()) {
    release_job().reset();
    if (sink) sink->discard();
    CDFiles.ComponentStatus = bsReady;
    if (OnWriteDone) report_write_done(this, true);
    return false;
  }
  CDFiles.ComponentStatus = bsWriting;  // so the page's first poll does not take the job as ended
  const auto report = [this](void* worker, bool failed) { report_write_done(worker, failed); };
  if (to_disc) {
    job_->disc_writer = std::make_unique<TDiscWriteThread>(CDFiles, Device, job_->queue, *job_->cache, report);
  } else {
    job_->writer = std::make_unique<TWriteThread>(CDFiles, job_->queue, *job_->cache, std::move(sink), report);
  }
  return true;
}

void TDiscBurner::report_write_done(void* worker, bool failed) {
  if (PostMessage(WM_BURNER_WRITE_DONE, 0, failed ? 1 : 0)) return;
  job_done_ = true;
  if (CDFiles.cbWriteDone) CDFiles.cbWriteDone(worker, 0, failed);
}

bool TDiscBurner::PostMessage(unsigned Msg, std::intptr_t WParam, std::intptr_t LParam) {
  if (!window_) return false;
  window_->post([alive = alive_, this, Msg, WParam, LParam] {
    if (alive->alive) WndProc(Msg, WParam, LParam);
  });
  return true;
}

void TDiscBurner::WndProc(unsigned Msg, std::intptr_t WParam, std::intptr_t LParam) {
  switch (Msg) {
    case WM_BURNER_ERASE_DONE:
      if (OnEraseDone) OnEraseDone(this, 0, LParam != 0);
      break;
    case WM_BURNER_WRITE_DONE:
      finish_job();
      if (OnWriteDone) OnWriteDone(this, 0, LParam != 0);
      break;
    case WM_BURNER_VERIFY_DONE:
      if (OnVerifyDone) OnVerifyDone(this, 0, static_cast<std::int32_t>(WParam), LParam != 0);
      break;
    case WM_BURNER_SMARTREF_DONE:
      if (OnGenerateSmartReferencesDone) {
        OnGenerateSmartReferencesDone(this, WParam != 0, static_cast<std::int32_t>(LParam));
      }
      break;
    default:
      break;
  }
}

std::unique_ptr<WriteJob> TDiscBurner::release_job() {
  std::lock_guard lock(job_mutex_);
  return std::move(job_);
}

void TDiscBurner::finish_job() {
  job_done_ = true;
  release_job().reset();
  // An abort that came as the job ended must not leave the status at "aborting" with nothing running.
  std::uint16_t aborting = bsAborting;
  CDFiles.ComponentStatus.compare_exchange_strong(aborting, bsReady);
}

void TDiscBurner::AbortOperation() {
  CDFiles.set_error(beAbortedByUser);
  CDFiles.Aborted = true;
  std::lock_guard lock(job_mutex_);
  if (!job_ || job_done_.load()) return;  // nothing to stop: the status stays as it is
  CDFiles.ComponentStatus = bsAborting;
  job_->queue.stop();
}

}  // namespace sorvin::burner
