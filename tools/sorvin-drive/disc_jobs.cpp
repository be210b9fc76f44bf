// The disc commands of sorvin-drive. Each exits 0 on success, 1 with a message on standard error.
//   erase INDEX [--full]        blanks or formats the rewritable disc (quick unless --full); success only
//                               when the engine's erase-done report says so
//   verify INDEX [--no-joliet] [--udf] [--multisession] PATH...
//                               rebuilds the layout `sorvin-iso burn` made of the PATHs (with --multisession
//                               importing the session before the last first, unless a failed burn left its
//                               file system incomplete), places it at the start of the
//                               disc's last session and compares every file with the disc: "ok PATH" or
//                               "failed PATH: why" per file (it differs from its source, its source cannot
//                               be opened or read, or it could not be read from the disc, with the sectors
//                               and the drive's reason), then a summary; success only when every file passed
//   read INDEX OUT.iso          the recorded sectors from 0 to the last one into OUT.iso (sector n at byte
//                               n * 2048, what lies between sessions as zeros)
#include "disc_jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <utility>

#include "burner/engine/disc_burner.h"
#include "burner/engine/drive_commands.h"
#include "burner/engine/utf16_text.h"
#include "platform/exec/main_executor.h"

namespace sorvin::tools {
namespace {

using burner::TDiscBurner;

constexpr std::chrono::hours kLongestJob{24};

int fail(const std::string& message) {
  std::cerr << "sorvin-drive: " << message << '\n';
  return 1;
}


// The engine with a window (a loop on this thread), so its done events arrive here.
struct WindowedBurner {
  LoopExecutor loop;
  struct Install {
    explicit Install(LoopExecutor& l) { install_main_executor(&l); }
    ~Install() { install_main_executor(nullptr); }
  } install{loop};
  TDiscBurner burner{&loop};
};

struct Extent {
  std::uint32_t session, start, size;
};

// The recorded tracks of the disc: session, first sector, recorded sectors.
std::vector<Extent> recorded_tracks(TDiscBurner& burner) {
  std::vector<Extent> tracks;
  auto& d = burner.Device;
  std::lock_guard lock(d.CommandLock);
  std::array<std::uint8_t, 64> info{};
  if (!burner::ReadDiscInformation(d, info.data(), 64)) return tracks;
  const int last = info[6] | (info[11] << 8);
  for (int t = 1; t <= last && t <= 255; ++t) {
    if (!burner::ReadTrackInformation(d, static_cast<std::uint8_t>(t))) continue;
    const auto& ti = d.TrackInformation;
    if (ti.info2 & 0x40) continue;  // blank: nothing recorded
    std::uint32_t size = ti.TrackSize;
    if ((ti.Reserved2 & 0x02) && ti.LastRecordedAddress >= ti.TrackStartAddress)
      size = ti.LastRecordedAddress - ti.TrackStartAddress + 1;
    if (size == 0) continue;
    tracks.push_back({ti.SessionNumber, ti.TrackStartAddress, size});
  }
  return tracks;
}

}  // namespace

void print_session_lines(TDiscBurner& burner) {
  std::array<std::uint8_t, 64> info{};
  bool have = false;
  {
    std::lock_guard lock(burner.Device.CommandLock);
    have = burner::ReadDiscInformation(burner.Device, info.data(), 64);
  }
  std::cout << "appendable=" << (have && (info[2] & 3) != 2 ? 1 : 0) << '\n';
  int n = 0;
  for (const Extent& t : recorded_tracks(burner))
    std::cout << "track." << ++n << '=' << t.session << ' ' << t.start << ' ' << t.size << '\n';
}

int erase_command(std::uint8_t index, const std::vector<std::string>& args) {
  bool full = false;
  for (const auto& arg : args) {
    if (arg != "--full") return fail("usage: sorvin-drive erase INDEX [--full]");
    full = true;
  }
  WindowedBurner w;
  auto& burner = w.burner;
  burner.InitializeASPI(false, "", "");
  if (!burner.SelectDevice(index)) return fail("drive " + std::to_string(index) + " does not answer");
  bool done = false, failed = false;
  burner.OnEraseDone = [&](void*, std::uint8_t, bool erase_failed) {
    done = true;
    failed = erase_failed;
  };
  if (!burner.EraseDisc(!full)) return fail(burner.PlainErrorString());
  if (!w.loop.run_until([&] { return done; }, kLongestJob)) return fail("the erase did not end in time");
  if (failed) return fail("erase failed: " + burner.PlainErrorString());
  std::cout << (full ? "erased (full)" : "erased (quick)") << '\n';
  return 0;
}

int verify_command(std::uint8_t index, const std::vector<std::string>& args) {
  bool joliet = true, udf = false, multisession = false;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--no-joliet") joliet = false;
    else if (args[i] == "--udf") udf = true;
    else if (args[i] == "--multisession") multisession = true;
    else if (args[i] == "--") paths.insert(paths.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end()), i = args.size();
    else if (args[i].rfind("--", 0) == 0) return fail("unknown option " + args[i]);
    else paths.push_back(args[i]);
  }
  if (paths.empty()) return fail("usage: sorvin-drive verify INDEX [--no-joliet] [--udf] [--multisession] PATH...");
  WindowedBurner w;
  auto& burner = w.burner;
  burner.InitializeASPI(false, "", "");
  if (!burner.SelectDevice(index)) return fail("drive " + std::to_string(index) + " does not answer");
  burner.SetJolietFileSystem(joliet);
  burner.SetUDFBridge(udf);
  burner.ClearAll();
  const std::int32_t sessions = burner.SessionsOnDisc();
  if (sessions <= 0 && burner.DiscIs() != burner::mtDVDPLUSRW && burner.DiscIs() != burner::mtDVDRAM &&
      burner.DiscIs() != burner::mtBDRE && burner.DiscIs() != burner::mtDVDRWRO) {
    return fail("nothing is recorded on the disc in drive " + std::to_string(index));
  }
  const std::int32_t last = std::max(sessions, 1);
  // As the burn did: a session before the last whose file system a failed burn left incomplete was not
  // imported.
  if (multisession && last > 1 &&
      !burner.CheckSessionFileSystem(static_cast<std::uint32_t>(last - 1)).left_unfinished()) {
    if (burner.ImportSession(static_cast<std::uint8_t>(last - 1), "\\") < 0)
      return fail("cannot import the session before the last: " + burner.PlainErrorString());
    burner.SetReplaceFile(true);
  }
  for (const std::string& path : paths) {
    struct stat st {};
    const bool ok = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
                        ? burner.InsertDir("\\", path, "*.*", true, false) != nullptr
                        : static_cast<bool>(burner.InsertFile("\\", path));
    if (!ok) return fail("cannot add " + path + " to the layout");
  }
  if (burner.Prepare() == 0) return fail(burner.PlainErrorString());
  // The layout starts where the last session starts.
  {
    auto& d = burner.Device;
    std::lock_guard lock(d.CommandLock);
    if (!burner::ReadSessionTrackInformation(d, static_cast<std::uint32_t>(last)))
      return fail("cannot find session " + std::to_string(last) + ": " + burner.PlainErrorString());
    burner.CDFiles.FirstWritableSector = d.TrackInformation.TrackStartAddress;
  }

  bool done = false, failed_any = false;
  int passed = 0, failed = 0;
  burner.OnVerifyDone = [&](void*, std::uint8_t, std::int32_t file_id, bool file_failed) {
    if (file_id < 0) {
      done = true;
      failed_any = file_failed;
      return;
    }
    (file_failed ? failed : passed)++;
    const std::string path = burner::utf16_to_utf8(burner.SourcePath(file_id));
    if (!file_failed) {
      std::cout << "ok " << path << '\n';
    } else {
      const std::string why = burner.VerifyFailureText(file_id);
      std::cout << "failed " << path << (why.empty() ? "" : ": " + why) << '\n';
    }
  };
  if (!burner.VerifyDisc(true, true)) return fail(burner.PlainErrorString());
  if (!w.loop.run_until([&] { return done; }, kLongestJob)) {
    burner.AbortOperation();
    w.loop.run_until([&] { return done; }, std::chrono::minutes(10));
    return fail("the verification did not end in time");
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  if (failed_any || failed > 0) return fail("verification failed");
  return 0;
}

int read_command(TDiscBurner& burner, std::uint8_t index, const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("usage: sorvin-drive read INDEX OUT.iso");
  if (!burner.SelectDevice(index)) return fail("drive " + std::to_string(index) + " does not answer");
  const std::vector<Extent> tracks = recorded_tracks(burner);
  if (tracks.empty()) return fail("nothing is recorded on the disc in drive " + std::to_string(index));
  const int fd = ::open(args[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot create " + args[0]);
  std::vector<std::uint8_t> buffer(65536);
  std::uint64_t end = 0;
  for (const Extent& t : tracks) {
    for (std::uint32_t s = 0; s < t.size;) {
      const std::uint32_t count = std::min<std::uint32_t>(32, t.size - s);
      bool ok = false;
      {
        std::lock_guard lock(burner.Device.CommandLock);
        ok = burner::Read10(burner.Device, t.start + s, static_cast<std::uint16_t>(count), buffer.data());
      }
      if (!ok) {
        ::close(fd);
        return fail("reading sector " + std::to_string(t.start + s) + " failed: " + burner.PlainErrorString());
      }
      const off_t at = static_cast<off_t>(t.start + s) * 2048;
      if (::pwrite(fd, buffer.data(), std::size_t{count} * 2048, at) != static_cast<ssize_t>(count) * 2048) {
        ::close(fd);
        return fail("cannot write " + args[0]);
      }
      s += count;
    }
    end = std::max<std::uint64_t>(end, std::uint64_t{t.start} + t.size);
  }
  // The gaps between sessions read as zeros (a sparse file).
  const bool sized = ::ftruncate(fd, static_cast<off_t>(end * 2048)) == 0;
  if (::close(fd) != 0 || !sized) return fail("cannot write " + args[0]);
  std::cout << end << " sectors\n";
  return 0;
}

}  // namespace sorvin::tools
