#pragma once
// scsi_device.h: the drive record of the engine (TSCSIDevice): the drive list, the selected drive, the state
// of its last command, what the drive and its medium can do, speeds and throughput, and the write options.
// Drives come from the process-wide drive registry (platform/drives), so drive index i here is the same drive
// as index i of the CD components and the tray.
// Threads: written on the main thread and, while a disc job runs, by its worker (one operation at a time);
// the pending drive error is atomic so the main thread can consume it at any time.

#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sorvin::scsi {
class ScsiTransport;
}

namespace sorvin::burner {

// The disc type the drive reports (DiscIs); 0 means no disc, values below 4 are CD media.
enum TMedium : std::uint8_t {
  mtUNKNOWN = 0, mtCDROM = 1, mtCDR = 2, mtCDRW = 3, mtDVDROM = 4, mtDVDR = 5, mtDVDRAM = 6, mtDVDRW = 7,
  mtDVDRWRO = 8, mtDVDRWSR = 9, mtDVDPLUSRW = 10, mtDVDPLUSR = 11, mtDVDPLUSRDL = 12, mtBDROM = 13, mtBDRSR = 14,
  mtBDRRR = 15, mtBDRE = 16, mtHDDVDROM = 17, mtHDDVDR = 18, mtHDDVDRAM = 19, mtDDCDROM = 20, mtDDCDR = 21,
  mtDDCDRW = 22,
};

// Fixed-format sense data as the drive returns it (SPC-4 4.5.3), 32 bytes.
struct TSENSE {
  std::uint8_t ErrorCode = 0;
  std::uint8_t SegmentNum = 0;
  std::uint8_t SenseKey = 0;
  std::uint8_t InfoByte0 = 0, InfoByte1 = 0, InfoByte2 = 0, InfoByte3 = 0;
  std::uint8_t AddSenLen = 0;
  std::uint8_t ComSpecInf0 = 0, ComSpecInf1 = 0, ComSpecInf2 = 0, ComSpecInf3 = 0;
  std::uint8_t AddSenseCode = 0;  // ASC
  std::uint8_t AddSenQual = 0;    // ASCQ
  std::uint8_t FieldRepUCode = 0;
  std::uint8_t SenKeySpec15 = 0, SenKeySpec16 = 0, SenKeySpec17 = 0;
  std::array<std::uint8_t, 14> AddSenseBytes{};
};
static_assert(sizeof(TSENSE) == 32);

// The block a fixed-format sense names: its INFORMATION field when the VALID bit is set (for a medium error
// the block that failed), else -1.
inline std::int64_t sense_information_block(const TSENSE& sense) {
  if ((sense.ErrorCode & 0x80) == 0) return -1;
  return (std::int64_t{sense.InfoByte0} << 24) | (std::int64_t{sense.InfoByte1} << 16) |
         (std::int64_t{sense.InfoByte2} << 8) | std::int64_t{sense.InfoByte3};
}

// One command to the selected drive, in the layout every command builder fills (cleared first).
struct TSRB_ExecSCSICmd {
  std::uint8_t SRB_Cmd = 0;      // 2 = execute SCSI command
  std::uint8_t SRB_Status = 0;   // 0 pending, 1 completed, 4 error
  std::uint8_t SRB_HaId = 0;
  std::uint8_t SRB_Flags = 0;    // 0x08 data from the drive, 0x10 data to the drive (0x40 event notify)
  std::uint8_t SRB_Target = 0;
  std::uint8_t SRB_Lun = 0;
  std::uint32_t SRB_BufLen = 0;
  std::uint8_t* SRB_BufPointer = nullptr;  // borrowed for the command
  std::uint8_t SRB_SenseLen = 0;
  std::uint8_t SRB_CDBLen = 0;   // 6, 10 or 12
  std::uint8_t SRB_TargStat = 0; // target status; 8 = busy
  std::array<std::uint8_t, 16> CDBByte{};
  std::array<std::uint8_t, 32> SenseArea{};
};

inline constexpr std::uint8_t SRB_DIR_IN = 0x08;
inline constexpr std::uint8_t SRB_DIR_OUT = 0x10;
inline constexpr std::uint8_t SRB_EVENT_NOTIFY = 0x40;
inline constexpr std::uint8_t SS_COMP = 1;
inline constexpr std::uint8_t SS_ERR = 4;

// One drive of the list (133 bytes in the original layout).
struct TDeviceEntry {
  char DriveLetter = '?';
  std::uint8_t DeviceType = 0;   // 5 = CD/DVD device
  std::uint8_t HostAdapter = 0;
  std::uint8_t Target = 0;
  std::uint8_t Lun = 0;
  std::string Name;              // "ha:target:lun,X: vendor product revision "
};

// What the drive can read and write (filled by the capability query).
struct TDC {
  bool Read_CDR = false, Read_CDRW = false, Read_Method2 = false, Read_DVDR = false, Read_DVDRW = false,
       Read_DVDRAM = false, Read_DVDPLUSR = false, Read_DVDPLUSRDL = false, Read_DVDPLUSRW = false,
       Read_DVDROM = false, Read_BDROM = false, Read_BDR = false, Read_BDRE = false, Read_HDDVDROM = false,
       Read_HDDVDR = false, Read_HDDVDRAM = false, Write_CDR = false, Write_CDRW = false, Write_DVDR = false,
       Write_DVDRW = false, Write_DVDRAM = false, Write_DVDPLUSR = false, Write_DVDPLUSRDL = false,
       Write_DVDPLUSRW = false, Write_BDR = false, Write_BDRE = false, Write_HDDVDR = false,
       Write_HDDVDRAM = false, TestWrite = false, UnderRunProtection = false;
};

// Capabilities page (mode page 2Ah) as kept; speeds in KB/s, host byte order.
struct TModePage2A {
  std::uint8_t PageCode = 0, PageLen = 0, ReadInfo = 0, WriteInfo = 0, OtherInfo = 0, CDDASupported = 0,
               Lock = 0, SepChanVol = 0;
  std::uint16_t MaxReadSpeed = 0, NumVolLevels = 0, BufferSize = 0, CurReadSpeed = 0;
  std::uint8_t Reserved16 = 0, BCK = 0;
  std::uint16_t MaxWriteSpeed = 0, CurWriteSpeed = 0;
  std::array<std::uint8_t, 50> Others{};
  std::uint16_t DeviceMaxReadSpeed = 0, DeviceMaxWriteSpeed = 0;
};

// Write parameters page (mode page 05h), kept as its bytes: PageCode [0], PageLen [1], WriteType [2],
// TrackMode [3], DBType [4], LinkSize [5], Init_App_Code [7], SessionFormat [8], PacketSize [10..13],
// PauseLength [14..15], MediaCatNo [16..31], ISRC [32..47], SubHeader [48..51], Vendors [52..71].
struct TModePage05 {
  std::array<std::uint8_t, 72> bytes{};
};

// READ TRACK INFORMATION reply, 32-bit fields in host order.
struct TTrackInformation {
  std::uint16_t DataLength = 0;
  std::uint8_t TrackNumber = 0, SessionNumber = 0, Reserved1 = 0, info1 = 0, info2 = 0, Reserved2 = 0;
  std::uint32_t TrackStartAddress = 0, NextWritableAddress = 0, FreeBlocks = 0, FixedPacketSize = 0,
                TrackSize = 0, LastRecordedAddress = 0;
  std::uint8_t TrackNumber2 = 0, SessionNumber2 = 0;
};

// READ DISC INFORMATION reply as the bytes the drive sent (64 bytes room).
struct TDiscInformation {
  std::array<std::uint8_t, 64> bytes{};
  std::uint8_t info() const { return bytes[2]; }  // bits 0-1 disc status, 2-3 last session, bit 4 erasable
  std::uint8_t Sessions() const { return bytes[4]; }
  std::uint8_t LastTrackOfLastSession() const { return bytes[6]; }
};

// GET CONFIGURATION reply as kept (114 bytes room).
struct TConfigHeader {
  std::array<std::uint8_t, 114> bytes{};
};

struct TSCSIDevice {
  // One drive operation at a time: a worker holds this around each of its commands (or command groups), the
  // component's queries around theirs, so a query of the page never interleaves with a worker's command.
  mutable std::recursive_mutex CommandLock;

  // --- handle and transport ---
  std::int32_t Handle = -1;              // >= 0 while the selected drive's transport is open
  scsi::ScsiTransport* transport = nullptr;  // borrowed from the drive registry while selected
  bool CloseFH = true;                   // close the drive handle after each command
  bool DoNotUseSPTI = false;
  bool ASPIInitialized = false;
  bool UsingSPTI = false;
  std::uint32_t LastWinError = 0;        // system error (errno) of the last command
  std::array<std::string, 256> cn;       // command names by operation code, 22 characters each
  std::unique_ptr<std::ofstream> fdbg;   // drive command trace log, null when off
  std::unique_ptr<std::ofstream> fdbg2;  // the second log that DeviceCan 72 opens
  std::vector<std::uint8_t> tmpBuffer = std::vector<std::uint8_t>(65535);

  // --- drive list and selection ---
  std::array<TDeviceEntry, 26> Devices{};
  std::uint16_t NoOfDevices = 0;
  char DriveLetter = '?';
  std::uint8_t DeviceType = 255;
  std::int32_t SelectedDevice = -1;      // index into the drive list, -1 when none
  std::uint8_t HaID = 255, Target = 255, Lun = 255;
  std::string Vendor, ProductID, ProductRev;

  // --- state of the last command ---
  TSENSE LastSenseInfo;
  bool TargetBusy = false;
  // The drive error waiting to be read: ASC * 256 + ASCQ of the last failed command, 0 when none. Reading it
  // through the component's ErrorNumber / ErrorString consumes it.
  std::atomic<std::uint32_t> DeviceError{0};
  // The block that command's sense data names (its INFORMATION field, SPC-4 4.5.3), -1 when it names none.
  std::atomic<std::int64_t> DeviceErrorBlock{-1};
  // A command that failed on the way rather than in the drive (DeviceError beShortTransfer or
  // beTransportFault): what happened, in words, for the error text. Written with DeviceError by
  // ExecSCSICommand, taken with it.
  void set_transport_error(std::uint32_t error, std::string reason) {
    std::lock_guard lock(ErrorReasonLock);
    DeviceErrorReason = std::move(reason);
    DeviceErrorBlock = -1;
    DeviceError = error;
  }
  std::string device_error_reason() const {
    std::lock_guard lock(ErrorReasonLock);
    return DeviceErrorReason;
  }
  // What went wrong on the way with the last command sent (error 0 when nothing did); the sender's thread
  // writes it under CommandLock.
  struct TransportFault {
    std::uint32_t error = 0;  // beShortTransfer or beTransportFault
    std::string text;
  } LastTransportFault;

  // --- medium and drive facts ---
  TMedium Medium = mtUNKNOWN;
  std::uint16_t CurrentProfile = 0;
  TTrackInformation TrackInformation;
  TDiscInformation DiscInformation;
  TDiscInformation BGFDI;
  TConfigHeader ConfigHeader;
  TModePage2A ModePage2A;
  TDC dc;
  TModePage05 ModePage05;
  bool TV = false;                       // drive quirk: WRITE (10) sent with a 16-bit block address
  char SonyPowerBurn = 0;
  std::atomic<std::uint32_t> DeviceBufferSize{0};
  std::atomic<std::uint32_t> DeviceBufferPosition{0};

  // --- speeds and throughput ---
  std::uint16_t WriteSpeed = 0, ReadSpeed = 0;  // last requested by SetDeviceSpeed (KB/s)
  std::uint16_t MaxReadSpeed = 0, CurReadSpeed = 0, MaxWriteSpeed = 0, CurWriteSpeed = 0;
  double bmWStart = 0, bmWStop = 0, bmWTotal = 0, bmWSize = 0;
  double bmRStart = 0, bmRStop = 0, bmRTotal = 0, bmRSize = 0;
  std::uint16_t bmWCounter = 0;
  std::uint8_t bmRCounter = 0;
  std::uint16_t bmWriteSpeed = 0, bmReadSpeed = 0, bmAvgWriteSpeed = 0, bmAvgReadSpeed = 0;
  std::array<std::int64_t, 64> qTime{};
  std::array<std::int64_t, 64> qBytes{};
  std::int32_t qIndex = 0;
  double QPFreq = 0;  // milliseconds per performance-counter tick

  // --- erase ---
  std::function<void(void* Sender, std::uint8_t DeviceId, bool EraseFailed)> cbEraseDone;  // copied by EraseDisc
  bool QuickErase = false;

  // --- write options ---
  bool BurnProof = true;
  bool TestWrite = false;
  bool FinalizeDisc = false;
  bool FinalizeTrack = false;
  bool PerformOPC = false;

  // --- error texts ---
  std::string ErrStr;
  std::u16string ErrStrW;

 private:
  mutable std::mutex ErrorReasonLock;
  std::string DeviceErrorReason;  // guarded by ErrorReasonLock
};

}  // namespace sorvin::burner
