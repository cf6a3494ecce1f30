// The engine tests' ISP bench, built into this test program too: the algorithm control's raw-scaler
// set-up writes register images, which need the bench's banks and PIO engines.
#include "irisk/engine/tests/isp_bench.cpp"  // NOLINT(bugprone-suspicious-include)
