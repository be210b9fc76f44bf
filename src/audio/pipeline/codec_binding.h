// codec_binding.h: the step every reader's OpenFile and writer's Prepare takes before it uses an outside
// codec library: load it (at every open, so a library installed later is found; a loaded library stays)
// and raise EAudioException while it is missing. Any thread (loading runs under LoadLibCS).
#pragma once

#include <functional>
#include <string>

#include "platform/libs/codec_library.h"

namespace sorvin {

// Raises "<soname> library could not be loaded." while the library cannot be loaded. on_first_load (may
// be empty) runs once, under LoadLibCS, on the call that loads it: the place to fill the entry points.
void RequireCodecLibrary(CodecLibrary& library, const std::function<void(CodecLibrary&)>& on_first_load = {});

// The same with the binding's own text (the WavPack binding says it without the final period).
void RequireCodecLibrary(CodecLibrary& library, const std::function<void(CodecLibrary&)>& on_first_load,
                         const std::string& missing_message);

}  // namespace sorvin
