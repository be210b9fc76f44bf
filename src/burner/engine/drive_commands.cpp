// The command builders: one MMC command each, sent through ExecSCSICommand.
#include "burner/engine/drive_commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "burner/engine/drive_transport.h"
#include "platform/scsi/big_endian.h"
#include "platform/exec/tick_clock.h"

namespace sorvin::burner {

namespace {

// Every builder goes through here. The CDB length is the size of the brace list, so a 6-, 10- or
// 12-byte command is sized by how many bytes the caller lists, and SRB_EVENT_NOTIFY is always set
// alongside the direction. With no buffer the length sent is 0, whatever Length says. The raw SRB
// status comes back, and the callers judge it with ok or ok_or_pending.
std::uint8_t send(TSCSIDevice& Device, std::initializer_list<std::uint8_t> cdb, std::uint8_t direction = 0,
                  std::uint8_t* buffer = nullptr, std::uint32_t length = 0) {
  TSRB_ExecSCSICmd srb;  // a builder starts from a cleared block
  srb.SRB_Flags = static_cast<std::uint8_t>(direction | SRB_EVENT_NOTIFY);
  srb.SRB_BufPointer = buffer;
  srb.SRB_BufLen = buffer ? length : 0;
  srb.SRB_CDBLen = static_cast<std::uint8_t>(cdb.size());
  std::copy(cdb.begin(), cdb.end(), srb.CDBByte.begin());
  return ExecSCSICommand(Device, srb);
}

// Strict success: only SS_COMP counts.
bool ok(std::uint8_t status) { return status == SS_COMP; }
// Also accepts a status of 0. FORMAT UNIT, SYNCHRONIZE CACHE, MODE SELECT, MODE SENSE, BLANK and
// the DVD close use this looser test.
bool ok_or_pending(std::uint8_t status) { return status == SS_COMP || status == 0; }

// Returns the byte of v that starts at bit shift, which is how every multi-byte CDB field is laid
// out big-endian; hi(0x00012345, 16) is 0x01.
std::uint8_t hi(std::uint32_t v, int shift) { return static_cast<std::uint8_t>(v >> shift); }

// Steady-clock nanoseconds. QPerfDeviceInit sets QPFreq for this unit, so the ring's ticks convert
// to milliseconds.
std::int64_t performance_ticks() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Times one transfer with the tick counter for the averages since selection.
void add_average(double& start, double& stop, double& total, double& size, std::uint16_t& average,
                 std::uint32_t bytes, std::uint16_t fallback, double began_ms) {
  // Each call restarts the window at began_ms and adds only this transfer's elapsed milliseconds
  // to total, so average is a running KiB per second since SelectDevice zeroed the totals. For
  // example, 1,048,576 bytes over a total of 500 ms give 1024 / 0.5 = 2048. The fallback, the
  // current drive speed, stands only while total is still 0.
  start = began_ms;
  stop = tick_clock().GetTickCount();
  total += stop - start;
  size += bytes;
  if (average == 0) average = fallback;
  if (total > 0) average = static_cast<std::uint16_t>(std::lround(size / 1024.0 / (total / 1000.0)));
}

}  // namespace

// Byte swaps: CvtEndians2 turns 0x1234 into 0x3412, and CvtEndians4 turns 0x11223344 into
// 0x44332211.
std::uint16_t CvtEndians2(std::uint16_t value) { return static_cast<std::uint16_t>((value >> 8) | (value << 8)); }
std::uint32_t CvtEndians4(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}
// Gives 1 when bit Bit of Bits is set, else 0.
int BitTest(std::uint32_t Bits, int Bit) { return static_cast<int>((Bits >> Bit) & 1); }
// Rounds up to whole 2048-byte sectors: 2048 bytes give 1 and 2049 give 2. Zero or negative sizes
// give 0.
std::uint32_t Sectors(std::int64_t Bytes) { return Bytes <= 0 ? 0 : static_cast<std::uint32_t>((Bytes + 2047) / 2048); }

bool TestUnitReady(TSCSIDevice& Device) { return ok(send(Device, {0x00, 0, 0, 0, 0, 0})); }
bool Rewind(TSCSIDevice& Device) { return ok(send(Device, {0x01, 0, 0, 0, 0, 0})); }

bool FormatUnit(TSCSIDevice& Device, std::uint8_t FormatCode, std::uint8_t* Buffer, std::uint32_t Len) {
  return ok_or_pending(send(Device, {0x04, FormatCode, 0, 0, 0, 0}, SRB_DIR_OUT, Buffer, Len));
}

bool Inquiry(TSCSIDevice& Device, std::uint8_t* Buffer) {
  return ok(send(Device, {0x12, 0, 0, 0, 64, 0}, SRB_DIR_IN, Buffer, 64));
}

bool LoadMedium(TSCSIDevice& Device, bool Immediate) {
  // START STOP UNIT byte 4: 3 sets LoEj and Start, which loads; EjectMedium sends 2, LoEj alone.
  // Byte 1 bit 0 is Immed, so the drive answers before the tray finishes.
  return ok(send(Device, {0x1B, static_cast<std::uint8_t>(Immediate ? 1 : 0), 0, 0, 3, 0}));
}
bool EjectMedium(TSCSIDevice& Device, bool Immediate) {
  return ok(send(Device, {0x1B, static_cast<std::uint8_t>(Immediate ? 1 : 0), 0, 0, 2, 0}));
}
// PREVENT/ALLOW byte 4: 1 prevents removal and 0 allows it.
bool LockMedium(TSCSIDevice& Device) { return ok(send(Device, {0x1E, 0, 0, 0, 1, 0})); }
bool UnlockMedium(TSCSIDevice& Device) { return ok(send(Device, {0x1E, 0, 0, 0, 0, 0})); }

// The transfer length is always Count whole 2048-byte sectors, so Buffer must hold Count * 2048
// bytes, at most 65535 sectors per call. Timing and the throughput ring are updated only on
// success, so failed reads leave the averages alone.
bool Read10(TSCSIDevice& Device, std::uint32_t Sector, std::uint16_t Count, std::uint8_t* Buffer) {
  const double began = tick_clock().GetTickCount();
  const std::int64_t ticks = performance_ticks();
  const bool result = ok(send(Device, {0x28, 0, hi(Sector, 24), hi(Sector, 16), hi(Sector, 8), hi(Sector, 0), 0,
                                       hi(Count, 8), hi(Count, 0), 0},
                              SRB_DIR_IN, Buffer, std::uint32_t{Count} * 2048));
  if (result) {
    const std::uint32_t bytes = std::uint32_t{Count} * 2048;
    add_average(Device.bmRStart, Device.bmRStop, Device.bmRTotal, Device.bmRSize, Device.bmAvgReadSpeed, bytes,
                Device.CurReadSpeed, began);
    ++Device.bmRCounter;
    QPerfDeviceAdd(Device, bytes, performance_ticks() - ticks);
  }
  return result;
}

// Unlike Read10, the byte count is the caller's Len and is not derived from Count. The drive is
// told Count blocks while Len bytes are sent, so Len must match Count blocks of the medium's block
// size. On success the write averages and the ring record Len bytes.
bool Write10(TSCSIDevice& Device, std::uint32_t Sector, std::uint16_t Count, std::uint32_t Len, std::uint8_t* Buffer) {
  const double began = tick_clock().GetTickCount();
  const std::int64_t ticks = performance_ticks();
  const bool result = ok(send(Device, {0x2A, 0, hi(Sector, 24), hi(Sector, 16), hi(Sector, 8), hi(Sector, 0), 0,
                                       hi(Count, 8), hi(Count, 0), 0},
                              SRB_DIR_OUT, Buffer, Len));
  if (result) {
    add_average(Device.bmWStart, Device.bmWStop, Device.bmWTotal, Device.bmWSize, Device.bmAvgWriteSpeed, Len,
                Device.CurWriteSpeed, began);
    ++Device.bmWCounter;
    QPerfDeviceAdd(Device, Len, performance_ticks() - ticks);
  }
  return result;
}

bool FlushCache(TSCSIDevice& Device, bool Immed) {
  // Immed sets bit 1 of byte 1 (value 2), which lets the drive answer before its cache is written
  // out.
  return ok_or_pending(send(Device, {0x35, static_cast<std::uint8_t>(Immed ? 2 : 0), 0, 0, 0, 0, 0, 0, 0, 0}));
}

bool ReadTOC(TSCSIDevice& Device, std::uint8_t Format, std::uint8_t Track, bool MSF, std::uint8_t* Buffer,
             std::uint16_t Len) {
  // MSF sets bit 1 of byte 1, so addresses come back as minute/second/frame instead of LBA. Format
  // goes in byte 2 and the starting track in byte 6.
  return ok(send(Device, {0x43, static_cast<std::uint8_t>(MSF ? 2 : 0), Format, 0, 0, 0, Track, hi(Len, 8), hi(Len, 0), 0},
                 SRB_DIR_IN, Buffer, Len));
}

bool GetConfiguration(TSCSIDevice& Device, std::uint8_t* Buffer, std::uint16_t Len, std::uint16_t Feature) {
  // Byte 1 value 2 asks for the header plus only the one feature named by Feature.
  return ok(send(Device, {0x46, 2, hi(Feature, 8), hi(Feature, 0), 0, 0, 0, hi(Len, 8), hi(Len, 0), 0}, SRB_DIR_IN,
                 Buffer, Len));
}

bool ReadDiscInformation(TSCSIDevice& Device, std::uint8_t* Buffer, std::uint16_t Len) {
  return ok(send(Device, {0x51, 0, 0, 0, 0, 0, 0, hi(Len, 8), hi(Len, 0), 0}, SRB_DIR_IN, Buffer, Len));
}

namespace {
bool read_track_information(TSCSIDevice& Device, std::uint8_t address_type, std::uint32_t number);
}

bool ReadTrackInformation(TSCSIDevice& Device, std::uint8_t Track) { return read_track_information(Device, 1, Track); }

bool ReadSessionTrackInformation(TSCSIDevice& Device, std::uint32_t Session) {
  return read_track_information(Device, 2, Session);
}

namespace {
bool read_track_information(TSCSIDevice& Device, std::uint8_t address_type, std::uint32_t number) {
  std::array<std::uint8_t, 38> reply{};
  // The address type goes in byte 1 (1 for a track, 2 for a session) and the 32-bit number in
  // bytes 2-5. The allocation length is fixed at 38 to match the reply array.
  // Device.TrackInformation is filled only when the command succeeds, so after a failure it keeps
  // its previous contents.
  if (!ok(send(Device, {0x52, address_type, hi(number, 24), hi(number, 16), hi(number, 8), hi(number, 0), 0, 0, 38, 0},
               SRB_DIR_IN, reply.data(), 38)))
    return false;
  const auto be32 = [&](std::size_t at) { return scsi::detail::get_be32(reply, at); };
  auto& t = Device.TrackInformation;
  t.DataLength = static_cast<std::uint16_t>((reply[0] << 8) | reply[1]);
  t.TrackNumber = reply[2];
  t.SessionNumber = reply[3];
  t.Reserved1 = reply[4];
  t.info1 = reply[5];
  t.info2 = reply[6];
  t.Reserved2 = reply[7];
  // From byte 8 on, the fields are 32-bit big-endian block addresses and counts.
  t.TrackStartAddress = be32(8);
  t.NextWritableAddress = be32(12);
  t.FreeBlocks = be32(16);
  t.FixedPacketSize = be32(20);
  t.TrackSize = be32(24);
  t.LastRecordedAddress = be32(28);
  t.TrackNumber2 = reply[32];
  t.SessionNumber2 = reply[33];
  return true;
}
}  // namespace

bool ReserveTrack(TSCSIDevice& Device, std::uint32_t Size) {
  // Size is the track length in blocks, in bytes 5-8.
  return ok(send(Device, {0x53, 0, 0, 0, 0, hi(Size, 24), hi(Size, 16), hi(Size, 8), hi(Size, 0), 0}));
}

bool ModeSelect(TSCSIDevice& Device, std::uint8_t* Buffer, std::uint16_t Len) {
  // Byte 1 value 0x10 sets the PF (page format) bit.
  return ok_or_pending(send(Device, {0x55, 0x10, 0, 0, 0, 0, 0, hi(Len, 8), hi(Len, 0), 0}, SRB_DIR_OUT, Buffer, Len));
}

bool ModeSense10(TSCSIDevice& Device, std::uint8_t* Buffer, std::uint16_t Len, std::uint8_t Page, bool Default) {
  // Default sets the top bit of the page byte, which asks for the drive's default values instead
  // of the current ones.
  return ok_or_pending(send(Device, {0x5A, 0, static_cast<std::uint8_t>(Page | (Default ? 0x80 : 0)), 0, 0, 0, 0,
                                     hi(Len, 8), hi(Len, 0), 0},
                            SRB_DIR_IN, Buffer, Len));
}

bool CloseTrack(TSCSIDevice& Device, bool Track, bool Immediate, std::uint8_t Number) {
  // Track picks close function 1 (close track Number) and otherwise 2 (close the session), judged
  // strictly. CloseDVDTrack passes any function code and also accepts a zero status.
  return ok(send(Device, {0x5B, static_cast<std::uint8_t>(Immediate ? 1 : 0), static_cast<std::uint8_t>(Track ? 1 : 2),
                          0, 0, Number, 0, 0, 0, 0}));
}

bool CloseDVDTrack(TSCSIDevice& Device, bool Immediate, std::uint8_t Function, std::uint8_t Number) {
  return ok_or_pending(
      send(Device, {0x5B, static_cast<std::uint8_t>(Immediate ? 1 : 0), Function, 0, 0, Number, 0, 0, 0, 0}));
}

bool ReadBufferCapacity(TSCSIDevice& Device) {
  std::array<std::uint8_t, 32> reply{};
  // Reads the buffer length at byte 4 and the field kept as DeviceBufferPosition at byte 8; both
  // are left untouched on failure.
  if (!ok(send(Device, {0x5C, 0, 0, 0, 0, 0, 0, 0, 32, 0}, SRB_DIR_IN, reply.data(), 32))) return false;
  const auto be32 = [&](std::size_t at) { return scsi::detail::get_be32(reply, at); };
  Device.DeviceBufferSize = be32(4);
  Device.DeviceBufferPosition = be32(8);
  return true;
}

bool Erase(TSCSIDevice& Device, bool Quick) {
  // 0x10 is Immed. Blanking type 1 (minimal) is used for a quick erase and 0 (whole disc)
  // otherwise.
  return ok_or_pending(send(Device, {0xA1, static_cast<std::uint8_t>(0x10 | (Quick ? 1 : 0)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

bool SetStreaming(TSCSIDevice& Device, std::uint8_t* Buffer, std::uint16_t Len) {
  return ok(send(Device, {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, hi(Len, 8), hi(Len, 0), 0}, SRB_DIR_OUT, Buffer, Len));
}

bool SetCDSpeed(TSCSIDevice& Device, std::uint16_t ReadSpeed, std::uint16_t WriteSpeed) {
  // Zero becomes 0xFFFF, which MMC takes as the drive's highest speed. SetCDSpeed(d, 0, 1764) asks
  // for the maximum read speed and a write speed of 1764.
  const std::uint16_t read = ReadSpeed == 0 ? 0xFFFF : ReadSpeed;
  const std::uint16_t write = WriteSpeed == 0 ? 0xFFFF : WriteSpeed;
  return ok(send(Device, {0xBB, 1, hi(read, 8), hi(read, 0), hi(write, 8), hi(write, 0), 0, 0, 0, 0, 0, 0}));
}

bool SendDVDStructure(TSCSIDevice& Device, std::uint8_t Format, std::uint8_t* Buffer, std::uint16_t Len) {
  return ok(send(Device, {0xBF, 0, 0, 0, 0, 0, 0, Format, hi(Len, 8), hi(Len, 0), 0, 0}, SRB_DIR_OUT, Buffer, Len));
}

bool GetFormatCapacityRaw(TSCSIDevice& Device, std::uint8_t* Buffer) {
  // The allocation is fixed at 124 bytes, so Buffer must hold that many.
  return ok(send(Device, {0x23, 0, 0, 0, 0, 0, 0, 0, 124, 0}, SRB_DIR_IN, Buffer, 124));
}

// --- throughput ---

void QPerfDeviceInit(TSCSIDevice& Device) {
  // QPFreq is 1000 / 1e9 = 1e-6 ms per nanosecond tick, the unit performance_ticks counts in.
  Device.qTime.fill(0);
  Device.qBytes.fill(0);
  Device.qIndex = 0;
  Device.QPFreq = 1000.0 / 1e9;  // the counter ticks in nanoseconds
}

void QPerfDeviceAdd(TSCSIDevice& Device, std::int64_t Bytes, std::int64_t Ticks) {
  // A 64-entry ring. The index wraps to 0 once it would pass 63, or if it is negative, so the
  // oldest entry is overwritten; each recorded transfer takes one slot.
  if (Device.qIndex < 0 || Device.qIndex > 63) Device.qIndex = 0;
  Device.qBytes[static_cast<std::size_t>(Device.qIndex)] = Bytes;
  Device.qTime[static_cast<std::size_t>(Device.qIndex)] = Ticks;
  ++Device.qIndex;
}

std::uint32_t QPerfDeviceGet(const TSCSIDevice& Device) {
  std::int64_t bytes = 0, ticks = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    bytes += Device.qBytes[i];
    ticks += Device.qTime[i];
  }
  // Sums all 64 slots, empty ones included. For example, 64 transfers of 65,536 bytes taking
  // 1,280,000,000 ticks in total make 1,280 ms, and 4,194,304 / 1,280 * 1000 = 3,276,800 bytes/s.
  // The result is 0 when no bytes or no time were recorded.
  const double ms = static_cast<double>(ticks) * Device.QPFreq;
  if (ms <= 0 || bytes == 0) return 0;
  return static_cast<std::uint32_t>(std::ceil(static_cast<double>(bytes) / ms * 1000.0));
}

std::uint16_t BMWriteSpeed(TSCSIDevice& Device) {
  // Returns the figure stored by the previous call and stores the new one: 3,276,800 B/s / 1024 =
  // 3200, capped at 0xFFFF. BMReadSpeed reads the same ring, which both Read10 and Write10 fill.
  const std::uint16_t previous = Device.bmWriteSpeed;
  Device.bmWriteSpeed = static_cast<std::uint16_t>(std::min<std::uint32_t>(
      0xFFFF, static_cast<std::uint32_t>(std::ceil(QPerfDeviceGet(Device) / 1024.0))));
  return previous;
}

std::uint16_t BMReadSpeed(TSCSIDevice& Device) {
  const std::uint16_t previous = Device.bmReadSpeed;
  Device.bmReadSpeed = static_cast<std::uint16_t>(std::min<std::uint32_t>(
      0xFFFF, static_cast<std::uint32_t>(std::ceil(QPerfDeviceGet(Device) / 1024.0))));
  return previous;
}

}  // namespace sorvin::burner
