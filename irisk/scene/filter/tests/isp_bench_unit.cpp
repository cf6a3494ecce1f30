// The engine tests' ISP bench, built into this test program too: the filter's CV pipe passes run
// on the bench's engine.
#include "irisk/engine/tests/isp_bench.cpp"  // NOLINT(bugprone-suspicious-include)
