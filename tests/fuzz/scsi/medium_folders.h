#pragma once
// medium_folders.h: virtual-drive folders for the fuzz targets that drive the emulated recorder, one per
// medium name ("" for an empty tray), made once per run and removed at its end. They live in memory
// (/dev/shm) where the system has it, else in the temporary folder.
// blank() hands out a folder with its medium as new: what an earlier input wrote (the data and the layout
// files) is removed first, so every input starts from the same disc.

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace sorvin::fuzz {

class MediumFolders {
public:
    MediumFolders(const std::string& run_name, std::vector<std::string> media)
        : root_(in_memory_root() / (run_name + "-" + std::to_string(::getpid()))),
          media_(std::move(media)) {
        for (std::size_t i = 0; i < media_.size(); ++i) {
            std::filesystem::create_directories(folder(i));
            if (!media_[i].empty()) std::ofstream(folder(i) / "medium") << media_[i] << "\n";
        }
    }
    MediumFolders(const MediumFolders&) = delete;
    MediumFolders& operator=(const MediumFolders&) = delete;
    ~MediumFolders() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::size_t count() const { return media_.size(); }
    // The folder of medium index % count(), blank again.
    std::filesystem::path blank(std::size_t index) const {
        const std::filesystem::path path = folder(index % media_.size());
        std::error_code ignored;
        std::filesystem::remove(path / "medium.data", ignored);
        std::filesystem::remove(path / "medium.layout", ignored);
        return path;
    }

private:
    static std::filesystem::path in_memory_root() {
        std::error_code ignored;
        return std::filesystem::is_directory("/dev/shm", ignored) ? std::filesystem::path("/dev/shm")
                                                                  : std::filesystem::temp_directory_path();
    }
    std::filesystem::path folder(std::size_t index) const { return root_ / std::to_string(index); }

    std::filesystem::path root_;
    std::vector<std::string> media_;
};

}  // namespace sorvin::fuzz
