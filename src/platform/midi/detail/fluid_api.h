// fluid_api.h: FluidSynth bound at run time, when the first song is loaded. Linking it would make every
// start load it and its long tail of dependencies (SDL, JACK, PulseAudio, libsndfile, libinstpatch, ...)
// although most sessions never play a MIDI file. The header gives the types (decltype of each entry point),
// as platform/libs binds the codec libraries.
// Ownership: the library stays loaded for the life of the process. Thread: any; the first call loads under
// the process-wide library lock.
// Failure: fluid() returns nullptr while the library or one of its entry points is missing (and tries
// again at the next call).
#pragma once

#include <fluidsynth.h>

namespace sorvin::midi::detail {

inline constexpr const char* kFluidSynthSoname = "libfluidsynth.so.3";

#define SORVIN_FLUID_ENTRY_POINTS(X) \
  X(delete_fluid_settings) \
  X(delete_fluid_synth) \
  X(fluid_set_log_function) \
  X(fluid_settings_getnum_default) \
  X(fluid_settings_setnum) \
  X(fluid_synth_cc) \
  X(fluid_synth_channel_pressure) \
  X(fluid_synth_key_pressure) \
  X(fluid_synth_noteoff) \
  X(fluid_synth_noteon) \
  X(fluid_synth_pitch_bend) \
  X(fluid_synth_program_change) \
  X(fluid_synth_set_gain) \
  X(fluid_synth_sfload) \
  X(fluid_synth_sysex) \
  X(fluid_synth_system_reset) \
  X(fluid_synth_write_s16) \
  X(new_fluid_settings) \
  X(new_fluid_synth)

struct FluidApi {
#define SORVIN_FLUID_POINTER(name) decltype(&::name) name = nullptr;
  SORVIN_FLUID_ENTRY_POINTS(SORVIN_FLUID_POINTER)
#undef SORVIN_FLUID_POINTER
};

// The bound entry points (loads FluidSynth on the first call); nullptr while it cannot be loaded.
// FluidSynth loads a sound font's samples in parallel on OpenMP workers, which then stay idle for the life
// of the process: once loaded, parallel regions begun on the thread that first called fluid() run on that
// thread alone.
const FluidApi* fluid();

}  // namespace sorvin::midi::detail
