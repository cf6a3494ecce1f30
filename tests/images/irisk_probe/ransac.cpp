// The transform estimation in the image, over the LAPACK that the image links: see
// "abi/ransac_matches.h".

#include <cstring>

#include "irisk/geometry/CRANSAC.h"
#include "tests/images/irisk_probe/abi/ransac_matches.h"
#include "tests/images/irisk_probe/probe.h"
#include "vrm/control/CController.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/pools/pooled.h"

namespace irisk_probe {
namespace {

using namespace vrm;

// The fits and the eigen-solver keep their matrices and workspace on the stack.
constexpr size_t kRansacStackSize = 16 * 1024;

struct sRequest {
  Header* header;
  uint32_t length;
};

class CRansacWorker : public CObject {
 public:
  explicit CRansacWorker(CController* controller)
      : CObject("RansacWorker", controller),
        controller_(controller),
        ransac_(new irisk::CRANSAC("RANSAC", this, irisk::CRANSAC::kMaxPoints,
                                   irisk::kGeomTransformAffine)) {
    CTaskPool::instance->SpawnMethod<&CRansacWorker::Serve>(this, kWorkerPriority,
                                                            kRansacStackSize);
  }

  void Put(sRequest request) { requests_.Put(request); }

 private:
  void Serve() {
    for (;;) {
      const auto [header, length] = requests_.Take();
      Command& command = *reinterpret_cast<Command*>(header);
      MakeRansacMatches(command.words[0], matches_);
      const int inliers = ransac_->Estimation(matches_.sourceX, matches_.sourceY, matches_.targetX,
                                              matches_.targetY, kRansacMatches);
      const irisk::sGeomParameters& p = ransac_->getTransform()->forward;
      const float parameters[6] = {p.a, p.b, p.c, p.d, p.e, p.f};
      command.words[0] = static_cast<uint64_t>(inliers);
      command.words[1] = static_cast<uint64_t>(ransac_->getNumDraws());
      std::memcpy(&command.words[2], parameters, sizeof(parameters));
      controller_->Post(header, length);
    }
  }

  CController* const controller_;
  irisk::CRANSAC* const ransac_;  // a child, deleted with this object
  sRansacMatches matches_;
  CPooledQueue<sRequest> requests_{4};
};

CRansacWorker* gWorker;

}  // namespace

void RansacStart(CController* controller) { gWorker = new CRansacWorker(controller); }

void RansacPut(Header* header, uint32_t length) { gWorker->Put({header, length}); }

}  // namespace irisk_probe
