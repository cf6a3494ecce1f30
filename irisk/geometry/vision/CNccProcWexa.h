// The cross-correlation filter: per frame of a channel it finds key points in the second of the
// frame's two vision images with the engine's resolution-key pass, tracks them into the first
// with the correlation pass, fits an affine transform to the tracks and writes it into the frame's
// metadata as the motion between the two images, before passing the frame buffer on. The host can
// have the key points in its metadata too.
//
// Everything is made at construction; a frame allocates nothing. All work runs on the filter's
// task, each engine pass waited for, within a bound, on its own completion.
#pragma once

#include <cstdint>

#include "irisk/engine/CIspOperationNccWexa.h"
#include "irisk/engine/CIspOperationResKeyWexa.h"
#include "irisk/geometry/vision/ncc_configs.h"
#include "vrm/io/CMultiFilter.h"

namespace irisk {

class CRANSAC;
struct sMetaData;

/// The generation-neutral part: a multi-filter with one port, one input and one output a channel.
class CNccProc : public vrm::CMultiFilter {
 public:
  CNccProc(const char* name, vrm::CObject* parent, int priority, uint32_t word, uint64_t channels);

  void Info() const override;

 protected:
  uint32_t word_;  // the creator's word, kept
};

class CNccProcWexa : public CNccProc {
 public:
  static constexpr uint32_t kPropertyBitPerfectTest = 0x6501;
  static constexpr uint32_t kHostSectionOffsetWord = 252;  // in the host metadata's header
  /// How long a pass may take before its frame is dropped, ms.
  static constexpr int kPassTimeout = 100;

  enum : int32_t { kCmdPropertyWrite = 0, kCmdPropertyRead = 1 };
  struct sPropertyArguments {
    uint32_t property;
    uint32_t value;
  };

  /// The host metadata's key-point section.
  struct sKeyPointSection {
    uint8_t reserved[36];
    uint32_t count;
    uint32_t points[ncc::kMaxPoints];
  };

  struct sControl {
    uint64_t framesReceived;
    uint64_t framesProcessed;
    uint8_t bitPerfectTest;
  };

  struct sResource {
    bool initialised;
    CIspOperationResKeyWexa* keyOp;
    uint8_t* keyMemory;
    sCIspGeneralProcessGCPrimConf_KostrelResKey* keyConfig;
    CIspOperationResKeyWexa::RunTimeResource keyRun;
    CIspOperationNccWexa* nccOp;
    uint8_t* nccMemory;
    sCIspGeneralProcessGCPrimConf_NCC* nccConfig;
    CIspOperationNccWexa::RunTimeResource nccRun;
    uint32_t model;     // affine
    uint32_t capacity;  // points
    CRANSAC* ransac;
    uint64_t channel;
    uint32_t numPoints;
    uint32_t* packedPoints;                       // 8192 bytes
    uint32_t* matches;                            // two words a point
    CIspOperationResKeyWexa::sResult* keyResult;  // the pass's count record, 64 bytes
    int32_t* keyX;
    int32_t* keyY;
    int32_t* matchX;
    int32_t* matchY;

    int Initialize(CNccProcWexa& owner);
    void Release();
  };

  CNccProcWexa(const char* name, vrm::CObject* parent, int priority, uint32_t word,
               uint64_t channels);
  ~CNccProcWexa() override;

  const sControl* Control() const { return control_; }
  /// The engine resources, for whoever plays the engine in a test.
  const sResource* Resource() const { return resource_; }

 protected:
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;

 private:
  /// The frame's key points in the packed array; their number, at most 475.
  int FindKeyPoints(vrm::CBuffer* image, uint32_t width, uint32_t height, uint32_t* count);
  int MatchKeyPoints(vrm::CBuffer* first, vrm::CBuffer* second, uint32_t width, uint32_t height);
  void EstimateTransform(sMetaData* metadata);
  void HostSectionWrite(vrm::CBuffer* host) const;

  sControl* control_ = nullptr;
  sResource* resource_ = nullptr;
};

}  // namespace irisk
