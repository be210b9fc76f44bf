/*
 * Lists ALSA PCM devices and opens them as playback or capture streams. list_devices walks the
 * device-name hints for one direction and keeps only the names that open or report busy. open_pcm
 * opens a device non-blocking, negotiates hardware and software parameters, and hands the owned
 * handle to AlsaPlayback or AlsaCapture, along with the granted period, buffer and pause ability.
 * Those classes implement the base streams' device hooks. Each avail, read and write result passes
 * through checked, which turns transient results into 0 or -EPIPE and throws SoundError for the
 * rest.
 */
#include "platform/audio/alsa_sound_system.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace sorvin::audio {

namespace {

// Owns a device-name hint list.
struct HintList {
  void** hints = nullptr;
  // Frees the list only when snd_device_name_hint filled it; a failed hint call leaves it null.
  ~HintList() {
    if (hints) snd_device_name_free_hint(hints);
  }
};

// Owns a string alsa-lib allocated with malloc.
std::string take_string(char* text) {
  // An absent hint field comes back null and becomes an empty string, which list_devices treats as
  // unknown.
  if (!text) return {};
  std::string result(text);
  std::free(text);
  return result;
}

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Probes without blocking, so a busy device cannot hang the listing; -EBUSY still counts because
// the device exists and is only in use now.
bool opens(const std::string& name, snd_pcm_stream_t stream) {
  snd_pcm_t* pcm = nullptr;
  const int result = snd_pcm_open(&pcm, name.c_str(), stream, SND_PCM_NONBLOCK);
  if (result == 0) snd_pcm_close(pcm);
  return result == 0 || result == -EBUSY;
}

// alsa-lib reports every plugin that cannot open on standard error; trying them is how the list is made.
void quiet_errors(const char*, int, const char*, int, const char*, ...) {}

std::vector<DeviceInfo> list_devices(snd_pcm_stream_t stream) {
  snd_lib_error_set_handler(quiet_errors);
  const char* wanted = stream == SND_PCM_STREAM_PLAYBACK ? "Output" : "Input";
  std::vector<std::pair<std::string, std::string>> found;
  std::string default_description;
  HintList list;
  if (snd_device_name_hint(-1, "pcm", &list.hints) == 0) {
    for (void** hint = list.hints; *hint; ++hint) {
      const std::string name = take_string(snd_device_name_get_hint(*hint, "NAME"));
      const std::string description = take_string(snd_device_name_get_hint(*hint, "DESC"));
      const std::string direction = take_string(snd_device_name_get_hint(*hint, "IOID"));
      // Hints without a name are skipped, and so is the null device.
      if (name.empty() || name == "null") continue;
      // A hint with no IOID serves both directions, so it passes for either.
      if (!direction.empty() && direction != wanted) continue;
      // The default device is held back so it can be put first below, with its own description.
      if (name == kDefaultPcm) {
        default_description = description;
        continue;
      }
      found.emplace_back(name, description);
    }
  }
  std::vector<std::pair<std::string, std::string>> usable;
  // Order of the result: the default device first when it opens, with a fixed description when the
  // hint gave none, then the other openable devices in hint order.
  if (opens(kDefaultPcm, stream))
    usable.emplace_back(kDefaultPcm, default_description.empty() ? "Default ALSA device" : default_description);
  for (auto& entry : found)
    if (opens(entry.first, stream)) usable.push_back(std::move(entry));
  return name_devices(usable);
}

// Unsigned 8-bit, then little-endian signed formats; S24_3 packs three bytes per sample. A value
// outside the enum falls through to S16_LE.
snd_pcm_format_t alsa_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::U8: return SND_PCM_FORMAT_U8;
    case SampleFormat::S16: return SND_PCM_FORMAT_S16_LE;
    case SampleFormat::S24_3: return SND_PCM_FORMAT_S24_3LE;
    case SampleFormat::S32: return SND_PCM_FORMAT_S32_LE;
  }
  return SND_PCM_FORMAT_S16_LE;
}

// ALSA returns negative errno values, so the code stored in SoundError is positive, e.g. -EBUSY is
// stored as EBUSY.
[[noreturn]] void fail(const std::string& what, const std::string& pcm, int code) {
  throw SoundError(what + " \"" + pcm + "\": " + snd_strerror(code), -code);
}

struct Opened {
  PcmHandle pcm;
  uint32_t period_frames = 0;
  uint32_t buffer_frames = 0;
  bool can_pause = false;
};

Opened open_pcm(const std::string& name, snd_pcm_stream_t stream, const PcmFormat& format,
                uint32_t period_frames) {
  check_format(format);
  snd_pcm_t* raw = nullptr;
  int code = snd_pcm_open(&raw, name.c_str(), stream, SND_PCM_NONBLOCK);
  if (code < 0) fail("Cannot open the sound device", name, code);
  Opened opened;
  // The handle is owned from here on, so every fail() below closes the device while unwinding.
  opened.pcm.reset(raw);
  snd_pcm_t* pcm = raw;

  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_hw_params_any(pcm, hw);
  unsigned rate = static_cast<unsigned>(format.rate);
  // A period is at least 16 frames, and a buffer of two periods is asked for; e.g. period_frames 0
  // asks for 16 and 32.
  snd_pcm_uframes_t period = std::max<uint32_t>(period_frames, 16);
  snd_pcm_uframes_t buffer = 2 * period;
  // Resampling is allowed so the plug layer can convert rates the hardware lacks. The first
  // setting refused ends the chain, and its code is reported.
  if ((code = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1)) < 0 ||
      (code = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (code = snd_pcm_hw_params_set_format(pcm, hw, alsa_format(format.sample_format))) < 0 ||
      (code = snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(format.channels))) < 0 ||
      (code = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0)
    fail("The sound device cannot take the format of", name, code);
  // The near-setters may pick other sizes and their results go unchecked; the sizes actually
  // granted are read back once snd_pcm_hw_params has installed the configuration.
  snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
  snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
  if ((code = snd_pcm_hw_params(pcm, hw)) < 0) fail("Cannot set up the sound device", name, code);
  snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
  snd_pcm_hw_params_get_buffer_size(hw, &buffer);
  opened.period_frames = static_cast<uint32_t>(period);
  opened.buffer_frames = static_cast<uint32_t>(buffer);
  opened.can_pause = snd_pcm_hw_params_can_pause(hw) == 1;

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  snd_pcm_sw_params_current(pcm, sw);
  // Playback starts with a full ring (or on start()); capture starts on start().
  snd_pcm_sw_params_set_start_threshold(pcm, sw, stream == SND_PCM_STREAM_PLAYBACK ? buffer : buffer * 2);
  // snd_pcm_wait then wakes once a whole period can be written or read.
  snd_pcm_sw_params_set_avail_min(pcm, sw, period);
  if ((code = snd_pcm_sw_params(pcm, sw)) < 0) fail("Cannot set up the sound device", name, code);
  return opened;
}

// Truncated to 32 bits; callers subtract two readings as unsigned values, which stays right across
// the wrap.
uint32_t steady_ms() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// -EAGAIN from a non-blocking call means nothing could move now and becomes 0 frames. -EPIPE
// passes through so the base class can recover, and anything else throws.
long checked(long result, const std::string& pcm) {
  if (result >= 0 || result == -EPIPE) return result;
  if (result == -EAGAIN) return 0;
  if (result == -ESTRPIPE) return -EPIPE;  // suspended: prepared again like an underrun
  fail("Sound device error on", pcm, static_cast<int>(result));
}

class AlsaPlayback final : public PlaybackStream {
 public:
  AlsaPlayback(const std::string& name, const PcmFormat& format, Opened opened)
      : PlaybackStream(name, format, opened.period_frames, opened.buffer_frames),
        pcm_(std::move(opened.pcm)),
        can_pause_(opened.can_pause) {}

 protected:
  long device_avail() override { return checked(snd_pcm_avail_update(pcm_.get()), device()); }
  long device_write(const uint8_t* data, uint32_t frames) override {
    return checked(snd_pcm_writei(pcm_.get(), data, frames), device());
  }
  // Returns the frames queued but not yet played. An xrun gives -EPIPE so the caller can recover;
  // other states, such as setup or suspended, and a failed query give 0.
  long device_delay() override {
    snd_pcm_sframes_t delay = 0;
    const snd_pcm_state_t state = snd_pcm_state(pcm_.get());
    if (state == SND_PCM_STATE_XRUN) return -EPIPE;
    if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED && state != SND_PCM_STATE_PAUSED)
      return 0;
    const int code = snd_pcm_delay(pcm_.get(), &delay);
    if (code == -EPIPE) return -EPIPE;
    if (code < 0) return 0;
    return delay;
  }
  bool device_running() override {
    const snd_pcm_state_t state = snd_pcm_state(pcm_.get());
    return state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_DRAINING;
  }
  // A failed wait still sleeps the full timeout, so a caller looping on it does not spin.
  void device_wait(uint32_t timeout_ms) override {
    if (snd_pcm_wait(pcm_.get(), static_cast<int>(timeout_ms)) < 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
  }
  void device_sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void device_prepare() override {
    const int code = snd_pcm_prepare(pcm_.get());
    if (code < 0) fail("Sound device error on", device(), code);
  }
  // Starts only a prepared stream that holds queued frames; an empty one stays prepared, and
  // running or paused streams are left as they are.
  void device_start() override {
    if (snd_pcm_state(pcm_.get()) != SND_PCM_STATE_PREPARED) return;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_.get(), &delay) == 0 && delay > 0) snd_pcm_start(pcm_.get());
  }
  // Drop discards what is queued and leaves the stream in setup state; preparing again lets the
  // next write go through.
  void device_drop() override {
    snd_pcm_drop(pcm_.get());
    device_prepare();
  }
  // Returns false when the hardware cannot pause or ALSA refuses; the stream state then stays as
  // it was.
  bool device_pause(bool pause) override { return can_pause_ && snd_pcm_pause(pcm_.get(), pause ? 1 : 0) == 0; }
  uint32_t now_ms() override { return steady_ms(); }

 private:
  PcmHandle pcm_;
  const bool can_pause_;
};

class AlsaCapture final : public CaptureStream {
 public:
  AlsaCapture(const std::string& name, const PcmFormat& format, Opened opened)
      : CaptureStream(name, format, opened.period_frames, opened.buffer_frames), pcm_(std::move(opened.pcm)) {}

 protected:
  long device_avail() override { return checked(snd_pcm_avail_update(pcm_.get()), device()); }
  long device_read(uint8_t* data, uint32_t frames) override {
    return checked(snd_pcm_readi(pcm_.get(), data, frames), device());
  }
  void device_wait(uint32_t timeout_ms) override {
    if (snd_pcm_wait(pcm_.get(), static_cast<int>(timeout_ms)) < 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
  }
  void device_prepare() override {
    // Preparing is skipped when the stream is already prepared, so calling start() on a prepared
    // stream does not reset it.
    const snd_pcm_state_t state = snd_pcm_state(pcm_.get());
    if (state == SND_PCM_STATE_PREPARED) return;
    const int code = snd_pcm_prepare(pcm_.get());
    if (code < 0) fail("Sound device error on", device(), code);
  }
  // Only a prepared stream is started; a running one is left as is, and a refused start throws.
  void device_start() override {
    if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_PREPARED) {
      const int code = snd_pcm_start(pcm_.get());
      if (code < 0) fail("Sound device error on", device(), code);
    }
  }
  // Unlike playback, there is no prepare here: CaptureStream::start prepares before starting.
  void device_drop() override { snd_pcm_drop(pcm_.get()); }
  uint32_t now_ms() override { return steady_ms(); }

 private:
  PcmHandle pcm_;
};

}  // namespace

std::vector<DeviceInfo> AlsaSoundSystem::playback_devices() { return list_devices(SND_PCM_STREAM_PLAYBACK); }
std::vector<DeviceInfo> AlsaSoundSystem::capture_devices() { return list_devices(SND_PCM_STREAM_CAPTURE); }

std::unique_ptr<PlaybackStream> AlsaSoundSystem::open_playback(const std::string& pcm, const PcmFormat& format,
                                                               uint32_t period_frames) {
  return std::make_unique<AlsaPlayback>(pcm, format, open_pcm(pcm, SND_PCM_STREAM_PLAYBACK, format, period_frames));
}

std::unique_ptr<CaptureStream> AlsaSoundSystem::open_capture(const std::string& pcm, const PcmFormat& format,
                                                             uint32_t period_frames) {
  return std::make_unique<AlsaCapture>(pcm, format, open_pcm(pcm, SND_PCM_STREAM_CAPTURE, format, period_frames));
}

std::string AlsaSoundSystem::library_version() { return snd_asoundlib_version(); }

// Unlike opens(), a busy default device counts as unavailable here.
bool AlsaSoundSystem::default_playback_available() {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, kDefaultPcm, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) != 0) return false;
  snd_pcm_close(pcm);
  return true;
}

}  // namespace sorvin::audio
