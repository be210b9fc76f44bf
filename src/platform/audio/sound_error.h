// sound_error.h: the one exception of the sound layer. Its message is the text the user should see; code()
// is the system's error number behind it (an errno value such as EBUSY), 0 when there is none.
#pragma once

#include <stdexcept>
#include <string>

namespace sorvin::audio {

class SoundError : public std::runtime_error {
 public:
  explicit SoundError(const std::string& message, int code = 0) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace sorvin::audio
