/*
 * Implements the engine object's methods over its two shared records, CDFiles (layout, options,
 * errors, progress) and Device (drive state and its command lock). Setters normalize what they
 * store, and error reads drain the pending engine or drive code. Drive queries are thin wrappers
 * that hold Device.CommandLock for the one call. Erase, verify and the duplicate search each start
 * only when no job or worker runs, after ended workers are joined. Their done reports are posted
 * to the main thread when a window exists, else raised on the worker itself. Layout edits are
 * refused while a write job runs, and queries by id are bounds-checked against the tree's
 * counters.
 */
#include "burner/engine/disc_burner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "burner/engine/drive_commands.h"
#include "burner/engine/drive_transport.h"
#include "burner/engine/drive_waits.h"
#include "burner/engine/erase_thread.h"
#include "burner/engine/session_import.h"
#include "burner/engine/verify_thread.h"
#include "burner/engine/utf16_text.h"
#include "burner/engine/write_thread.h"
#include "platform/exec/main_executor.h"

namespace sorvin::burner {
namespace {

constexpr const char* kVersion = "Sorvin Disc Burner 4.0";

// The longest prefix of UTF-8 text of at most max_bytes bytes that ends on a whole character.
std::string cut_utf8(const std::string& text, std::size_t max_bytes) {
  // text[end] below is in range only because this early return leaves size > max_bytes.
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::u16string cut_utf16(const std::u16string& text, std::size_t max_units) {
  if (text.size() <= max_units) return text;
  std::size_t end = max_units;
  // Only a high surrogate at the cut can split a pair. If unit 30 of a longer text is one and 31
  // units are kept, 30 are returned instead.
  if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;  // keep surrogate pairs whole
  return text.substr(0, end);
}

bool is_boot_image_size(std::int64_t size) {
  return size == 2048 || size == 1228800 || size == 1474560 || size == 2949120;
}

}  // namespace

TDiscBurner::TDiscBurner(void* AOwner) {
  // The setters fill the saved-property defaults, so every default goes through the same clamping
  // the public setters apply.
  SetBurnProof(true);
  SetTestWrite(false);
  SetFinalizeDisc(false);
  SetReplaceFile(false);
  SetCacheSize(32);
  SetJolietFileSystem(true);
  SetUDFBridge(false);
  // Without an owner window_ stays null, so PostMessage cannot post and workers raise their events
  // themselves.
  if (AOwner) window_ = &main_executor();
  Device.CloseFH = true;
}

TDiscBurner::~TDiscBurner() {
  // Posted events check this flag, so one that runs after destruction starts does nothing.
  alive_->alive = false;
  // No worker outlives the engine: verify and the duplicate search stop at their next step, an erase ends
  // its waits early (its commands are each bounded), the write job is aborted; all are joined here.
  shutting_down_ = true;
  CDFiles.Aborted = true;
  // The write job is released and destroyed first, since its threads use the records that are torn
  // down below.
  if (job_) release_job().reset();
  verify_.reset();
  smart_.reset();
  erase_.reset();
  // The drive is closed only after every worker that sends it commands has been reset.
  burner::CloseDevice(Device);
  CDFiles.Layout.reset();
  CDFiles.Tree.ClearAll();
}

std::string TDiscBurner::Version() const { return kVersion; }

void TDiscBurner::SetVolumeID(const std::string& value) {
  CDFiles.VolumeLabel = cut_utf8(value, kMaxVolumeLabelBytes);
  // The wide label is derived from the already cut UTF-8 label, so both stay the same text within
  // their own limits.
  CDFiles.VolumeLabelW = cut_utf16(utf8_to_utf16(CDFiles.VolumeLabel), kMaxVolumeLabelUnits);
}

void TDiscBurner::SetVolumeIDW(const std::u16string& value) {
  CDFiles.VolumeLabelW = cut_utf16(value, kMaxVolumeLabelUnits);
  // The UTF-8 form may come out shorter than the wide one when the 31-unit text needs more than
  // the byte limit.
  CDFiles.VolumeLabel = cut_utf8(utf16_to_utf8(CDFiles.VolumeLabelW), kMaxVolumeLabelBytes);
}

void TDiscBurner::SetCacheSize(std::uint32_t mebibytes) {
  // The upper bound keeps the byte count under 2^32: 4095 * 1048576 = 4293918720, while 4096 MiB
  // would wrap to 0.
  const std::uint32_t clamped = std::clamp<std::uint32_t>(mebibytes, 2, 4095);  // bytes must fit 32 bits
  CDFiles.CacheSize = clamped * 1048576u;
}

void TDiscBurner::SetBootImage(const std::string& path) {
  if (path.empty()) return;
  struct stat st {};
  // Anything not a regular file of a listed size leaves the current boot image unchanged.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !is_boot_image_size(st.st_size)) return;
  CDFiles.Tree.SetBootImage(path);
}

std::uint32_t TDiscBurner::CachePosition() const {
  // Between jobs there is no queue, so the position is 0.
  return job_ ? static_cast<std::uint32_t>(job_->queue.PacketCount()) * kPacketBytes : 0;
}

ErrorReport TDiscBurner::TakeError() {
  // An engine error takes priority, and the drive's pending code stays for the next read.
  ErrorReport report = CDFiles.take_error();
  if (report.number != beNoError) return report;
  report = ErrorReport{};
  report.reason = Device.device_error_reason();
  // The exchanges read and clear atomically, so a drive error posted meanwhile by a worker is
  // either returned here or kept for the next read.
  report.number = Device.DeviceError.exchange(0);
  report.block = Device.DeviceErrorBlock.exchange(-1);
  // Only these two drive codes carry a meaningful reason text.
  if (report.number != beShortTransfer && report.number != beTransportFault) report.reason.clear();
  return report;
}

std::uint32_t TDiscBurner::ErrorNumber() { return TakeError().number; }

std::string TDiscBurner::ErrorString() {
  // The text is kept in Device so the returned copy and the stored one agree until the next read.
  Device.ErrStr = error_text(TakeError());
  return Device.ErrStr;
}

std::u16string TDiscBurner::ErrorStringW() {
  Device.ErrStrW = error_text_w(TakeError());
  return Device.ErrStrW;
}

// --- drive set-up, queries and control ---

bool TDiscBurner::InitializeASPI(bool NoInternalASPI, const std::string& ASPIDLLPath, const std::string& Reserved1) {
  return burner::InitializeASPI(Device, NoInternalASPI, ASPIDLLPath, Reserved1);
}
// The name list is read without the command lock, unlike the queries below that talk to the drive.
std::string TDiscBurner::GetDeviceName(std::uint8_t DeviceIndex) const { return burner::GetDeviceName(Device, DeviceIndex); }
bool TDiscBurner::SelectDevice(std::uint8_t DeviceIndex) {
  // Each drive query from here on holds Device.CommandLock for just its one command, so it
  // serializes with a worker's commands rather than failing.
  const std::lock_guard lock(Device.CommandLock);
  return burner::SelectDevice(Device, DeviceIndex);
}
bool TDiscBurner::SelectDeviceByLetter(char DriveLetter) {
  const std::lock_guard lock(Device.CommandLock);
  return burner::SelectDeviceByLetter(Device, DriveLetter);
}
bool TDiscBurner::DeviceCan(std::uint8_t DeviceCapabilityID) {
  const std::lock_guard lock(Device.CommandLock);
  return burner::DeviceCan(Device, DeviceCapabilityID);
}
bool TDiscBurner::TestUnitReady() {
  const std::lock_guard lock(Device.CommandLock);
  return burner::TestUnitReady(Device);
}
bool TDiscBurner::DeviceIsBurner() {
  const std::lock_guard lock(Device.CommandLock);
  return burner::DeviceIsBurner(Device);
}
TMedium TDiscBurner::DiscIs() {
  const std::lock_guard lock(Device.CommandLock);
  return burner::DiscIs(Device);
}
bool TDiscBurner::Writable() {
  const std::lock_guard lock(Device.CommandLock);
  return burner::Writable(Device);
}
bool TDiscBurner::Erasable() {
  const std::lock_guard lock(Device.CommandLock);
  return burner::Erasable(Device);
}
std::int32_t TDiscBurner::SessionsOnDisc() {
  const std::lock_guard lock(Device.CommandLock);
  return burner::SessionsOnDisc(Device);
}
SessionFileSystemCheck TDiscBurner::CheckSessionFileSystem(std::uint32_t Session) {
  const std::lock_guard lock(Device.CommandLock);
  return burner::CheckSessionFileSystem(Device, Session);
}
bool TDiscBurner::LastSessionInterrupted() {
  const std::lock_guard lock(Device.CommandLock);
  return burner::LastSessionInterrupted(Device);
}
CloseResult TDiscBurner::CloseInterruptedSession() {
  const std::lock_guard lock(Device.CommandLock);
  return burner::CloseInterruptedSession(Device);
}
bool TDiscBurner::LockMedium() {
  const std::lock_guard lock(Device.CommandLock);
  return burner::LockMedium(Device);
}
bool TDiscBurner::UnlockMedium() {
  const std::lock_guard lock(Device.CommandLock);
  return burner::UnlockMedium(Device);
}
bool TDiscBurner::UnlockDrive() {
  const std::lock_guard lock(Device.CommandLock);
  return burner::UnlockDrive(Device);
}
bool TDiscBurner::LoadMedium(bool Immediate) {
  const std::lock_guard lock(Device.CommandLock);
  return burner::LoadMedium(Device, Immediate);
}
bool TDiscBurner::EjectMedium(bool Immediate) {
  const std::lock_guard lock(Device.CommandLock);
  return burner::EjectMedium(Device, Immediate);
}
bool TDiscBurner::FlushCache() {
  const std::lock_guard lock(Device.CommandLock);
  return burner::FlushCache(Device, true);
}
void TDiscBurner::SetDeviceSpeed(std::uint16_t ReadSpeed, std::uint16_t WriteSpeed) {
  const std::lock_guard lock(Device.CommandLock);
  burner::SetDeviceSpeed(Device, ReadSpeed, WriteSpeed);
}
std::uint16_t TDiscBurner::BMWriteSpeed() {
  const std::lock_guard lock(Device.CommandLock);
  return burner::BMWriteSpeed(Device);
}
std::uint16_t TDiscBurner::BMReadSpeed() {
  const std::lock_guard lock(Device.CommandLock);
  return burner::BMReadSpeed(Device);
}
// The averages are plain fields read without the lock.
std::uint16_t TDiscBurner::BMAvgWriteSpeed() { return Device.bmAvgWriteSpeed; }
std::uint16_t TDiscBurner::BMAvgReadSpeed() { return Device.bmAvgReadSpeed; }
std::uint16_t TDiscBurner::DeviceMaxReadSpeed() {
  const std::lock_guard lock(Device.CommandLock);
  return GetDeviceMaxReadSpeed(Device);
}
std::uint16_t TDiscBurner::DeviceMaxWriteSpeed() {
  const std::lock_guard lock(Device.CommandLock);
  return GetDeviceMaxWriteSpeed(Device);
}
std::uint16_t TDiscBurner::ReadSpeed() {
  const std::lock_guard lock(Device.CommandLock);
  return GetReadSpeed(Device);
}
std::uint16_t TDiscBurner::WriteSpeed() {
  const std::lock_guard lock(Device.CommandLock);
  return GetWriteSpeed(Device);
}
std::uint16_t TDiscBurner::MaxWriteSpeed() {
  const std::lock_guard lock(Device.CommandLock);
  return GetMaxWriteSpeed(Device);
}
std::uint32_t TDiscBurner::FreeBlocksOnDisc() {
  const std::lock_guard lock(Device.CommandLock);
  return GetFreeBlocksOnDisc(Device);
}
std::uint32_t TDiscBurner::TotalBlocksOnDisc() {
  const std::lock_guard lock(Device.CommandLock);
  return GetTotalBlocksOnDisc(Device);
}
bool TDiscBurner::worker_running() const {
  // A worker counts as running until its own finished flag is set, even if its object still
  // exists.
  return (erase_ && !erase_->finished()) || (verify_ && !verify_->finished()) || (smart_ && !smart_->finished());
}

void TDiscBurner::join_workers() {
  // Only finished workers are reset; a running one is never destroyed here.
  if (erase_ && erase_->finished()) erase_.reset();
  if (verify_ && verify_->finished()) verify_.reset();
  if (smart_ && smart_->finished()) smart_.reset();
}

bool TDiscBurner::EraseDisc(bool Quick) {
  if (job_running() || worker_running()) return false;
  join_workers();
  // The check comes before any state changes, so a refusal leaves the status and errors as they
  // were.
  if (!Device.transport) {
    CDFiles.set_error(beNoDrive);
    return false;
  }
  CDFiles.clear_error();
  Device.DeviceError = 0;
  CDFiles.ComponentStatus = bsErasing;
  Device.QuickErase = Quick;
  Device.cbEraseDone = OnEraseDone;
  // The erase thread sees shutting_down_ so the destructor can cut its waits short.
  erase_ = std::make_unique<TEraseThread>(CDFiles, Device, Quick, shutting_down_, [this](void* worker, bool failed) {
    // PostMessage fails only without a window; then the handler runs on the worker thread with
    // DeviceId 0.
    if (PostMessage(WM_BURNER_ERASE_DONE, 0, failed ? 1 : 0)) return;
    if (Device.cbEraseDone) Device.cbEraseDone(worker, 0, failed);
  });
  return true;
}

bool TDiscBurner::VerifyDisc(bool StopOnMismatch, bool FireVerifyEventOnAllFiles) {
  (void)StopOnMismatch;  // every file is reported, whatever these say
  (void)FireVerifyEventOnAllFiles;
  if (job_running() || worker_running()) return false;
  join_workers();
  // A finished job's abort must not end this one at once.
  CDFiles.Aborted = false;
  CDFiles.clear_error();
  Device.DeviceError = 0;
  CDFiles.ComponentStatus = bsVerifying;
  CDFiles.cbVerifyDone = OnVerifyDone;
  std::uint32_t size = 0;
  for (const auto& entry : CDFiles.Tree.Files) {
    // Only files read from a source and written by this layout count: imported entries and
    // directories are skipped. The total is in sectors, summed by Sectors(FileSize) per file.
    if (entry->has_source() && !entry->Imported && !entry->DirRecord) size += Sectors(entry->FileSize);
  }
  CDFiles.VerifySize = size;
  // One result per file id, so VerifyFailureText can index by the id that the done report carries.
  CDFiles.VerifyResults.assign(CDFiles.Tree.Files.size(), VerifyResult{});
  verify_ = std::make_unique<TVerifyDiscThread>(CDFiles, Device, [this](void* worker, std::int32_t file_id, bool failed) {
    // Per-file reports carry the file id in WParam; LParam is -1 for a failure, else 0.
    if (PostMessage(WM_BURNER_VERIFY_DONE, file_id, failed ? -1 : 0)) return;
    // Sender is the worker and DeviceId is the selected drive index.
    if (CDFiles.cbVerifyDone) CDFiles.cbVerifyDone(worker, static_cast<std::uint8_t>(Device.SelectedDevice), file_id, failed);
  });
  return true;
}

std::string TDiscBurner::VerifyFailureText(std::int32_t FileId) const {
  // Ids outside the results, including every id before any verify, give empty text.
  if (FileId < 0 || static_cast<std::size_t>(FileId) >= CDFiles.VerifyResults.size()) return std::string();
  return verify_failure_text(CDFiles.VerifyResults[static_cast<std::size_t>(FileId)]);
}

std::uint32_t TDiscBurner::VerifyProgress() const { return verify_ ? verify_->progress() : 0; }
std::uint32_t TDiscBurner::SmartReferencesSize() const { return smart_ ? smart_->size() : 0; }
std::uint32_t TDiscBurner::SmartReferencesProgress() const { return smart_ ? smart_->progress() : 0; }

bool TDiscBurner::GenerateSmartReferences() {
  if (job_running() || worker_running()) return false;
  join_workers();
  CDFiles.clear_error();
  CDFiles.ComponentStatus = bsSmartReferences;
  CDFiles.cbGenSmRefEvent = OnGenerateSmartReferencesDone;
  // The search can change the layout, so Prepare must run again before the next write.
  CDFiles.Tree.Prepared = false;  // referring files change the layout
  smart_ = std::make_unique<TSmartReferenceThread>(CDFiles, [this](void* worker, bool failed, std::int32_t saved) {
    // WParam is 1 when the search failed, else 0, and LParam carries the bytes saved.
    if (PostMessage(WM_BURNER_SMARTREF_DONE, failed ? 1 : 0, saved)) return;
    if (CDFiles.cbGenSmRefEvent) CDFiles.cbGenSmRefEvent(worker, failed, saved);
  });
  return true;
}

std::int32_t TDiscBurner::import_session(std::uint8_t session_no, const std::string* image,
                                         const std::u16string& dest) {
  if (job_running() || worker_running()) return -1;
  CDFiles.ComponentStatus = bsImportingSession;
  // The guard restores bsReady on every return below, including each failure.
  struct Ready {
    TCDFiles& files;
    ~Ready() { files.ComponentStatus = bsReady; }
  } ready{CDFiles};
  std::unique_ptr<SectorReader> reader;
  std::uint32_t start = 0;
  std::int32_t session = 1;
  if (image) {
    // errno is cleared first so a failure that sets no errno can be told apart and worded
    // separately.
    errno = 0;
    reader = ImageSectorReader::open(*image);
    if (!reader) {
      const int error = errno;
      CDFiles.set_file_name(*image);
      CDFiles.set_error(beErrorOpeningFile, error != 0 ? std::strerror(error) : "it is neither a file nor a block device",
                        FileStep::Open);
      return -1;
    }
  } else {
    if (!Device.transport) {
      CDFiles.set_error(beNoDrive);
      return -1;
    }
    // The lock covers the session look-up, the file-system check and making the reader.
    std::lock_guard lock(Device.CommandLock);
    SetWriteParams(Device, Device.TestWrite, Device.BurnProof, false, burner::DiscIs(Device));
    // A session number of 0 means the last session, as counted by the drive.
    session = session_no != 0 ? session_no : burner::SessionsOnDisc(Device);
    // The session's first track, asked for by session number.
    if (session <= 0 || !ReadSessionTrackInformation(Device, static_cast<std::uint32_t>(session))) {
      CDFiles.set_error(failure_code(last_sense_code(Device)), {}, FileStep::Unknown,
                        sense_information_block(Device.LastSenseInfo));
      return -1;
    }
    // The session's tree is read from its first track's start, while an image is read from sector
    // 0 as session 1.
    start = Device.TrackInformation.TrackStartAddress;
    // A session whose file system a failed or stopped burn left incomplete lists files whose sectors never
    // reached the disc (they read as zeros, or as the next session's data): nothing of it is imported.
    const SessionFileSystemCheck check = burner::CheckSessionFileSystem(Device, static_cast<std::uint32_t>(session));
    if (check.left_unfinished()) {
      // Clears the drive code set by the check's commands, so only this refusal is reported.
      Device.DeviceError = 0;
      CDFiles.set_error(beDataNotPrepared, "the file system of session " + std::to_string(session) +
                                               " is incomplete (a burn that failed or was stopped left it): " + check.why);
      return -1;
    }
    reader = std::make_unique<DriveSectorReader>(Device);
  }
  SessionTree tree;
  std::string why;
  if (!read_session_tree(*reader, start, tree, &why)) {
    CDFiles.set_error(beDataNotPrepared, "the file system of the session is damaged: " + why);
    return -1;
  }
  TDirEntry* target = CDFiles.Tree.FindDirW(dest);
  // An unknown destination falls back to the root instead of failing.
  if (!target) target = CDFiles.Tree.RootDir;
  insert_session_tree(CDFiles.Tree, target, tree);
  // New entries need sectors, so Prepare must run again.
  CDFiles.Tree.Prepared = false;
  return session;
}

std::int32_t TDiscBurner::ImportSession(std::uint8_t SessionNo, const std::string& DestPath) {
  return import_session(SessionNo, nullptr, utf8_to_utf16(DestPath));
}
std::int32_t TDiscBurner::ImportSessionW(std::uint8_t SessionNo, const std::u16string& DestPath) {
  return import_session(SessionNo, nullptr, DestPath);
}
std::u16string TDiscBurner::ReadVolumeLabelOfDisc(std::uint8_t SessionNo) {
  if (!Device.transport) return std::u16string();
  std::lock_guard lock(Device.CommandLock);
  SetWriteParams(Device, Device.TestWrite, Device.BurnProof, false, burner::DiscIs(Device));
  // Same session choice as import_session, but every failure here gives an empty label and records
  // no error.
  const std::int32_t session = SessionNo != 0 ? SessionNo : burner::SessionsOnDisc(Device);
  if (session <= 0 || !ReadSessionTrackInformation(Device, static_cast<std::uint32_t>(session))) return std::u16string();
  DriveSectorReader reader(Device);
  return read_volume_label(reader, Device.TrackInformation.TrackStartAddress);
}
bool TDiscBurner::MountISOImage(const std::string& ISOFileName) {
  // An image always imports as session 1, so success is any positive answer.
  return import_session(1, &ISOFileName, u"\\") > 0;
}

// --- layout (refused while a job reads the tree) ---

void TDiscBurner::ClearAll() {
  if (job_running()) {
    // The job is aborted before release so its threads stop, then it is destroyed.
    AbortOperation();
    release_job().reset();
  }
  // Running verify or duplicate workers are told to stop so the resets below can join them
  // quickly.
  if ((verify_ && !verify_->finished()) || (smart_ && !smart_->finished())) CDFiles.Aborted = true;
  verify_.reset();  // they read the tree: joined before it goes
  smart_.reset();
  // The image layout is dropped before the tree it refers to.
  CDFiles.Layout.reset();
  CDFiles.Tree.ClearAll();
}

TDirEntry* TDiscBurner::CreateDir(const std::string& DestPath, const std::string& DirName) {
  return job_running() ? nullptr : CDFiles.Tree.CreateDir(DestPath, DirName);
}
TDirEntry* TDiscBurner::CreateDirW(const std::u16string& DestPath, const std::u16string& DirName) {
  return job_running() ? nullptr : CDFiles.Tree.CreateDirW(DestPath, DirName);
}
InsertResult TDiscBurner::InsertFile(const std::string& DestPath, const std::string& FileName) {
  if (job_running()) return InsertResult::failed();
  // Each insert first hands the tree the current OnAddFile, so a handler assigned since the last
  // insert is the one raised.
  CDFiles.Tree.cbAddFileEvent = OnAddFile;
  return CDFiles.Tree.InsertFile(DestPath, FileName);
}
InsertResult TDiscBurner::InsertFileW(const std::u16string& DestPath, const std::u16string& FileName) {
  if (job_running()) return InsertResult::failed();
  CDFiles.Tree.cbAddFileEvent = OnAddFile;
  return CDFiles.Tree.InsertFileW(DestPath, FileName);
}
InsertResult TDiscBurner::InsertFileWithName(const std::string& DestPath, const std::string& FileName,
                                             const std::string& LongNameOnDisc, const std::string& ShortNameOnDisc) {
  if (job_running()) return InsertResult::failed();
  CDFiles.Tree.cbAddFileEvent = OnAddFile;
  return CDFiles.Tree.InsertFileWithName(DestPath, FileName, LongNameOnDisc, ShortNameOnDisc);
}
InsertResult TDiscBurner::InsertFileWithNameW(const std::u16string& DestPath, const std::u16string& FileName,
                                              const std::u16string& LongNameOnDisc,
                                              const std::u16string& ShortNameOnDisc) {
  if (job_running()) return InsertResult::failed();
  CDFiles.Tree.cbAddFileEvent = OnAddFile;
  return CDFiles.Tree.InsertFileWithNameW(DestPath, FileName, LongNameOnDisc, ShortNameOnDisc);
}
InsertResult TDiscBurner::InsertMemoryFile(const std::string& DestPath, const FindData& FindFileData,
                                           TGetDataEvent OnGetData) {
  if (job_running()) return InsertResult::failed();
  CDFiles.Tree.cbAddFileEvent = OnAddFile;
  return CDFiles.Tree.InsertMemoryFile(DestPath, FindFileData, std::move(OnGetData));
}
InsertResult TDiscBurner::InsertMemoryFileW(const std::u16string& DestPath, const FindData& FindFileData,
                                            TGetDataEvent OnGetData) {
  if (job_running()) return InsertResult::failed();
  CDFiles.Tree.cbAddFileEvent = OnAddFile;
  return CDFiles.Tree.InsertMemoryFileW(DestPath, FindFileData, std::move(OnGetData));
}
TDirEntry* TDiscBurner::InsertDir(const std::string& DestPath, const std::string& DirPath,
                                  const std::string& FileSpecs, bool Recursive, bool SavePath) {
  if (job_running()) return nullptr;
  CDFiles.Tree.cbAddFileEvent = OnAddFile;
  return CDFiles.Tree.InsertDir(DestPath, DirPath, FileSpecs, Recursive, SavePath);
}
TDirEntry* TDiscBurner::InsertDirW(const std::u16string& DestPath, const std::u16string& DirPath,
                                   const std::u16string& FileSpecs, bool Recursive, bool SavePath) {
  if (job_running()) return nullptr;
  CDFiles.Tree.cbAddFileEvent = OnAddFile;
  return CDFiles.Tree.InsertDirW(DestPath, DirPath, FileSpecs, Recursive, SavePath);
}
std::int64_t TDiscBurner::FindFile(const std::string& Directory, const std::string& FileToFind) const {
  return CDFiles.Tree.FindFileInternal(Directory, FileToFind);
}

// --- layout queries by id ---

const TFileEntry* TDiscBurner::file_by_id(std::int32_t file_id) const {
  // Ids are checked against FileCounter, the count the public FilesCount reports.
  if (file_id < 0 || file_id >= CDFiles.Tree.FileCounter) return nullptr;
  return CDFiles.Tree.Files[static_cast<std::size_t>(file_id)].get();
}
std::u16string TDiscBurner::SourcePath(std::int32_t FileId) const {
  const TFileEntry* e = file_by_id(FileId);
  return e ? utf8_to_utf16(e->Path()) : std::u16string();
}
// Gives the same text as SourcePath, the entry's Path() in UTF-16.
std::u16string TDiscBurner::DestinationPath(std::int32_t FileId) const { return SourcePath(FileId); }
std::u16string TDiscBurner::FileName(std::int32_t FileId) const {
  const TFileEntry* e = file_by_id(FileId);
  return e ? e->LongName : std::u16string();
}
std::string TDiscBurner::ShortFileName(std::int32_t FileId) const {
  const TFileEntry* e = file_by_id(FileId);
  return e ? e->ShortName : std::string();
}
std::int64_t TDiscBurner::FileSize(std::int32_t FileId) const {
  const TFileEntry* e = file_by_id(FileId);
  return e ? e->FileSize : -1;
}
bool TDiscBurner::IsDirectory(std::int32_t FileId) const {
  const TFileEntry* e = file_by_id(FileId);
  // An entry is a directory when it carries a directory record.
  return e && e->DirRecord != nullptr;
}
std::int64_t TDiscBurner::FileAddress(std::int32_t FileId) const {
  const TFileEntry* e = file_by_id(FileId);
  // Address is in 2048-byte sectors and is widened first: sector 1000 gives 2048000 bytes, and
  // large addresses cannot overflow.
  return e ? static_cast<std::int64_t>(e->Address) * 2048 : -1;
}
std::u16string TDiscBurner::DirName(std::int32_t DirId) const {
  // Directory ids run from 0 up to DirCounter - 1; anything else gives empty text.
  if (DirId < 0 || DirId >= CDFiles.Tree.DirCounter) return std::u16string();
  return CDFiles.Tree.Dirs[static_cast<std::size_t>(DirId)]->LongName;
}

}  // namespace sorvin::burner
