#!/usr/bin/env python3
"""Writes the writer's golden files from the file layout and the fixed-fuse lists, independently
of the C++ writer. Run from this directory: python3 make_golden.py"""


def ranges(text):
    out = []
    for part in text.split(","):
        a, _, b = part.strip().partition("-")
        out += range(int(a), int(b or a) + 1)
    return out


PATTERN_A = (ranges("43, 64, 86-87, 107, 129, 131, 151-152, 173-175, 252, 332, 335"),
             ranges("18-21, 40-42, 62-63, 65, 84-85, 106, 108-109, 128, 130, 150, 153, 172, "
                    "253-255, 333-334"))
PATTERN_B = (ranges("51, 102-103, 153, 155, 205-207, 256, 259, 308, 310-311, 360-361, 363, "
                    "412-415, 463, 467, 515, 518-519, 567, 569, 571, 619, 621-623, 671-672, 675, "
                    "723-724, 726-727, 775-777, 779, 827-831"),
             ranges("0-26, 47-50, 52-78, 99-101, 104-130, 151-152, 154, 156-182, 203-204, "
                    "208-234, 255, 257-258, 260-286, 307, 309, 312-338, 359, 362, 364-390, 411, "
                    "416-442, 464-466, 468-494, 516-517, 520-546, 568, 570, 572-598, 620, "
                    "624-650, 673-674, 676-702, 725, 728-754, 778, 780-806, 859-883"))
GEOMETRY_A = (22, 8, 160, PATTERN_A)
GEOMETRY_B = (52, 16, 52, PATTERN_B)


def jedec(name, geometry, fuse):
    row_length, row_count, extra, (ones, zeros) = geometry
    array = row_length * row_count
    total = array + extra
    fuses = ["1" if fuse(n) else "0" for n in range(total)]
    for n in ones:
        fuses[n] = "1"
    for n in zeros:
        fuses[n] = "0"
    checksum = sum(1 << (n % 8) for n in range(total) if fuses[n] == "1") & 0xFFFF
    text = "\x02\n%s\nFuse map produced by universal device programmer*\n" % name
    text += "QF%05d*\n" % total
    for r in range(row_count):
        text += "L%05d %s*\n" % (r * row_length, "".join(fuses[r * row_length:(r + 1) * row_length]))
    text += "L%05d %s*\n" % (array, "".join(fuses[array:total]))
    text += "C%04X*\n" % checksum
    return text, checksum


for file, name, geometry, fuse in [
    ("kt5510f_every_third.jed", "KT5510F", GEOMETRY_A, lambda n: n % 3 == 0),
    ("kt5530a_all_set.jed", "KT5530A", GEOMETRY_B, lambda n: True),
    ("kt5540f14_blank.jed", "KT5540F14 (14 PIN)", GEOMETRY_B, lambda n: False),
]:
    text, checksum = jedec(name, geometry, fuse)
    with open(file, "wb") as f:
        f.write(text.encode("ascii"))
    print("%s: C%04X, %d bytes" % (file, checksum, len(text)))
