// What the SHA-256 tests see beyond the public interface: the choice between the processor's SHA
// instructions and the portable rounds, so that both can be checked against the same vectors.
#pragma once

// 1 when this processor has the SHA instructions (and the SSSE3 / SSE4.1 they are used with).
int quorl_sha256_instructions_available();

// Uses the SHA instructions (on 1) or the portable rounds (on 0) for every later digest in the
// process. 0, with nothing changed, when the instructions are asked for but not available.
int quorl_sha256_use_instructions(int on);
