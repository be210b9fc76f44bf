#pragma once
// The names of the disc types and drive capabilities as the burner page prints them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "burner/engine/scsi_device.h"

namespace sorvin::tools {

std::string medium_name(burner::TMedium medium);
// (DeviceCan id, constant name) of every capability the drive can be asked about.
const std::vector<std::pair<std::uint8_t, const char*>>& capability_names();

}  // namespace sorvin::tools
