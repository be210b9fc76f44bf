// sorvin-iso: builds an ISO 9660 image file with the burning engine, the way the burner page does.
//
//   sorvin-iso build OUT.iso [--volume-id TEXT] [--no-joliet] [--udf] [--boot IMAGE] PATH...
//   sorvin-iso burn INDEX ...   (burn_command.cpp: the same layout, or an image file, to a disc)
//
// Each PATH (a file, or a folder with everything below it) goes into the root of the layout. Exits 0 when the
// image was written; otherwise prints the engine's error (its file as a plain path, what failed and why) and
// exits 1. Without a usable private temporary folder (a planted link, another user's folder, a full one)
// nothing is built and the error names that folder and says why. Entries the layout leaves out (same name,
// unreadable, special files, links leading out of their folder) are listed on standard error with the
// reason, and the rest is built; a PATH that cannot be added, or is left out itself, fails the build. OUT
// is never one of the files put into the image. SIGTERM or SIGINT stops a build: its part folder goes, a line
// says so, and the program ends by the signal.

#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "burn_command.h"
#include "burner/engine/disc_burner.h"
#include "platform/exec/main_executor.h"
#include "platform/exec/termination_signals.h"
#include "platform/fs/file_stream.h"
#include "platform/fs/instance_folder.h"

namespace {

using sorvin::burner::TDiscBurner;

constexpr std::chrono::hours kLongestBuild{24};

int usage() {
  std::fprintf(stderr,
               "usage: sorvin-iso build OUT.iso [--volume-id TEXT] [--no-joliet] [--udf] [--boot IMAGE] PATH...\n");
  return 2;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "sorvin-iso: %s\n", message.c_str());
  return 1;
}


struct Options {
  std::string output;
  std::string volume_id;
  bool joliet = true;
  bool udf = false;
  std::string boot_image;
  std::vector<std::string> paths;
};

bool parse(int argc, char** argv, Options& options) {
  if (argc < 3 || std::strcmp(argv[1], "build") != 0) return false;
  options.output = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--volume-id" && i + 1 < argc) {
      options.volume_id = argv[++i];
    } else if (arg == "--no-joliet") {
      options.joliet = false;
    } else if (arg == "--udf") {
      options.udf = true;
    } else if (arg == "--boot" && i + 1 < argc) {
      options.boot_image = argv[++i];
    } else if (arg == "--") {
      for (++i; i < argc; ++i) options.paths.emplace_back(argv[i]);
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      options.paths.push_back(arg);
    }
  }
  return !options.paths.empty();
}

int build(const Options& options, sorvin::TerminationSignals& termination) {
  sorvin::LoopExecutor loop;
  sorvin::install_main_executor(&loop);
  struct Uninstall {
    ~Uninstall() { sorvin::install_main_executor(nullptr); }
  } uninstall;
  // A termination signal wakes the wait for the build below.
  termination.set_handler([&loop](int) { loop.wake(); });
  struct ClearHandler {
    sorvin::TerminationSignals& termination;
    ~ClearHandler() { termination.set_handler({}); }
  } clear_handler{termination};

  // The image's part file is recorded in an instance folder, so a killed build leaves nothing behind once
  // Sorvin starts again (fs/part_file.h). Without that folder nothing is built: a killed build would
  // leave its part folder for good.
  sorvin::FolderLock instance;
  std::string record_folder;
  try {
    record_folder = sorvin::require_instance_folder(instance);
  } catch (const sorvin::FileError& error) {
    return fail(options.output + ": " + error.what() + " Nothing was written.");
  }
  TDiscBurner burner(&loop);
  burner.set_part_file_records(record_folder);
  burner.SetJolietFileSystem(options.joliet);
  burner.SetUDFBridge(options.udf);
  // The window's start values: its volume label and its 128 MiB cache.
  burner.SetVolumeID(options.volume_id.empty() ? std::string("SorvinDisc") : options.volume_id);
  burner.SetCacheSize(128);
  // ClearAll empties the boot image too, so the boot image is set after it.
  burner.ClearAll();
  if (!options.boot_image.empty()) {
    burner.SetBootImage(options.boot_image);
    if (burner.BootImage() != options.boot_image) {
      return fail("boot image '" + options.boot_image +
                  "' refused: it must be a readable file of 2048, 1228800, 1474560 or 2949120 bytes");
    }
  }
  int refused = 0;
  for (const std::string& path : options.paths) {
    struct stat st {};
    const std::size_t left_out_before = burner.LeftOut().size();
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (!burner.InsertDir("\\", path, "*.*", true, false)) {
        ++refused;
        std::fprintf(stderr, "sorvin-iso: %s: Failed to add file to disc layout.\n", path.c_str());
      }
    } else if (!burner.InsertFile("\\", path)) {
      ++refused;
    } else {
      // A named file the layout left out (same name, name too long) is not in the image either.
      const auto& left_out = burner.LeftOut();
      for (std::size_t i = left_out_before; i < left_out.size(); ++i) {
        if (left_out[i].source == path) {
          ++refused;
          break;
        }
      }
    }
  }
  for (const auto& entry : burner.LeftOut()) {
    std::fprintf(stderr, "sorvin-iso: %s\n", sorvin::burner::describe(entry).c_str());
  }
  if (refused > 0) return fail("not every PATH could be added to the layout; no image written");

  if (burner.Prepare() == 0) return fail(burner.PlainErrorString());

  bool done = false;
  bool failed = false;
  burner.OnWriteDone = [&](void*, std::uint8_t, bool write_failed) {
    done = true;
    failed = write_failed;
  };
  if (!burner.BuildISOImage(options.output)) {
    if (burner.ImageIsOwnSource(options.output)) return fail(burner.PlainErrorString() + " (is OUT missing?)");
    return fail(burner.PlainErrorString());
  }
  if (!loop.run_until([&] { return done || termination.received() != 0; }, kLongestBuild) || !done) {
    // Stopped, the build removes its part file with its folder.
    burner.AbortOperation();
    const bool ended = loop.run_until([&] { return done; }, std::chrono::minutes(1));
    if (const int signal = termination.received(); signal != 0 && ended) {
      return fail(options.output + ": the image build was stopped (" + ::strsignal(signal) + "); nothing was written");
    }
    return fail("the image build did not end in time");
  }
  if (failed) return fail(burner.PlainErrorString());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "burn") == 0) return sorvin::tools::burn_command(argc, argv);
  Options options;
  if (!parse(argc, argv, options)) return usage();
  // SIGTERM and SIGINT stop a build the orderly way (its part folder goes); then the program ends by the
  // signal, as it would have without the clean-up.
  sorvin::TerminationSignals termination;
  const int status = build(options, termination);
  if (const int signal = termination.received(); signal != 0) sorvin::end_by_signal(signal);
  return status;
}
