#pragma once
// disc_burner.h: TDiscBurner, the one object through which the program reaches the disc-burning engine.
//
// Ownership: the component owns its job record (CDFiles: layout tree, image layout, options, progress) and its
// drive record (Device), and the worker threads of the running job; every entry or directory it hands out is
// borrowed from the layout tree (valid until ClearAll).
// Threads: every method is for the main thread. Long operations run on worker threads; their done events come
// back on the main thread through the MainExecutor when the component has an owner, else they are raised on
// the worker thread itself (Sender = the worker object). Progress reads (ComponentStatus, BlocksWritten,
// CachePosition, ImageSize) may be polled at any time; a value may be one step old.
// Failure: operations answer a success flag and never throw; the reason stays in ErrorNumber and is read as
// text from ErrorString (reading consumes it). One operation runs at a time: the burner page keeps them apart.
// The drive list, drive commands and medium queries work on the drives of the drive registry; so do the disc
// jobs: Burn and BurnISOImage (write thread), EraseDisc, VerifyDisc and ImportSession. One drive command at
// a time: the queries hold the drive's command lock, so the page may poll them while a worker runs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "burner/engine/cd_files.h"
#include "burner/engine/image_file_sink.h"
#include "burner/engine/interrupted_session.h"
#include "burner/engine/scsi_device.h"
#include "burner/engine/session_file_system.h"

namespace sorvin {
class MainExecutor;
}

namespace sorvin::burner {

class WriteJob;
class TEraseThread;
class TVerifyDiscThread;
class TSmartReferenceThread;

// The messages the worker threads send to the component's hidden window (WM_USER = 0x400); here each one is a
// post to the main thread, where WndProc raises its event.
inline constexpr unsigned WM_USER = 0x400;
inline constexpr unsigned WM_BURNER_ERASE_DONE = WM_USER + 101;     // LParam: EraseFailed
inline constexpr unsigned WM_BURNER_WRITE_DONE = WM_USER + 102;     // LParam: WriteFailed
inline constexpr unsigned WM_BURNER_VERIFY_DONE = WM_USER + 103;    // WParam: FileId (-1 at the end), LParam: Failed
inline constexpr unsigned WM_BURNER_SMARTREF_DONE = WM_USER + 104;  // WParam: error number, LParam: bytes saved

class TDiscBurner {
 public:
  // With an owner (the main window) the done events are posted to the process-wide MainExecutor (which must be
  // installed); without one they are raised on the worker threads.
  explicit TDiscBurner(void* AOwner);
  ~TDiscBurner();  // aborts a running job and waits for its threads; ClearAll
  TDiscBurner(const TDiscBurner&) = delete;
  TDiscBurner& operator=(const TDiscBurner&) = delete;

  // --- properties saved with the form ---
  bool BurnProof() const { return Device.BurnProof; }
  void SetBurnProof(bool value) { Device.BurnProof = value; }
  bool TestWrite() const { return Device.TestWrite; }
  void SetTestWrite(bool value) { Device.TestWrite = value; }
  bool FinalizeDisc() const { return Device.FinalizeDisc; }
  void SetFinalizeDisc(bool value) { Device.FinalizeDisc = value; }
  bool ReplaceFile() const { return CDFiles.Tree.ReplaceFile; }
  void SetReplaceFile(bool value) { CDFiles.Tree.ReplaceFile = value; }
  std::string VolumeID() const { return CDFiles.VolumeLabel; }
  void SetVolumeID(const std::string& value);        // cut to 31 bytes (whole characters); also sets the wide label
  std::u16string VolumeIDW() const { return CDFiles.VolumeLabelW; }
  void SetVolumeIDW(const std::u16string& value);    // cut to 31 units; also sets the 8-bit label
  std::uint32_t CacheSize() const { return CDFiles.CacheSize / 1048576; }  // MiB
  void SetCacheSize(std::uint32_t mebibytes);        // never below 2 MiB
  bool JolietFileSystem() const { return CDFiles.JolietFS; }
  void SetJolietFileSystem(bool value) { CDFiles.JolietFS = value; }
  bool ISO9660v1999FS() const { return CDFiles.ISO9660v1999FS; }
  void SetISO9660v1999FS(bool value) { CDFiles.ISO9660v1999FS = value; }
  bool UDFBridge() const { return CDFiles.UDFBridge; }
  void SetUDFBridge(bool value) { CDFiles.UDFBridge = value; }
  std::string Version() const;
  std::string BootImage() const { return CDFiles.Tree.BootImage; }
  // Empty is ignored; otherwise accepted only for a readable file of 2048, 1228800, 1474560 or 2949120 bytes
  // (silently ignored otherwise).
  void SetBootImage(const std::string& path);

  // --- events ---
  TAddFileEvent OnAddFile;
  TWriteDoneEvent OnWriteDone;
  TEraseDoneEvent OnEraseDone;
  TVerifyDoneEvent OnVerifyDone;
  TSmartRefGenDoneEvent OnGenerateSmartReferencesDone;

  // --- run-time properties ---
  std::uint16_t DeviceCount() const { return Device.NoOfDevices; }
  // The speeds run the drive's capability query afresh on every read (KB/s).
  std::uint16_t DeviceMaxReadSpeed();
  std::uint16_t DeviceMaxWriteSpeed();
  std::uint16_t ReadSpeed();
  std::uint16_t WriteSpeed();
  std::uint16_t MaxWriteSpeed();
  std::uint32_t DeviceBufferSize() const { return Device.DeviceBufferSize; }
  std::uint32_t DeviceBufferPosition() const {
    const std::uint32_t size = Device.DeviceBufferSize, blank = Device.DeviceBufferPosition;
    return size == blank ? 0 : size - blank;
  }
  std::uint32_t FreeBlocksOnDisc();   // 2048-byte blocks
  std::uint32_t TotalBlocksOnDisc();
  std::uint32_t FileCount() const { return static_cast<std::uint32_t>(CDFiles.Tree.FileCounter); }
  std::uint32_t DirCount() const { return static_cast<std::uint32_t>(CDFiles.Tree.DirCounter); }
  std::uint32_t CachePosition() const;  // bytes: queued packets * 65536
  // The pending error: the engine's own code first, else the drive's; reading returns it and clears it.
  std::uint32_t ErrorNumber();
  std::string ErrorString();
  std::u16string ErrorStringW();
  // The same error with what is known about it (file, step, reason, block), for texts of one's own
  // (plain_error_text); reading clears it as ErrorNumber does.
  ErrorReport TakeError();
  // The same for command-line tools: plain paths, the verb of the step that failed, always a reason.
  std::string PlainErrorString() { return plain_error_text(TakeError()); }
  std::uint16_t ComponentStatus() const { return CDFiles.ComponentStatus.load(); }
  std::uint32_t ImageSize() const { return CDFiles.TotalImageSize.load(); }  // sectors
  std::uint32_t BlocksWritten() const { return CDFiles.BlocksWritten.load(); }

  // --- 1. drive set-up ---
  bool InitializeASPI(bool NoInternalASPI, const std::string& ASPIDLLPath, const std::string& Reserved1);
  std::string GetDeviceName(std::uint8_t DeviceIndex) const;  // empty at or past DeviceCount
  bool SelectDevice(std::uint8_t DeviceIndex);
  bool SelectDeviceByLetter(char DriveLetter);

  // --- 2. drive and medium queries and control ---
  bool DeviceCan(std::uint8_t DeviceCapabilityID);
  bool TestUnitReady();
  bool DeviceIsBurner();
  TMedium DiscIs();
  bool Writable();
  bool Erasable();
  std::int32_t SessionsOnDisc();
  // The last session was left open by an interrupted burn (interrupted_session.h); main thread, between jobs.
  bool LastSessionInterrupted();
  // Closes that session so the disc can take another (or says it cannot); between jobs.
  CloseResult CloseInterruptedSession();
  // Whether session Session (1-based) holds a whole file system (session_file_system.h): a failed or
  // stopped burn leaves one that is not, which ImportSession refuses; between jobs.
  SessionFileSystemCheck CheckSessionFileSystem(std::uint32_t Session);
  bool LockMedium();
  bool UnlockMedium();
  bool UnlockDrive();
  bool LoadMedium(bool Immediate);
  bool EjectMedium(bool Immediate);
  bool FlushCache();
  void SetDeviceSpeed(std::uint16_t ReadSpeed, std::uint16_t WriteSpeed);

  // --- 3. throughput (KB/s) ---
  std::uint16_t BMWriteSpeed();
  std::uint16_t BMReadSpeed();
  std::uint16_t BMAvgWriteSpeed();
  std::uint16_t BMAvgReadSpeed();

  // --- 4. layout ---
  void ClearAll();
  TDirEntry* CreateDir(const std::string& DestPath, const std::string& DirName);
  TDirEntry* CreateDirW(const std::u16string& DestPath, const std::u16string& DirName);
  InsertResult InsertFile(const std::string& DestPath, const std::string& FileName);
  InsertResult InsertFileW(const std::u16string& DestPath, const std::u16string& FileName);
  InsertResult InsertFileWithName(const std::string& DestPath, const std::string& FileName,
                                  const std::string& LongNameOnDisc, const std::string& ShortNameOnDisc);
  InsertResult InsertFileWithNameW(const std::u16string& DestPath, const std::u16string& FileName,
                                   const std::u16string& LongNameOnDisc, const std::u16string& ShortNameOnDisc);
  InsertResult InsertMemoryFile(const std::string& DestPath, const FindData& FindFileData, TGetDataEvent OnGetData);
  InsertResult InsertMemoryFileW(const std::u16string& DestPath, const FindData& FindFileData,
                                 TGetDataEvent OnGetData);
  TDirEntry* InsertDir(const std::string& DestPath, const std::string& DirPath, const std::string& FileSpecs,
                       bool Recursive, bool SavePath);
  TDirEntry* InsertDirW(const std::u16string& DestPath, const std::u16string& DirPath,
                        const std::u16string& FileSpecs, bool Recursive, bool SavePath);
  std::int64_t FindFile(const std::string& Directory, const std::string& FileToFind) const;
  // Everything the layout left out since ClearAll (same name, missing source, name too long, ...), in order.
  const std::vector<LeftOutEntry>& LeftOut() const { return CDFiles.Tree.left_out(); }

  // --- 5. image layout ---
  // Sorts the tree and gives every entry its sectors; answers the image size in sectors (0 when the layout
  // cannot be made: then ErrorNumber is beDataNotPrepared and ErrorString says why).
  std::uint32_t Prepare();

  // --- 6. writing ---
  bool Burn();
  bool BurnISOImage(const std::string& FileName);
  bool BurnISOImageW(const std::u16string& FileName);
  // Writes the prepared layout into an image file on worker threads; OnWriteDone reports the end. False when
  // the layout is not prepared (beDataNotPrepared) or the file cannot be created (beErrorCreatingFile).
  bool BuildISOImage(const std::string& FileName);
  // Whether FileName is the same file as a source of the layout or the boot image (BuildISOImage refuses it).
  bool ImageIsOwnSource(const std::string& FileName) const;
  bool BuildISOImageW(const std::u16string& FileName);

  // --- 7. erase ---
  bool EraseDisc(bool Quick);

  // --- 8. verification ---
  bool VerifyDisc(bool StopOnMismatch, bool FireVerifyEventOnAllFiles);
  std::uint32_t VerifySize() const { return CDFiles.VerifySize.load(); }
  std::uint32_t VerifyProgress() const;
  // Why file FileId failed the last verification, in words (empty when it passed or was not verified); read
  // when its OnVerifyDone report arrives, or after the final one.
  std::string VerifyFailureText(std::int32_t FileId) const;

  // --- 9. duplicate files ---
  bool GenerateSmartReferences();
  std::uint32_t SmartReferencesSize() const;
  std::uint32_t SmartReferencesProgress() const;

  // --- 10. sessions and images ---
  // Imports the tree of session SessionNo (0: the last) of the disc into the layout directory DestPath (the
  // root when there is none) as imported entries; answers the session number, or -1 when the session
  // cannot be found, its tree is refused, or its file system is incomplete (a burn that failed or was stopped
  // left it: CheckSessionFileSystem) (ErrorString says why; nothing is inserted then).
  std::int32_t ImportSession(std::uint8_t SessionNo, const std::string& DestPath);
  std::int32_t ImportSessionW(std::uint8_t SessionNo, const std::u16string& DestPath);
  std::u16string ReadVolumeLabelOfDisc(std::uint8_t SessionNo);
  // Imports the tree of an image file into the root; false when the file cannot be opened or its tree is
  // refused.
  bool MountISOImage(const std::string& ISOFileName);

  // --- 11. layout queries by file id (0 .. FilesCount - 1; an invalid id gives "", false or -1) ---
  std::int32_t FilesCount() const { return CDFiles.Tree.FileCounter; }
  std::u16string SourcePath(std::int32_t FileId) const;
  std::u16string DestinationPath(std::int32_t FileId) const;
  std::u16string FileName(std::int32_t FileId) const;
  std::string ShortFileName(std::int32_t FileId) const;
  std::int64_t FileSize(std::int32_t FileId) const;
  bool IsDirectory(std::int32_t FileId) const;
  std::int64_t FileAddress(std::int32_t FileId) const;  // bytes on the disc
  std::int32_t DirsCount() const { return CDFiles.Tree.DirCounter; }
  std::u16string DirName(std::int32_t DirId) const;
  std::int32_t ReadingFile() const { return CDFiles.ReadingFile.load(); }
  std::int32_t WritingFile() const { return CDFiles.WritingFile.load(); }

  // Sets ErrorNumber to beAbortedByUser, ComponentStatus to bsAborting and the abort flag; the running job's
  // threads stop at their next step and the job ends through its done event.
  void AbortOperation();

  // Any thread: queues a burner message for WndProc on the main thread. False without a window (no owner):
  // the worker then calls its handler copy itself.
  bool PostMessage(unsigned Msg, std::intptr_t WParam, std::intptr_t LParam);
  // Main thread: raises the event of a burner message when its handler is assigned (Sender = the component,
  // DeviceId 0). A write-done message first joins the finished write's threads.
  void WndProc(unsigned Msg, std::intptr_t WParam, std::intptr_t LParam);

  // Where image builds record their part files (fs/part_file.h): the owner's instance folder with its
  // trailing "/"; empty (the default): not recorded. Main thread, between jobs.
  void set_part_file_records(std::string folder) { part_file_records_ = std::move(folder); }
  // Test hook: where image builds write (default: ImageFileSink::open).
  void set_image_sink_factory_for_tests(ImageSinkFactory factory) { sink_factory_ = std::move(factory); }
  // Whether a job runs: from its start until its done event was raised (with a window, its threads are
  // joined before the event; without one, the next job or the destructor joins them).
  bool job_running() const;

  // The two records (public as in the engine's other units, which work on them).
  TCDFiles CDFiles;
  TSCSIDevice Device;

 private:
  struct Alive {
    bool alive = true;  // main thread only
  };

  bool StartBurn();
  std::int32_t import_session(std::uint8_t session_no, const std::string* image, const std::u16string& dest);
  bool worker_running() const;  // an erase, verify or duplicate search has not ended
  void join_workers();          // main thread: joins the ended ones
  bool prepare_medium(std::uint32_t& udf_session_start);  // disc write of the layout: format, first sector
  const TFileEntry* file_by_id(std::int32_t file_id) const;
  void report_write_done(void* worker, bool failed);  // any thread
  void finish_job();                                   // main thread: joins the finished job's threads
  std::unique_ptr<WriteJob> release_job();             // main thread: takes the job out under job_mutex_

  MainExecutor* window_ = nullptr;  // borrowed; null without an owner
  std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();  // posted events check it: the component may be gone
  ImageSinkFactory sink_factory_;
  std::string part_file_records_;
  std::unique_ptr<ImageSink> pending_sink_;  // made by BuildISOImage, handed to the write thread by StartBurn
  std::atomic<bool> job_done_{true};         // the job's done report was made (worker thread without a window)
  // AbortOperation may come from another thread while the main thread replaces the job: every change of
  // job_ and every read off the main thread holds job_mutex_; a job is destroyed (threads joined) outside it.
  mutable std::mutex job_mutex_;
  std::atomic<bool> shutting_down_{false};  // the destructor runs: erase waits end early
  std::unique_ptr<TEraseThread> erase_;
  std::unique_ptr<TVerifyDiscThread> verify_;
  std::unique_ptr<TSmartReferenceThread> smart_;
  std::unique_ptr<WriteJob> job_;  // last: its threads use the records above
};

}  // namespace sorvin::burner
