// The information dump: the filter, then each channel's queues, frame state and parameters.
#include "irisk/algo/CAlgoControl.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {

// Every value is read from the descriptor as it stands and nothing in it is changed. inQ, stillQ
// and sentQ are dereferenced without a test, so they must exist before a channel is dumped.
void CAlgoControl::ChannelInfo(const sAlgoControlChDescr& d) const {
  InfoPrint("\n");
  InfoPrint("  CH %d\n", static_cast<int>(d.channel));
  vrm::CFSM::Log(d.fsm, InfoOutputter());
  // The delay blocks the calling task, so the dump belongs in a context that may sleep.
  vrm::os::TaskDelay(2);
  InfoPrint("  bufRecvd=%ld, stillReq=%d, frameDropped=%d, orderSync=%d\n",
            static_cast<long>(d.bufRecvd), d.stillReq, static_cast<int>(d.frameDropped),
            d.orderSync);
  InfoPrint("  QueueSize:IN=%d,STILL=%d,SENT=%d\n", static_cast<int>(d.inQ->Count()),
            static_cast<int>(d.stillQ->Count()), static_cast<int>(d.sentQ->Count()));
  InfoPrint("  SBS=%d,fscl=%d,stats0En=%d,stats1En=%d,camProcMode=%d\n", d.SBS, d.fscl, d.stats0En,
            d.stats1En, d.camProcMode);
  InfoPrint("  mpMode=%d,frame=%d,passId=%d,dataExp=%#x,dataAct=%#x,going=%d\n", d.mpMode,
            static_cast<int>(d.mpFrame), d.passId, d.dataExp, d.dataAct, d.mpOnGoing);
  InfoPrint("  msMode=%d,frame=%d,stepId=%d,going=%d\n", d.msMode, static_cast<int>(d.msFrame),
            d.stepId, d.msOnGoing);
  InfoPrint("  DPCEn=%d,MBNR HW En=%d,%d DualRscl=%d\n", d.DPCEn, d.mbnrHwEn[0], d.mbnrHwEn[1],
            d.DualRscl);
  // TFEn prints the inverse of tfDisabled, and bypassTF is bit 0 alone: tfConfigBits of 3 prints
  // 1, and 2 prints 0.
  InfoPrint("  Noi: TFEn=%d, config.bypassTF=%d, CNFEn=%d, CTFPixFmt=%d\n", d.tfDisabled == 0,
            d.tfConfigBits & 1, d.CNFEn, d.CTFPixFmt);
  InfoPrint(" ClrProc: format=%d, bCmp=%d, bUseLtmRgbGTC=%d, YCCEn=%d\n", d.clrProcFormat, d.bCmp,
            d.bUseLtmRgbGTC, d.YCCEn);
  // visOn shows recorded, which PendingSwitchesApply builds from outputs 1 and 2 when output 0
  // switches, so both enabled print 0x3. visEff shows pendingOutEn, which returns to 0 once that
  // switch is applied.
  InfoPrint("  BES[0]:outW=%d,outH=%d,outFormat=%d,En=%d,visOn=%#x,visEff=%#x\n", d.bes[0].outW,
            d.bes[0].outH, d.bes[0].outFormat, d.bes[0].outEn, d.bes[0].recorded,
            d.bes[0].pendingOutEn);
  // The tileGDC numbers are the video pair, then the still pair; ProcInputFrame needs both values
  // of a pair nonzero to choose tiling.
  InfoPrint(
      "  BES[1]:outW=%d,outH=%d,outFormat=%d,En=%d,AuxPYR=%d,%d,tileGDC=%d,%d,%d,%d,"
      "bVIOReplay=%d\n",
      d.bes[1].outW, d.bes[1].outH, d.bes[1].outFormat, d.bes[1].outEn, d.auxPyrEn, d.tileGdcMaster,
      d.tileGdc[0][0], d.tileGdc[0][1], d.tileGdc[1][0], d.tileGdc[1][1], d.bVIOReplay);
  InfoPrint("  GDCStrength=%.2f, %.2f\n", static_cast<double>(d.GDCStrength[0]),
            static_cast<double>(d.GDCStrength[1]));
  InfoPrint("  BES[2]:outW=%d,outH=%d,outFormat=%d,En=%d\n", d.bes[2].outW, d.bes[2].outH,
            d.bes[2].outFormat, d.bes[2].outEn);
  InfoPrint("  dpmEn=%d, pdeEnPreview=%d, pdeEnStill=%d,FD=%d, Key=%d,rawResize=%d\n", d.dpmEn,
            d.pdeEnPreview, d.pdeEnStill, d.FD, d.keyPointEn, d.rawResize);
  // These sizes are left out when dpmEn is 0, so a missing line means disabled, not zero-sized.
  if (d.dpmEn != 0) {
    InfoPrint("  OutVisPipe0:w=%d,h=%d, OutVisSDet:w=%d,h=%d, DPM:w=%d,h=%d\n", d.visionOutW,
              d.visionOutH, d.visionPair[0][0], d.visionPair[0][1], d.visionPair[1][0],
              d.visionPair[1][1]);
  }
  InfoPrint("  MBNR(preview):mbnrMode=%d, chEn=%d, lumaStrength[0]=%d, rnfStrength=%d\n",
            d.mbnr[0].mbnrMode, d.mbnr[0].chEn, d.mbnr[0].lumaStrength[0], d.rnfStrength[0]);
  InfoPrint("  MBNR(still):mbnrMode=%d, chEn=%d, lumaStrength[0]=%d, rnfStrength=%d\n",
            d.mbnr[1].mbnrMode, d.mbnr[1].chEn, d.mbnr[1].lumaStrength[0], d.rnfStrength[1]);
  InfoPrint("\n");
}

}  // namespace irisk
