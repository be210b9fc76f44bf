// sorvin-iso burn INDEX [--image FILE.iso] [--volume-id TEXT] [--no-joliet] [--udf] [--speed KBPS] [--test]
//                      [--close] [--multisession] [PATH...]
//
// Burns to drive INDEX of `sorvin-drive list` the layout of the PATHs (made as `build` makes it) or an image
// file. --multisession first imports the disc's last session into the root (a PATH of the same name
// replaces an imported entry); --speed is the write speed in KB/s (0: the drive's maximum); --test
// simulates the write; --close finalises the disc (default: it stays appendable). Before any write command
// the burn is refused for a disc that cannot be written, a job larger than the free space, and (without
// --multisession) a write-once or sequential disc that already holds sessions. A session that an
// interrupted burn left open is closed first (its unfinished file system is neither kept nor imported), or
// the burn says plainly that the disc cannot take more; a session whose file system a failed or stopped
// burn left incomplete is neither kept nor imported either. Exit 0 when the drive reported the write done
// without failure; otherwise 1 with the engine's error (plain paths, what failed and why; for a drive error
// what its sense means and the block it names), after a failed burn with what the disc can still take.

#include "burn_command.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "burner/engine/disc_burner.h"
#include "burner/engine/drive_commands.h"
#include "platform/exec/main_executor.h"

namespace sorvin::tools {
namespace {

using burner::TDiscBurner;
using burner::TMedium;

constexpr std::chrono::hours kLongestBurn{24};

struct BurnOptions {
  int index = -1;
  std::string image;
  std::string volume_id;
  bool joliet = true;
  bool udf = false;
  long speed = 0;
  bool test = false;
  bool close = false;
  bool multisession = false;
  std::vector<std::string> paths;
};

int usage() {
  std::fprintf(stderr,
               "usage: sorvin-iso burn INDEX [--image FILE.iso] [--volume-id TEXT] [--no-joliet] [--udf] "
               "[--speed KBPS] [--test] [--close] [--multisession] [PATH...]\n");
  return 2;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "sorvin-iso: %s\n", message.c_str());
  return 1;
}


bool number(const char* text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return *text != '\0' && *end == '\0' && value >= 0;
}

bool parse(int argc, char** argv, BurnOptions& o) {
  long index = 0;
  if (argc < 3 || !number(argv[2], index)) return false;
  o.index = static_cast<int>(index);
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--image" && i + 1 < argc) {
      o.image = argv[++i];
    } else if (arg == "--volume-id" && i + 1 < argc) {
      o.volume_id = argv[++i];
    } else if (arg == "--no-joliet") {
      o.joliet = false;
    } else if (arg == "--udf") {
      o.udf = true;
    } else if (arg == "--speed" && i + 1 < argc) {
      if (!number(argv[++i], o.speed) || o.speed > 65535) return false;
    } else if (arg == "--test") {
      o.test = true;
    } else if (arg == "--close") {
      o.close = true;
    } else if (arg == "--multisession") {
      o.multisession = true;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) o.paths.emplace_back(argv[i]);
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      o.paths.push_back(arg);
    }
  }
  // Either an image file or a layout of PATHs.
  return o.image.empty() != o.paths.empty();
}

// What the disc can still take after a burn that failed: nothing, or another session (after closing the one
// the burn left open), which the next burn writes without keeping or importing the failed one.
std::string disc_state_after_failure(TDiscBurner& burner, const std::string& drive) {
  const bool open = burner.LastSessionInterrupted();
  const std::uint32_t free_blocks = burner.Writable() ? burner.FreeBlocksOnDisc() : 0;
  if (free_blocks == 0) return "the disc in " + drive + " can take nothing more";
  std::string text = "the disc in " + drive + " can take another session of up to " + std::to_string(free_blocks) +
                     " sectors";
  text += open ? "; the next burn closes the session this one left open and neither keeps nor imports it"
               : "; the next burn neither keeps nor imports the failed session";
  return text;
}

}  // namespace

int burn_command(int argc, char** argv) {
  BurnOptions o;
  if (!parse(argc, argv, o)) return usage();
  if (o.multisession && !o.image.empty()) {
    return fail("--multisession adds a session of PATHs; an image file is always written as it is");
  }

  LoopExecutor loop;
  install_main_executor(&loop);
  struct Uninstall {
    ~Uninstall() { install_main_executor(nullptr); }
  } uninstall;

  TDiscBurner burner(&loop);
  burner.InitializeASPI(false, "", "");
  if (o.index >= burner.DeviceCount()) {
    return fail("no drive with index " + std::to_string(o.index) + " (" + std::to_string(burner.DeviceCount()) +
                " drives)");
  }
  const auto index = static_cast<std::uint8_t>(o.index);
  if (!burner.SelectDevice(index)) return fail("drive " + std::to_string(o.index) + " does not answer");
  burner.SetJolietFileSystem(o.joliet);
  burner.SetUDFBridge(o.udf);
  // The window's start values: its volume label and its 128 MiB cache.
  burner.SetVolumeID(o.volume_id.empty() ? std::string("SorvinDisc") : o.volume_id);
  burner.SetCacheSize(128);
  burner.ClearAll();

  const std::string drive = "drive " + std::to_string(o.index);
  const TMedium medium = burner.DiscIs();
  if (medium == burner::mtUNKNOWN) return fail("no disc in " + drive);
  if (!burner.Writable()) return fail("the disc in " + drive + " cannot be written");
  // A session an interrupted burn left open is closed first; its unfinished file system is not kept.
  const bool interrupted = burner.LastSessionInterrupted();
  if (interrupted) {
    const std::string left_open = "the disc in " + drive + " holds a session that an interrupted burn left open";
    if (o.test) return fail(left_open + "; a test write cannot close it");
    const burner::CloseResult closed = burner.CloseInterruptedSession();
    if (closed == burner::CloseResult::Failed) return fail(left_open + ", and it could not be closed: " + burner.PlainErrorString());
    if (closed == burner::CloseResult::DiscFull) {
      return fail(left_open + "; it is closed now, and the disc cannot take more");
    }
    std::fprintf(stderr, "sorvin-iso: %s; it is closed now, and the new session follows it\n", left_open.c_str());
  }
  std::int32_t sessions = burner.SessionsOnDisc() - (interrupted ? 1 : 0);
  // A session a failed or stopped burn closed holds a file system over files that never reached the disc:
  // like an interrupted one it is neither kept nor imported, and the new session follows it.
  if (burner::SequentialMedium(medium) && sessions > 0) {
    const burner::SessionFileSystemCheck check = burner.CheckSessionFileSystem(static_cast<std::uint32_t>(sessions));
    if (check.left_unfinished()) {
      std::fprintf(stderr,
                   "sorvin-iso: session %d on the disc in %s holds no complete file system (a burn that failed or "
                   "was stopped left it: %s); it is neither kept nor imported\n",
                   sessions, drive.c_str(), check.why.c_str());
      --sessions;
    }
  }
  if (burner::SequentialMedium(medium) && sessions > 0 && !o.multisession) {
    return fail("the disc in " + drive + " already holds " + std::to_string(sessions) +
                " session(s); --multisession adds one after them");
  }
  if (o.multisession && !burner::SequentialMedium(medium)) {
    return fail("the disc in " + drive + " is rewritten from its first sector and keeps no sessions");
  }
  if (o.multisession && sessions > 0) {
    if (burner.ImportSession(static_cast<std::uint8_t>(sessions), "\\") < 0) {
      return fail("cannot import the last session: " + burner.PlainErrorString());
    }
    burner.SetReplaceFile(true);  // a PATH of the same name replaces the imported entry
  }

  std::uint64_t sectors = 0;
  if (!o.image.empty()) {
    struct stat st {};
    if (stat(o.image.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("cannot read image file " + o.image);
    sectors = burner::Sectors(st.st_size);
  } else {
    int refused = 0;
    for (const std::string& path : o.paths) {
      struct stat st {};
      if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!burner.InsertDir("\\", path, "*.*", true, false)) {
          ++refused;
          std::fprintf(stderr, "sorvin-iso: %s: Failed to add file to disc layout.\n", path.c_str());
        }
      } else if (!burner.InsertFile("\\", path)) {
        ++refused;
      }
    }
    for (const auto& entry : burner.LeftOut()) std::fprintf(stderr, "sorvin-iso: %s\n", burner::describe(entry).c_str());
    if (refused > 0) return fail("not every PATH could be added to the layout; nothing written");
    sectors = burner.Prepare();
    if (sectors == 0) return fail(burner.PlainErrorString());
  }
  const std::uint32_t free_blocks = burner.FreeBlocksOnDisc();
  if (sectors > free_blocks) {
    return fail("the job needs " + std::to_string(sectors) + " sectors; the disc in " + drive + " has " +
                std::to_string(free_blocks) + " free");
  }

  burner.SetDeviceSpeed(0, static_cast<std::uint16_t>(o.speed));
  burner.SetTestWrite(o.test);
  burner.SetFinalizeDisc(o.close);
  bool done = false, failed = false;
  burner.OnWriteDone = [&](void*, std::uint8_t, bool write_failed) {
    done = true;
    failed = write_failed;
  };
  const bool started = o.image.empty() ? burner.Burn() : burner.BurnISOImage(o.image);
  if (!started) return fail(burner.PlainErrorString());
  if (!loop.run_until([&] { return done; }, kLongestBurn)) {
    burner.AbortOperation();
    loop.run_until([&] { return done; }, std::chrono::minutes(10));
    return fail("the burn did not end in time");
  }
  if (failed) {
    fail(burner.PlainErrorString());
    if (!o.test) std::fprintf(stderr, "sorvin-iso: %s\n", disc_state_after_failure(burner, drive).c_str());
    return 1;
  }
  std::printf("%s %u sectors to %s\n", o.test ? "test-wrote" : "burnt", burner.BlocksWritten(), drive.c_str());
  return 0;
}

}  // namespace sorvin::tools
