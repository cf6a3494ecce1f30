// The performance-counter sources that the host lists in the configuration block. Source 0 is
// the firmware's own sampler, which writes sample records into its first ring; sources 1 and up
// are hardware engines that write their rings on their own, and the firmware only programs,
// starts, tags, stops and recovers them. Register sequences run under the GPU register lock or on
// the interpreter's thread, which holds it; the software samples hold the sampler lock.
#pragma once

#include <cstdint>

#include "grenn/abi/perf.h"

namespace grenn {

struct SamplerSources {
  uint32_t active;   // bit i: source i passed the bring-up
  uint32_t options;  // the options of the active sources, ORed
  uint32_t source0_options;
  uint32_t ready;      // the bring-up is done
  uint32_t armed;      // the next kick start enables the engines
  uint64_t last_time;  // of source 0's last sample
  uint64_t last_cycles;
  uint64_t last_header;
};
extern SamplerSources grenn_sources;

/// The host's descriptor of a source, and one of its ring records, or null beyond the table.
abi::SourceDescriptor* grenn_source(unsigned source);
abi::SampleRingRecord* grenn_ring_record(unsigned ring);
/// The GPU's cycle counter, read high, low, high until the high word holds.
uint64_t grenn_gpu_cycles();

uint32_t colthHALPerfCtrSourceSetup();
uint32_t colthHALPerfCtrSourceSamplerSetup(unsigned source, unsigned ring);
uint32_t colthHALPerfCtrSourceSamplerEnableHW(unsigned source, unsigned ring);
uint32_t colthHALPerfCtrSourceSamplerKickStart(unsigned source, unsigned ring, unsigned kind,
                                               unsigned slot, uint32_t w1, uint32_t w2,
                                               uint64_t kick);
uint32_t colthHALPerfCtrSourceSamplerStop(unsigned source, unsigned ring);
uint32_t colthHALPerfCtrSourceSamplerRecovery(unsigned source, unsigned ring);
uint32_t colthHALPerfCtrSourceSamplerPowerOff(unsigned source, unsigned ring);
uint32_t colthHALPerfCtrSourceSamplerRDESetupTrigger(const abi::SourceDescriptor& source);
/// Runs at the power-up for work and for the host's bring-up message.
void colth_sampler_bringup();
/// Calls `operation` for every ring record of every active source.
void grenn_sources_each_ring(uint32_t (*operation)(unsigned source, unsigned ring));

/// Source 0's sample, into the ring record `ring`: reason 1 kick start, 2 kick end, 3 periodic.
void colth_software_sample(unsigned ring, uint32_t reason, unsigned kind, unsigned slot,
                           uint32_t w1, uint32_t w2, uint64_t kick);
/// A control stream's sample point while the sources are ready.
void grenn_sources_sample_point(bool start, unsigned dm, unsigned slot, uint32_t w1, uint32_t w2,
                                uint64_t kick);

}  // namespace grenn
