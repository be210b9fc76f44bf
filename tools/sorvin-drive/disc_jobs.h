#pragma once
// The disc commands of sorvin-drive: erase, verify, read, and the session lines of info.
#include <cstdint>
#include <string>
#include <vector>

namespace sorvin::burner {
class TDiscBurner;
}

namespace sorvin::tools {

// sorvin-drive erase INDEX [--full]
int erase_command(std::uint8_t index, const std::vector<std::string>& args);
// sorvin-drive verify INDEX [--no-joliet] [--udf] [--multisession] PATH...
int verify_command(std::uint8_t index, const std::vector<std::string>& args);
// sorvin-drive read INDEX OUT.iso
int read_command(burner::TDiscBurner& burner, std::uint8_t index, const std::vector<std::string>& args);
// The lines `appendable=0|1` and `track.N=SESSION START SIZE` of info (the selected drive).
void print_session_lines(burner::TDiscBurner& burner);

}  // namespace sorvin::tools
