"""Judges a front-end statistics buffer from outside the firmware.

The buffer is decoded from its byte offsets alone (the header, then the main area: colour histogram,
histogram, histogram 0B, histogram 1, luma row sums, luma column sums, the packed window elements and
the fixed window slots behind them). Every value is then recomputed with numpy from the frame's own
bytes and the block's registers, by the rule that the simulator's statistics model writes down in its
header (sim/devices/isp/statistics.h). Prints "all judged" when every item holds.

Input: a JSON file of cases, each with the frame (8-bit pixels, row by row), the statistics block's
registers (words from offset 0), the block's gamma table, the path of the buffer's bytes, the parts
asked for and the regions asked for (x, y, width, height in input pixels)."""

import json
import sys

import numpy as np

HEADER_END = 19584
COLOUR_HISTOGRAM_BYTES = 16384
HISTOGRAM_BYTES = 3072
HISTOGRAM1_BYTES = 4096
AE_AWB_SLOTS_FROM_PACKED = 4736
AF_SLOTS_FROM_PACKED = 5504
AE_AWB_SLOT = 96
AF_SLOT = 248
CHROMA_FIRST_WORD = 4160 // 4
CHROMA_ROW_WORDS = 64
CHROMA_BINS = 32
CSC_PEDESTAL = 7483
# The AF element's parts: (offset in the slot, bytes).
AF_BASE, AF_PART_A, AF_PART_B, AF_COUNTS = (0, 128), (128, 48), (176, 48), (224, 24)


class Buffer:
    """Little-endian fields at byte offsets."""

    def __init__(self, data):
        self.data = data

    def u8(self, at):
        return self.data[at]

    def u16(self, at):
        return int.from_bytes(self.data[at : at + 2], "little")

    def u32(self, at):
        return int.from_bytes(self.data[at : at + 4], "little")

    def i32(self, at):
        return int.from_bytes(self.data[at : at + 4], "little", signed=True)

    def words(self, at, count, width=4):
        return [int.from_bytes(self.data[at + width * k : at + width * (k + 1)], "little")
                for k in range(count)]

    def span(self, at, count):
        return bytes(self.data[at : at + count])


class Header:
    """The fields of the buffer's header that locate and describe the areas."""

    def __init__(self, b):
        self.total = b.u32(0)
        self.ae_size = [b.u32(4 + 4 * i) for i in range(8)]
        self.awb_size = [b.u32(36 + 4 * i) for i in range(8)]
        self.af_size = [b.u32(68 + 4 * j) for j in range(16)]
        self.ae_on = [b.u8(132 + i) for i in range(8)]
        self.awb_on = [b.u8(140 + i) for i in range(8)]
        self.af_on = [b.u8(148 + j) for j in range(16)]
        self.row_sums_on = b.u16(168)
        self.row_sum_rows = b.u16(170)
        self.colour_histogram_on = b.u16(172)
        self.histogram_on = b.u16(174)
        self.histogram1_on = b.u16(180)
        self.extended_mask = b.u16(264)
        self.part_a_mask = b.u16(266)
        self.part_b_mask = b.u16(268)
        self.count_mask = b.u16(270)
        self.af_x = [b.i32(16132 + 4 * j) for j in range(16)]
        self.af_y = [b.i32(16196 + 4 * j) for j in range(16)]
        self.main_offset = b.u32(16272)
        self.main_room = b.u32(16276)
        self.tile_offset = b.u32(16288)
        self.thumbnail_offset = b.u32(16304)
        self.main_bytes = b.u32(16360)
        self.column_sums_on = b.u16(16370)
        self.column_sum_columns = b.u16(16372)
        self.histogram0b_on = b.u16(16376)

    def parts(self):
        """The parts before the window elements, in their order: (name, bytes) of those present."""
        listed = [
            ("colour histogram", self.colour_histogram_on, COLOUR_HISTOGRAM_BYTES),
            ("histogram", self.histogram_on, HISTOGRAM_BYTES),
            ("histogram 0B", self.histogram0b_on, HISTOGRAM_BYTES),
            ("histogram 1", self.histogram1_on, HISTOGRAM1_BYTES),
            ("row sums", self.row_sums_on, self.row_sum_rows),
            ("column sums", self.column_sums_on, self.column_sum_columns),
        ]
        return [(name, size) for name, on, size in listed if on != 0]

    def packed(self):
        return self.main_offset + sum(size for _, size in self.parts())

    def af_parts(self, j):
        parts = [AF_BASE]
        for mask, part in ((self.part_a_mask, AF_PART_A), (self.part_b_mask, AF_PART_B),
                           (self.count_mask, AF_COUNTS)):
            if mask >> j & 1:
                parts.append(part)
        return parts


def signed(value, bits):
    value &= (1 << bits) - 1
    return value - (1 << bits) if value >> (bits - 1) else value


def divide_toward_zero(a, b):
    return np.sign(a) * (np.abs(a) // b)


class Block:
    """The statistics block's registers and what it measures of one frame."""

    def __init__(self, case):
        self.r = case["registers"]
        self.gamma = np.array(case["gamma"], dtype=np.int64) & 0xFFFF
        width, height = case["width"], case["height"]
        frame = np.array(case["frame"], dtype=np.int64).reshape(height, width)
        size = self.reg(0x000)
        if size & 0x3FFF:
            width = min(width, size & 0x3FFF)
        if size >> 16 & 0x1FFF:
            height = min(height, size >> 16 & 0x1FFF)
        self.width, self.height = width, height
        self.pixels = frame[:height, :width] << 8  # the memory input's 16 bits a pixel
        self.levelled = self.level(self.level(self.pixels, 0x250), 0xC50)
        self.make_quads()

    def reg(self, offset):
        return self.r[offset // 4]

    def rect(self, start, end=None):
        s, e = self.reg(start), self.reg(start + 4 if end is None else end)
        return s & 0x1FFF, s >> 16 & 0x1FFF, e & 0x1FFF, e >> 16 & 0x1FFF

    def quads_in(self, rect):
        x0, y0, x1, y1 = rect
        qx0, qy0 = (x0 + 1) // 2, (y0 + 1) // 2
        qx1, qy1 = min(x1, self.width) // 2, min(y1, self.height) // 2
        return qx0, qy0, max(qx1, qx0), max(qy1, qy0)

    def level(self, v, unit):
        """A black-level unit of four channels (0 Gr, 1 R, 2 B, 3 Gb by the first-pixel code)."""
        if self.reg(unit) & 1:
            return v
        gains = [(self.reg(unit + 0x14 + 4 * c) & 0xFFFF) << (self.reg(unit + 0x14 + 4 * c) >> 20 & 7)
                 for c in range(4)]
        if not any(gains):
            return v
        ys, xs = np.indices(v.shape)
        channel = (2 * (ys & 1) + (xs & 1)) ^ (self.reg(0x004) & 3)
        out = np.empty_like(v)
        for c in range(4):
            first = signed(self.reg(unit + 0x24 + 4 * c), 17)
            second = signed(self.reg(unit + 0x34 + 4 * c), 17)
            low = max(0, signed(self.reg(unit + 0x44 + 4 * c), 17))
            high = self.reg(unit + 0x54 + 4 * c) & 0xFFFF
            high = max(low, 65535 if high == 0 else high)
            levelled = divide_toward_zero((v + first) * gains[c], 4096) + second
            out = np.where(channel == c, np.clip(levelled, low, high), out)
        return out

    def make_quads(self):
        qh, qw = self.height // 2, self.width // 2
        red = (self.reg(0x004) & 3) ^ 1  # the place of red in a quad
        places = [self.levelled[dy : 2 * qh : 2, dx : 2 * qw : 2] for dy in (0, 1) for dx in (0, 1)]
        colour = [places[p ^ red] for p in range(4)]  # R, Gr, Gb, B
        self.v = [colour[0], (colour[1] + colour[2]) >> 1, colour[3]]
        self.c = []
        for k in range(3):
            offset = signed(self.reg(0x4384 + 4 * k), 16)
            gain = self.reg(0x43CC + 4 * k) & 0xFFFF
            scaled = np.clip(((self.v[k] + offset) * gain) >> 14, 0, 65535)
            self.c.append(np.minimum(255, scaled >> 8))
        a = [signed(self.reg(0x45B4 + 4 * k), 16) for k in range(3)]
        self.y = np.clip((a[0] * self.v[0] + a[1] * self.v[1] + a[2] * self.v[2]) >> 22, 0, 255)
        w = [signed(self.reg(0x405C + 4 * k), 16) for k in range(3)]
        total = sum(w)
        if total:
            weighted = divide_toward_zero(w[0] * self.c[0] + w[1] * self.c[1] + w[2] * self.c[2],
                                          total)
        else:
            weighted = np.zeros_like(self.c[0])
        self.luma = np.clip(weighted, 0, 255)

    def colour_histogram(self):
        cosine, sine = signed(self.reg(0x40D8), 16), signed(self.reg(0x40E4), 16)
        offset_x = signed(self.reg(0x4100) - CSC_PEDESTAL, 16)
        offset_y = signed(self.reg(0x4104) - CSC_PEDESTAL, 16)
        unit = 256 if (self.reg(0x4190) & 0xFFFF) > 256 else 1
        scale_x = (self.reg(0x4218) & 0x1FFFF) / 65536.0
        scale_y = (self.reg(0x4220) & 0x1FFFF) / 65536.0
        thresholds = [self.reg(0x4190 + 4 * k) & 0xFFFF for k in range(15)]
        codes = [self.reg(0x41D0 + 4 * k) & 0xF for k in range(16)]
        qx0, qy0, qx1, qy1 = self.quads_in(self.rect(0x4188))
        log_luma = self.gamma[self.luma[qy0:qy1, qx0:qx1]]
        if any(codes):
            # The band is the number of leading thresholds that the level reaches.
            reached = (log_luma * unit)[..., None] >= np.array(thresholds)
            band = np.cumprod(reached, axis=-1).sum(axis=-1)
            weight = np.array(codes)[band]
        else:
            weight = np.ones_like(log_luma)
        y = log_luma.astype(np.float64)
        r = self.gamma[self.c[0][qy0:qy1, qx0:qx1]] - y
        b = self.gamma[self.c[2][qy0:qy1, qx0:qx1]] - y
        u = (r * cosine - b * sine) / 4096
        v = (b * cosine + r * sine) / 4096
        x = np.floor(scale_x * (u * unit + offset_x) - 16)
        z = np.floor(scale_y * (v * unit + offset_y) - 16)
        inside = (x >= 0) & (x < CHROMA_BINS) & (z >= 0) & (z < CHROMA_BINS) & (weight != 0)
        words = np.zeros(COLOUR_HISTOGRAM_BYTES // 4, dtype=np.int64)
        index = CHROMA_FIRST_WORD + z[inside].astype(np.int64) * CHROMA_ROW_WORDS + x[inside]
        np.add.at(words, index.astype(np.int64), weight[inside])
        return words

    def histogram(self, control):
        qx0, qy0, qx1, qy1 = self.quads_in(self.rect(control + 0x4C))
        v = [p[qy0:qy1, qx0:qx1] for p in self.v]
        values = [(v[0] + 2 * v[1] + v[2]) >> 2, v[0], v[2]]
        bins = []
        for c in range(3):
            offset = self.reg(control + 4 + 4 * c) & 0xFFFF
            scale = self.reg(control + 0x10 + 4 * c) & 0x1FFFF
            index = np.clip(((values[c] - offset) * scale) >> 24, 0, 255)
            bins.append(np.bincount(index.ravel(), minlength=256))
        return np.concatenate(bins)

    def luma_sums(self, rows):
        x0, y0, x1, y1 = self.rect(0x4488)
        lines = max(0, (y1 - y0) if rows else (x1 - x0))
        picture = self.pixels >> 8 if rows else (self.pixels >> 8).T
        first = y0 if rows else x0
        across = (x0, min(x1, self.width)) if rows else (y0, min(y1, self.height))
        words = []
        for word in range(lines // 4):
            total = 0
            for n in range(4 * word, 4 * word + 4):
                if first + n < picture.shape[0]:
                    total += int(picture[first + n, across[0] : across[1]].sum())
            words.append(total & 0xFFFFFFFF)
        out = b"".join(w.to_bytes(4, "little") for w in words)
        return out + bytes(lines - len(out))

    def ae_awb(self, i):
        qx0, qy0, qx1, qy1 = self.quads_in(self.rect(0x4434 + 4 * i, 0x4454 + 4 * i))
        c = [p[qy0:qy1, qx0:qx1] for p in self.c]
        high = np.maximum(np.maximum(c[0], c[1]), c[2])
        groups = [int(c[0].sum()), int(c[1].sum()), int(c[2].sum()), c[0].size,
                  int((high == 255).sum()), int((high == 0).sum())]
        words = []
        for g in groups:
            words += [g & 0xFFFFFFFF, 0, 0, 0]
        return b"".join(w.to_bytes(4, "little") for w in words)

    def af(self, j):
        qx0, qy0, qx1, qy1 = self.quads_in(self.rect(0x44D0 + 4 * j, 0x4510 + 4 * j))
        y = self.y[qy0:qy1, qx0:qx1]
        h, w = y.shape
        enables = self.reg(0x4560)
        first, second, counts, largest = [0] * 4, [0] * 4, [0] * 4, [0] * 4
        for f in range(4):
            if not enables >> (4 + f) & 1 or w < 4:
                continue
            taps = [signed(self.reg(0x4574 + 16 * f + 4 * n), 16) for n in range(4)]
            r = sum(taps[n] * y[:, n : w - 3 + n] for n in range(4)) >> 8
            first[f], second[f] = int(np.abs(r).sum()), int((r * r).sum())
            counts[f], largest[f] = r.size, int(np.abs(r).max()) if r.size else 0
        tail = [int(y.sum()), int((y * y).sum())]
        part_a, part_b, part_counts = [0] * 6, [0] * 6, [0] * 6
        for n in range(6):
            base = 0x45C8 + 0x2C * n if n < 4 else 0x467C + 0x2C * (n - 4)
            hor = [signed(self.reg(base + 4 * m), 16) for m in range(8)]
            ver = [signed(self.reg(base + 0x20 + 4 * s), 16) for s in range(3)]
            if h < 3 or w < 8:
                continue
            lines = [sum(hor[m] * y[s : h - 2 + s, m : w - 7 + m] for m in range(8)) for s in range(3)]
            r = np.abs((ver[0] * lines[0] + ver[1] * lines[1] + ver[2] * lines[2]) >> 16)
            part_a[n], part_b[n], part_counts[n] = int(r.sum()), int((r * r).sum()), r.size

        def u64(values):
            return b"".join((v % (1 << 64)).to_bytes(8, "little") for v in values)

        def u32(values):
            return b"".join((v % (1 << 32)).to_bytes(4, "little") for v in values)

        base = (u64(first) + u64(second) + u32(counts) + u64(tail) +
                b"".join(v.to_bytes(4, "little") + bytes(4) for v in largest))
        return {AF_BASE: base, AF_PART_A: u64(part_a), AF_PART_B: u64(part_b),
                AF_COUNTS: u32(part_counts)}


def judge(case):
    what = case["what"]
    failures = []
    block = Block(case)
    with open(case["buffer"], "rb") as f:
        b = Buffer(f.read())
    hd = Header(b)

    def expect(name, got, want):
        if got == want:
            return
        if isinstance(got, bytes):
            at = next((k for k in range(len(got)) if got[k : k + 1] != want[k : k + 1]), len(got))
            failures.append(f"{what}: {name} differs first at byte {at}: "
                            f"{got[at : at + 8].hex()} against {want[at : at + 8].hex()}")
        else:
            failures.append(f"{what}: {name} is {got}, should be {want}")

    # The regions that the host asked for, in input pixels, against those the block measures: at
    # unit scale, with no decimation and no crop, a region starts where it was asked to and ends
    # its width and height further on, cut at the frame.
    region_registers = {"colour histogram": 0x4188, "histogram": 0x470C + 0x4C,
                        "histogram 0B": 0x4768 + 0x4C, "row sums": 0x4488}
    for name, (x, y, w, h) in case["regions"].items():
        want = (x, y, min(x + w, block.width), min(y + h, block.height))
        expect(f"{name} region", block.rect(region_registers[name]), want)

    # The header against the block's registers.
    sums = block.reg(0x4484)
    x0, y0, x1, y1 = block.rect(0x4488)
    expect("row-sum enable", hd.row_sums_on, sums & 1)
    expect("column-sum enable", hd.column_sums_on, sums >> 1 & 1)
    expect("row-sum rows", hd.row_sum_rows, y1 - y0)
    expect("column-sum columns", hd.column_sum_columns, x1 - x0)
    expect("colour-histogram enable", hd.colour_histogram_on, block.reg(0x4180) & 1)
    expect("histogram enable", hd.histogram_on, block.reg(0x470C) & 1)
    expect("histogram 0B enable", hd.histogram0b_on, block.reg(0x4768) & 1)
    expect("histogram 1 enable", hd.histogram1_on, 0)
    ae_awb_on = [i for i in range(8) if hd.ae_on[i] or hd.awb_on[i]]
    af_on = [j for j in range(16) if hd.af_on[j]]
    extended = sum((block.reg(0x4414 + 4 * i) >> 30 & 1) << i for i in range(8))
    expect("AE/AWB extension mask", hd.extended_mask, extended)
    for name, mask, bits in (("part A mask", hd.part_a_mask, 1 << 24),
                             ("part B mask", hd.part_b_mask, 1 << 25),
                             ("count mask", hd.count_mask, 3 << 26)):
        want = sum((block.reg(0x4490 + 4 * j) & bits != 0) << j for j in range(16))
        expect(name, mask, want)
    for i in ae_awb_on:
        expect(f"AE/AWB window {i} on in the block", block.reg(0x4414 + 4 * i) >> 31, 1)
    for j in af_on:
        expect(f"AF window {j} on in the block", block.reg(0x4490 + 4 * j) >> 31, 1)
        sx0, sy0, sx1, sy1 = block.rect(0x44D0 + 4 * j, 0x4510 + 4 * j)
        expect(f"AF window {j} size", hd.af_size[j], (sx1 - sx0) << 16 | (sy1 - sy0))
        expect(f"AF window {j} x", hd.af_x[j], sx0)
        expect(f"AF window {j} y", hd.af_y[j], sy0)

    # The layout: sizes of what the hardware packs, the room, and the areas that follow.
    parts = hd.parts()
    elements = sum(96 if hd.extended_mask >> i & 1 else 64 for i in ae_awb_on)
    elements += sum(sum(size for _, size in hd.af_parts(j)) for j in af_on)
    expect("main-area bytes", hd.main_bytes, sum(size for _, size in parts) + elements)
    expect("main-area room", hd.main_room, sum(size for _, size in parts) + 5120)
    expect("tile offset", hd.tile_offset, HEADER_END)
    expect("thumbnail offset", hd.thumbnail_offset,
           (hd.main_offset + hd.main_room + 4799) // 64 * 64)
    expect("total size a multiple of 64", hd.total % 64, 0)
    expect("total size within the buffer", hd.total <= len(b.data), True)

    # The parts before the elements, each from the frame's bytes.
    at = hd.main_offset
    measured = {}
    for name, size in parts:
        measured[name] = b.span(at, size)
        at += size
    wanted = {
        "colour histogram": b"".join(int(w).to_bytes(4, "little") for w in block.colour_histogram()),
        "histogram": b"".join(int(w).to_bytes(4, "little") for w in block.histogram(0x470C)),
        "histogram 0B": b"".join(int(w).to_bytes(4, "little") for w in block.histogram(0x4768)),
        "row sums": block.luma_sums(True),
        "column sums": block.luma_sums(False),
    }
    for name, data in measured.items():
        if name not in wanted:
            failures.append(f"{what}: {name} is present, and this block has none")
        else:
            expect(name, data, wanted[name])
    for name in case["present"]:
        if name not in measured:
            failures.append(f"{what}: {name} was asked for and is not in the buffer")

    # The packed elements as the hardware wrote them, then the fixed slots that consumers read.
    packed = hd.packed()
    expect("packed elements start", packed, at)
    for i in ae_awb_on:
        size = 96 if hd.extended_mask >> i & 1 else 64
        want = block.ae_awb(i)[:size]
        expect(f"AE/AWB window {i} packed", b.span(at, size), want)
        expect(f"AE/AWB window {i} slot",
               b.span(packed + AE_AWB_SLOTS_FROM_PACKED + AE_AWB_SLOT * i, size), want)
        at += size
    for j in af_on:
        want = block.af(j)
        slot = packed + AF_SLOTS_FROM_PACKED + AF_SLOT * j
        for place in hd.af_parts(j):
            offset, size = place
            expect(f"AF window {j} packed part at {offset}", b.span(at, size), want[place])
            expect(f"AF window {j} slot part at {offset}", b.span(slot + offset, size), want[place])
            at += size

    # A judgement of nothing proves nothing: the parts asked for carry the frame.
    if "colour histogram" in measured:
        bins = np.frombuffer(measured["colour histogram"], dtype="<u4")
        if np.count_nonzero(bins) < 4:
            failures.append(f"{what}: the colour histogram has {np.count_nonzero(bins)} bins filled")
    if "histogram" in measured and measured.get("histogram") == measured.get("histogram 0B"):
        failures.append(f"{what}: histogram 0B equals histogram 0; its own settings are not seen")
    for name in ("row sums", "column sums"):
        if name in measured and not any(measured[name]):
            failures.append(f"{what}: the {name} are all zero")
    for j in af_on:
        part_a = block.af(j)[AF_PART_A]
        if (hd.part_a_mask >> j & 1) and not any(part_a):
            failures.append(f"{what}: AF window {j}'s band-pass sums are all zero")
    print(f"{what}: {len(parts)} parts before {len(ae_awb_on)} AE/AWB and {len(af_on)} AF elements, "
          f"{hd.main_bytes} bytes packed")
    return failures


def main():
    with open(sys.argv[1]) as f:
        run = json.load(f)
    failures = []
    for case in run["cases"]:
        failures += judge(case)
    for failure in failures:
        print(failure)
    if not failures:
        print("all judged")


if __name__ == "__main__":
    main()
