#!/usr/bin/python3
"""Packs the default configurations of the scene nodes into the blobs that the image carries, and
prints one of them as a C++ source:

    /usr/bin/python3 irisk/scene/nodes/design/node_blobs.py det > irisk/scene/nodes/det_node_blob.cpp

Each blob is a packed little-endian record. A blob is written field by field, and every field is
checked to start at the byte that the record's layout gives it (the C++ records assert the same
offsets), so a field left out or sized wrongly stops the script before anything is printed.
Floats are stored as the nearest single-precision value of the decimals written here.

`python3 node_blobs.py --list` names the blobs that it knows.
"""
import math
import struct
import sys


class Blob:
    """A record being packed: fields in order, each at the offset that the layout gives it."""

    def __init__(self, name, size):
        self.name = name
        self.size = size
        self.data = bytearray()

    def field(self, offset, fmt, *values):
        if len(self.data) != offset:
            raise SystemExit(f"{self.name}: field at {len(self.data)}, layout says {offset}")
        packed = struct.pack("<" + fmt, *values)
        self.data += packed
        return self

    def text(self, offset, size, value):
        raw = value.encode("ascii")
        if len(raw) >= size:
            raise SystemExit(f"{self.name}: '{value}' does not fit {size} bytes with its NUL")
        return self.field(offset, f"{size}s", raw)

    def texts(self, offset, size, values):
        for k, value in enumerate(values):
            self.text(offset + k * size, size, value)
        return self

    def tensor(self, offset, height, width, channels, data_type, scale):
        return self.field(offset, "4IfI", height, width, channels, data_type, scale, 0)

    def done(self):
        if len(self.data) != self.size:
            raise SystemExit(f"{self.name}: {len(self.data)} bytes, layout says {self.size}")
        return bytes(self.data)


# ---- The detector: six feature levels, 42 output slots, 3168 bytes.

DET_LEVELS = 6
DET_ANCHORS = 20  # rows of the anchor tables
DET_BLOCKS = ["block8_box", "block7_box", "block6_box", "block9_box", "block10_box", "block11_box"]


def det_anchor_sizes():
    """Level j has the side S_j and, below the last level, S'_j = sqrt(S_j S_j+1); anchors 0-4 are
    the five shapes of S_j, anchors 5-9 those of S'_j."""
    sides = [17.92 * f for f in (1, 2.25, 5, 10, 15, 22.5)]
    r2, r3 = math.sqrt(2), math.sqrt(3)
    widths, heights = [], []
    for j in range(DET_LEVELS):
        w, h = [0.0] * DET_ANCHORS, [0.0] * DET_ANCHORS
        scales = [sides[j]] + ([math.sqrt(sides[j] * sides[j + 1])] if j + 1 < DET_LEVELS else [])
        for group, s in enumerate(scales):
            shapes = [(s, s), (s / r2, s * r2), (s * r2, s / r2), (s * r3, s / r3), (s / r3, s * r3)]
            for i, (aw, ah) in enumerate(shapes):
                w[group * 5 + i], h[group * 5 + i] = aw, ah
        widths += w
        heights += h
    return widths, heights


def det_output_names():
    names = []
    for kind in ("conv_cls", "conv_loc", "conv_roll", "conv_yaw"):
        names += [f"{block}/{kind}/Conv2D" for block in DET_BLOCKS]
    pools = iter(["MaxPool2D"] + [f"MaxPool2D_{n}" for n in range(1, 12)])
    for block, count in zip(DET_BLOCKS, (7, 5, 3, 1, 1, 1)):
        names.append(f"{block}/conv_obj/Conv2D")
        names += [f"{next(pools)}/MaxPool/MaxPool" for _ in range(count - 1)]
    assert len(names) == 42
    for slot, name in enumerate(names):
        assert len(name) < 31, f"output name {slot} reaches byte 30"
    return names


DET_OUTPUT_SCALES = (
    [0.035467, 0.03365, 0.040839, 0.042181, 0.035891, 0.028923]      # class scores
    + [0.014962, 0.00684, 0.006177, 0.005549, 0.005162, 0.004698]    # box offsets
    + [0.067267, 0.101719, 0.102953, 0.082766, 0.042997, 0.03975]    # roll bins
    + [0.042749, 0.078766, 0.075722, 0.087453, 0.050745, 0.032787]   # yaw bins
    + [0.051405] * 7 + [0.055827] * 5 + [0.054144] * 3 + [0.060719, 0.051169, 0.036743])


def det_blob():
    widths, heights = det_anchor_sizes()
    b = Blob("det", 3168)
    b.text(0, 20, "8.7.2")
    b.tensor(20, 448, 608, 4, 1, 1.0)
    b.field(44, "I", 7)                      # numClasses
    b.field(48, "I", 10)                     # maxDetections
    b.field(52, "ff", 0.2, 0.55)             # reserved0, reserved1
    b.field(60, "f", 0.6)                    # mergeCostThreshold
    b.field(64, "f", 1.0)                    # mergeDistanceWeight
    b.field(68, "f", 0.5)                    # nmsIouThreshold
    b.field(72, "f", 0.8)                    # crossClassIouThreshold
    b.field(76, "f", 0.55)                   # smallRectOverlapThreshold
    b.field(80, "f", 0.8)                    # smallRectAreaRatio
    b.field(84, "f", 0.3)                    # lowMergeIouThreshold
    b.field(88, "I", 5)                      # lowMergeCountMargin
    b.field(92, "I", 10)                     # lowMergeCountMin
    b.field(96, "I", 500)                    # maxCandidates
    b.field(100, "f", 0.4)                   # candidateScoreLimit
    b.field(104, "I", 6)                     # numLevels
    b.field(108, "6I", 76, 38, 19, 10, 8, 6)  # gridWidth
    b.field(132, "6I", 56, 28, 14, 7, 5, 3)   # gridHeight
    b.field(156, "6f", 7.5, 15.5, 31.5, 31.5, 95.5, 159.5)   # anchorOffsetX
    b.field(180, "6f", 7.5, 15.5, 31.5, 63.5, 127.5, 191.5)  # anchorOffsetY
    b.field(204, "6f", 8, 16, 32, 64, 64, 64)                # anchorStride
    b.field(228, "6I", 10, 10, 10, 10, 10, 5)                # anchorsPerLevel
    b.field(252, "120f", *widths)
    b.field(732, "120f", *heights)
    b.field(1212, "6I", *[6] * 6)                           # splitClassCount
    b.field(1236, "36I", *[1, 2, 3, 4, 5, 6] * 6)           # classChannel
    b.field(1380, "10f", 0, 0.59, 0.6, 0.62, 0.76, 0, 0.76, 0, 0, 1.0)  # scoreThreshold
    b.field(1420, "10f", 0, 0.4, 0.4, 0.3, 0.3, 0, 0.3, 0, 0, 1.0)      # lowScoreThreshold
    b.field(1460, "6I", 1, 2, 3, 4, 6, 9)                   # classId
    b.field(1484, "I", 12)                                  # numRollBins
    b.field(1488, "12i", 180, 150, 120, 90, 60, 30, 0, -30, -60, -90, -120, -150)
    b.field(1536, "I", 5)                                   # numYawBins
    b.field(1540, "8i", -90, -45, 0, 45, 90, 0, 0, 0)
    b.field(1572, "I", 0)                                   # numSplitLevels
    b.field(1576, "I", 1)                                   # numBackgroundChannels
    b.field(1580, "42f", *DET_OUTPUT_SCALES)
    b.texts(1748, 32, det_output_names())
    b.field(3092, "6I", 7, 5, 3, 1, 1, 1)                   # objOutputCount
    b.field(3116, "6I", 0, 7, 12, 15, 16, 17)               # objOutputFirst
    b.field(3140, "6f", *[-0.8472978] * 2 + [-2.1972246] * 4)  # logits of 0.3 and 0.1
    b.field(3164, "B3x", 0)                                 # mergeEnable, padding
    return b.done()


def od_blob():
    """The object detector's blob. Only its version text and its stored length are known here;
    its length keeps it from ever being taken as a detector configuration, which is all that the
    node does with it."""
    b = Blob("od", 2004)
    b.text(0, 20, "1.5")
    b.field(20, "1984x")
    return b.done()


def saliency_blob():
    b = Blob("saliency", 124)
    b.text(0, 20, "4")
    b.tensor(20, 448, 608, 4, 1, 1.0)
    b.tensor(44, 56, 76, 1, 0, 1.0)
    b.field(68, "f", 0.007647)               # mapScale
    b.text(72, 32, "G_96/Conv_4/Conv2D/q")
    b.field(104, "f", 0.15)                  # edgeDensityRatio
    b.field(108, "f", 0.1)                   # edgeTolerance
    b.field(112, "f", 0.5)                   # mapFloor
    b.field(116, "BB2x", 63, 40)             # regionThreshold, strongPixelThreshold, padding
    b.field(120, "f", 0.2)                   # confidenceExponent
    return b.done()


def attr_blob():
    b = Blob("attr", 796)
    b.text(0, 20, "1.7.3")
    b.field(20, "3I", 70, 60, 10)            # smile, blink and blink-reject thresholds, percent
    b.field(32, "2f", 90, -90)               # yawMax, yawMin
    b.field(40, "2f", 180, -180)             # rollMax, rollMin
    b.field(48, "2f", 45, -45)               # pitchMax, pitchMin
    b.field(56, "2f", 28, 20)                # yawLimit, pitchLimit
    b.field(64, "f", 1.1)                    # cropScale
    b.field(68, "3I", 128, 128, 4)           # input width, height, channels
    b.field(80, "7I", *[1] * 7)              # outputWidth
    b.field(108, "7I", *[1] * 7)             # outputHeight
    b.field(136, "7I", 2, 3, 3, 4, 10, 10, 4)
    b.field(164, "7I", 0, 0, 0, 0, 0, 0, 1)
    b.field(192, "7f", 0.063269, 0.047911, 0.061097, 0.141597, 0.253249, 0.135982, 0.003369)
    b.texts(220, 32, [f"conv2d_{n}/convolution/q"
                      for n in ("sm", "lb", "rb", "pitch", "yaw", "roll", "eye")])
    b.text(444, 32, "")                      # extraName
    b.texts(476, 32, [f"procedure_{n}" for n in range(1, 11)])
    return b.done()


# ---- The tracker: a 17 x 17 score map of 4-pixel cells over a 128-pixel search crop, 67672 bytes.

TRK_WINDOW_ENTRIES = 129 * 129


def trk_window(size=17):
    """The outer product of the Hann window 0.5 - 0.5 cos(2 pi n / (size - 1)) with itself, divided
    by its sum so that the size x size entries add up to 1; the rest of the table is 0."""
    hann = [0.5 - 0.5 * math.cos(2 * math.pi * n / (size - 1)) for n in range(size)]
    total = sum(hann) ** 2
    table = [a * b / total for a in hann for b in hann]
    return table + [0.0] * (TRK_WINDOW_ENTRIES - len(table))


def trk_blob():
    procedures = [f"procedure_{n}" for n in range(1, 11)]
    b = Blob("trk", 67672)
    b.text(0, 20, "3.7")
    b.field(20, "I", 4)                      # netStride
    b.field(24, "I", 4)                      # reserved0
    b.field(28, "f", 0.25)                   # windowInfluence
    b.field(32, "f", 1.04)                   # reserved1
    b.field(36, "I", 1)                      # numScales
    b.field(40, "fIIff", 1.0, 0, 0, 0.8, 0.59)  # reserved2 to reserved4
    b.field(60, "I", 128)                    # instanceSize
    b.field(64, "I", 64)                     # exemplarSize
    b.field(68, f"{TRK_WINDOW_ENTRIES}f", *trk_window())
    # Association: minMatchSimilarity, contextAmount, minTemplateRatio, sizeSmoothing,
    # birthOverlapThreshold, crossClassIoUGate, maxMisses per class group, refreshBoxFromDetection.
    b.field(66632, "6f", 0.2, 0.5, 0.3, 0.0, 0.7, 0.7)
    b.field(66656, "3I", 4, 4, 6)
    b.field(66668, "B3x", 1)
    # Loss thresholds of class 0, class 1 and the other classes: peak drop, divergence rise, low
    # peak, high divergence, peak, divergence, requireBoth.
    b.field(66672, "6fB3x", 0.25, 0.05, 0.45, 0.13, 0.8, 0.1, 1)
    b.field(66700, "6fB3x", 0.25, 0.05, 0.5, 0.11, 0.85, 0.1, 0)
    b.field(66728, "6fB3x", 0.52, 0.08, 0.4, 0.18, 0.5, 0.12, 0)
    b.field(66756, "I", 2)                   # maxBadFrames
    b.field(66760, "2I", 10, 10)             # maxResultCount, maxTrackCount
    b.field(66768, "3I", 128, 128, 4)        # instance width, height, channels
    b.field(66780, "3I", 64, 64, 4)          # exemplar width, height, channels
    b.field(66792, "3I", 36, 1, 128)         # kernel width, height, channels
    b.field(66804, "2I", 7, 7)               # kernelDataType, scoreMapDataType
    b.field(66812, "2I", 17, 65)             # smScoreMapSize, reserved5
    b.field(66820, "I", 5)                   # detectionPeriod
    b.field(66824, "3f", 0.25, 0.5, 0.8)     # det-frame, same-class and cross-class overlaps
    b.field(66836, "f", 0.8)                 # detOverlapThreshold
    b.field(66840, "2f", 0.6, 0.4)           # class-0 non-face score and low score thresholds
    b.field(66848, "7f", 0.59, 0.62, 0.76, 0, 0.76, 0, 0)  # detScoreThreshold
    b.field(66876, "7f", 0.4, 0.3, 0.3, 0, 0.3, 0, 0)      # detLowScoreThreshold
    b.text(66904, 32, "instance_image/q")
    b.text(66936, 32, "cc_kernel_input")
    b.text(66968, 32, "")
    b.texts(67000, 32, procedures)
    b.text(67320, 32, "")
    b.texts(67352, 32, procedures)
    return b.done()


# name: (packer, C++ symbol, one line on what it is)
BLOBS = {
    "det": (det_blob, "kAcDetFaceNodeConfigDefaultRawData", "The face-and-object detector's"),
    "od": (od_blob, "kAcODNodeConfigDefaultRawData", "The object detector's"),
    "saliency": (saliency_blob, "kAcSaliencyNodeConfigDefaultRawData", "The saliency node's"),
    "attr": (attr_blob, "kAcAttrNodeConfigDefaultRawData", "The attribute node's"),
    "trk": (trk_blob, "kAcTrkNodeConfigDefaultRawData", "The tracker's"),
}


def emit(name):
    packer, symbol, what = BLOBS[name]
    data = packer()
    out = [f"// {what} default configuration, {len(data)} bytes. Made by",
           "// irisk/scene/nodes/design/node_blobs.py, which says how; do not edit by hand.",
           "// clang-format off",
           "",
           '#include "irisk/scene/nodes/scene_node_blobs.h"',
           "",
           "namespace irisk {",
           "",
           f"alignas(4) const uint8_t {symbol}[] = {{"]
    for i in range(0, len(data), 16):
        out.append("    " + " ".join(f"0x{v:02x}," for v in data[i:i + 16]))
    out += ["};",
            f"const uint32_t {symbol}_len = sizeof {symbol};",
            "",
            "}  // namespace irisk",
            ""]
    sys.stdout.write("\n".join(out))


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in list(BLOBS) + ["--list"]:
        raise SystemExit(f"usage: node_blobs.py {{{'|'.join(BLOBS)}|--list}}")
    if sys.argv[1] == "--list":
        print("\n".join(BLOBS))
        return
    emit(sys.argv[1])


if __name__ == "__main__":
    main()
