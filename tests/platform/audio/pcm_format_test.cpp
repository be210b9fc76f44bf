/*
 * Tests the sample-level helpers: volume_gain, which turns a volume in hundredths of a decibel
 * into a linear factor, and apply_volume, checked on every sample width against that factor. It
 * also covers the bit-depth and channel checks and the cleanup of device names for lists,
 * including the short list built from a fake sound system.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/audio/fake_sound_system.h"

namespace sorvin::audio {
namespace {

// The gain is 10^(volume/2000), so -2000 gives 0.1 and -600 gives 10^-0.3. Volumes above 0 are
// held at 1, and -10000 or below give exactly 0, not 10^-5.
TEST(Volume, GainIsTenToTheHundredthsOverTwoThousand) {
  EXPECT_EQ(volume_gain(0), 1.0);
  EXPECT_EQ(volume_gain(100), 1.0);
  EXPECT_EQ(volume_gain(-10000), 0.0);
  EXPECT_EQ(volume_gain(-20000), 0.0);
  EXPECT_DOUBLE_EQ(volume_gain(-600), std::pow(10.0, -0.3));
  EXPECT_DOUBLE_EQ(volume_gain(-2000), 0.1);
}

// Each format against the plain formula, at the extremes of its range.
TEST(Volume, ScalesEveryFormatWithinOneStep) {
  struct Row {
    SampleFormat format;
    int64_t low, high, silence;
  };
  // U8 is unsigned and silent at 128, so its scaling works around 128; the signed formats are
  // silent at 0.
  const Row rows[] = {{SampleFormat::U8, 0, 255, 128},
                      {SampleFormat::S16, INT16_MIN, INT16_MAX, 0},
                      {SampleFormat::S24_3, -0x800000, 0x7FFFFF, 0},
                      {SampleFormat::S32, INT32_MIN, INT32_MAX, 0}};
  for (const Row& row : rows) {
    const PcmFormat format{row.format, 1, 44100};
    const int width = bytes_per_sample(row.format);
    // (low + high) / 3 gives a value between the extremes, for example 85 for U8.
    for (int64_t value : {row.low, row.high, row.silence, row.silence + 1, (row.low + row.high) / 3}) {
      for (int32_t volume : {0, -1, -600, -9999, -10000}) {
        uint8_t bytes[4] = {};
        const uint64_t raw = static_cast<uint64_t>(value);
        // Writes the value little-endian at the format's width; the unsigned cast keeps the
        // two's-complement bits of negative values.
        for (int i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(raw >> (8 * i));
        apply_volume(bytes, 1, format, volume);
        uint64_t back = 0;
        for (int i = 0; i < width; ++i) back |= uint64_t{bytes[i]} << (8 * i);
        int64_t got = static_cast<int64_t>(back);
        // Sign-extends the signed formats: S24_3 -0x800000 reads back as 0x800000, its top bit is
        // set, and subtracting 1 << 24 gives -8388608.
        if (row.format != SampleFormat::U8 && (back >> (8 * width - 1)) & 1) got -= int64_t{1} << (8 * width);
        // The gain scales the distance from silence, and silence is then added back.
        const double expected = static_cast<double>(value - row.silence) * volume_gain(volume) + row.silence;
        // Rounding to the nearest step may be off by at most half a step; 1e-9 absorbs
        // floating-point error.
        EXPECT_LE(std::abs(static_cast<double>(got) - expected), 0.5 + 1e-9)
            << "format " << width << " value " << value << " volume " << volume;
        if (volume == 0) {
          EXPECT_EQ(got, value);
        }
      }
    }
  }
}

TEST(Formats, BitsAndChannelChecks) {
  EXPECT_EQ(sample_format_for_bits(24), SampleFormat::S24_3);
  EXPECT_THROW(sample_format_for_bits(12), SoundError);
  // 3 bytes per S24_3 sample times 6 channels gives 18.
  EXPECT_EQ((PcmFormat{SampleFormat::S24_3, 6, 48000}.bytes_per_frame()), 18);
  EXPECT_THROW(check_format({SampleFormat::S16, 0, 44100}), SoundError);
  EXPECT_NO_THROW(check_format({SampleFormat::S16, 8, 44100}));
}

TEST(DeviceNames, FirstLineCutAndEqualNamesTellTheirPcm) {
  const std::string long_name(130, 'x');
  // 126 one-byte characters plus two two-byte ones make 130 bytes.
  const std::string umlauts = std::string(126, 'a') + "\xC3\xA4\xC3\xB6";  // 128 characters
  const auto list = name_devices({{"default", "Default ALSA Output\nthrough PulseAudio"},
                                  {"hw:CARD=A,DEV=0", "HDA Intel, ALC\r\nDirect hardware"},
                                  {"plughw:CARD=A,DEV=0", "HDA Intel, ALC\nHardware with conversions"},
                                  {"long", long_name},
                                  {"utf8", umlauts},
                                  {"bare", ""}});
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0], (DeviceInfo{"Default ALSA Output", "default"}));
  // Only the first line is kept, even after \r\n; equal first lines then get their pcm added in
  // parentheses.
  EXPECT_EQ(list[1].name, "HDA Intel, ALC (hw:CARD=A,DEV=0)");
  EXPECT_EQ(list[2].name, "HDA Intel, ALC (plughw:CARD=A,DEV=0)");
  EXPECT_EQ(list[3].name, std::string(127, 'x'));
  // The cut to 127 characters keeps the whole two-byte ä and drops ö.
  EXPECT_EQ(list[4].name, std::string(126, 'a') + "\xC3\xA4");
  // An empty name falls back to the pcm.
  EXPECT_EQ(list[5].name, "bare");
}

TEST(DeviceNames, DirectSoundListIsDefaultPlusFifteen) {
  FakeSoundSystem sound;
  for (int i = 0; i < 20; ++i) sound.add_playback_device("Card " + std::to_string(i), "hw:" + std::to_string(i));
  const auto list = directsound_devices(sound);
  // The default entry plus the first fifteen devices; so index 15 is Card 14.
  ASSERT_EQ(list.size(), 16u);
  EXPECT_EQ(list[0], (DeviceInfo{"Default sound device", "default"}));
  EXPECT_EQ(list[15].name, "Card 14");
}

}  // namespace
}  // namespace sorvin::audio
