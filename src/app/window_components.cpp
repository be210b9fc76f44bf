#include "app/window_components.h"

#include "app/form1_player.h"

namespace sorvin::app {

WindowComponents& TForm1Player::Components() {
  if (!components_) {
    components_ = std::make_unique<WindowComponents>();
    hook_track_end_events();
  }
  return *components_;
}

}  // namespace sorvin::app
