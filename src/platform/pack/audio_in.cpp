#include "platform/pack/audio_in.h"

#include "platform/pack/pack_exceptions.h"
#include "platform/pack/pack_threads.h"
#include "platform/pack/sig_formats.h"

namespace sorvin {

TSigAudioIn::TSigAudioIn() = default;

TSigAudioIn::~TSigAudioIn() {
  StopWorker();
  FOutputPin.DisconnectAll();
}

std::vector<audio::DeviceInfo> TSigAudioIn::Devices() { return audio::sound_system().capture_devices(); }

void TSigAudioIn::Enabled(bool value) {
  Change(FEnabled, value);
  if (!value) StopWorker();
}

void TSigAudioIn::Start() {
  Enabled(true);
  if (FWorker && FRunning.load()) return;
  StopWorker();  // one that ended by itself (an error)
  FRunning.store(true);
  FWorker = std::make_unique<std::jthread>([this](std::stop_token stop) { Run(stop); });
}

void TSigAudioIn::StopWorker() {
  if (!FWorker) return;
  FWorker->request_stop();
  FWorker->join();
  FWorker.reset();
}

void TSigAudioIn::Run(std::stop_token stop) {
  SetCurrentThreadPriority(tpTimeCritical);
  FFrames.store(0);
  bool started = false;
  bool delivering = false;  // an exception while set came from downstream
  try {
    std::string pcm = DeviceName();
    if (pcm.empty()) pcm = audio::kDefaultPcm;
    for (const auto& device : Devices())
      if (device.name == pcm) pcm = device.pcm;
    audio::PcmFormat format;
    format.sample_format = audio::sample_format_for_bits(Bits());
    format.channels = Channels();
    format.rate = static_cast<int>(SampleRate());
    const std::uint32_t frames = BufferSize();
    auto capture = audio::sound_system().open_capture(pcm, format, frames);
    const auto wave = MakeWaveFormat(SampleRate(), Bits(), Channels());
    const TSigBufferFormat buffer_format = TSigBufferFormat::FromWave(wave);
    FOutputPin.StartWave(wave);
    started = true;
    capture->start();
    while (!stop.stop_requested()) {
      TSigAudioBuffer buffer(buffer_format, frames);
      capture->read(buffer.MutableData(), frames);
      // A buffer whose read was under way when the stop came goes on too: part of it was captured before.
      FFrames.fetch_add(frames);
      delivering = true;
      FOutputPin.SendData(std::move(buffer));
      delivering = false;
    }
    capture->stop();
  } catch (...) {
    post_thread_error(exception_text(std::current_exception()));
  }
  try {
    // The end of the stream: the mixer hands on the frames it holds (a buffer in progress) before the
    // stop, so everything captured reaches the recorders. After a failure downstream, a plain stop.
    if (started) FOutputPin.Stop(!delivering);
  } catch (...) {
    post_thread_error(exception_text(std::current_exception()));
  }
  FRunning.store(false);
}

}  // namespace sorvin
