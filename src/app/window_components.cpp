#include "app/window_components.h"

#include "app/form1_player.h"

namespace sorvin::app {

WindowComponents::WindowComponents(std::function<void(TCdRouteComponents&)> cd_route_made)
    : cd_route_made_(std::move(cd_route_made)) {
  register_file_player_readers();
}

WindowComponents::~WindowComponents() = default;

TCdRouteComponents& WindowComponents::CdRoute() {
  if (!cd_route_) {
    cd_route_ = std::make_unique<TCdRouteComponents>();
    if (cd_route_made_) cd_route_made_(*cd_route_);
  }
  return *cd_route_;
}

TDecodeRouteComponents& WindowComponents::Decode() {
  if (!decode_) decode_ = std::make_unique<TDecodeRouteComponents>();
  return *decode_;
}

RecordingConverters& WindowComponents::RecordingConversion() {
  if (!recording_conversion_) recording_conversion_ = std::make_unique<RecordingConverters>();
  return *recording_conversion_;
}

// The chains take what the settings and the controls chose while they did not exist: the play and record
// devices, the record format, the volumes and the equaliser's gains.
WindowComponents& TForm1Player::Components() {
  if (!components_) {
    components_ = std::make_unique<WindowComponents>([this](TCdRouteComponents& cd) { prepare_cd_route(cd); });
    hook_track_end_events();
    hook_level_meters(*components_);
    give_play_device(components_->Playback);
    give_record_device(components_->Recording);
    give_record_format(components_->Recording);
    give_volumes(*components_);
    give_band_gains(components_->Playback);
  }
  return *components_;
}

}  // namespace sorvin::app
