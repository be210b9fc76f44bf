// key_state.h: which keys are held down, the model's answer to the tick-time key-state query a handler
// makes ("is Enter down while this key arrives?"). Every form's key routing keeps it (Form::user_key_down
// marks a key held before its handlers run, Form::user_key_up releases it), so a key pressed in one
// window and released in another is still seen released. The view releases every key when the program
// loses the keyboard, since the releases that follow never reach it.
// Key codes are the virtual-key numbers of keys.h. Threads: main thread only.
#pragma once

#include <cstdint>

namespace sorvin::forms {

bool key_held(std::uint16_t key);
void set_key_held(std::uint16_t key, bool held);
void release_all_keys();

}  // namespace sorvin::forms
