#pragma once
// scsi_device.h: the drive record of the engine (TSCSIDevice): the selected drive, the state of its last
// command and the write options. This build has no drive transport yet: the drive list is empty, and the
// fields below are the ones the component and the image path use. The drive transport, command set, erase
// and verification fill in the rest of the record.
// Threads: written on the main thread and, while a disc job runs, by its worker; the pending drive error is
// atomic so the main thread can consume it at any time.

#include <atomic>
#include <cstdint>
#include <string>

namespace sorvin::burner {

// The disc type the drive reports (DiscIs); 0 means no disc, values below 4 are CD media.
enum TMedium : std::uint8_t {
  mtUNKNOWN = 0, mtCDROM = 1, mtCDR = 2, mtCDRW = 3, mtDVDROM = 4, mtDVDR = 5, mtDVDRAM = 6, mtDVDRW = 7,
  mtDVDRWRO = 8, mtDVDRWSR = 9, mtDVDPLUSRW = 10, mtDVDPLUSR = 11, mtDVDPLUSRDL = 12, mtBDROM = 13, mtBDRSR = 14,
  mtBDRRR = 15, mtBDRE = 16, mtHDDVDROM = 17, mtHDDVDR = 18, mtHDDVDRAM = 19, mtDDCDROM = 20, mtDDCDR = 21,
  mtDDCDRW = 22,
};

// The sense data of the last failed command that the engine keeps.
struct TSENSE {
  std::uint8_t SenseKey = 0;
  std::uint8_t ASC = 0;   // additional sense code
  std::uint8_t ASCQ = 0;  // additional sense code qualifier
};

struct TSCSIDevice {
  std::int32_t Handle = -1;          // drive handle, -1 when closed
  std::uint16_t NoOfDevices = 0;     // drives found by InitializeASPI
  std::int32_t SelectedDevice = -1;  // index into the drive list, -1 when none
  // The drive error waiting to be read: ASC * 256 + ASCQ of the last failed command, 0 when none. Reading it
  // through the component's ErrorNumber / ErrorString consumes it.
  std::atomic<std::uint32_t> DeviceError{0};
  TSENSE LastSenseInfo;
  TMedium Medium = mtUNKNOWN;

  // Write options (properties of the component).
  bool BurnProof = true;
  bool TestWrite = false;
  bool FinalizeDisc = false;
  bool CloseFH = true;  // close the drive handle after each command

  // The last error texts handed out (8-bit and wide forms).
  std::string ErrStr;
  std::u16string ErrStrW;
};

}  // namespace sorvin::burner
