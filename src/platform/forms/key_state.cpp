/*
 * Keeps the held keys in one process-wide bitset created on first use; codes of 256 and above are
 * never recorded and always read as not held.
 */
#include "platform/forms/key_state.h"

#include <bitset>

namespace sorvin::forms {

namespace {

// Virtual-key numbers are below 256.
std::bitset<256>& held_keys() {
  static std::bitset<256> keys;
  return keys;
}

}  // namespace

bool key_held(std::uint16_t key) { return key < 256 && held_keys().test(key); }

void set_key_held(std::uint16_t key, bool held) {
  if (key < 256) held_keys().set(key, held);
}

void release_all_keys() { held_keys().reset(); }

}  // namespace sorvin::forms
