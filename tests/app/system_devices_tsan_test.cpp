// The machine's device lists for the start: the listing begun on a thread of its own hands the start the
// same lists, and the same errors, as asking the sound layer on the main thread.
#include "app/system_devices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/audio/sound_system.h"

namespace sorvin::app::testing {
namespace {

class CountingSoundSystem final : public audio::SoundSystem {
 public:
  std::vector<audio::DeviceInfo> playback_devices() override {
    ++playback_lists;
    if (fail) throw audio::SoundError("The sound server does not answer.");
    return {{"Speakers", "default"}, {"Headphones", "hw:1"}};
  }
  std::vector<audio::DeviceInfo> capture_devices() override {
    ++capture_lists;
    return {{"Microphone", "default"}};
  }
  std::unique_ptr<audio::PlaybackStream> open_playback(const std::string&, const audio::PcmFormat&,
                                                       uint32_t) override {
    throw audio::SoundError("not here");
  }
  std::unique_ptr<audio::CaptureStream> open_capture(const std::string&, const audio::PcmFormat&,
                                                     uint32_t) override {
    throw audio::SoundError("not here");
  }
  std::string library_version() override { return "1.2.8"; }
  bool default_playback_available() override { return true; }

  std::atomic<bool> fail{false};
  std::atomic<int> playback_lists{0};
  std::atomic<int> capture_lists{0};
};

class SystemDevicesTest : public ::testing::Test {
 protected:
  // Installed before each test's SystemDevices is built and removed in the destructor body, which
  // runs before `sound_` itself is destroyed.
  SystemDevicesTest() { audio::install_sound_system(&sound_); }
  ~SystemDevicesTest() override { audio::install_sound_system(nullptr); }
  CountingSoundSystem sound_;
};

TEST_F(SystemDevicesTest, TheEarlyListingServesTheFirstListsAndLaterOnesAskAgain) {
  // Both ways of listing must give the same lists and the same number of sound-layer calls.
  for (const bool early : {false, true}) {
    SCOPED_TRACE(early ? "listed early" : "listed when asked");
    // Each pass builds a new SystemDevices, so the counters start again from zero.
    sound_.playback_lists = 0;
    sound_.capture_lists = 0;
    SystemDevices devices;
    if (early) devices.start_listing();
    // Playback lists: expected as Speakers then Headphones.
    EXPECT_EQ(devices.play_devices(), (std::vector<std::string>{"Speakers", "Headphones"}));
    // The directsound list is the playback list with "Default sound device" put first; it takes no
    // second listing, as playback_lists stays at 1.
    EXPECT_EQ(devices.directsound_devices(),
              (std::vector<std::string>{"Default sound device", "Speakers", "Headphones"}));
    EXPECT_EQ(devices.record_devices(), (std::vector<std::string>{"Microphone"}));
    EXPECT_EQ(sound_.playback_lists, 1);
    EXPECT_EQ(sound_.capture_lists, 1);
    // A second request asks the sound layer again, so capture_lists rises to 2: the early listing
    // serves the first request only.
    EXPECT_EQ(devices.record_devices(), (std::vector<std::string>{"Microphone"}));
    EXPECT_EQ(sound_.capture_lists, 2);
  }
}

TEST_F(SystemDevicesTest, AnErrorOfTheEarlyListingReachesTheStart) {
  // Set before the listing starts: the playback listing throws while the capture listing still
  // answers.
  sound_.fail = true;
  SystemDevices devices;
  devices.start_listing();
  // The error thrown by the early listing is thrown again here, while the record list still comes
  // through.
  EXPECT_THROW(devices.play_devices(), audio::SoundError);
  EXPECT_EQ(devices.record_devices(), (std::vector<std::string>{"Microphone"}));
}

}  // namespace
}  // namespace sorvin::app::testing
