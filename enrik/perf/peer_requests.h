// Requests that other processors make directly: each writes a register and rings a doorbell. The
// host registers the pairs, and passes their addresses on. The caller holds the performance lock.
#pragma once

#include "enrik/perf/drivers.h"

namespace enrik {

void SetUpPeerRequests();

/// The host says where among the request registers the CPU clusters' and the inputs' begin.
void SetRequestOffsets(uint8_t cpu_clusters, uint8_t inputs);
base::Register32 CpuRequestRegister(uint32_t cpu_cluster);
base::Register32 InputRequestRegister(uint32_t input);

/// Whether an input exists, and neither the image nor another request has it.
bool IsInputFree(uint32_t input);
/// Takes a free input: publishes its registers and attaches its doorbell, which stays masked.
void ClaimInput(const Driver& driver, abi::RequestKind kind, uint32_t input,
                ULX_interrupt_handler handler, void* argument);
/// Enabling clears the request register first.
void EnableInput(uint32_t input, bool on);

/// Registering a histogram waits for the endpoints' work loop, which may be waiting for the
/// performance lock; this gives the lock up meanwhile.
void RegisterHistogramUnlocked(const Histogram& histogram, const char* group);

// bandwidth_requests.cpp
void RegisterBandwidthRequest(Driver& driver, uint32_t input);
void EnableBandwidthRequests(bool on);
/// Has the driver's requests looked at again.
void ReviewBandwidthRequests(Driver& driver);
/// Ends the wait of every request, if the levels that they called for have been reached.
void CompleteBandwidthRequests();

// clock_requests.cpp
/// False if the input is below a peer's, or the driver has one already.
bool RegisterClockRequest(Driver& driver, uint32_t input);
void EnableClockRequests(Driver& driver, bool on);

}  // namespace enrik
