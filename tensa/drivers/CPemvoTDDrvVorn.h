// The task-descriptor driver of generation 11, and the TD format that its task-manager driver
// reads and writes too.
#pragma once

#include <cstdint>

#include "tensa/drivers/CPemvoTDDrv.h"

namespace tensa {

class CPemvoTDDrvVorn : public CPemvoTDDrv {
 public:
  CPemvoTDDrvVorn(const char* name, vrm::CObject* parent, uint64_t base);

  int Reset() override { return 0; }
  int Standby(bool) override { return 1; }

  void PrintTD(const tensa_TD_HEADER_t* header, const TENSARegs_t* image,
               const char* title) const override;
  /// Logs the value count of each command.
  int ParseTD(const void* td, uint32_t size, TENSARegs_t* image, tensa_TD_HEADER_t* header,
              bool verbose) const override;
  int UpdateTDHdr(void* td, uint32_t size, const tensa_TD_HEADER_t* header,
                  bool print) const override;
  int GenerateTD(void* buffer, uint32_t* capacity, const TENSARegs_t* image,
                 const tensa_TD_HEADER_t* header) const override;
  void Get_TD_Next_address_size(const void* td, uint32_t ignored, uint32_t* next, uint32_t* size,
                                uint32_t* field) const override;
  int AssignNID(void* td, uint32_t size, uint32_t nid) const override;
  uint32_t GetNID(const void* td, uint32_t size) const override;

  // The TD format.
  /// ParseTD; `countLog` logs each command's value count, `verbose` each value. Errors are logged
  /// at the caller's debug `level`.
  static int Parse(int level, const void* td, uint32_t size, TENSARegs_t* image,
                   tensa_TD_HEADER_t* header, bool countLog, bool verbose);
  static int Generate(void* buffer, uint32_t* capacity, const TENSARegs_t* image,
                      const tensa_TD_HEADER_t* header);
};

}  // namespace tensa
