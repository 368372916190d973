#pragma once
// The body of qm::exp for one double or for a GCC vector of doubles, one lane at a time in
// effect: every lane goes through the same IEEE operations as the scalar form, so every
// build gives the same bits. Included by exp.cpp and by each instruction-set build of the
// step kernels, inside an unnamed namespace so that no copy compiled for a wider instruction
// set can be picked by the linker for another build.
//
// Argument reduction x = k ln2 + r with |r| <= ln2 / 2, ln2 split in two so that k ln2hi is
// exact; e^r = 1 + 2r / (2 - R(r)) with R a minimax polynomial in r^2 (error below 2^-59),
// arranged so that the reduction's rounding never enters the result; then the scale 2^k
// applied as two powers of two, so that a result among the subnormals is rounded once.
#include <cstdint>
#include <type_traits>

namespace {

template <class V> struct ExpLanes {
    typedef long long I __attribute__((vector_size(sizeof(V))));
    static V splat(double x) {
        V v;
        for (unsigned i = 0; i < sizeof(V) / sizeof(double); ++i) v[i] = x;
        return v;
    }
};
template <> struct ExpLanes<double> {
    typedef long long I;
    static double splat(double x) { return x; }
};

template <class V> inline __attribute__((always_inline)) V expOf(V x) {
    typedef ExpLanes<V> E;
    typedef typename E::I I;
    // Beyond these the result is 0 or +inf anyway; the clamp keeps k within the exponents.
    const V lowest = E::splat(-746.0), highest = E::splat(710.0);
    x = x < lowest ? lowest : x;
    x = x > highest ? highest : x;
    // k = x / ln2 rounded to the nearest integer: adding 1.5 * 2^52 leaves it in the low bits.
    const V shift = E::splat(0x1.8p52);
    const V z = x * E::splat(0x1.71547652b82fep+0) + shift;
    const V kd = z - shift;
    const I k = __builtin_bit_cast(I, z) - __builtin_bit_cast(I, shift);
    const V hi = x - kd * E::splat(0x1.62e42fee00000p-1); // exact: ln2hi has 32 bits, |k| < 2^11
    const V lo = kd * E::splat(0x1.a39ef35793c76p-33);
    const V r = hi - lo;
    const V t = r * r;
    const V c = r - t * (E::splat(0x1.555555555553ep-3) +
                         t * (E::splat(-0x1.6c16c16bebd93p-9) +
                              t * (E::splat(0x1.1566aaf25de2cp-14) +
                                   t * (E::splat(-0x1.bbd41c5d26bf1p-20) + t * E::splat(0x1.6376972bea4d0p-25)))));
    const V one = E::splat(1.0);
    const V y = one - ((lo - (r * c) / (E::splat(2.0) - c)) - hi);
    // 2^k as 2^k1 * 2^k2, both normal for every k the clamp allows.
    const I k1 = k >> 1, k2 = k - k1;
    const V s1 = __builtin_bit_cast(V, (k1 + 1023) << 52);
    const V s2 = __builtin_bit_cast(V, (k2 + 1023) << 52);
    return y * s1 * s2;
}

} // namespace
