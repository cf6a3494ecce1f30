// The engine tests' ISP bench, built into this test program too: the warper under test needs the
// bench's banks and PIO engines.
#include "irisk/engine/tests/isp_bench.cpp"  // NOLINT(bugprone-suspicious-include)
