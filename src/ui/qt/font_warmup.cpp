#include "ui/qt/font_warmup.h"

#include <fontconfig/fontconfig.h>

namespace sorvin::ui {

FontConfigWarmUp::FontConfigWarmUp() {
  std::promise<void> loaded;
  loaded_ = loaded.get_future();
  loader_ = std::jthread([loaded = std::move(loaded)]() mutable {
    // A failure here is the toolkit's to meet and report when it loads the configuration itself.
    (void)FcInit();
    loaded.set_value();
  });
}

void FontConfigWarmUp::wait() {
  if (!loaded_.valid()) return;
  (void)loaded_.wait_for(kWaitMs);
  loaded_ = {};
}

}  // namespace sorvin::ui
