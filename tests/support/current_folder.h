// current_folder.h: the process's current folder moved to a folder of the test for the life of the object,
// and back at its end, for the tests that prove no temporary file is made in, or deleted from, the current
// folder. It can hold files of the user's own under the program's temporary names, to show that none is
// touched. Header-only; one at a time (the current folder belongs to the whole process).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace sorvin::testing {

class CurrentFolder {
 public:
  // Makes `folder` (empty) the current folder and writes each of `names` into it, a line of its own.
  CurrentFolder(const std::filesystem::path& folder, const std::vector<std::string>& names)
      : folder_(folder), before_(std::filesystem::current_path()) {
    std::filesystem::create_directories(folder_);
    for (const std::string& name : names) std::ofstream(folder_ / name, std::ios::binary) << "the user's own " << name;
    std::filesystem::current_path(folder_);
  }
  ~CurrentFolder() {
    std::error_code error;
    std::filesystem::current_path(before_, error);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

  // Every name in the folder with its bytes (a folder's bytes are empty).
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().filename().string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path before_;
};

// The program's fixed temporary names, each of which would land in the current folder if it were built
// from an empty temporary folder.
inline const std::vector<std::string> kTemporaryNames = {
    "Sorvin4Play0.wav",      "Sorvin4Play1.wav",      "SorvinM4MidiFile.txt", "Sorvin4Record.wav",
    "Sorvin4Record.target",  "Sorvin4ISO.iso",        "Sorvin4TempList.slist", "Sorvin4TempList.from",
    "Sorvin4Burner.log"};

}  // namespace sorvin::testing
