#include "pipe_commands.h"

#include <string.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>
#include <vector>

#include "audio/pipeline/audio_exception.h"
#include "audio/tags/common_tags.h"
#include "audio/pipeline/property_value.h"
#include "audio/wave/wave_out.h"
#include "audio/wave/wave_write_note.h"
#include "cd_track_input.h"
#include "format_table.h"
#include "platform/exec/main_executor.h"
#include "platform/exec/termination_signals.h"
#include "platform/fs/file_stream.h"
#include "platform/fs/instance_folder.h"
#include "platform/fs/part_file.h"
#include "platform/text/file_kind.h"
#include "platform/text/file_name_parts.h"

namespace sorvin::pipe {
namespace {

constexpr const char* kUsage =
    "usage: sorvin-pipe info FILE\n"
    "       sorvin-pipe convert IN OUT [--start-sample N] [--end-sample N] [--set PROPERTY=VALUE]...";

std::string describe_type(const std::string& path) {
  const std::string extension = ExtractFileExt(path);
  return extension.empty() ? std::string("files without an extension") : "\"" + extension + "\" files";
}

// The reader of `path`, opened and valid; otherwise one line on err and nullptr.
std::unique_ptr<TAudioFileIn> open_reader(const std::string& path, std::ostream& err) {
  // A named pipe or a device would hold the reader up for good (the open of a FIFO waits for a writer): it
  // is named for what it is and never opened.
  if (const std::string reason = not_regular_file_reason(path, MissingFile::Quiet); !reason.empty()) {
    err << path << ": " << reason << "\n";
    return nullptr;
  }
  const FormatRow* row = find_format(path);
  if (row == nullptr || row->make_reader == nullptr) {
    err << path << ": no reader for " << describe_type(path) << "\n";
    return nullptr;
  }
  auto reader = row->make_reader();
  reader->FileName(path);
  if (reader->Valid()) return reader;
  // Valid() keeps the reason to itself; opening again raises it (a missing or unreadable file), while a
  // file the reader opens but cannot make sense of opens without a word.
  std::string reason = "not a valid " + ExtractFileExt(path) + " file";
  try {
    (void)reader->Channels();
  } catch (const std::exception& error) {
    reason = error.what();
  }
  err << path << ": " << reason << "\n";
  return nullptr;
}

// Keeps a value on one line of the info listing.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

struct ConvertOptions {
  std::string input;
  std::string output;
  std::optional<std::int64_t> start_sample;
  std::optional<std::int64_t> end_sample;
  std::vector<std::pair<std::string, std::string>> properties;
};

// Parses the convert arguments; a usage error is one line on err and nullopt.
std::optional<ConvertOptions> parse_convert(const std::vector<std::string>& args, std::ostream& err) {
  ConvertOptions options;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--start-sample" || arg == "--end-sample" || arg == "--set") {
      if (i + 1 >= args.size()) {
        err << arg << " needs a value\n" << kUsage << "\n";
        return std::nullopt;
      }
      const std::string& value = args[++i];
      try {
        if (arg == "--start-sample") {
          options.start_sample = property_int64("--start-sample", value);
        } else if (arg == "--end-sample") {
          options.end_sample = property_int64("--end-sample", value);
        } else {
          const auto equals = value.find('=');
          if (equals == std::string::npos || equals == 0) {
            err << "--set needs PROPERTY=VALUE, not \"" << value << "\"\n";
            return std::nullopt;
          }
          options.properties.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        }
      } catch (const EAudioException& error) {
        err << error.what() << "\n";
        return std::nullopt;
      }
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      err << "unknown option " << arg << "\n" << kUsage << "\n";
      return std::nullopt;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) {
    err << kUsage << "\n";
    return std::nullopt;
  }
  options.input = positional[0];
  options.output = positional[1];
  if (options.start_sample && *options.start_sample < 0) {
    err << "--start-sample must not be negative\n";
    return std::nullopt;
  }
  if (options.end_sample && *options.end_sample < -1) {
    err << "--end-sample must be -1 (to the end) or a sample number\n";
    return std::nullopt;
  }
  if (options.end_sample && *options.end_sample >= 0 && *options.end_sample < options.start_sample.value_or(0)) {
    err << "--end-sample must not lie before --start-sample\n";
    return std::nullopt;
  }
  return options;
}

// While it lives, a termination signal wakes the loop of the run (a null TerminationSignals: none does).
class SignalWake {
 public:
  SignalWake(TerminationSignals* termination, LoopExecutor& loop) : termination_(termination) {
    if (termination_ != nullptr) termination_->set_handler([&loop](int) { loop.wake(); });
  }
  ~SignalWake() {
    if (termination_ != nullptr) termination_->set_handler({});
  }
  SignalWake(const SignalWake&) = delete;
  SignalWake& operator=(const SignalWake&) = delete;
  // The signal that came, or 0.
  int signalled() const { return termination_ == nullptr ? 0 : termination_->received(); }

 private:
  TerminationSignals* termination_;
};

// Installs a loop executor as the main executor for the life of the object.
class MainLoop {
 public:
  MainLoop() { install_main_executor(&executor_); }
  ~MainLoop() { install_main_executor(nullptr); }
  LoopExecutor& executor() { return executor_; }

 private:
  LoopExecutor executor_;
};

}  // namespace

int run_info(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    err << kUsage << "\n";
    return kExitUsage;
  }
  const std::string& path = args[0];
  try {
    if (is_cd_track_name(path)) {
      auto track = open_cd_track(path, err);
      if (!track) return kExitFailure;
      out << "channels=" << track->Channels() << "\n"
          << "rate=" << track->SampleRate() << "\n"
          << "bits=" << track->BitsPerSample() << "\n"
          << "samples=" << track->TotalSamples() << "\n"
          << "seconds=" << track->TotalTime() << "\n"
          << "valid=1\n";
      return 0;
    }
    auto reader = open_reader(path, err);
    if (!reader) return kExitFailure;
    // A file that does not know its length (a FLAC file written to a pipe) says so.
    const std::int64_t samples = reader->TotalSamples();
    out << "channels=" << reader->Channels() << "\n"
        << "rate=" << reader->SampleRate() << "\n"
        << "bits=" << reader->BitsPerSample() << "\n"
        << "samples=" << (samples < 0 ? std::string("unknown") : std::to_string(samples)) << "\n"
        << "seconds=" << (samples < 0 ? std::string("unknown") : std::to_string(reader->TotalTime())) << "\n"
        << "valid=" << (reader->Valid() ? 1 : 0) << "\n";
    // What a conversion will find that the open already knows: the file converts only up to it.
    if (const std::string damage = reader->ForeseenDamage(); !damage.empty()) out << "damage=" << one_line(damage) << "\n";
    if (auto* tagged = dynamic_cast<TAudioTaggedFileIn*>(reader.get())) {
      const TCommonTags& tags = tagged->CommonTags();
      for (int i = 0; i < tags.IdCount(); ++i) {
        const std::string id = tags.GetId(i);
        const std::string value = tags.GetAsWideString(id);
        if (!value.empty()) out << "tag." << id << "=" << one_line(value) << "\n";
      }
    }
    return 0;
  } catch (const std::exception& error) {
    err << path << ": " << error.what() << "\n";
    return kExitFailure;
  }
}

int run_convert(const std::vector<std::string>& args, std::ostream& /*out*/, std::ostream& err,
                TerminationSignals* termination) {
  const auto options = parse_convert(args, err);
  if (!options) return kExitUsage;

  const FormatRow* out_row = find_format(options->output);
  if (out_row == nullptr || out_row->make_writer == nullptr) {
    err << options->output << ": no writer for " << describe_type(options->output) << "\n";
    return kExitFailure;
  }

  // The writer would answer only "No such file or directory", naming neither OUT nor the folder.
  const std::filesystem::path out_folder = std::filesystem::path(options->output).parent_path();
  std::error_code folder_error;
  if (!out_folder.empty() && !std::filesystem::is_directory(out_folder, folder_error)) {
    err << options->output << ": the folder " << out_folder.string() << " does not exist\n";
    return kExitFailure;
  }

  // The writer writes into a part folder beside OUT (fs/part_file.h), recorded in an instance folder of
  // the private temporary folder, so a run that is killed leaves nothing behind once Sorvin starts again.
  // Without that folder nothing runs: a killed run would leave its part folder for good.
  FolderLock instance;
  std::string record_folder;
  try {
    record_folder = require_instance_folder(instance);
  } catch (const FileError& error) {
    err << options->output << ": " << error.what() << " Nothing was written.\n";
    return kExitFailure;
  }
  PartFile part;
  WaveAppendNote append_note;

  try {
    MainLoop loop;
    std::unique_ptr<TAudioInput> reader;
    if (is_cd_track_name(options->input)) {
      if (options->start_sample || options->end_sample) {
        err << options->input << ": a CD track is ripped whole (no --start-sample or --end-sample)\n";
        return kExitFailure;
      }
      reader = open_cd_track(options->input, err);
    } else if (auto file = open_reader(options->input, err)) {
      const bool window = options->start_sample.value_or(0) > 0 || options->end_sample.value_or(-1) >= 0;
      if (window && !file->Seekable()) {
        err << options->input << ": the " << ExtractFileExt(options->input)
            << " reader cannot seek, so it cannot deliver --start-sample/--end-sample; nothing was written\n";
        return kExitFailure;
      }
      if (options->start_sample) file->StartSample(*options->start_sample);
      if (options->end_sample) file->EndSample(*options->end_sample);
      reader = std::move(file);
    }
    if (!reader) return kExitFailure;

    auto writer = out_row->make_writer();
    bool append_asked = false;
    for (const auto& [name, value] : options->properties) {
      if (!writer->set_property(name, value)) {
        err << "the " << ExtractFileExt(options->output) << " writer has no property " << name << "\n";
        return kExitFailure;
      }
      if (name == "FileMode") append_asked = writer->FileMode() == TFileOutputMode::foAppend || value == "foAppend";
    }
    const bool appending = writer->FileMode() == TFileOutputMode::foAppend;
    // A writer that cannot append keeps foRewrite; rewriting the file the user wanted to extend would lose it.
    if (append_asked && !appending) {
      err << options->output << ": the " << ExtractFileExt(options->output)
          << " writer cannot append to a file (FileMode foAppend); nothing was written\n";
      return kExitFailure;
    }
    if (appending) {
      writer->FileName(options->output);
      // A WAV file is appended to in place: noted, so that a killed run's file is mended at the next start
      // (wave_write_note.h); those a killed run left are mended first.
      if (auto* wave_writer = dynamic_cast<TWaveOut*>(writer.get()); wave_writer != nullptr) {
        visit_ended_instance_folders(record_folder, [&err](const std::string& folder) {
          for (const MendedWave& wave : mend_noted_waves(folder)) {
            err << wave.path << ": an earlier append did not finish; its header now counts all its audio ("
                << wave.frames << " samples)\n";
          }
        });
        append_note = WaveAppendNote::create(record_folder, options->output);
        wave_writer->SetTrailingChunksKeeper(
            [&append_note](const std::vector<std::uint8_t>& chunks) { append_note.keep_trailing_chunks(chunks); });
      }
    } else {
      part = PartFile::create(options->output, record_folder);
      writer->FileName(part.path());
    }

    bool done = false;
    writer->SetOnDone([&done](TAudioOutput&) { done = true; });
    writer->SetInput(reader.get());
    // SIGTERM or SIGINT ends the run early, as a failure (main() then ends by the signal): the writer stops
    // and finishes its file, a part file goes with its folder, an append keeps what it added.
    const SignalWake wake(termination, loop.executor());
    try {
      writer->Run();
    } catch (const std::exception& error) {
      err << error.what() << "\n";
      return kExitFailure;
    }
    // The run always ends (the worker finishes the input or fails); the slices only keep each wait bounded.
    while (!loop.executor().run_until([&] { return done || wake.signalled(); }, std::chrono::seconds(1))) {
    }
    if (!done) {
      writer->Stop(false);
      err << options->output << ": the conversion was stopped (" << ::strsignal(wake.signalled()) << "); "
          << (part.active() ? "nothing was written" : "the file keeps the audio appended so far") << "\n";
      return kExitFailure;
    }
    const std::string message = writer->ExceptionMessage();
    if (auto* wave_writer = dynamic_cast<TWaveOut*>(writer.get()); wave_writer && wave_writer->LeftPartlyAppended())
      append_note.leave_for_mend();
    // A note on a file that was read whole (audio_input.h) goes beside the result, which stands.
    const std::string note = reader->Note();
    // A setting the writer took in its own value (a level it maps) is told in one line.
    const std::string settings_note = writer->SettingsNote();
    writer.reset();
    reader.reset();
    if (!message.empty()) {
      err << message << "\n";
      return kExitFailure;
    }
    if (part.active()) {
      const std::string refusal = part.commit();
      if (!refusal.empty()) {
        err << options->output << ": " << refusal << "\n";
        return kExitFailure;
      }
    }
    if (!settings_note.empty()) err << settings_note << "\n";
    if (!note.empty()) err << note << "\n";
    return 0;
  } catch (const std::exception& error) {
    err << error.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace sorvin::pipe
