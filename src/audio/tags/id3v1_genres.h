// id3v1_genres.h: the genre names of ID3v1 with the Winamp extensions, indexed by the genre byte.
#pragma once

#include <array>

namespace sorvin {

inline constexpr int kId3v1GenreCount = 148;
// 0 "Blues", 12 "Other", 147 "Synthpop". Constant; any thread.
extern const std::array<const char*, kId3v1GenreCount> Id3v1Genres;

}  // namespace sorvin
