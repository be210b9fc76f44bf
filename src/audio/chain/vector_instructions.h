// vector_instructions.h: which x86-64 vector instructions the equaliser's filters compute with, and which of
// them this processor runs. Every choice gives the same results; the choice only changes the speed (and lets
// tests run each path). Pure queries; any thread; never fails.
#pragma once

namespace sorvin {

// Best: the widest this processor has. Baseline: what the target guarantees (SSE2 on x86-64), on every
// processor. Avx2, Avx512: that extension, or Baseline where the processor lacks it.
enum class VectorInstructions { Best, Baseline, Avx2, Avx512 };

// Whether this processor runs the given instructions (Best and Baseline always).
bool VectorInstructionsAvailable(VectorInstructions instructions);

// The concrete instructions a request runs on: Baseline, Avx2 or Avx512, never Best.
VectorInstructions ResolveVectorInstructions(VectorInstructions instructions);

}  // namespace sorvin
