#include "burner/engine/disc_write_thread.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <mutex>

#include "burner/engine/drive_commands.h"
#include "burner/engine/drive_waits.h"
#include "platform/exec/thread_priority.h"
#include "platform/exec/tick_clock.h"

namespace sorvin::burner {
namespace {

// The DVD+RW full format (2295104 blocks, format type 26h, immediate).
constexpr std::uint8_t kDvdPlusRwFull[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00};

constexpr std::uint32_t kMainRetries = 5000;     // busy answers to one write, 100 ms apart
constexpr std::uint32_t kAttentionRetries = 100; // unit attentions to one write

bool is_one_of(TMedium m, std::initializer_list<TMedium> list) {
  return std::find(list.begin(), list.end(), m) != list.end();
}

bool asc_is(const TSCSIDevice& d, std::uint8_t asc, int ascq = -1) {
  return d.LastSenseInfo.AddSenseCode == asc && (ascq < 0 || d.LastSenseInfo.AddSenQual == ascq);
}

}  // namespace

TDiscWriteThread::TDiscWriteThread(TCDFiles& files, TSCSIDevice& device, PacketQueue& queue, TCacheThread& cache,
                                   Report report)
    : files_(files), device_(device), queue_(queue), cache_(cache), report_(std::move(report)) {
  thread_ = std::jthread([this] { Execute(); });
}

TDiscWriteThread::~TDiscWriteThread() { join(); }

void TDiscWriteThread::join() {
  if (thread_.joinable()) thread_.join();
}

bool TDiscWriteThread::locked(const std::function<bool()>& step) {
  std::lock_guard lock(device_.CommandLock);
  return step();
}

bool TDiscWriteThread::set_up() {
  std::lock_guard lock(device_.CommandLock);
  TSCSIDevice& d = device_;
  const std::time_t now = std::time(nullptr);
  FlushCache(d, false);
  Rewind(d);
  bool parameters_taken = SetWriteParams(d, d.TestWrite, d.BurnProof, false, medium_);
  std::uint8_t info[42] = {};
  ReadDiscInformation(d, info, sizeof info);
  // A drive that answers with 14h in the sense keeps its buffer state to itself.
  read_buffer_ = !(ReadBufferCapacity(d) && d.LastSenseInfo.AddSenseCode == 0x14);
  address_ = files_.BurnISOImage ? 0 : files_.FirstWritableSector;
  // DVD+R (and DVD+R DL) keep the next session open unless the disc is to be finalised.
  const bool plus_r = medium_ == mtDVDPLUSR || medium_ == mtDVDPLUSRDL;
  parameters_taken = SetWriteParams(d, d.TestWrite, d.BurnProof, plus_r ? !d.FinalizeDisc : false, medium_) &&
                     parameters_taken;
  if (d.TestWrite && !parameters_taken) {
    failed_sense_ = last_sense_code(d);
    return false;
  }
  SetCDSpeed(d, d.ReadSpeed, d.WriteSpeed);
  const std::int32_t tracks = TracksOnDisc(d);
  track_ = static_cast<std::uint8_t>(std::clamp(tracks, 1, 255));
  if (is_one_of(medium_, {mtDVDR, mtDVDRWRO, mtDVDRWSR, mtDVDPLUSR, mtDVDPLUSRW, mtDVDPLUSRDL, mtBDRE, mtBDRSR,
                          mtBDRRR, mtHDDVDR, mtHDDVDRAM})) {
    const std::uint16_t write_speed = GetWriteSpeed(d);
    const std::uint16_t read_speed = GetReadSpeed(d);
    std::uint32_t track_size = files_.TotalImageSize.load() + address_;
    if (ReadTrackInformation(d, static_cast<std::uint8_t>(tracks))) track_size = d.TrackInformation.TrackSize;
    SetPerformance(d, 0, track_size, 1000, read_speed, 1000, write_speed);
  }
  sessions_ = SessionsOnDisc(d);
  if (medium_ == mtDVDR) {
    SendDVDStructureTimeStamp(d, now);
    ReserveTrack(d, files_.TotalImageSize.load());
  }
  d.CloseFH = false;
  return true;
}

bool TDiscWriteThread::write_packet(std::uint32_t sector, std::uint8_t* data, std::uint32_t sectors,
                                    bool format_on_first) {
  TSCSIDevice& d = device_;
  const std::uint32_t began = tick_clock().GetTickCount();
  std::uint32_t busy_tries = 0, attention_tries = 0;
  bool formatted = false;
  const auto give_up = [&] {
    failed_sense_ = last_sense_code(d);
    failed_block_ = sense_information_block(d.LastSenseInfo);
    return false;
  };
  for (;;) {
    std::uint32_t wait_ms = 100;
    {
      std::lock_guard lock(d.CommandLock);
      if (Write10(d, sector, static_cast<std::uint16_t>(sectors), sectors * 2048, data)) return true;
      if (format_on_first && !formatted && medium_ == mtDVDPLUSRW && asc_is(d, 0x30, 0x05)) {
        // An unformatted DVD+RW: format it once, wait for the format to take writes, write again.
        formatted = true;
        std::uint8_t list[12];
        std::memcpy(list, kDvdPlusRwFull, sizeof list);
        if (!FormatUnit(d, 0x11, list, sizeof list)) return give_up();
        wait_ms = 0;
      } else if (drive_busy(d)) {
        if (++busy_tries >= kMainRetries) return give_up();
      } else if ((d.LastSenseInfo.SenseKey & 0x0F) == 0x06) {
        // A unit attention (reset, medium changed notice) is reported once; the write is sent again.
        if (++attention_tries >= kAttentionRetries) return give_up();
        if (asc_is(d, 0x29)) wait_ms += 1000;
      } else {
        return give_up();
      }
    }
    if (wait_ms == 0) {
      tick_clock().sleep_ms(kBusyPollMs);
      if (poll_disc_information(d) != PollResult::Ready) return give_up();
      continue;
    }
    tick_clock().sleep_ms(wait_ms);
    if (tick_clock().GetTickCount() - began > kRetryLimitMs) return give_up();
  }
}

void TDiscWriteThread::fail_write() {
  files_.Aborted = true;
  queue_.stop();
  tick_clock().sleep_ms(100);
  files_.ComponentStatus = bsBurnError;
  error_in_burn_ = true;
}

bool TDiscWriteThread::close_sequence(bool whole_image) {
  TSCSIDevice& d = device_;
  d.CloseFH = true;
  const bool finalize = d.FinalizeDisc;
  const auto flush = [&] {
    return locked([&] {
      const bool ok = FlushCache(d, false);
      d.DeviceBufferPosition = 0;
      d.DeviceBufferSize = 0;
      return ok;
    });
  };
  const auto close = [&](std::uint8_t function, std::uint8_t number, bool immediate = false) {
    return locked([&] { return CloseDVDTrack(d, immediate, function, number); });
  };
  const auto ready = [&] { return poll_disc_information(d) == PollResult::Ready; };
  const auto wait_for_drive = [&] {
    return ready() && poll_while_busy(d, [&] { return TestUnitReady(d); }) == PollResult::Ready;
  };
  const auto keep_sense = [&](bool ok) {
    if (!ok && failed_sense_ == 0) {
      failed_sense_ = last_sense_code(d);
      failed_block_ = sense_information_block(d.LastSenseInfo);
    }
    return ok;
  };

  bool ok = true;
  switch (medium_) {
    case mtDVDR:
    case mtDVDRWSR:
      if (medium_ == mtDVDR && !whole_image) {
        // Closing pads the track reserved for the whole image with zeros, and the file system written
        // first would look whole over files that never reached the disc: the track and the session stay
        // open, as an interrupted burn leaves them, and the next burn closes them without importing them.
        ok = keep_sense(flush());
        break;
      }
      // MMC: close the track, then the session; the multi-session field of the write parameters page
      // (set by FinalizeDisc) decides whether the disc stays appendable.
      ok = keep_sense(flush()) && keep_sense(close(1, track_));
      if (ok) {
        locked([&] { return SetWriteParams(d, d.TestWrite, d.BurnProof, !finalize, medium_); });
        ok = keep_sense(close(2, 0, medium_ == mtDVDRWSR));
      }
      if (ok && medium_ == mtDVDRWSR) ok = keep_sense(ready());
      break;
    case mtDVDPLUSR:
    case mtDVDPLUSRDL:
      ok = keep_sense(flush()) && keep_sense(close(1, track_));
      if (ok) ok = keep_sense(finalize ? close(6, 0) : close(2, medium_ == mtDVDPLUSR ? 255 : 0));
      break;
    case mtDVDPLUSRW:
      ok = keep_sense(flush()) && keep_sense(close(3, 255));
      break;
    case mtDVDRWRO:
      ok = keep_sense(flush()) && keep_sense(close(1, 1)) && keep_sense(close(2, 0, true)) && keep_sense(ready());
      break;
    case mtCDR:
    case mtCDRW:
      ok = keep_sense(locked([&] { return FlushCache(d, true); })) && keep_sense(wait_for_drive());
      d.DeviceBufferPosition = 0;
      d.DeviceBufferSize = 0;
      if (ok) {
        locked([&] { return SetWriteParams(d, d.TestWrite, d.BurnProof, !finalize, medium_); });
        ok = keep_sense(locked([&] { return CloseTrack(d, false, true, 0) || CloseTrack(d, true, true, track_); }));
      }
      break;
    default: {
      ok = keep_sense(locked([&] { return FlushCache(d, true); }));
      if (ok && medium_ != mtDVDRAM) ok = keep_sense(wait_for_drive());
      d.DeviceBufferPosition = 0;
      d.DeviceBufferSize = 0;
      if (!ok) break;
      const bool track_closed =
          locked([&] { return CloseTrack(d, true, false, track_) || CloseTrack(d, true, true, track_); });
      const bool write_once_bd = medium_ == mtBDRSR || medium_ == mtBDRRR;
      if (!track_closed && (write_once_bd || medium_ == mtHDDVDR)) ok = keep_sense(false);
      if (!ok) break;
      if (write_once_bd && finalize) {
        ok = keep_sense(close(6, 0));
      } else {
        locked([&] { return SetWriteParams(d, d.TestWrite, d.BurnProof, !finalize, medium_); });
        const bool session_closed =
            locked([&] { return CloseTrack(d, false, true, 0) || CloseTrack(d, false, false, 0); });
        // Sessionless media (DVD-RAM, BD-RE) may refuse to close a session they do not have.
        if (!session_closed && (write_once_bd || medium_ == mtHDDVDR || medium_ == mtDDCDR || medium_ == mtDDCDRW))
          ok = keep_sense(false);
      }
      break;
    }
  }
  if (medium_ != mtDVDRAM) ok = keep_sense(ready()) && ok;
  locked([&] {
    // A simulated write leaves the drive out of simulation, so what it reports next is the real disc.
    if (d.TestWrite) SetWriteParams(d, false, d.BurnProof, false, medium_);
    UnlockMedium(d);
    LoadMedium(d, false);
    Rewind(d);
    TestUnitReady(d);
    return true;
  });
  return ok;
}

void TDiscWriteThread::Execute() {
  pthread_setname_np(pthread_self(), "sorvin-write");
  set_current_thread_priority(tpLower);  // below normal: the producer reads ahead of it
  files_.ComponentStatus = bsWriting;
  device_.DeviceBufferPosition = 0;
  device_.DeviceBufferSize = 0;
  medium_ = device_.Medium;
  if (!set_up()) {
    // The drive would not simulate: not one block is sent, and there is nothing to close.
    queue_.stop();
    cache_.join();
    files_.fail(beTestWriteNotSupported, test_write_refusal(failed_sense_));
    device_.DeviceError = 0;
    error_in_burn_ = true;
    files_.ComponentStatus = bsReady;
    if (report_) report_(this, true);
    return;
  }

  files_.BlocksWritten = 0;
  bool write_failed = false;
  bool first = true;
  int buffer_countdown = 2;
  const bool layout_write = !files_.BurnISOImage;
  const bool vds_at_zero = layout_write && address_ != 0 &&
                           is_one_of(medium_, {mtDVDPLUSRW, mtDVDRWRO, mtDVDRAM, mtBDRE});
  while (PacketHandle packet = queue_.take()) {
    const std::uint32_t sectors = (packet->Size + 2047) / 2048;
    // The last sector of an image file may be partial: it is written zero-padded.
    std::memset(packet->Buffer + packet->Size, 0, std::size_t{sectors} * 2048 - packet->Size);
    if (first && vds_at_zero) {
      // The volume descriptors of the new session also go to sector 0, where readers look for them.
      locked([&] { return FlushCache(device_, false); });
      if (!write_packet(0, packet->Buffer, sectors, true)) {
        write_failed = true;
        break;
      }
      locked([&] { return FlushCache(device_, false); });
    }
    if (!write_packet(address_, packet->Buffer, sectors, first && address_ == 0)) {
      write_failed = true;
      break;
    }
    first = false;
    files_.WritingFile = packet->FileId;
    if (--buffer_countdown < 0 && read_buffer_) {
      locked([&] { return ReadBufferCapacity(device_); });
      buffer_countdown = 5;
    }
    address_ += sectors;
    files_.BlocksWritten += sectors;
  }
  if (write_failed) {
    fail_write();
  } else {
    files_.ComponentStatus = bsClosingDiscWait;
  }

  const bool whole_image = !write_failed && !files_.Aborted.load() &&
                           files_.BlocksWritten.load() == files_.TotalImageSize.load();
  const bool closed = close_sequence(whole_image);
  cache_.join();
  if (write_failed || !closed) {
    // ErrorString names the command that failed the burn, not a later poll.
    files_.fail_on_drive(failure_code(failed_sense_), failed_block_);
    error_in_burn_ = true;
  } else if (!files_.Aborted.load() && files_.ErrorNumber.load() == beNoError &&
             files_.BlocksWritten.load() != files_.TotalImageSize.load()) {
    // The stream ended early without a reason of its own.
    files_.fail(beDataNotPrepared, stream_shortfall(files_.BlocksWritten.load(), files_.TotalImageSize.load()));
  }
  // The abort flag counts too: the main thread may have consumed the error number already.
  if (files_.ErrorNumber.load() != beNoError || files_.Aborted.load()) error_in_burn_ = true;
  files_.ComponentStatus = bsReady;
  if (report_) report_(this, error_in_burn_.load());
}

}  // namespace sorvin::burner
