// The warp agent's tiles: formats, the scaler's programming, the DMAs of each tile and its run.

#include <cmath>
#include <cstring>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/agent/CIspEngineAgentBesWexa.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// The DMA channels of a tile.
constexpr uint32_t kCompressedInput[2] = {166, 171};
constexpr uint32_t kPlainInput[2] = {176, 177};
constexpr uint32_t kWarpTable = 178;
constexpr uint32_t kCompressedOutput[2] = {179, 181};
constexpr uint32_t kPlainOutput[2] = {183, 184};
constexpr uint32_t kSections[] = {36, 37, 38};
constexpr uint32_t kDestination = 572;
constexpr uint32_t kTwoPassSource = 32;
constexpr uint32_t kSinglePassSource = 33;
constexpr uint32_t kWarpTableFormat = 9;
// Keeps the low 28 bits of a tile offset read back from the driver: 0x30001000 becomes 0x1000.
constexpr uint32_t kTileOffsetMask = 0x0FFFFFFF;
// Must stay a power of two, because addresses are split with masks built from it.
constexpr uint64_t kLineAlignment = 64;

struct sInputKind {
  uint32_t dmaFormat;
  uint32_t bytes;  // per sample
  bool twoPlane;
};
// The sample size and plane count chosen here drive the bounds checks and address sums of
// InputDmas, not only the DMA format. Kind 0 and unknown kinds fall to the default: two planes,
// one byte per sample.
sInputKind InputKindOf(uint8_t kind) {
  switch (kind) {
    case 1:
      return {16, 1, false};
    case 2:
      return {21, 2, true};
    case 3:
      return {17, 2, false};
    default:
      return {20, 1, true};
  }
}

struct sOutputFormat {
  uint32_t dmaFormat;
  uint32_t bytes;
  bool chroma;
  uint32_t besFormat;
  uint32_t pack;
};
// Formats 18 and 19 differ only in `pack`, and so do 25 and 26. Unlisted formats are treated as
// one byte per sample with chroma, so the output buffer then needs two planes.
sOutputFormat OutputFormatOf(uint8_t format) {
  switch (format) {
    case 1:
      return {16, 1, false, 0, 1};
    case 18:
      return {21, 2, true, 5, 1};
    case 19:
      return {21, 2, true, 5, 0};
    case 25:
      return {17, 2, false, 2, 1};
    case 26:
      return {17, 2, false, 2, 0};
    default:
      return {20, 1, true, 4, 1};
  }
}

// Sizes other than 16, 64 and 128 all give code 2; nothing is refused here.
uint32_t GridCode(uint16_t blockSize) {
  switch (blockSize) {
    case 16:
      return 1;
    case 64:
      return 3;
    case 128:
      return 4;
    default:
      return 2;
  }
}

// Each bound belongs to the narrower class: a width of 2304 gives 1, 2305 gives 0, and 1152 gives
// 3.
uint32_t WidthClass(uint16_t width) {
  return width > 2304 ? 0 : width > 1536 ? 1 : width > 1152 ? 2 : 3;
}

/// A rectangle of `width` samples and `lines` lines at (x, y) lies inside a plane.
bool Fits(uint64_t x, uint64_t y, uint64_t width, uint64_t lines, uint32_t bytes, uint32_t stride,
          uint32_t planeBytes) {
  // The sums are made in 64 bits, so large tile fields cannot wrap round and pass. The last line
  // is charged a full stride: with 2 bytes per sample, x 64 and width 64 need a stride of at least
  // 256, and y 10 with 20 lines needs 30 whole strides in the plane.
  return (x + width) * bytes <= stride && (y + lines) * stride <= planeBytes;
}

/// A compressing channel over one plane of a picture.
struct sCompressedDma {
  uint32_t id;
  uint32_t width, height;
  int32_t x, y;
  uint32_t format, pack;
  uint8_t tileMode;
  bool continuation;
  uint32_t last;  // the tile offset to go on from
};

/// False, with nothing programmed, where the descriptor's offsets lie outside the plane or the
/// heap cannot hold the DMA.
bool ProgramCompressed(CISPLogicalDMAManagerWexa& manager, const sCompressedDma& d,
                       const sCIspCompressPlane& plane, const vrm::CBuffer& buffer, uint32_t p) {
  // Tested before a DMA is asked for, so a refused plane takes nothing from the manager. An offset
  // equal to the plane's size is already outside.
  if (plane.planeOffset >= buffer.Size(p) || plane.headerOffset >= buffer.Size(p)) {
    return false;
  }
  const uint64_t base = base::ToAddress(buffer.Data<uint8_t>(p));
  CISPLogicalDMAWexa* dma = manager.GetDma(_eISPHWWexaDMAId{d.id}, 1);
  if (dma == nullptr) {
    return false;
  }
  sCISPLogicalDMASettings& s = dma->Settings();
  s.width = static_cast<uint16_t>(d.width);
  s.height = static_cast<uint16_t>(d.height);
  // The tile's position goes in as an offset while the address stays at the start of the plane's
  // data. The plain channels do it the other way round and move the address to the tile.
  s.offset[0] = d.x;
  s.offset[1] = d.y;
  s.pixelFormat = d.format;
  s.formatBit16 = d.pack;
  s.address = base + plane.planeOffset;
  s.stride = plane.stride;
  s.length = buffer.Size(p);
  s.repeatCount = 0;
  dma->DMACompTileModeConfig(d.tileMode);
  dma->DMACompHdrModeConfig(plane.headerMode, 0, plane.headerFlag, d.continuation);
  // The tile offset is handed over on each call, also when `continuation` is false; it is then 0
  // for an input, and for the first output tile too, since the job clears it.
  dma->DMACompBfrConfig(plane.stride, plane.bufferParameter, base + plane.headerOffset,
                        plane.headerParameter, d.last);
  // Enabled last, when all the settings above are in place.
  dma->SetEnable(true);
  return true;
}

}  // namespace

/// What a job's tiles share.
struct CIspEngineAgentBesWexa::sJob {
  // Built once per job and only read by the tiles. It holds pointers to the job's buffers and to
  // the settings copy on PicWarpTileProcess's stack, so it must not outlive that call.
  sInputKind input;
  sOutputFormat output;
  bool twoPass;
  bool inputCompressed;
  bool outputCompressed;
  uint8_t compress;
  const vrm::CBuffer* in;
  const vrm::CBuffer* out;
  const sCIspCmdChGeneralProcessCompressConfig* config;
};

/// One tile of the table, with its matrices copied out of the host's buffer.
struct CIspEngineAgentBesWexa::sTile {
  sCBesWarpTile rect;
  // Sized for the largest tile accepted, so the matrix count must be checked before anything is
  // copied in.
  float matrices[kMaxTileMatrices * kBesWarpMatrixFloats];
};

// Runs the tiles strictly in table order, because both the matrices and the compressed output
// offsets carry over from one tile to the next. Nothing is returned: the outcome shows in
// tilesRun_, the log and `size`.
void CIspEngineAgentBesWexa::PicWarpTileProcess(vrm::CBuffer* input, vrm::CBuffer* output,
                                                const sTiles* tiles,
                                                sCIspGeneralProcessOutputCompressedSize* size,
                                                uint8_t compress) {
  // The settings as the job starts: a command may replace them meanwhile.
  const sCIspCmdChGeneralProcessCompressConfig config = compressConfig_;
  // Cleared before any check, so a job that runs no tile reports zero offsets and not those of the
  // job before.
  carried_[0] = carried_[1] = 0;
  tilesRun_ = 0;
  const uint32_t count = tiles != nullptr ? tiles->info->tileCount : 0;
  // Only logged here; `usable` below repeats the test and keeps the loop from reading past the
  // table.
  if (count > kBesWarpTiles) {
    VRM_ERROR("%s: %u tiles are more than the table holds\n", Name(), count);
  }
  const bool usable = driver_ != nullptr && manager_ != nullptr && input != nullptr &&
                      output != nullptr && count <= kBesWarpTiles;
  if (usable && count != 0) {
    const sInputKind kind = InputKindOf(tiles->info->inputKind);
    // Two passes need pass mode 0 and an uncompressed input; a compressed input is run in a single
    // pass whatever the mode says.
    const sJob job{kind,
                   OutputFormatOf(tiles->info->outputFormat),
                   tiles->info->passMode == 0 && config.inputCompressed == 0,
                   config.inputCompressed != 0,
                   config.outputCompressed != 0,
                   compress,
                   input,
                   output,
                   &config};
    // Index of the next tile's first matrix. The table stores no start index per tile, so it is
    // the sum of the counts before it.
    uint32_t matrix = 0;
    for (uint32_t i = 0; i < count; ++i) {
      sTile tile;
      // The rectangle is copied first, so the values checked below are the ones that get
      // programmed.
      std::memcpy(&tile.rect, &tiles->info->tiles[i], sizeof(tile.rect));
      const uint32_t n = tile.rect.matrixCount;
      // The first test guards the fixed array in sTile, the second the end of the host's matrices.
      // With 200 matrices and counts of 40, 80 and 30, tile 0 takes 0 to 39, tile 1 is refused
      // because 80 exceeds 70, and tile 2 takes 120 to 149.
      if (n > kMaxTileMatrices || matrix + n > tiles->matrixCount) {
        VRM_ERROR("%s: tile %u wants matrices %u to %u of %u\n", Name(), i, matrix, matrix + n,
                  tiles->matrixCount);
        // A refused tile still uses up its matrices; without this step each later tile would warp
        // with its neighbour's.
        matrix += n;
        continue;
      }
      std::memcpy(tile.matrices, tiles->matrices + matrix * kBesWarpMatrixFloats * sizeof(float),
                  n * kBesWarpMatrixFloats * sizeof(float));
      matrix += n;
      // A tile that fails leaves carried_ as it was, so the next one goes on from the last tile
      // that completed.
      if (!TileRun(job, tile, i, count)) {
        continue;
      }
      ++tilesRun_;
    }
  }
  // Written for refused and empty jobs too. With an uncompressed output both offsets stay 0.
  if (size != nullptr) {
    size->lumaTileOffset = carried_[0];
    size->chromaTileOffset = carried_[1];
  }
}

// Programs the driver, then the DMAs, then starts the engine, and blocks until the tile is done.
// The driver, the DMA manager and workBuffer_ are reused by each tile, so no tile may be set up
// while the previous one is running.
bool CIspEngineAgentBesWexa::TileRun(const sJob& job, const sTile& tile, uint32_t index,
                                     uint32_t count) {
  const sCBesWarpTile& t = tile.rect;
  uint32_t warpWords = 0;
  // Fills workBuffer_ and reports the words written. The limit of 432 words is 1728 bytes;
  // kWorkBytes is 63 more, which leaves room to align the buffer to 64. Zero words means that no
  // warp table is fetched, which also switches `m` and `n` below.
  driver_->SetWarperM3DmaBuffer(tile.matrices, t.matrixCount, t.blockSize, t.inputWidth,
                                t.inputHeight, t.outputWidth, t.outputHeight, 0, 0, 1, workBuffer_,
                                kWorkWords, &warpWords);
  const uint32_t grid = GridCode(t.blockSize);
  const uint32_t widthClass = WidthClass(t.inputWidth);
  const uint32_t m = warpWords != 0 ? 3 : 0;
  const uint32_t n = warpWords != 0 ? 0 : 1;
  driver_->SetOutputPictureSizeFormat(t.inputWidth, t.inputHeight, t.outputWidth, t.outputHeight, 0,
                                      job.output.besFormat, 1, 1, 0, true, job.compress,
                                      job.input.dmaFormat, false);
  uint32_t source = 3;
  // The second pass needs its own output size, source size and warp setup; these calls differ from
  // those of the first pass only in the pass number. The warp centre is left at zero here and is
  // used only by the single pass.
  if (job.twoPass) {
    driver_->SetOutputPictureSizeFormat(t.inputWidth, t.inputHeight, t.outputWidth, t.outputHeight,
                                        0, job.output.besFormat, 1, 1, 1, true, job.compress,
                                        job.input.dmaFormat, false);
    driver_->SetSrcSize(t.inputWidth, t.inputHeight, 0);
    driver_->SetSrcSize(t.inputWidth, t.inputHeight, 1);
    for (uint32_t pass = 0; pass < 2; ++pass) {
      driver_->SetupWarpConfig(grid, 1, 1, 7, widthClass, 0, 0, pass, 1, 0, m, n);
    }
    source = 4;
  } else {
    // The centre in 1/16 pixel.
    const auto sixteenth = [](float v) {
      // Rounds to the nearest sixteenth, halves upwards: 10.3 gives 164.8, plus 0.5 is 165.3, so
      // 165. Values too large for int32_t are clamped before the cast, and a negative centre
      // passes on as its two's complement bits.
      return static_cast<uint32_t>(base::SaturatingCast<int32_t>(std::floor(16.0f * v + 0.5f)));
    };
    driver_->SetSrcSize(t.inputWidth, t.inputHeight, 0);
    driver_->SetupWarpConfig(grid, 1, 1, 7, widthClass, sixteenth(warpCentre_[0]),
                             sixteenth(warpCentre_[1]), 0, 0, 0, m, n);
  }
  driver_->ConfigInputSource(0, source);
  driver_->EnableScaler(true, 0);
  // Switches off what an earlier tile left enabled, including one that failed halfway. Otherwise a
  // plain channel could stay on beside a compressed one, or the warp table's DMA for a tile
  // without a table. It must come before InputDmas, which enables channels again.
  for (uint32_t section : kSections) {
    if (!manager_->DisableAllDMABySection(section)) {
      return false;
    }
  }
  if (!InputDmas(job, tile)) {
    return false;
  }
  driver_->SetBesProcTileConfig(0, job.output.chroma, job.input.twoPlane, job.outputCompressed);
  if (!OutputDmas(job, tile, index, count)) {
    return false;
  }
  // Without table words the channel stays off, as the section loop left it.
  if (warpWords != 0) {
    CISPLogicalDMAWexa* dma = manager_->GetDma(_eISPHWWexaDMAId{kWarpTable}, 0);
    if (dma == nullptr) {
      return false;
    }
    sCISPLogicalDMASettings& s = dma->Settings();
    s.width = s.height = 0;
    s.pixelFormat = kWarpTableFormat;
    s.formatBit16 = 1;
    // In bytes, four per word: 100 words give 400. Width, height and stride stay 0, so the length
    // alone gives the size.
    s.length = warpWords * 4;
    s.address = base::ToAddress(workBuffer_);
    s.offset[0] = s.offset[1] = 0;
    s.stride = 0;
    s.repeatCount = 1;
    dma->SetEnable(true);
  }
  // Goes with the `source` chosen above: 4 with kTwoPassSource, 3 with kSinglePassSource. Both
  // choices must follow job.twoPass.
  const uint32_t dataSource = job.twoPass ? kTwoPassSource : kSinglePassSource;
  client_->DataDestinationConfig(eDataSource{dataSource}, eDataDestination{kDestination},
                                 requestIndex_);
  // If the start fails, no completion will signal the semaphore, so the method must return before
  // the wait, which has no timeout.
  if (client_->SourceGo(eDataSource{dataSource}, requestIndex_, managerIndex_,
                        static_cast<uint32_t>(taskSemaphore_), 0, job.twoPass ? 2 : 0,
                        false) != 0) {
    VRM_ERROR("%s: tile %u was not started\n", Name(), index);
    return false;
  }
  // Returning sooner would let the next tile overwrite workBuffer_ and the DMA settings while the
  // engine still uses them.
  vrm::os::SemaphoreWait(taskSemaphore_, vrm::kForever);
  // Read only after the wait, when the tile has ended. The next tile's OutputDmas passes these on,
  // and the values left after the last tile are what the job reports.
  if (job.outputCompressed) {
    carried_[0] = driver_->GetBesProcCompDmaDstLumaTileOffset() & kTileOffsetMask;
    carried_[1] = driver_->GetBesProcCompDmaDstChromaTileOffset() & kTileOffsetMask;
  }
  return true;
}

// Enables either the compressed or the plain input channels, never both. On false, a channel may
// already be enabled; the tile is then not started, and the next tile's section loop clears it.
bool CIspEngineAgentBesWexa::InputDmas(const sJob& job, const sTile& tile) {
  const sCBesWarpTile& t = tile.rect;
  const vrm::CBuffer& in = *job.in;
  const bool twoPlane = job.input.twoPlane;
  // Checked ahead of both paths, since each reads plane 1 of a two-plane input.
  if (twoPlane && in.PlaneCount() < 2) {
    VRM_ERROR("%s: a two-plane input of one plane\n", Name());
    return false;
  }
  if (job.inputCompressed) {
    for (uint32_t p = 0; p < (twoPlane ? 2u : 1u); ++p) {
      const sCIspCompressPlane& plane = p == 0 ? job.config->input.luma : job.config->input.chroma;
      const sCompressedDma dma{kCompressedInput[p],
                               t.inputWidth,
                               t.inputHeight,
                               t.inputX,
                               p == 0 ? t.inputY : t.inputY / 2,
                               job.input.dmaFormat,
                               job.output.pack,
                               1,
                               false,
                               0};
      if (!ProgramCompressed(*manager_, dma, plane, in, p)) {
        VRM_ERROR("%s: compressed input plane %u lies outside its buffer\n", Name(), p);
        return false;
      }
    }
    return true;
  }
  const uint32_t bytes = job.input.bytes;
  const uint32_t lumaStride = in.Stride(0);
  // Both planes are checked before any channel is programmed. Chroma has half the lines but as
  // many bytes per line as luma, so only y and the height are halved.
  if (!Fits(t.inputX, t.inputY, t.inputWidth, t.inputHeight, bytes, lumaStride, in.Size(0)) ||
      (twoPlane && !Fits(t.inputX, t.inputY / 2, t.inputWidth, t.inputHeight / 2, bytes,
                         in.Stride(1), in.Size(1)))) {
    VRM_ERROR("%s: the tile's input %ux%u at (%u, %u) lies outside the picture\n", Name(),
              t.inputWidth, t.inputHeight, t.inputX, t.inputY);
    return false;
  }
  // The single-plane input's base is its plane 0.
  const uint64_t luma = base::ToAddress(in.Data<uint8_t>(0)) + uint64_t{lumaStride} * t.inputY +
                        uint64_t{bytes} * t.inputX;
  const auto program = [&](uint32_t id, uint64_t address, uint32_t stride, uint32_t height,
                           int32_t x) {
    CISPLogicalDMAWexa* dma = manager_->GetDma(_eISPHWWexaDMAId{id}, 0);
    if (dma == nullptr) {
      return false;
    }
    sCISPLogicalDMASettings& s = dma->Settings();
    s.width = t.inputWidth;
    s.height = static_cast<uint16_t>(height);
    s.stride = stride;
    s.pixelFormat = job.input.dmaFormat;
    // The packing comes from the output format; the input kind has none of its own.
    s.formatBit16 = job.output.pack;
    s.address = address;
    s.offset[0] = x;
    s.offset[1] = 0;
    dma->SetEnable(true);
    return true;
  };
  // A single plane takes the tile's exact address and no offset; only two-plane inputs are split
  // into an aligned address and a remainder.
  if (!twoPlane) {
    return program(kPlainInput[0], luma, lumaStride, t.inputHeight, 0);
  }
  // The address is rounded down to 64 bytes and the remainder becomes the x offset: an address
  // ending in 0x64 is programmed as 0x40 with offset 36.
  if (!program(kPlainInput[0], luma & ~(kLineAlignment - 1), lumaStride, t.inputHeight,
               static_cast<int32_t>(luma & (kLineAlignment - 1)))) {
    return false;
  }
  const uint64_t chroma = base::ToAddress(in.Data<uint8_t>(1)) +
                          uint64_t{in.Stride(1)} * (t.inputY / 2) + uint64_t{bytes} * t.inputX;
  // The chroma remainder is halved, as each position holds a pair of samples: 36 becomes 18, and
  // the result stays within 0 to 31.
  return program(kPlainInput[1], chroma & ~(kLineAlignment - 1), in.Stride(1), t.inputHeight / 2,
                 static_cast<int32_t>((chroma & (kLineAlignment - 1)) / 2 % 32));
}

bool CIspEngineAgentBesWexa::OutputDmas(const sJob& job, const sTile& tile, uint32_t index,
                                        uint32_t count) {
  const sCBesWarpTile& t = tile.rect;
  const vrm::CBuffer& out = *job.out;
  const uint32_t planes = job.output.chroma ? 2 : 1;
  // Must come first, because both paths below index plane 1 when the format has chroma.
  if (out.PlaneCount() < planes) {
    VRM_ERROR("%s: the output has %llu planes, %u needed\n", Name(),
              static_cast<unsigned long long>(out.PlaneCount()), planes);
    return false;
  }
  if (job.outputCompressed) {
    // Each tile after the first goes on from where the one before it ended.
    const bool continuation = index != 0 && count > 1;
    for (uint32_t p = 0; p < planes; ++p) {
      const sCIspCompressPlane& plane =
          p == 0 ? job.config->output.luma : job.config->output.chroma;
      // Divides the chroma position in both directions: a tile at (128, 64) starts at (64, 32) in
      // plane 1.
      const uint32_t half = p == 0 ? 1 : 2;
      const sCompressedDma dma{kCompressedOutput[p],
                               t.outputWidth,
                               t.outputHeight,
                               static_cast<int32_t>(t.outputX / half),
                               static_cast<int32_t>(t.outputY / half),
                               job.output.dmaFormat,
                               job.output.pack,
                               2,
                               continuation,
                               carried_[p]};
      if (!ProgramCompressed(*manager_, dma, plane, out, p)) {
        VRM_ERROR("%s: compressed output plane %u lies outside its buffer\n", Name(), p);
        return false;
      }
    }
    return true;
  }
  for (uint32_t p = 0; p < planes; ++p) {
    const uint32_t y = p == 0 ? t.outputY : t.outputY / 2;
    const uint32_t lines = p == 0 ? t.outputHeight : t.outputHeight / 2;
    if (!Fits(t.outputX, y, t.outputWidth, lines, job.output.bytes, out.Stride(p), out.Size(p))) {
      VRM_ERROR("%s: the tile's output %ux%u at (%u, %u) lies outside the picture\n", Name(),
                t.outputWidth, t.outputHeight, t.outputX, t.outputY);
      return false;
    }
  }
  for (uint32_t p = 0; p < planes; ++p) {
    const uint32_t y = p == 0 ? t.outputY : t.outputY / 2;
    const uint64_t address = base::ToAddress(out.Data<uint8_t>(p)) + uint64_t{out.Stride(p)} * y +
                             uint64_t{job.output.bytes} * t.outputX;
    CISPLogicalDMAWexa* dma = manager_->GetDma(_eISPHWWexaDMAId{kPlainOutput[p]}, 0);
    if (dma == nullptr) {
      return false;
    }
    sCISPLogicalDMASettings& s = dma->Settings();
    s.width = t.outputWidth;
    s.height = p == 0 ? t.outputHeight : t.outputHeight / 2;
    s.stride = out.Stride(p);
    s.pixelFormat = job.output.dmaFormat;
    s.formatBit16 = job.output.pack;
    // The same split as for a two-plane input, here also for a single-plane output: an address
    // ending in 0x64 gives 0x40, with offset 36 for luma or 18 for chroma.
    s.address = address & ~(kLineAlignment - 1);
    const uint64_t rest = address & (kLineAlignment - 1);
    s.offset[0] = static_cast<int32_t>(p == 0 ? rest : rest / 2 % 32);
    s.offset[1] = 0;
    dma->SetEnable(true);
  }
  return true;
}

}  // namespace irisk
