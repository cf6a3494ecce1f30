// The register banks' bench of the engine's tests, built into this test program too.
#include "irisk/engine/tests/isp_bench.cpp"
