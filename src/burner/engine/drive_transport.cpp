/*
 * Builds the engine's list of drives from the drive registry, binds one of them, and carries every
 * command block to its transport while keeping the drive record's sense and error state.
 * InitializeASPI runs first: it resets the record, opens the optional trace file, fills the
 * command names and adds one entry per registry drive. SelectDevice then attaches a drive's
 * transport, and without one ExecSCSICommand refuses every command. ExecSCSICommand is the single
 * path the builders use: it stamps the address, sends through SPTISendASPI32Command, traces the
 * exchange and records busy state, sense and the pending error.
 */
#include "burner/engine/drive_transport.h"

#include "burner/engine/drive_commands.h"
#include "burner/engine/engine_errors.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/drives/drive_registry.h"
#include "platform/scsi/scsi_transport.h"
#include "platform/scsi/sg_io_transport.h"
#include "platform/scsi/transport_fault.h"

namespace sorvin::burner {

namespace {

struct CommandName {
  std::uint8_t code;
  const char* name;
};

// Maps each opcode to its trace name. OpenDevice pads these into Device.cn, where the trace line
// and the short-transfer text look them up by opcode.
constexpr CommandName kCommandNames[] = {
    {0x00, "TEST UNIT READY"},        {0x01, "REWIND UNIT"},           {0x03, "REQUEST SENSE"},
    {0x04, "FORMAT UNIT"},            {0x12, "INQUIRY"},               {0x1B, "START STOP UNIT"},
    {0x1E, "PREVENT/ALLOW REMOVAL"},  {0x23, "READ FORMAT CAPACITIES"}, {0x25, "READ CAPACITY"},
    {0x28, "READ (10)"},              {0x2A, "WRITE (10)"},            {0x2B, "SEEK (10)"},
    {0x2E, "WRITE AND VERIFY (10)"},  {0x2F, "VERIFY (10)"},           {0x35, "SYNCHRONIZE CACHE"},
    {0x42, "READ SUB-CHANNEL"},       {0x43, "READ TOC/PMA/ATIP"},     {0x45, "PLAY AUDIO (10)"},
    {0x46, "GET CONFIGURATION"},      {0x47, "PLAY AUDIO MSF"},        {0x4A, "GET EVENT/STATUS NOTIF"},
    {0x4B, "PAUSE/RESUME"},           {0x4E, "STOP PLAY/SCAN"},        {0x51, "READ DISC INFORMATION"},
    {0x52, "READ TRACK INFORMATION"}, {0x53, "RESERVE TRACK"},         {0x54, "SEND OPC INFORMATION"},
    {0x55, "MODE SELECT (10)"},       {0x58, "REPAIR TRACK"},          {0x5A, "MODE SENSE (10)"},
    {0x5B, "CLOSE TRACK/SESSION"},    {0x5C, "READ BUFFER CAPACITY"},  {0x5D, "SEND CUE SHEET"},
    {0xA1, "BLANK"},                  {0xA2, "SEND EVENT"},            {0xA3, "SEND KEY"},
    {0xA4, "REPORT KEY"},             {0xA5, "PLAY AUDIO (12)"},       {0xA6, "LOAD/UNLOAD CD/DVD"},
    {0xA7, "SET READ AHEAD"},         {0xA8, "READ (12)"},             {0xAA, "WRITE (12)"},
    {0xAC, "GET PERFORMANCE"},        {0xAD, "READ DVD STRUCTURE"},    {0xB6, "SET STREAMING"},
    {0xB9, "READ CD MSF"},            {0xBA, "SCAN"},                  {0xBB, "SET CD SPEED"},
    {0xBD, "MECHANISM STATUS"},       {0xBE, "READ CD"},               {0xBF, "SEND DVD STRUCTURE"},
};

constexpr std::size_t kCommandNameWidth = 22;

// The commands whose data is the whole buffer (blocks read or written): a GOOD answer that moved less is a
// failure. Other replies (INQUIRY, MODE SENSE, ...) may rightly be shorter than the room given for them.
bool moves_whole_buffer(std::uint8_t operation) {
  // By the name table, these are READ (10)/(12), WRITE (10)/(12) and WRITE AND VERIFY (10).
  return operation == 0x28 || operation == 0xA8 || operation == 0x2A || operation == 0xAA || operation == 0x2E;
}

// How often one command is sent again while the drive keeps reporting a medium change.
constexpr int kMediumChangedRetries = 8;

void log_text(TSCSIDevice& Device, const std::string& text) {
  // Writes only while a trace file is open, and flushes after each piece so the file holds
  // everything up to the last command sent.
  if (Device.fdbg) {
    *Device.fdbg << text;
    Device.fdbg->flush();
  }
}

std::string trimmed(const char* bytes, std::size_t length) {
  // Cuts at the first NUL within length, then drops the trailing spaces that pad INQUIRY text
  // fields: "ABC     " becomes "ABC".
  std::string text(bytes, strnlen(bytes, length));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Sends an INQUIRY straight to a transport (the drive is not selected yet while the list is built).
bool inquire(scsi::ScsiTransport& transport, std::array<std::uint8_t, 64>& reply) {
  // Sends the same 6-byte INQUIRY that SelectDevice sends, with a 64-byte allocation; a refused
  // command gives false.
  scsi::ScsiRequest request;
  request.cdb = {0x12, 0, 0, 0, 64, 0};
  request.cdb_length = 6;
  request.direction = scsi::DataDirection::FromDevice;
  request.data = reply;
  return transport.execute(request).ok();
}

}  // namespace

void OpenDevice(TSCSIDevice& Device) {
  // Every slot is emptied first, so an opcode missing from the table traces with an empty name.
  // Known names are space-padded to 22 characters so the trace columns line up.
  for (auto& name : Device.cn) name.clear();
  for (const auto& entry : kCommandNames) {
    std::string name = entry.name;
    name.resize(kCommandNameWidth, ' ');
    Device.cn[entry.code] = name;
  }
}

bool InitializeASPI(TSCSIDevice& Device, bool NoInternalASPI, const std::string& ASPIDLLPath,
                    const std::string& Reserved1) {
  (void)ASPIDLLPath;
  // Step 1: everything starts from zero but the two write options the window set.
  const bool burn_proof = Device.BurnProof;
  const bool finalize = Device.FinalizeDisc;
  // CloseDevice drops any open trace file and the transport before the fields are reset.
  CloseDevice(Device);
  Device.Handle = -1;
  Device.transport = nullptr;
  Device.CloseFH = false;
  Device.ASPIInitialized = Device.UsingSPTI = false;
  Device.Devices = {};
  Device.NoOfDevices = 0;
  Device.SelectedDevice = -1;
  Device.HaID = Device.Target = Device.Lun = Device.DeviceType = 255;
  Device.DriveLetter = '?';
  Device.Vendor.clear();
  Device.ProductID.clear();
  Device.ProductRev.clear();
  Device.LastSenseInfo = {};
  Device.TargetBusy = false;
  Device.DeviceError = 0;
  Device.DeviceErrorBlock = -1;
  Device.TestWrite = false;
  Device.WriteSpeed = Device.ReadSpeed = 0;
  Device.dc = {};
  Device.ModePage2A = {};
  Device.TV = false;
  Device.BurnProof = burn_proof;
  Device.FinalizeDisc = finalize;

  // Reserved1 is the trace file's path, and the file is truncated on open. If it cannot be opened,
  // the stream is dropped and nothing is traced.
  if (!Reserved1.empty()) {
    Device.fdbg = std::make_unique<std::ofstream>(Reserved1, std::ios::binary | std::ios::trunc);
    if (!*Device.fdbg) Device.fdbg.reset();
    log_text(Device, "GetDiscBurnerVersion\r\n");
  }
  OpenDevice(Device);
  Device.DoNotUseSPTI = NoInternalASPI;
  // Returns with an empty list and ASPIInitialized false, so every later command is refused at
  // ExecSCSICommand's guard.
  if (NoInternalASPI) return false;  // the ASPI layer does not exist on this system

  // Every drive of the registry gets its entry at its own index, also one that cannot be opened, so the
  // engine's list never drifts from the window's.
  auto& registry = drives::drive_registry();
  // The list never holds more entries than Devices has room for; registry drives past that are
  // left out.
  const std::size_t count = std::min<std::size_t>(registry.count(), Device.Devices.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto& drive = registry.drive(i);
    TDeviceEntry& entry = Device.Devices[i];
    entry.DriveLetter = drive.letter;
    // Every entry is marked as device type 5, and the INQUIRY below only decides which strings
    // name it.
    entry.DeviceType = 5;
    entry.HostAdapter = static_cast<std::uint8_t>(i);
    entry.Target = 0;
    entry.Lun = 0;
    std::string vendor = drive.vendor, product = drive.model, revision = drive.revision;
    try {
      std::array<std::uint8_t, 64> reply{};
      // The drive's own vendor, product and revision replace the registry's only when it answers
      // and reports type 5 in the low five bits of byte 0. Otherwise, or when the transport
      // throws, the registry strings stay and the entry is still counted.
      if (inquire(registry.transport(i), reply) && (reply[0] & 0x1F) == 5) {
        vendor = trimmed(reinterpret_cast<const char*>(&reply[8]), 8);
        product = trimmed(reinterpret_cast<const char*>(&reply[16]), 16);
        revision = trimmed(reinterpret_cast<const char*>(&reply[32]), 4);
      }
    } catch (const scsi::TransportError& e) {
      log_text(Device, "System Error Code: " + std::to_string(e.system_error()) + "\r\n");
    } catch (const std::exception&) {
      log_text(Device, "System Error Code: 0\r\n");
    }
    char name[160];
    std::snprintf(name, sizeof name, "%d:%d:%d,%c: %s %s %s ", entry.HostAdapter, entry.Target, entry.Lun,
                  entry.DriveLetter, vendor.c_str(), product.c_str(), revision.c_str());
    // Produces a name such as "0:0:0,D: vendor model rev ", cut to 127 characters.
    entry.Name = std::string(name).substr(0, 127);
    log_text(Device, std::string(1, entry.DriveLetter) + ": 5 - ( " + entry.Name + ")\r\n");
    ++Device.NoOfDevices;
  }
  // The layer counts as initialized only when at least one drive is listed.
  Device.ASPIInitialized = Device.UsingSPTI = Device.NoOfDevices > 0;
  return Device.ASPIInitialized;
}

bool SelectDevice(TSCSIDevice& Device, std::uint8_t Id) {
  // The address and throughput totals are cleared before the Id check, so a rejected Id leaves no
  // drive bound and the averages start fresh.
  Device.HaID = Device.Target = Device.Lun = Device.DeviceType = 255;
  Device.DriveLetter = '?';
  Device.bmWTotal = Device.bmWSize = Device.bmRTotal = Device.bmRSize = 0;
  Device.transport = nullptr;
  Device.Handle = -1;
  if (Id >= Device.NoOfDevices) return false;  // how the image-file target works: no drive selected
  // SelectedDevice is set even if the transport lookup below throws. The transport then stays
  // null, the INQUIRY fails at ExecSCSICommand's guard, and the call returns false.
  Device.SelectedDevice = Id;
  const TDeviceEntry& entry = Device.Devices[Id];
  Device.HaID = entry.HostAdapter;
  Device.Target = entry.Target;
  Device.Lun = entry.Lun;
  Device.DriveLetter = entry.DriveLetter;
  Device.DeviceType = entry.DeviceType;
  try {
    Device.transport = &drives::drive_registry().transport(Id);
    Device.Handle = Id;
  } catch (const scsi::TransportError& e) {
    Device.LastWinError = static_cast<std::uint32_t>(e.system_error());
  } catch (const std::exception&) {
    Device.LastWinError = 0;
  }
  std::array<std::uint8_t, 256> reply{};
  // A hand-built INQUIRY with a 64-byte allocation into a 256-byte buffer; vendor and product come
  // from bytes 8 and 16.
  TSRB_ExecSCSICmd srb;
  srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
  srb.SRB_BufLen = 64;
  srb.SRB_BufPointer = reply.data();
  srb.SRB_CDBLen = 6;
  srb.CDBByte[0] = 0x12;
  srb.CDBByte[4] = 64;
  const bool ok = ExecSCSICommand(Device, srb) == SS_COMP;
  if (ok) {
    Device.Vendor = trimmed(reinterpret_cast<const char*>(&reply[8]), 8);
    Device.ProductID = trimmed(reinterpret_cast<const char*>(&reply[16]), 16);
  }
  // Capabilities are read whether or not the INQUIRY succeeded.
  GetDeviceCapabilities(Device);
  return ok;
}

bool SelectDeviceByLetter(TSCSIDevice& Device, char DriveLetter) {
  if (Device.NoOfDevices == 0 || DriveLetter == 0) return false;
  // Letters are compared in upper case, so 'e' finds the entry 'E'.
  const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(DriveLetter)));
  bool result = false;
  // Each entry with the letter is selected in turn, so with duplicates the last one stays selected
  // and its result is returned. No match leaves the selection untouched and gives false.
  for (std::uint8_t i = 0; i < Device.NoOfDevices; ++i)
    if (Device.Devices[i].DriveLetter == wanted) result = SelectDevice(Device, i);
  return result;
}

std::string GetDeviceName(const TSCSIDevice& Device, std::uint8_t Id) {
  return Id < Device.NoOfDevices ? Device.Devices[Id].Name : std::string();
}

std::uint16_t GetDeviceCount(const TSCSIDevice& Device) { return Device.NoOfDevices; }

std::string trace_line(const TSCSIDevice& Device, const TSRB_ExecSCSICmd& srb, int minute, int second,
                       int millisecond) {
  char head[160];
  // Logs UTC time, padded command name, opcode, flags, CDB length, address, SRB status and buffer
  // length in five hex digits. Then come CDB bytes 1-15, up to 100 data bytes as they stand after
  // the command, and sense bytes 12:13. Under SPTI the system error is appended.
  std::snprintf(head, sizeof head, "%.2d:%.2d:%.3d %s (%.2x) {%.2x:%.2x} - %.1x:%.1x:%.1x <%.2x> [%.5x] ", minute,
                second, millisecond, Device.cn[srb.CDBByte[0]].c_str(), srb.CDBByte[0], srb.SRB_Flags, srb.SRB_CDBLen,
                Device.HaID, Device.Target, Device.Lun, srb.SRB_Status, srb.SRB_BufLen);
  std::string line = head;
  char byte[8];
  for (int i = 1; i < 16; ++i) {
    std::snprintf(byte, sizeof byte, "%.2x ", srb.CDBByte[i]);
    line += byte;
  }
  line += "| ";
  const std::uint32_t shown = srb.SRB_BufPointer ? std::min<std::uint32_t>(srb.SRB_BufLen, 100) : 0;
  for (std::uint32_t i = 0; i < shown; ++i) {
    std::snprintf(byte, sizeof byte, "%.2x ", srb.SRB_BufPointer[i]);
    line += byte;
  }
  std::snprintf(byte, sizeof byte, "%.2x:%.2x", srb.SenseArea[12], srb.SenseArea[13]);
  line += byte;
  if (Device.UsingSPTI) line += ", " + std::to_string(Device.LastWinError);
  return line;
}

std::uint8_t SPTISendASPI32Command(TSCSIDevice& Device, TSRB_ExecSCSICmd& srb, bool Retry) {
  scsi::ScsiRequest request;
  std::copy(srb.CDBByte.begin(), srb.CDBByte.end(), request.cdb.begin());
  request.cdb_length = srb.SRB_CDBLen;
  request.direction = (srb.SRB_Flags & SRB_DIR_IN)    ? scsi::DataDirection::FromDevice
                      : (srb.SRB_Flags & SRB_DIR_OUT) ? scsi::DataDirection::ToDevice
                                                      : scsi::DataDirection::None;
  // A data span is set only when both pointer and length are present; otherwise the request moves
  // no data.
  if (srb.SRB_BufPointer && srb.SRB_BufLen) request.data = std::span<std::uint8_t>(srb.SRB_BufPointer, srb.SRB_BufLen);
  // Starting from SS_ERR with cleared sense means a null transport, which skips the loop, returns
  // an error with no sense.
  srb.SRB_Status = SS_ERR;
  srb.SenseArea = {};
  Device.LastTransportFault = {};
  for (int attempt = 0; Device.transport != nullptr; ++attempt) {
    const scsi::ScsiReply reply = Device.transport->execute(request);
    Device.LastWinError = static_cast<std::uint32_t>(reply.system_error);
    // Each attempt starts from cleared sense and fault state, so only the last attempt's outcome
    // is kept.
    srb.SenseArea = {};
    Device.LastTransportFault = {};
    const bool fault = scsi::is_transport_fault(reply);
    if (reply.ok() && !fault) {
      const std::size_t asked = request.data.size();
      // For example, a WRITE (10) of 65,536 bytes that moves 32,768 fails with "WRITE (10) moved
      // 32768 of 65536 bytes".
      if (moves_whole_buffer(srb.CDBByte[0]) && reply.transferred < asked) {
        // GOOD with part of the data: what the drive did not move is no data of the disc.
        srb.SRB_Status = SS_ERR;
        srb.SRB_TargStat = 0;
        Device.LastTransportFault = {beShortTransfer, trimmed(Device.cn[srb.CDBByte[0]].c_str(), kCommandNameWidth) +
                                                          " moved " + std::to_string(reply.transferred) + " of " +
                                                          std::to_string(asked) + " bytes"};
        break;
      }
      srb.SRB_Status = SS_COMP;
      srb.SRB_TargStat = 0;
      break;
    }
    srb.SRB_Status = SS_ERR;
    // The first 24 sense bytes and the target status are kept for ExecSCSICommand to read.
    std::copy_n(reply.sense.begin(), 24, srb.SenseArea.begin());
    srb.SRB_TargStat = reply.status;
    // A failure on the way leaves no sense: its codes are kept in words instead.
    if (fault && reply.asc() == 0 && reply.sense_key() == 0) {
      Device.LastTransportFault = {beTransportFault, scsi::transport_fault_text(reply)};
    }
    // Sense key 6 with ASC 28h is the unit attention a drive reports once its medium may have
    // changed.
    const bool medium_changed = reply.status == scsi::kStatusCheckCondition && reply.sense_key() == 0x06 &&
                                reply.asc() == 0x28;
    // Retries happen only when asked and only for that unit attention. Attempts 0 through 8 allow
    // at most nine sends.
    if (!Retry || !medium_changed || attempt >= kMediumChangedRetries) break;
    // The drive's handle is opened afresh before the command goes again.
    Device.transport = nullptr;
    try {
      // If reopening throws, the transport stays null and the loop ends with the last error.
      Device.transport = &drives::drive_registry().transport(static_cast<std::size_t>(Device.SelectedDevice));
    } catch (const scsi::TransportError& e) {
      Device.LastWinError = static_cast<std::uint32_t>(e.system_error());
    } catch (const std::exception&) {
      Device.LastWinError = 0;
    }
  }
  return srb.SRB_Status;
}

std::uint8_t ExecSCSICommand(TSCSIDevice& Device, TSRB_ExecSCSICmd& srb) {
  // A command sent before InitializeASPI found drives, or before SelectDevice attached one, fails
  // here with SS_ERR. The sense and the pending error stay as they were.
  if (!Device.ASPIInitialized || Device.HaID == 255 || Device.Target == 255 || !Device.transport) {
    srb.SRB_Status = SS_ERR;
    return SS_ERR;
  }
  srb.SRB_HaId = Device.HaID;
  srb.SRB_Target = Device.Target;
  srb.SRB_Lun = Device.Lun;
  srb.SRB_SenseLen = 24;
  srb.SRB_Cmd = 2;
  // With TV set, a WRITE (10) has CDB bytes 2 and 3, the top half of its block address, cleared:
  // block 0x00012345 goes out as 0x00002345.
  if (Device.TV && srb.CDBByte[0] == 0x2A) srb.CDBByte[2] = srb.CDBByte[3] = 0;

  // Sent with Retry false, so a medium change comes back as an error and is not retried; the
  // status is read from srb below.
  SPTISendASPI32Command(Device, srb, false);

  if (Device.fdbg) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    log_text(Device, trace_line(Device, srb, utc.tm_min, utc.tm_sec, ms) + "\r\n");
  }

  // TargetBusy is set only when the status is neither 0 nor SS_COMP and the target status is 8,
  // SCSI BUSY.
  Device.TargetBusy = srb.SRB_Status != 0 && srb.SRB_Status != SS_COMP && srb.SRB_TargStat == 8;
  // The sense of every command, failed or not, replaces LastSenseInfo.
  std::memcpy(&Device.LastSenseInfo, srb.SenseArea.data(), sizeof(TSENSE));
  // A drive error stays pending until it is read; an answer without an additional sense code keeps it. A
  // failure on the way (a short transfer, a host or driver error) is an error of its own.
  if (Device.LastTransportFault.error != 0) {
    Device.set_transport_error(Device.LastTransportFault.error, Device.LastTransportFault.text);
  } else if (srb.SenseArea[12] != 0) {
    Device.DeviceErrorBlock = sense_information_block(Device.LastSenseInfo);
    // ASC goes in the high byte and ASCQ in the low: sense 0C/00 gives 12 * 256 + 0 = 3072.
    Device.DeviceError = static_cast<std::uint32_t>(srb.SenseArea[12]) * 256 + srb.SenseArea[13];
  }
  return srb.SRB_Status;
}

void CloseDevice(TSCSIDevice& Device) {
  // Only the trace file and the transport binding are dropped; the device list and selection
  // fields stay as they were.
  Device.fdbg.reset();
  Device.transport = nullptr;
  Device.Handle = -1;
}

}  // namespace sorvin::burner
