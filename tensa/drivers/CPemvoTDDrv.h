// The task-descriptor driver: parses a TD into a header and a register image, generates one from
// them, and patches its header and network id in place. One driver only.
#pragma once

#include <cstdint>

#include "tensa/abi/engine_registers.h"
#include "tensa/abi/task_descriptor.h"
#include "tensa/drivers/CDeviceDriver.h"

namespace tensa {

/// The engine's register space as the descriptors write it.
struct TENSARegs_t {
  uint32_t words[engine::kImageWords];
};

class CPemvoTDDrv : public CDeviceDriver {
 public:
  static inline CPemvoTDDrv* pInstance = nullptr;

  CPemvoTDDrv(const char* name, vrm::CObject* parent, uint64_t base);
  ~CPemvoTDDrv() override;

  int Reset() override { return 0; }
  int Standby(bool) override { return 1; }

  void PrintTD(const tensa_TD_HEADER_t* header, const TENSARegs_t* image, const char* title) const;
  /// 1, or 0 for a TD that is too short or whose commands run past it or past the image. Logs
  /// the value count of each command.
  int ParseTD(const void* td, uint32_t size, TENSARegs_t* image, tensa_TD_HEADER_t* header,
              bool verbose) const;
  /// 1 with `capacity` set to the TD's size, or 0 when it does not fit.
  int GenerateTD(void* buffer, uint32_t* capacity, const TENSARegs_t* image,
                 const tensa_TD_HEADER_t* header) const;

  // The TD format, which the task-manager driver reads and writes too.
  /// ParseTD; `countLog` logs each command's value count, `verbose` each value. Errors are logged
  /// at the caller's debug `level`.
  static int Parse(int level, const void* td, uint32_t size, TENSARegs_t* image,
                   tensa_TD_HEADER_t* header, bool countLog, bool verbose);
  static int Generate(void* buffer, uint32_t* capacity, const TENSARegs_t* image,
                      const tensa_TD_HEADER_t* header);
  /// 0 when the TD is shorter than the header, or its TDE differs from the header's.
  int UpdateTDHdr(void* td, uint32_t size, const tensa_TD_HEADER_t* header, bool print) const;
  /// 1, or 0 for a network id outside 1..255 or a TD shorter than a header.
  int AssignNID(void* td, uint32_t size, uint32_t nid) const;
  /// 0 for a TD shorter than a header, or without a network id.
  uint32_t GetNID(const void* td, uint32_t size) const;
  void Get_TD_Next_address_size(const void* td, uint32_t ignored, uint32_t* next, uint32_t* size,
                                uint32_t* field) const;
};

}  // namespace tensa
