// The medium and capability queries of the engine, built on the drive commands.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "burner/engine/drive_commands.h"
#include "burner/engine/drive_transport.h"
#include "platform/scsi/big_endian.h"
#include "platform/fs/known_folders.h"

namespace sorvin::burner {

namespace {

// Reads the big-endian 16-bit value in the two bytes at p, handing the helper a span of exactly
// those bytes; be32 does the same for four bytes.
std::uint16_t be16(const std::uint8_t* p) { return scsi::detail::get_be16({p, 2}, 0); }
std::uint32_t be32(const std::uint8_t* p) { return scsi::detail::get_be32({p, 4}, 0); }

// Maps the current profile number from a GET CONFIGURATION header to the engine's medium type; any
// number not listed, 0 included, answers mtUNKNOWN.
TMedium medium_of_profile(std::uint16_t profile) {
  switch (profile) {
    case 0x0008: return mtCDROM;
    case 0x0009: return mtCDR;
    case 0x000A: return mtCDRW;
    case 0x0010: return mtDVDROM;
    case 0x0011: return mtDVDR;
    case 0x0012: return mtDVDRAM;
    case 0x0013: return mtDVDRWRO;
    case 0x0014: return mtDVDRWSR;
    case 0x001A: return mtDVDPLUSRW;
    case 0x001B: return mtDVDPLUSR;
    case 0x002B: return mtDVDPLUSRDL;
    case 0x0040: return mtBDROM;
    case 0x0041: return mtBDRSR;
    case 0x0042: return mtBDRRR;
    case 0x0043: return mtBDRE;
    case 0x0050: return mtHDDVDROM;
    case 0x0051: return mtHDDVDR;
    case 0x0052: return mtHDDVDRAM;
    case 0x0020: return mtDDCDROM;
    case 0x0021: return mtDDCDR;
    case 0x0022: return mtDDCDRW;
    default: return mtUNKNOWN;
  }
}

// Where mode page `page` starts in a MODE SENSE (10) reply: byte 8, or byte 16 behind a block descriptor.
const std::uint8_t* find_page(const std::uint8_t* reply, std::uint8_t page) {
  // Only the low six bits of the first byte are compared, so a page whose top two bits are set is
  // still found; reply must hold at least 17 bytes, and a match at byte 8 wins over byte 16.
  if ((reply[8] & 0x3F) == page) return reply + 8;
  if ((reply[16] & 0x3F) == page) return reply + 16;
  return nullptr;
}

// Copies the page into Device.ModePage2A by byte offset, with the speed and buffer-size words read
// big-endian; the tail from byte 22 fills Others to its whole size, so page needs 22 +
// Others.size() readable bytes, which the 128-byte replies used by the callers provide.
void keep_page_2a(TSCSIDevice& Device, const std::uint8_t* page) {
  auto& p = Device.ModePage2A;
  p.PageCode = page[0];
  p.PageLen = page[1];
  p.ReadInfo = page[2];
  p.WriteInfo = page[3];
  p.OtherInfo = page[4];
  p.CDDASupported = page[5];
  p.Lock = page[6];
  p.SepChanVol = page[7];
  p.MaxReadSpeed = be16(page + 8);
  p.NumVolLevels = be16(page + 10);
  p.BufferSize = be16(page + 12);
  p.CurReadSpeed = be16(page + 14);
  p.Reserved16 = page[16];
  p.BCK = page[17];
  p.MaxWriteSpeed = be16(page + 18);
  p.CurWriteSpeed = be16(page + 20);
  std::memcpy(p.Others.data(), page + 22, p.Others.size());
}

bool is_one_of(TMedium m, std::initializer_list<TMedium> list) {
  return std::find(list.begin(), list.end(), m) != list.end();
}

}  // namespace

// Only whether MODE SENSE (10) for page 0x30 succeeds counts; the reply bytes are dropped.
// GetDeviceCapabilities takes success as buffer underrun protection.
bool JustLinkCapable(TSCSIDevice& Device) {
  std::array<std::uint8_t, 128> reply{};
  return ModeSense10(Device, reply.data(), 128, 0x30, true);
}

// The outcome of TEST UNIT READY is ignored; the answer is always true.
bool UnlockDrive(TSCSIDevice& Device) {
  TestUnitReady(Device);
  return true;
}

// Tries three sources in turn and answers from the first that replies: the current profile from
// GET CONFIGURATION, then the ATIP from READ TOC format 4, then the erasable bit of the disc
// information; a drive that answers none of them but is ready counts as mtCDROM.
TMedium DiscIs(TSCSIDevice& Device) {
  auto& config = Device.ConfigHeader.bytes;
  config.fill(0);
  // The header is zeroed first so that a short reply leaves no bytes from an earlier call; bytes
  // 6-7 hold the current profile, which is also kept in Device.CurrentProfile.
  if (GetConfiguration(Device, config.data(), 114, 0)) {
    Device.CurrentProfile = be16(config.data() + 6);
    return medium_of_profile(Device.CurrentProfile);
  }
  std::array<std::uint8_t, 30> atip{};
  if (ReadTOC(Device, 4, 0, true, atip.data(), 30)) {
    // With bit 7 of ATIP byte 6 clear the disc is taken as pressed; otherwise bit 6 tells CD-RW
    // (set) from CD-R.
    if (!(atip[6] & 0x80)) return mtCDROM;
    return (atip[6] & 0x40) ? mtCDRW : mtCDR;
  }
  auto& info = Device.DiscInformation.bytes;
  info.fill(0);
  // Bit 4 of byte 2 of the disc information is the erasable bit, so only CD-R and CD-RW are told
  // apart here.
  if (ReadDiscInformation(Device, info.data(), 64)) return (info[2] & 0x10) ? mtCDRW : mtCDR;
  return TestUnitReady(Device) ? mtCDROM : mtUNKNOWN;
}

// Two MODE SENSE (10) reads of page 0x2A: the first, with the flag true, keeps only the words at
// bytes 8 and 18 as the device maxima; the second, with the flag false, fills the whole page.
// Failure of the first answers false with ModePage2A and dc left zeroed; failure of the second
// leaves every speed but the maxima at 0.
bool GetDeviceCapabilities(TSCSIDevice& Device) {
  Device.ModePage2A = {};
  Device.dc = {};
  auto& buffer = Device.tmpBuffer;
  std::fill(buffer.begin(), buffer.begin() + 128, 0);
  if (!ModeSense10(Device, buffer.data(), 128, 0x2A, true)) return false;
  if (const auto* page = find_page(buffer.data(), 0x2A)) {
    Device.ModePage2A.DeviceMaxReadSpeed = be16(page + 8);
    Device.ModePage2A.DeviceMaxWriteSpeed = be16(page + 18);
  }
  // The two maxima are held across the second read and written back after it.
  const std::uint16_t device_max_read = Device.ModePage2A.DeviceMaxReadSpeed;
  const std::uint16_t device_max_write = Device.ModePage2A.DeviceMaxWriteSpeed;
  std::fill(buffer.begin(), buffer.begin() + 128, 0);
  if (ModeSense10(Device, buffer.data(), 128, 0x2A, false)) {
    if (const auto* page = find_page(buffer.data(), 0x2A)) keep_page_2a(Device, page);
  }
  Device.ModePage2A.DeviceMaxReadSpeed = device_max_read;
  Device.ModePage2A.DeviceMaxWriteSpeed = device_max_write;
  Device.MaxReadSpeed = Device.ModePage2A.MaxReadSpeed;
  Device.CurReadSpeed = Device.ModePage2A.CurReadSpeed;
  Device.MaxWriteSpeed = Device.ModePage2A.MaxWriteSpeed;
  Device.CurWriteSpeed = Device.ModePage2A.CurWriteSpeed;

  auto& dc = Device.dc;
  const auto& p = Device.ModePage2A;
  dc.Read_CDR = BitTest(p.ReadInfo, 0);
  dc.Read_CDRW = BitTest(p.ReadInfo, 1);
  dc.Read_Method2 = BitTest(p.ReadInfo, 2);
  dc.Read_DVDROM = BitTest(p.ReadInfo, 3);
  dc.Read_DVDR = BitTest(p.ReadInfo, 4);
  dc.Read_DVDRAM = BitTest(p.ReadInfo, 5);
  dc.Write_CDR = BitTest(p.WriteInfo, 0);
  dc.Write_CDRW = BitTest(p.WriteInfo, 1);
  // Bit 3 of WriteInfo is not read.
  dc.TestWrite = BitTest(p.WriteInfo, 2);
  dc.Write_DVDR = BitTest(p.WriteInfo, 4);
  dc.Write_DVDRAM = BitTest(p.WriteInfo, 5);
  dc.UnderRunProtection = BitTest(p.OtherInfo, 7);
  // Success of the page 0x30 query sets underrun protection even when bit 7 of OtherInfo is clear.
  if (JustLinkCapable(Device)) dc.UnderRunProtection = true;

  auto& config = Device.ConfigHeader.bytes;
  // A feature is there when the reply's first feature is it; "no profile" is a reply with profile 0.
  const auto query = [&](std::uint16_t feature, bool& there, bool& no_profile, std::uint8_t& first_data) {
    config.fill(0);
    const bool answered = GetConfiguration(Device, config.data(), 112, feature);
    // After the 8-byte header, bytes 8-9 hold the feature code of the first descriptor and byte 12
    // the first byte of its data. On a failed command both flags are false and first_data is 0,
    // because the buffer was zeroed.
    there = answered && be16(config.data() + 8) == feature;
    no_profile = answered && be16(config.data() + 6) == 0;
    first_data = config[12];
  };
  bool there = false, no_profile = false;
  std::uint8_t data = 0;
  // This feature grants reading both DVD+R and DVD+RW; bit 0 of its data grants writing both.
  query(0x002A, there, no_profile, data);
  if (there || no_profile) {
    dc.Read_DVDPLUSR = dc.Read_DVDPLUSRW = true;
    if (data & 1) dc.Write_DVDPLUSR = dc.Write_DVDPLUSRW = true;
  }
  // Unlike the other features, a reply with profile 0 is not enough here: the drive must name this
  // feature first.
  query(0x003B, there, no_profile, data);
  if (there) {
    dc.Read_DVDPLUSRDL = true;
    if (data & 1) dc.Write_DVDPLUSRDL = true;
  }
  query(0x002F, there, no_profile, data);
  // Both DVD-RW flags need bit 1 of the feature data, not only the feature.
  if ((there || no_profile) && (data & 2)) dc.Read_DVDRW = dc.Write_DVDRW = true;
  query(0x0040, there, no_profile, data);
  if (there || no_profile) dc.Read_BDROM = dc.Read_BDR = dc.Read_BDRE = true;
  query(0x0041, there, no_profile, data);
  if (there || no_profile) dc.Write_BDR = dc.Write_BDRE = true;
  query(0x0050, there, no_profile, data);
  if (there || no_profile) dc.Read_HDDVDROM = dc.Read_HDDVDR = dc.Read_HDDVDRAM = true;
  query(0x0051, there, no_profile, data);
  if (there || no_profile) dc.Write_HDDVDR = dc.Write_HDDVDRAM = true;
  // Once the first page read has succeeded the answer is true, whatever the feature queries said.
  return true;
}

// Any set bit of page 2A byte 3 counts, the test-write bit included; it is meaningful only after
// GetDeviceCapabilities.
bool DeviceIsBurner(const TSCSIDevice& Device) { return Device.ModePage2A.WriteInfo != 0; }

// Ids 1-14 answer read flags, 21-32 write flags and 41-42 test write and underrun protection, all
// from dc as GetDeviceCapabilities left it; 72, 73 and 77 act instead of asking, and every other
// id answers false.
bool DeviceCan(TSCSIDevice& Device, std::uint8_t Id) {
  const auto& dc = Device.dc;
  switch (Id) {
    case 1: return dc.Read_CDR;
    case 2: return dc.Read_CDRW;
    case 3: return dc.Read_DVDRAM;
    case 4: return dc.Read_DVDR;
    case 5: return dc.Read_DVDRW;
    case 6: return dc.Read_DVDPLUSR;
    case 7: return dc.Read_DVDPLUSRW;
    case 8: return dc.Read_DVDPLUSRDL;
    case 9: return dc.Read_HDDVDROM;
    case 10: return dc.Read_HDDVDR;
    case 11: return dc.Read_HDDVDRAM;
    case 12: return dc.Read_BDROM;
    case 13: return dc.Read_BDR;
    case 14: return dc.Read_BDRE;
    case 21: return dc.Write_CDR;
    case 22: return dc.Write_CDRW;
    case 23: return dc.Write_DVDRAM;
    case 24: return dc.Write_DVDR;
    case 25: return dc.Write_DVDRW;
    case 26: return dc.Write_DVDPLUSR;
    case 27: return dc.Write_DVDPLUSRW;
    case 28: return dc.Write_DVDPLUSRDL;
    case 29: return dc.Write_HDDVDR;
    case 30: return dc.Write_HDDVDRAM;
    case 31: return dc.Write_BDR;
    case 32: return dc.Write_BDRE;
    case 41: return dc.TestWrite;
    case 42: return dc.UnderRunProtection;
    case 72: {
      // The second trace log. The original's fixed "c:\discburner.elg" becomes the same name in the
      // private temporary folder.
      try {
        // Truncation empties any log left from an earlier call.
        Device.fdbg2 = std::make_unique<std::ofstream>(temp_folder() + "discburner.elg", std::ios::binary | std::ios::trunc);
      } catch (const std::exception&) {
        return false;  // no private temporary folder to keep it in
      }
      // A stream that failed to open is dropped, so a non-null fdbg2 always means an open log,
      // which is what id 73 tests.
      if (!*Device.fdbg2) {
        Device.fdbg2.reset();
        return false;
      }
      *Device.fdbg2 << "GetDiscBurnerVersion\r\n";
      Device.fdbg2->flush();
      return true;
    }
    case 73: {
      // Closing answers true only when a log was open.
      const bool was_open = Device.fdbg2 != nullptr;
      Device.fdbg2.reset();
      return was_open;
    }
    // Id 77 sets TV and still answers false.
    case 77: Device.TV = true; return false;
    default: return false;
  }
}

// Reads the drive's current page 5 so that its header, any block descriptor and the page length go
// back unchanged, builds the new page in ModePage05 from the template, copies it over the drive's
// page and sends the whole reply with MODE SELECT (10). A failed MODE SENSE answers false and
// leaves ModePage05 zeroed.
bool SetWriteParams(TSCSIDevice& Device, bool TestWrite, bool BurnProof, bool NextSession, TMedium Medium) {
  Device.ModePage05 = {};
  auto& reply = Device.tmpBuffer;
  std::fill(reply.begin(), reply.begin() + 512, 0);
  if (!ModeSense10(Device, reply.data(), 512, 0x05, false)) return false;
  // The page is looked for at byte 8, then 16; when neither holds page code 5, byte 8 is used.
  // header is then 8 or 16.
  std::uint8_t* drive_page = reply[8] == 5 ? &reply[8] : reply[16] == 5 ? &reply[16] : &reply[8];
  const std::size_t header = static_cast<std::size_t>(drive_page - reply.data());

  auto& p = Device.ModePage05.bytes;
  const std::uint8_t kTemplate[16] = {0x05, 0x32, 0x42, 0xC4, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x96};
  std::memcpy(p.data(), kTemplate, sizeof kTemplate);
  p[0] = 5;
  p[1] = drive_page[1];
  // The setters edit page 5 fields in place: byte 2 low nibble write type, bit 5 link size valid,
  // bit 4 test write; byte 3 low nibble track mode, bit 5 fixed packet, bits 6-7 multi-session;
  // bytes 10-13 the packet size, big-endian.
  const auto set_write_type = [&](std::uint8_t type) { p[2] = static_cast<std::uint8_t>((p[2] & 0xF0) | type); };
  const auto set_track_mode = [&](std::uint8_t mode) { p[3] = static_cast<std::uint8_t>((p[3] & 0xF0) | mode); };
  const auto set_multi_session = [&](std::uint8_t ms) { p[3] = static_cast<std::uint8_t>((p[3] & 0x3F) | (ms << 6)); };
  const auto set_fixed_packet = [&](bool on) { p[3] = static_cast<std::uint8_t>(on ? p[3] | 0x20 : p[3] & ~0x20); };
  const auto set_link_valid = [&] { p[2] |= 0x20; };
  const auto set_packet_size = [&](std::uint32_t size) { scsi::detail::put_be32(p, 10, size); };

  set_write_type(1);
  p[4] = 8;
  p[8] = 0;
  if (Device.SonyPowerBurn) set_link_valid();
  set_track_mode(4);
  if (is_one_of(Medium, {mtDDCDR, mtDDCDRW})) {
    set_write_type(2);
    set_track_mode(5);
  } else if (is_one_of(Medium, {mtDVDR, mtDVDRW, mtDVDRWRO, mtDVDRWSR})) {
    set_write_type(0);
    set_track_mode(5);
  }
  // In a test write the template's byte 3 (0xC4) leaves multi-session at 3 unless a DVD branch
  // below sets it.
  if (!TestWrite) set_multi_session(NextSession ? 3 : 0);
  // DVD-R and DVD-RW stay appendable unless the disc is to be finalised: CLOSE SESSION finalises the disc
  // when the multi-session field is 00b.
  const std::uint8_t dvd_multi_session = Device.FinalizeDisc ? 0 : 3;
  // DVD-R gets fixed packets of 16 blocks and a link size of 16; DVD-RW in restricted overwrite or
  // sequential recording gets variable packets, though the packet size field is still 16.
  if (Medium == mtDVDR) {
    set_multi_session(dvd_multi_session);
    set_fixed_packet(true);
    set_packet_size(16);
    p[5] = 16;
    set_link_valid();
  } else if (is_one_of(Medium, {mtDVDRWRO, mtDVDRWSR})) {
    set_multi_session(dvd_multi_session);
    set_fixed_packet(false);
    set_packet_size(16);
    p[5] = 16;
    set_link_valid();
  }
  // Byte 4 goes back to 8 for every medium.
  p[4] = 8;
  // DVD+RW: variable packets, size 0. DVD+R: fixed 16-block packets with link size 16 when another
  // session follows; for a closing session (NextSession false) packets are variable, size 0 and
  // link size 0.
  if (Medium == mtDVDPLUSRW || Medium == mtDVDPLUSR) {
    set_write_type(2);
    set_track_mode(4);
    p[6] = 0;
    set_link_valid();
    p[5] = 16;
    if (Medium == mtDVDPLUSRW) {
      set_fixed_packet(false);
      set_packet_size(0);
    } else {
      set_fixed_packet(true);
      set_packet_size(16);
      if (!NextSession) {
        set_fixed_packet(false);
        set_packet_size(0);
        p[5] = 0;
      }
    }
  } else if (Medium == mtDVDPLUSRDL) {
    set_write_type(2);
    set_link_valid();
    set_track_mode(4);
    p[6] = 0;
    p[5] = 0;
    set_fixed_packet(false);
    set_packet_size(0);
    set_multi_session(NextSession ? 3 : 0);
  } else if (BurnProof && BitTest(Device.ModePage2A.OtherInfo, 7)) {
    p[2] |= 0x40;  // already set by the template on every medium
  }
  p[14] = 0;
  // Bytes 14-15 form the big-endian value 150.
  p[15] = 150;
  if (TestWrite) p[2] |= 0x10;

  // The built page over the drive's (its last two bytes keep the drive's values), sent back whole.
  const std::size_t page_length = drive_page[1];
  // The page length in byte 1 excludes the two bytes before it, so copying that many bytes leaves
  // the page's last two untouched; with length 0x32 and an 8-byte header, 50 bytes are copied and
  // 50 + 8 + 2 = 60 bytes are sent.
  std::memcpy(drive_page, p.data(), std::min<std::size_t>(page_length, p.size()));
  reply[0] = reply[1] = 0;  // mode data length is reserved in MODE SELECT
  return ModeSelect(Device, reply.data(), static_cast<std::uint16_t>(page_length + header + 2));
}

namespace {
bool writable_medium(TSCSIDevice& Device, TMedium medium);
}

// The medium is classified afresh on every call.
bool Writable(TSCSIDevice& Device) { return writable_medium(Device, DiscIs(Device)); }

namespace {
// Rewritable kinds answer true without asking. Otherwise disc status (byte 2 bits 0-1) 0 or 1
// means writable and 2 not; with no reply, or any other status, write parameters are set and
// tracks 255, then the track after the disc information's byte 6, are tried for free blocks. With
// no reply byte 6 is 0, so track 1 is tried.
bool writable_medium(TSCSIDevice& Device, TMedium medium) {
  if (is_one_of(medium, {mtDVDRAM, mtDVDRWRO, mtDVDPLUSRW, mtBDRE})) return true;
  auto& info = Device.DiscInformation.bytes;
  info.fill(0);
  const bool have_info = ReadDiscInformation(Device, info.data(), 64);
  const std::uint8_t status = info[2] & 3;
  if (have_info && status <= 1) return true;
  if (have_info && status == 2) return false;
  SetWriteParams(Device, Device.TestWrite, Device.BurnProof, false, medium);
  if (ReadTrackInformation(Device, 255) && Device.TrackInformation.FreeBlocks != 0) return true;
  return ReadTrackInformation(Device, static_cast<std::uint8_t>(info[6] + 1)) && Device.TrackInformation.FreeBlocks != 0;
}
}  // namespace

bool Erasable(TSCSIDevice& Device) {
  const TMedium medium = DiscIs(Device);
  // The range rests on TMedium's declaration order: every medium declared from mtDVDRAM through
  // mtDVDPLUSRW counts as erasable.
  if (medium >= mtDVDRAM && medium <= mtDVDPLUSRW) return true;
  auto& info = Device.DiscInformation.bytes;
  info.fill(0);
  // Other media depend on the erasable bit, bit 4 of disc information byte 2.
  return ReadDiscInformation(Device, info.data(), 64) && (info[2] & 0x10);
}

std::int32_t SessionsOnDisc(TSCSIDevice& Device) {
  auto& info = Device.DiscInformation.bytes;
  info.fill(0);
  // Without disc information only DVD-RAM counts as holding one session.
  if (!ReadDiscInformation(Device, info.data(), 64)) return DiscIs(Device) == mtDVDRAM ? 1 : 0;
  std::int32_t sessions = info[4];
  // Bits 2-3 of byte 2 give the last session's state; 0 means empty, so it is not counted: byte 4
  // = 3 with an empty last session answers 2.
  if (((info[2] >> 2) & 3) == 0) --sessions;
  return sessions;
}

std::int32_t TracksOnDisc(TSCSIDevice& Device) {
  auto& info = Device.DiscInformation.bytes;
  info.fill(0);
  // Byte 6 is answered as the track count; no reply answers 0.
  return ReadDiscInformation(Device, info.data(), 64) ? info[6] : 0;
}

std::uint32_t GetFormatCapacity(TSCSIDevice& Device) {
  std::array<std::uint8_t, 124> reply{};
  if (!GetFormatCapacityRaw(Device, reply.data())) return 0;
  // READ FORMAT CAPACITIES has a 4-byte header whose byte 3 is the list length, followed by 8-byte
  // descriptors; reply[3] = 16 means two. At most 12 fit the buffer, and only the first four are
  // searched.
  const std::size_t descriptors = std::min<std::size_t>(reply[3] / 8, 12);
  for (std::size_t i = 0; i < std::min<std::size_t>(descriptors, 4); ++i) {
    const std::uint8_t* d = reply.data() + 4 + 8 * i;
    // The first descriptor whose bytes 4-7 are 00 00 08 00 (type bits 0, block length 0x000800 =
    // 2048) answers its block count; failing that, the first descriptor's count, or 0 for an empty
    // list.
    if (d[4] == 0 && d[5] == 0 && d[6] == 0x08 && d[7] == 0) return be32(d);
  }
  return descriptors ? be32(reply.data() + 4) : 0;
}

// 0 when the medium is not writable. Otherwise write parameters are set for a real, closing write
// and the last track (disc information byte 6) is read. A track size of 0xFFFFFFFF answers 0;
// DVD-RAM, DVD+RW and BD-RE answer the track size; DVD-RW restricted overwrite answers format
// capacity minus track size; the rest answer the larger of free blocks and track size.
std::uint32_t GetFreeBlocksOnDisc(TSCSIDevice& Device) {
  const TMedium medium = DiscIs(Device);
  if (!writable_medium(Device, medium)) return 0;
  SetWriteParams(Device, false, false, false, medium);
  auto& info = Device.DiscInformation.bytes;
  info.fill(0);
  const bool have_info = ReadDiscInformation(Device, info.data(), 64);
  if (have_info && ReadTrackInformation(Device, info[6])) {
    const auto& t = Device.TrackInformation;
    if (t.TrackSize == 0xFFFFFFFF) return 0;
    if (is_one_of(medium, {mtDVDRAM, mtDVDPLUSRW, mtBDRE})) return t.TrackSize;
    if (medium == mtDVDRWRO) return GetFormatCapacity(Device) - t.TrackSize;
    return std::max(t.FreeBlocks, t.TrackSize);
  }
  // Without disc or track information only DVD-RAM and DVD+RW fall back to the format capacity.
  return is_one_of(medium, {mtDVDRAM, mtDVDPLUSRW}) ? GetFormatCapacity(Device) : 0;
}

std::uint32_t GetTotalBlocksOnDisc(TSCSIDevice& Device) {
  const TMedium medium = DiscIs(Device);
  SetWriteParams(Device, false, false, false, medium);
  auto& info = Device.DiscInformation.bytes;
  info.fill(0);
  if (ReadDiscInformation(Device, info.data(), 64) && ReadTrackInformation(Device, info[6])) {
    const auto& t = Device.TrackInformation;
    // With bit 4 of info2 clear the total is start plus size: start 0, size 2295104 answers
    // 2295104. With it set the format capacity is answered, or 0 for a size of 0xFFFFFFFF.
    if (!(t.info2 & 0x10)) return t.TrackSize + t.TrackStartAddress;
    return t.TrackSize == 0xFFFFFFFF ? 0 : GetFormatCapacity(Device);
  }
  // Any failed read also falls back to the format capacity.
  return GetFormatCapacity(Device);
}

void SetDeviceSpeed(TSCSIDevice& Device, std::uint16_t ReadSpeed, std::uint16_t WriteSpeed) {
  // The requested speeds are stored before SET CD SPEED is sent, whatever the command's outcome.
  Device.ReadSpeed = ReadSpeed;
  Device.WriteSpeed = WriteSpeed;
  SetCDSpeed(Device, ReadSpeed, WriteSpeed);
}

namespace {
// Every speed getter runs the capability query afresh, then reads one word of the kept page.
std::uint16_t fresh_speed(TSCSIDevice& Device, std::uint16_t TModePage2A::*speed) {
  // The query's result is ignored; after a failure ModePage2A is zeroed, so the getter answers 0.
  GetDeviceCapabilities(Device);
  return Device.ModePage2A.*speed;
}
}  // namespace

std::uint16_t GetDeviceMaxReadSpeed(TSCSIDevice& Device) { return fresh_speed(Device, &TModePage2A::DeviceMaxReadSpeed); }
std::uint16_t GetReadSpeed(TSCSIDevice& Device) { return fresh_speed(Device, &TModePage2A::CurReadSpeed); }
std::uint16_t GetDeviceMaxWriteSpeed(TSCSIDevice& Device) {
  return fresh_speed(Device, &TModePage2A::DeviceMaxWriteSpeed);
}
// MaxWriteSpeed comes from the second page read, DeviceMaxWriteSpeed from the first.
std::uint16_t GetMaxWriteSpeed(TSCSIDevice& Device) { return fresh_speed(Device, &TModePage2A::MaxWriteSpeed); }
std::uint16_t GetWriteSpeed(TSCSIDevice& Device) { return fresh_speed(Device, &TModePage2A::CurWriteSpeed); }

bool SetPerformance(TSCSIDevice& Device, std::uint32_t StartLBA, std::uint32_t EndLBA, std::uint32_t ReadTime,
                    std::uint32_t ReadSize, std::uint32_t WriteTime, std::uint32_t WriteSize) {
  (void)StartLBA;  // the engine always starts at 0
  // Builds the 28-byte performance descriptor sent with SET STREAMING: byte 0 and the start LBA
  // (bytes 4-7) stay 0, then the end LBA, then for reading and then writing the size before the
  // time, though the parameters list the time first.
  std::array<std::uint8_t, 28> d{};
  const auto put = [&](std::size_t at, std::uint32_t v) { scsi::detail::put_be32(d, at, v); };
  put(4, 0);
  put(8, EndLBA);
  put(12, ReadSize);
  put(16, ReadTime);
  put(20, WriteSize);
  put(24, WriteTime);
  return SetStreaming(Device, d.data(), 28);
}

bool SendDVDStructureTimeStamp(TSCSIDevice& Device, std::time_t Time) {
  std::array<std::uint8_t, 22> d{};
  // Bytes 0-1 hold the length 20, the bytes that follow them; bytes 8-21 receive the UTC time as
  // 14 ASCII digits YYYYMMDDhhmmss, so time 0 gives "19700101000000", and snprintf's terminating
  // NUL is not copied.
  d[1] = 20;
  std::tm utc{};
  gmtime_r(&Time, &utc);
  char digits[64];
  std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::memcpy(d.data() + 8, digits, 14);
  return SendDVDStructure(Device, 0x0F, d.data(), 22);
}

// Answers the stored value without asking the drive.
std::uint32_t GetDeviceBufferSize(TSCSIDevice& Device) { return Device.DeviceBufferSize; }

std::uint32_t GetDeviceBufferPosition(TSCSIDevice& Device) {
  const std::uint32_t size = Device.DeviceBufferSize, blank = Device.DeviceBufferPosition;
  // Position is treated as the blank part of the buffer, so the answer is the filled part: size
  // 4194304 with 1048576 blank answers 3145728; equal values answer 0.
  return size == blank ? 0 : size - blank;
}

}  // namespace sorvin::burner
