// sound_error.h: the one exception of the sound layer. Its message is the text the user should see.
#pragma once

#include <stdexcept>
#include <string>

namespace sorvin::audio {

class SoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sorvin::audio
