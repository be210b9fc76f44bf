// not_built.h: the error of a handler whose feature arrives with a later issue. Such handlers are
// declared and called where the program calls them; reaching one raises ENotBuilt, which the handler
// boundary shows as a message ("Playback is not built yet (SpBtnPlayClick).").
#pragma once

#include <stdexcept>
#include <string>

namespace sorvin::app {

class ENotBuilt : public std::logic_error {
 public:
  ENotBuilt(const std::string& feature, const std::string& handler)
      : std::logic_error(feature + " is not built yet (" + handler + ").") {}
};

}  // namespace sorvin::app
