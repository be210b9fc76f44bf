// The burning engine's reading of what a drive answers: sense data, mode pages 2Ah and 05h, configuration
// features, disc and track information, format capacities, ATIP, and the sectors of a session it imports.
// The drive is the emulated recorder with a blank medium of the engine's kinds, damaged by the fuzz bytes
// command by command: byte 0 picks the medium; then each command takes one byte that leaves the answer
// alone, turns it into CHECK CONDITION (sense key, ASC and ASCQ from the next bytes), BUSY or no answer
// at all, or overwrites, cuts or replaces the reply data with the bytes that follow. When the bytes run out
// the recorder answers on its own. The engine must never crash, read or write outside its buffers (every
// byte it sends is read here), or take more than its fixed number of commands.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "burner/engine/drive_commands.h"
#include "burner/engine/drive_transport.h"
#include "burner/engine/drive_waits.h"
#include "burner/engine/engine_errors.h"
#include "burner/engine/session_import.h"
#include "fuzz/scsi/medium_folders.h"
#include "platform/scsi/emulated_recorder.h"

namespace {

using namespace sorvin;

const fuzz::MediumFolders& media() {
  static const fuzz::MediumFolders folders(
      "sorvin-drive-replies-fuzz", {"mtCDR", "mtCDRW", "mtCDROM", "mtDVDR", "mtDVDRWSR", "mtDVDRWRO", "mtDVDPLUSRW",
                                    "mtDVDPLUSR", "mtDVDPLUSRDL", "mtDVDRAM", "mtBDR", "mtBDRE", "mtDDCDR", ""});
  return folders;
}

class DamagedDrive final : public scsi::ScsiTransport {
 public:
  DamagedDrive(scsi::ScsiTransport& drive, const std::uint8_t* data, std::size_t size)
      : drive_(drive), data_(data), size_(size) {}

  scsi::ScsiReply execute(scsi::ScsiRequest& request) override {
    if (++commands_ > 10'000) __builtin_trap();  // a query that never ends
    if (request.direction == scsi::DataDirection::ToDevice) {
      std::uint8_t sum = 0;
      for (const std::uint8_t byte : request.data) sum ^= byte;
      sink_ ^= sum;
    }
    scsi::ScsiReply reply = drive_.execute(request);
    if (at_ >= size_) return reply;
    const std::uint8_t op = take();
    switch (op % 7) {
      case 0: break;
      case 1:
        reply.status = scsi::kStatusCheckCondition;
        reply.sense = {};
        reply.sense[0] = 0x70;
        reply.sense[2] = take() & 0x0F;
        reply.sense[7] = 10;
        reply.sense[12] = take();
        reply.sense[13] = take();
        break;
      case 2: reply.status = scsi::kStatusBusy; break;
      case 3:
        reply = {};
        reply.delivered = false;
        reply.system_error = EIO;
        break;
      case 4: {  // overwrite a run of the reply
        const std::size_t from = take();
        const std::size_t count = take() % 32;
        for (std::size_t i = from; i < from + count && i < request.data.size(); ++i) request.data[i] = take();
        break;
      }
      case 5: {  // cut the reply short; the rest of the buffer is whatever the engine left there
        const std::size_t keep = (std::size_t{take()} << 8 | take()) % (request.data.size() + 1);
        reply.transferred = std::min<std::uint32_t>(reply.transferred, static_cast<std::uint32_t>(keep));
        break;
      }
      default:  // a reply of the drive's own making
        for (std::uint8_t& byte : request.data) byte = take();
        reply.transferred = static_cast<std::uint32_t>(request.data.size());
        break;
    }
    return reply;
  }

 private:
  std::uint8_t take() { return at_ < size_ ? data_[at_++] : 0; }

  scsi::ScsiTransport& drive_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  int commands_ = 0;
  std::uint8_t sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvin::burner;
  if (size == 0) return 0;
  scsi::EmulatedRecorder recorder(media().blank(data[0]));
  recorder.set_sleeper([](std::uint32_t) {});
  DamagedDrive drive(recorder, data + 1, size - 1);

  TSCSIDevice device;
  OpenDevice(device);
  device.ASPIInitialized = true;
  device.HaID = device.Target = device.Lun = 0;
  device.transport = &drive;

  GetDeviceCapabilities(device);
  const TMedium medium = DiscIs(device);
  Writable(device);
  Erasable(device);
  TracksOnDisc(device);
  GetFreeBlocksOnDisc(device);
  GetTotalBlocksOnDisc(device);
  for (const TMedium m : {medium, mtDVDR, mtDVDRWRO, mtDVDPLUSR, mtDVDPLUSRDL, mtDDCDR})
    SetWriteParams(device, false, true, true, m);
  ReadBufferCapacity(device);
  GetDeviceMaxWriteSpeed(device);
  const std::int32_t session = SessionsOnDisc(device);
  if (session > 0 && ReadSessionTrackInformation(device, static_cast<std::uint32_t>(session))) {
    DriveSectorReader reader(device);
    SessionTree tree;
    std::string why;
    read_session_tree(reader, device.TrackInformation.TrackStartAddress, tree, &why);
    read_volume_label(reader, device.TrackInformation.TrackStartAddress);
  }
  (void)error_text(failure_code(last_sense_code(device)), "", "");
  (void)error_text_w(device.DeviceError.load(), "", "");
  ErrorReport report;
  report.number = device.DeviceError.load();
  report.block = device.DeviceErrorBlock.load();
  (void)error_text(report);
  (void)plain_error_text(report);
  return 0;
}
