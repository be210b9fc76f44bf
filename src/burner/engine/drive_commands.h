#pragma once
// drive_commands.h: the engine's MMC vocabulary, one small function per drive command (each clears a command
// block, fills its CDB, sends it through ExecSCSICommand and converts the big-endian fields it keeps), and the
// queries built on them: the medium in the drive, what the drive can do, whether the disc can be written or
// erased, sessions, free and total blocks, the write parameters page, speeds, the drive buffer and the
// throughput of reads and writes.
// Threads: whichever thread runs the one engine operation. Nothing throws; every command answers through its
// Boolean result and the drive record's sense fields.

#include <cstdint>
#include <ctime>

#include "burner/engine/scsi_device.h"

namespace sorvin::burner {

// --- helpers (big-endian fields, bits, sectors) ---
std::uint16_t CvtEndians2(std::uint16_t value);
std::uint32_t CvtEndians4(std::uint32_t value);
int BitTest(std::uint32_t Bits, int Bit);
std::uint32_t Sectors(std::int64_t Bytes);  // 2048-byte sectors, rounded up

// --- commands ---
bool TestUnitReady(TSCSIDevice& Device);
bool Rewind(TSCSIDevice& Device);
bool FormatUnit(TSCSIDevice& Device, std::uint8_t FormatCode, std::uint8_t* Buffer, std::uint32_t Len);
bool Inquiry(TSCSIDevice& Device, std::uint8_t* Buffer);  // 64 bytes
bool LoadMedium(TSCSIDevice& Device, bool Immediate);
bool EjectMedium(TSCSIDevice& Device, bool Immediate);
bool LockMedium(TSCSIDevice& Device);
bool UnlockMedium(TSCSIDevice& Device);
bool Read10(TSCSIDevice& Device, std::uint32_t Sector, std::uint16_t Count, std::uint8_t* Buffer);
bool Write10(TSCSIDevice& Device, std::uint32_t Sector, std::uint16_t Count, std::uint32_t Len, std::uint8_t* Buffer);
bool FlushCache(TSCSIDevice& Device, bool Immed);
bool ReadTOC(TSCSIDevice& Device, std::uint8_t Format, std::uint8_t Track, bool MSF, std::uint8_t* Buffer,
             std::uint16_t Len);
bool GetConfiguration(TSCSIDevice& Device, std::uint8_t* Buffer, std::uint16_t Len, std::uint16_t Feature);
bool ReadDiscInformation(TSCSIDevice& Device, std::uint8_t* Buffer, std::uint16_t Len);
bool ReadTrackInformation(TSCSIDevice& Device, std::uint8_t Track);  // into Device.TrackInformation
// READ TRACK INFORMATION of the first track of a session (address type 2), into Device.TrackInformation.
bool ReadSessionTrackInformation(TSCSIDevice& Device, std::uint32_t Session);
bool ReserveTrack(TSCSIDevice& Device, std::uint32_t Size);
bool ModeSelect(TSCSIDevice& Device, std::uint8_t* Buffer, std::uint16_t Len);
bool ModeSense10(TSCSIDevice& Device, std::uint8_t* Buffer, std::uint16_t Len, std::uint8_t Page, bool Default);
bool CloseTrack(TSCSIDevice& Device, bool Track, bool Immediate, std::uint8_t Number);
bool CloseDVDTrack(TSCSIDevice& Device, bool Immediate, std::uint8_t Function, std::uint8_t Number);
bool ReadBufferCapacity(TSCSIDevice& Device);
bool Erase(TSCSIDevice& Device, bool Quick);
bool SetStreaming(TSCSIDevice& Device, std::uint8_t* Buffer, std::uint16_t Len);
bool SetCDSpeed(TSCSIDevice& Device, std::uint16_t ReadSpeed, std::uint16_t WriteSpeed);
bool SendDVDStructure(TSCSIDevice& Device, std::uint8_t Format, std::uint8_t* Buffer, std::uint16_t Len);
bool GetFormatCapacityRaw(TSCSIDevice& Device, std::uint8_t* Buffer);  // READ FORMAT CAPACITIES, 124 bytes

// --- derived operations ---
bool JustLinkCapable(TSCSIDevice& Device);
bool UnlockDrive(TSCSIDevice& Device);
TMedium DiscIs(TSCSIDevice& Device);
bool GetDeviceCapabilities(TSCSIDevice& Device);
bool DeviceIsBurner(const TSCSIDevice& Device);
bool DeviceCan(TSCSIDevice& Device, std::uint8_t Id);
bool SetWriteParams(TSCSIDevice& Device, bool TestWrite, bool BurnProof, bool NextSession, TMedium Medium);
bool Writable(TSCSIDevice& Device);
bool Erasable(TSCSIDevice& Device);
std::int32_t SessionsOnDisc(TSCSIDevice& Device);
std::int32_t TracksOnDisc(TSCSIDevice& Device);
std::uint32_t GetFormatCapacity(TSCSIDevice& Device);
std::uint32_t GetFreeBlocksOnDisc(TSCSIDevice& Device);
std::uint32_t GetTotalBlocksOnDisc(TSCSIDevice& Device);
void SetDeviceSpeed(TSCSIDevice& Device, std::uint16_t ReadSpeed, std::uint16_t WriteSpeed);
std::uint16_t GetDeviceMaxReadSpeed(TSCSIDevice& Device);
std::uint16_t GetReadSpeed(TSCSIDevice& Device);
std::uint16_t GetDeviceMaxWriteSpeed(TSCSIDevice& Device);
std::uint16_t GetMaxWriteSpeed(TSCSIDevice& Device);
std::uint16_t GetWriteSpeed(TSCSIDevice& Device);
bool SetPerformance(TSCSIDevice& Device, std::uint32_t StartLBA, std::uint32_t EndLBA, std::uint32_t ReadTime,
                    std::uint32_t ReadSize, std::uint32_t WriteTime, std::uint32_t WriteSize);
bool SendDVDStructureTimeStamp(TSCSIDevice& Device, std::time_t Time);
std::uint32_t GetDeviceBufferSize(TSCSIDevice& Device);
std::uint32_t GetDeviceBufferPosition(TSCSIDevice& Device);

// --- throughput ---
void QPerfDeviceInit(TSCSIDevice& Device);
void QPerfDeviceAdd(TSCSIDevice& Device, std::int64_t Bytes, std::int64_t Ticks);
std::uint32_t QPerfDeviceGet(const TSCSIDevice& Device);  // bytes per second, rounded up
std::uint16_t BMWriteSpeed(TSCSIDevice& Device);
std::uint16_t BMReadSpeed(TSCSIDevice& Device);

}  // namespace sorvin::burner
