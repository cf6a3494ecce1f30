// A frame coded without the HEVC micro-CPUs: each is put into its bypass, the input block hands
// the blocks' data to the fixed-function path, and the blocks are started by hand.
#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/pipe/motion_search.h"
#include "vexo/registers/mcpu.h"
#include "vexo/registers/motion.h"

namespace vexo {

void CHEVCController::ConfigureNoMCPUs() {
  namespace mcpu = reg::mcpu;
  namespace mb_input = reg::mb_input;
  Print("+ CHEVCController::ConfigureNoMCPUs\n");
  const base::RegisterBlock encoder = Encoder();
  encoder.SetBits(mb_input::kInputControl, mb_input::kFixedFunction);
  encoder.SetBits(mb_input::kBypassControl, mb_input::kFixedFunction);
  encoder.Write(mb_input::kMcpuMode, 0);

  // The entropy side first, and last the motion search, which starts the others' data flowing.
  constexpr mcpu::Kind kBypassOrder[] = {mcpu::kSeb5, mcpu::kMbInput, mcpu::kMd5,      mcpu::kRcr5,
                                         mcpu::kBef5, mcpu::kSeb5,    mcpu::kMotionEst};
  for (mcpu::Kind kind : kBypassOrder) {
    encoder.Write(mcpu::kUnits[kind].control, mcpu::kBypass);
  }
  if (useStitchingTask) {
    encoder.Write(reg::me::kStart, reg::kGo);
    if (PipeSlice().slice_type != kSliceI) {
      encoder.Write(reg::lrme::kStart, reg::kGo);
      for (const reg::SearchEngine& engine : SearchEngines(EncCommParams)) {
        encoder.Write(engine.fullPelStart, reg::kGo);
        encoder.Write(engine.subPelStart, reg::kGo);
      }
    }
  }
  for (base::Register32 start :
       {mb_input::kStart, reg::hevc::mode_decision::kStart, reg::hevc::rcr::kStart,
        reg::hevc::bef::kStart, reg::hevc::recon_out::kStart}) {
    encoder.Write(start, reg::kGo);
  }
  Print("- CHEVCController::ConfigureNoMCPUs\n");
}

}  // namespace vexo
