// The task-descriptor driver: parses a TD into a header and a register image, generates one from
// them, and patches its header and network id in place. One driver only; each engine generation
// has its own class behind this one.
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

  ~CPemvoTDDrv() override;

  virtual void PrintTD(const tensa_TD_HEADER_t* header, const TENSARegs_t* image,
                       const char* title) const = 0;
  /// 1, or 0 for a TD that is too short or whose commands run past it or past the image.
  virtual int ParseTD(const void* td, uint32_t size, TENSARegs_t* image, tensa_TD_HEADER_t* header,
                      bool verbose) const = 0;
  /// 0 when the TD is shorter than the header, or its TDE differs from the header's.
  virtual int UpdateTDHdr(void* td, uint32_t size, const tensa_TD_HEADER_t* header,
                          bool print) const = 0;
  /// 1 with `capacity` set to the TD's size, or 0 when it does not fit.
  virtual int GenerateTD(void* buffer, uint32_t* capacity, const TENSARegs_t* image,
                         const tensa_TD_HEADER_t* header) const = 0;
  virtual void Get_TD_Next_address_size(const void* td, uint32_t ignored, uint32_t* next,
                                        uint32_t* size, uint32_t* field) const = 0;
  /// 1, or 0 for a network id outside 1..255 or a TD shorter than a header.
  virtual int AssignNID(void* td, uint32_t size, uint32_t nid) const = 0;
  /// 0 for a TD shorter than a header, or without a network id.
  virtual uint32_t GetNID(const void* td, uint32_t size) const = 0;

 protected:
  /// Becomes the instance; a second driver stops the firmware.
  CPemvoTDDrv(const char* name, vrm::CObject* parent, uint64_t base);
};

}  // namespace tensa
