"""What the judges of pictures share: reading a binary PGM or PPM, and the verdict of structural
similarity between a frame's luma and the picture that the sensor looked at, which the frame must
show whole."""

import numpy as np
from skimage.metrics import structural_similarity
from skimage.transform import resize


def read_netpbm(path, magic, channels):
    """A binary Netpbm file of 8-bit samples (magic b"P5" with one channel, b"P6" with three) as
    floats, rows by columns by channels."""
    with open(path, "rb") as file:
        data = file.read()
    # Four fields, then a single whitespace byte: the samples may begin with bytes that read as
    # whitespace themselves.
    fields, at = [], 0
    while len(fields) < 4:
        while data[at : at + 1].isspace():
            at += 1
        end = at
        while end < len(data) and not data[end : end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == magic and fields[3] == b"255", "a binary Netpbm file of 8-bit samples"
    width, height = int(fields[1]), int(fields[2])
    pixels = np.frombuffer(data[at + 1 : at + 1 + width * height * channels], np.uint8)
    return pixels.reshape(height, width, channels).astype(np.float64)


def judge_whole_picture(luma, rgb, least, encode=lambda scene: scene):
    """Prints the structural similarity of an 8-bit luma to the BT.709 luma of an RGB picture taken
    to its size by area (through `encode`, for a picture of another transfer function), and "all
    judged" when it reaches `least` and the luma is more like the whole picture than like any part
    of it (the picture zoomed about a corner or its centre), which a crop could otherwise pass.
    Returns the exit status."""
    scene = rgb @ np.array([0.2126, 0.7152, 0.0722])

    def likeness(left, top, width, height):
        part = scene[top : top + height, left : left + width]
        part = encode(resize(part, luma.shape, anti_aliasing=True, preserve_range=True))
        return structural_similarity(luma, part, data_range=255)

    rows, columns = scene.shape
    similarity = likeness(0, 0, columns, rows)
    print(f"structural similarity {similarity:.3f} (at least {least})")
    judged = similarity >= least
    for share in (0.9, 0.75, 0.6):
        width, height = round(columns * share), round(rows * share)
        for left, top in ((0, 0), (columns - width, 0), (0, rows - height),
                          (columns - width, rows - height),
                          ((columns - width) // 2, (rows - height) // 2)):
            part = likeness(left, top, width, height)
            if part >= similarity:
                print(f"more like the part of {width} x {height} at ({left}, {top}): {part:.3f}")
                judged = False
    if judged:
        print("all judged")
        return 0
    return 1
