#!/usr/bin/env python3
"""Prints the table of platform/expbody.h: for i < 128, 2^(i/128) rounded to a double, and
the relative rest (2^(i/128) - that) / that, rounded to a double. Needs python3-mpmath."""
import mpmath

mpmath.mp.prec = 200
N = 128
print("// 2^(i/%d) as a double, then its relative rest, for i < %d (tools/exp-table.py)." % (N, N))
print("alignas(64) constexpr double expTable[2 * %d] = {" % N)
for i in range(N):
    v = mpmath.power(2, mpmath.mpf(i) / N)
    d = float(v)
    tail = float((v - mpmath.mpf(d)) / mpmath.mpf(d))
    print("    %s, %s," % (d.hex(), tail.hex()))
print("};")
