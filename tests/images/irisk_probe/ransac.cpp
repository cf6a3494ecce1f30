// The transform estimation and the small dense SVD in the image, over the LAPACK that the image
// links: see "abi/ransac_matches.h" and kSvd in "abi/commands.h".

#include <cstring>

#include "irisk/geometry/CRANSAC.h"
#include "irisk/lapack/svd_os.h"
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
      : CObject("RansacWorker", controller), controller_(controller) {
    // One estimator per model, as each is created for one.
    for (uint32_t model = 0; model < kModels; ++model) {
      ransac_[model] = new irisk::CRANSAC("RANSAC", this, irisk::CRANSAC::kMaxPoints, model);
    }
    CTaskPool::instance->SpawnMethod<&CRansacWorker::Serve>(this, kWorkerPriority,
                                                            kRansacStackSize);
  }

  void Put(sRequest request) { requests_.Put(request); }

 private:
  void Serve() {
    for (;;) {
      const auto [header, length] = requests_.Take();
      Command& command = *reinterpret_cast<Command*>(header);
      if (header->id == Id::kSvd) {
        auto& block = *base::ToPointer<sSvdBlock>(command.words[0]);
        const int result = irisk::svd_os(static_cast<int64_t>(command.words[1]), block.a, block.u,
                                         block.s, block.vt);
        command.words[0] = static_cast<uint64_t>(static_cast<int64_t>(result));
        controller_->Post(header, length);
        continue;
      }
      if (command.words[1] >= kModels || command.words[2] >= kRansacSets) {
        header->status = kFailed;
        controller_->Post(header, length);
        continue;
      }
      irisk::CRANSAC& ransac = *ransac_[command.words[1]];
      const int count =
          MakeRansacSet(command.words[0], static_cast<uint32_t>(command.words[2]), matches_);
      const int inliers = ransac.Estimation(matches_.sourceX, matches_.sourceY, matches_.targetX,
                                            matches_.targetY, count);
      const irisk::sGeomParameters& p = ransac.getTransform()->forward;
      command.words[0] = static_cast<uint64_t>(inliers);
      command.words[1] = static_cast<uint64_t>(ransac.getNumDraws());
      static_assert(sizeof(p) == 4 * sizeof(uint64_t));
      std::memcpy(&command.words[2], &p, sizeof(p));
      controller_->Post(header, length);
    }
  }

  static constexpr uint32_t kModels = 3;  // rigid, affine, homography

  CController* const controller_;
  irisk::CRANSAC* ransac_[kModels];  // children, deleted with this object
  sRansacMatches matches_;
  CPooledQueue<sRequest> requests_{4};
};

CRansacWorker* gWorker;

}  // namespace

void RansacStart(CController* controller) { gWorker = new CRansacWorker(controller); }

void RansacPut(Header* header, uint32_t length) { gWorker->Put({header, length}); }

}  // namespace irisk_probe
