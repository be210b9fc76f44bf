/*
 * Reports which vector instruction sets this processor runs, asking the processor once per set and
 * keeping the answer in a function-local static. On builds for other processors both extensions
 * report absent, so every request resolves to Baseline there.
 */
#include "audio/chain/vector_instructions.h"

namespace sorvin {
namespace {

#if defined(__x86_64__) || defined(__i386__)
bool has_avx2() {
  static const bool present = __builtin_cpu_supports("avx2");
  return present;
}

bool has_avx512() {
  static const bool present = __builtin_cpu_supports("avx512f");
  return present;
}
#else
bool has_avx2() { return false; }
bool has_avx512() { return false; }
#endif

}  // namespace

bool VectorInstructionsAvailable(VectorInstructions instructions) {
  switch (instructions) {
    case VectorInstructions::Avx2:
      return has_avx2();
    case VectorInstructions::Avx512:
      return has_avx512();
    case VectorInstructions::Best:
    case VectorInstructions::Baseline:
      return true;
  }
  // Reached only for a value outside the enum's named cases.
  return false;
}

VectorInstructions ResolveVectorInstructions(VectorInstructions instructions) {
  const bool best = instructions == VectorInstructions::Best;
  // Best tries Avx512, then Avx2. An explicit request that the processor lacks falls straight to
  // Baseline, not to the narrower extension.
  if ((best || instructions == VectorInstructions::Avx512) && has_avx512()) return VectorInstructions::Avx512;
  if ((best || instructions == VectorInstructions::Avx2) && has_avx2()) return VectorInstructions::Avx2;
  return VectorInstructions::Baseline;
}

}  // namespace sorvin
