#pragma once
// drive_transport.h: finding the drives, selecting one, and the single door every drive command of the
// engine goes through (ExecSCSICommand), with the drive command trace log.
// The drives are those of the process-wide drive registry, in its order, so index i is the same drive for
// the burner, the CD components and the tray. Commands reach the drive through the registry's transport
// (SG_IO for /dev/sr*, the emulated recorder for virtual drives).
// Threads: one operation at a time (main thread, or the worker of the running job). Nothing throws: results
// are SRB status bytes (1 = success, 4 = error) and Booleans; sense data lands in the drive record.

#include <cstdint>
#include <string>

#include "burner/engine/scsi_device.h"

namespace sorvin::burner {

// Resets the drive record (keeping BurnProof and FinalizeDisc), opens the trace log Reserved1 when it is not
// empty, fills the command-name table and lists the drives. True when at least one drive is listed.
// NoInternalASPI and ASPIDLLPath name the ASPI layer, which has no counterpart here: asking for it lists
// nothing.
bool InitializeASPI(TSCSIDevice& Device, bool NoInternalASPI, const std::string& ASPIDLLPath,
                    const std::string& Reserved1);
void OpenDevice(TSCSIDevice& Device);  // fills the command-name table
bool SelectDevice(TSCSIDevice& Device, std::uint8_t Id);
bool SelectDeviceByLetter(TSCSIDevice& Device, char DriveLetter);
// The entry's display name; empty at or past NoOfDevices.
std::string GetDeviceName(const TSCSIDevice& Device, std::uint8_t Id);
std::uint16_t GetDeviceCount(const TSCSIDevice& Device);
// Carries one command block to the selected drive and back: status 1 or 4, the sense data in SenseArea and
// the target status in SRB_TargStat. With Retry, a command the drive refused because its medium changed
// (UNIT ATTENTION 06/28, which Linux hands to the sender of the next command) goes again on the drive's
// transport taken afresh, as long as the drive keeps reporting the change (at most 8 more times).
// Status 4 without a transport. Nothing is logged and the drive record's sense fields stay as they are.
std::uint8_t SPTISendASPI32Command(TSCSIDevice& Device, TSRB_ExecSCSICmd& srb, bool Retry);
// Sends one command to the selected drive (SPTISendASPI32Command without the retry): fills in the
// address, sends, keeps the sense data, sets TargetBusy, sets DeviceError when the drive answered with an
// additional sense code (else the pending one stays), and writes one trace line. Without a transport or a
// selected drive: status 4, nothing sent or logged.
std::uint8_t ExecSCSICommand(TSCSIDevice& Device, TSRB_ExecSCSICmd& srb);
// Frees the trace log and lets go of the drive.
void CloseDevice(TSCSIDevice& Device);

// The trace line of one command, without the line end (exposed for tests of its exact format).
std::string trace_line(const TSCSIDevice& Device, const TSRB_ExecSCSICmd& srb, int minute, int second,
                       int millisecond);

}  // namespace sorvin::burner
