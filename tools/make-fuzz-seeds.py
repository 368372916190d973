#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus (fuzz/corpus/<reader>/) and their dictionary of hostile
doubles (fuzz/hostile-doubles.dict). Rerun after changing it; the output is checked in.
A seed named loads-* must load, one named refused-* must be refused with a message; the
replay test holds them to it. Other names (sizes that only memory decides) may do either.
Files named grown-* are inputs a fuzzing run found new coverage with; they are left alone."""
import math
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz")
NAN, INF = float("nan"), float("inf")


def rec(*values):
    return b"".join(struct.pack("<d", v) for v in values)


def net(mode, counts, weights=None, fill=0.25):
    """A net file: mode flag, layer count, counts with bias, then the weights it needs."""
    need = sum(counts[i] * (counts[i + 1] - 1) for i in range(len(counts) - 1))
    if weights is None:
        weights = [fill * ((n % 7) - 3) for n in range(need)]
    return rec(mode, len(counts), *counts, *weights)


def patterns(count, inputs, targets, n=None):
    n = count if n is None else n
    values = [float((p + i) % 2) for p in range(n) for i in range(inputs + targets)]
    return rec(count, inputs, targets, *values)


def letter(code, pixel=lambda x, y: 1.0 if 20 <= x < 44 and 10 <= y < 54 and (x < 26 or y < 16) else 0.0):
    return rec(code, *(pixel(x, y) for y in range(64) for x in range(64)))


def letters(count, *bodies):
    return rec(count) + b"".join(bodies)


def seeds():
    valid = net(0.0, [3, 3, 2])
    yield "net", "loads-2-2-1.net", valid
    yield "net", "loads-ocr-225-26.net", net(1.0, [226, 27])
    yield "net", "loads-empty-middle-layer.net", net(0.0, [3, 1, 2])
    yield "net", "loads-ten-layers.net", net(0.0, [2] * 10)
    yield "net", "loads-trailing-data.net", valid + rec(7.0, 8.0) + b"\x01\x02\x03"
    yield "net", "loads-mode-two-is-ocr.net", net(2.0, [3, 3, 2])
    yield "net", "loads-sizes-round-half-even.net", rec(0.0, 3.0, 3.5, 3.4, 2.6) + rec(*[0.5] * 20)
    yield "net", "refused-empty.net", b""
    yield "net", "refused-one-record.net", rec(0.0)
    yield "net", "refused-ends-in-sizes.net", rec(0.0, 3.0, 3.0)
    yield "net", "refused-ends-in-weights.net", valid[:-8]
    yield "net", "refused-odd-length.net", valid[:-3]
    yield "net", "refused-weight-nan.net", net(0.0, [3, 3, 2], [0.1] * 4 + [NAN] + [0.1] * 4)
    yield "net", "refused-weight-infinite.net", net(0.0, [3, 3, 2], [-INF] + [0.1] * 8)
    yield "net", "refused-layer-count-nan.net", rec(0.0, NAN, 3.0, 3.0, 2.0)
    yield "net", "refused-layer-count-one.net", rec(0.0, 1.0, 3.0)
    yield "net", "refused-layer-count-eleven.net", net(0.0, [2] * 11)
    yield "net", "refused-layer-count-2-pow-31.net", rec(0.0, 2.0**31, 3.0, 2.0)
    yield "net", "refused-size-negative.net", rec(0.0, 2.0, 3.0, -1.0)
    yield "net", "refused-size-1e300.net", rec(0.0, 2.0, 1e300, 2.0)
    # Tiny files whose tables would not fit in memory, or only just.
    yield "net", "huge-22928-0.net", rec(0.0, 2.0, 22929.0, 1.0)
    yield "net", "huge-ten-layers.net", rec(0.0, 10.0, 10254.0, *[1.0] * 9)
    # Sizes {3584, 0, 1, 0}: one weight, a side of 3585.
    yield "net", "slow-3584-0-1-0.net", net(0.0, [3585, 1, 2, 1]) + rec(*[0.0] * 9) + b"\x00" * 3

    valid = patterns(2, 2, 1)
    yield "pattern", "loads-2-pairs-2-1.pat", valid
    yield "pattern", "loads-one-zero-pair.pat", rec(1.0, 2.0, 1.0, 0.0, 0.0, 0.0)
    yield "pattern", "loads-1000-pairs.pat", patterns(1000, 2, 1)
    yield "pattern", "loads-trailing-data.pat", valid + rec(5.0) + b"\xff"
    yield "pattern", "loads-odd-values.pat", rec(1.0, 2.0, 1.0, NAN, -INF, 1e-320)
    yield "pattern", "loads-count-2.5-reads-2.pat", rec(2.5) + valid[8:]
    yield "pattern", "loads-count-3.5-reads-4.pat", rec(3.5) + patterns(4, 2, 1)[8:]
    yield "pattern", "loads-count-zero-as-mismatch.pat", rec(0.0, 2.0, 1.0)
    yield "pattern", "loads-count-1001-as-mismatch.pat", patterns(1001, 2, 1, n=2)
    yield "pattern", "loads-count-negative-as-mismatch.pat", rec(-1.0, 2.0, 1.0)
    yield "pattern", "loads-shape-3-inputs.pat", patterns(1, 3, 1)
    yield "pattern", "refused-empty.pat", b""
    yield "pattern", "refused-two-records.pat", rec(1.0, 2.0)
    yield "pattern", "refused-ends-in-pairs.pat", valid[:-8]
    yield "pattern", "refused-odd-length.pat", valid[:-5]
    yield "pattern", "refused-header-nan.pat", rec(NAN, 2.0, 1.0)
    yield "pattern", "refused-header-infinite.pat", rec(1.0, INF, 1.0)
    yield "pattern", "refused-header-2-pow-31.pat", rec(1.0, 2.0**31, 1.0)
    yield "pattern", "refused-inputs-2-pow-31-less-1.pat", rec(1.0, 2.0**31 - 1, 2.0**31 - 1, 0.0)
    yield "pattern", "loads-inputs-negative-as-mismatch.pat", rec(1.0, -1.0, 2.0, 0.0)

    a, b = letter(65.0), letter(66.0, lambda x, y: 1.0 if 16 <= x < 48 and y in (8, 30, 52) else 0.0)
    yield "letter", "loads-one-a.ocr", letters(1.0, a)
    yield "letter", "loads-a-and-b.ocr", letters(2.0, a, b)
    yield "letter", "loads-halves.ocr", letters(1.0, letter(90.0, lambda x, y: 0.5))
    yield "letter", "loads-lower-case.ocr", letters(1.0, letter(97.0))
    yield "letter", "loads-code-321-is-a.ocr", letters(1.0, letter(321.0))
    yield "letter", "loads-code-negative.ocr", letters(1.0, letter(-1.0))
    yield "letter", "loads-trailing-data.ocr", letters(1.0, a) + rec(3.0) + b"\x07"
    yield "letter", "loads-count-2.5-reads-2.ocr", letters(2.5, a, b)
    yield "letter", "refused-count-zero.ocr", rec(0.0)
    yield "letter", "refused-count-101.ocr", letters(101.0, a)
    yield "letter", "refused-count-nan.ocr", letters(NAN, a)
    yield "letter", "refused-count-2-pow-31.ocr", letters(2.0**31, a)
    yield "letter", "refused-empty.ocr", b""
    yield "letter", "refused-odd-length.ocr", rec(1.0)[:5]
    yield "letter", "refused-ends-in-pixels.ocr", letters(1.0, a)[:-8]
    yield "letter", "refused-ends-in-second-letter.ocr", letters(2.0, a, b[:800])
    yield "letter", "refused-code-nan.ocr", letters(1.0, letter(NAN))
    yield "letter", "refused-code-infinite.ocr", letters(1.0, letter(INF))
    yield "letter", "loads-code-1e300.ocr", letters(1.0, letter(1e300))
    yield "letter", "refused-pixel-nan.ocr", letters(1.0, letter(65.0, lambda x, y: NAN if (x, y) == (30, 30) else 0.0))
    yield "letter", "loads-pixel-1e300.ocr", letters(1.0, letter(65.0, lambda x, y: 1e300))
    yield "letter", "refused-pixel-max-double.ocr", letters(1.0, letter(65.0, lambda x, y: 1.7976931348623157e308))


# Values a reader rounds, compares with a cap or multiplies: NaN, infinities, the 32-bit
# limits, halves, each cap and one past it, and the sizes the formats use.
DICTIONARY = [
    ("nan", NAN), ("neg_nan", -NAN), ("inf", INF), ("neg_inf", -INF),
    ("max_double", 1.7976931348623157e308), ("e308", 1e308), ("e300", 1e300), ("neg_e300", -1e300),
    ("min_subnormal", 5e-324), ("neg_zero", -0.0), ("zero", 0.0), ("one", 1.0), ("neg_one", -1.0),
    ("two", 2.0), ("half", 0.5), ("one_half", 1.5), ("two_half", 2.5), ("three_half", 3.5),
    ("neg_half", -0.5), ("neg_two_half", -2.5),
    ("pow31", 2.0**31), ("pow31_less1", 2.0**31 - 1), ("pow31_less_half", 2.0**31 - 0.5),
    ("neg_pow31", -(2.0**31)), ("neg_pow31_less1", -(2.0**31) - 1), ("neg_pow31_half", -(2.0**31) - 0.5),
    ("pow31_plus_half", 2.0**31 + 0.5), ("pow32", 2.0**32), ("pow53", 2.0**53), ("pow63", 2.0**63),
    ("layers_cap", 10.0), ("layers_past", 11.0), ("layers_cap_half", 10.5), ("layers_half", 9.5),
    ("pairs_cap", 1000.0), ("pairs_past", 1001.0), ("pairs_half", 1000.5),
    ("letters_cap", 100.0), ("letters_past", 101.0), ("letters_half", 100.5),
    ("pixels", 4096.0), ("pixels_past", 4097.0), ("grid", 225.0), ("grid_bias", 226.0),
    ("outputs", 26.0), ("outputs_bias", 27.0), ("code_a", 65.0), ("code_z", 90.0), ("code_lower_a", 97.0),
    ("byte_max", 255.0), ("byte_past", 256.0), ("code_321", 321.0),
    ("side_3585", 3585.0), ("side_22929", 22929.0), ("side_10254", 10254.0), ("side_65536", 65536.0),
]


def main():
    corpus = os.path.join(ROOT, "corpus")
    for reader in ("net", "pattern", "letter"):
        folder = os.path.join(corpus, reader)
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            if not name.startswith("grown-"):
                os.remove(os.path.join(folder, name))
    for reader, name, data in seeds():
        with open(os.path.join(corpus, reader, name), "wb") as f:
            f.write(data)
    with open(os.path.join(ROOT, "hostile-doubles.dict"), "w") as f:
        f.write("# Hostile doubles as 8-byte little-endian records (written by tools/make-fuzz-seeds.py).\n")
        for name, v in DICTIONARY:
            assert not math.isnan(v) or name.endswith("nan")
            f.write('%s="%s"\n' % (name, "".join("\\x%02x" % c for c in struct.pack("<d", v))))


if __name__ == "__main__":
    main()
