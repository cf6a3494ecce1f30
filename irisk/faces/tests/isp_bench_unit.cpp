// The engine bench of the engine's own tests, built into this program.
#include "irisk/engine/tests/isp_bench.cpp"  // NOLINT(bugprone-suspicious-include)
