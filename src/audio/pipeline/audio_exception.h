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

// Damage at which a reader stops: raised from GetDataInternal once everything before the damage has been
// handed out. GetData records its text as the input's damage and reports the end of the delivery
// (audio_input.h), so it reaches the caller as the record, never as a read error.
class EAudioDamage : public EAudioException {
 public:
  using EAudioException::EAudioException;
};

}  // namespace sorvin
