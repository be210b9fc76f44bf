// audio_exception.h: the one exception class of the audio pipeline.
// Every error of a reader, writer or output meant for the caller is raised as EAudioException; its
// what() is the user's text, unchanged. Any thread.
#pragma once

#include <stdexcept>
#include <string>

namespace sorvin {

class EAudioException : public std::runtime_error {
 public:
  explicit EAudioException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace sorvin
