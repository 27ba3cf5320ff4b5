/* What glibc's own build supplies to its soft-fp files, for compiling them
   on their own into the soft-float routines of a MIPS32 o32 -msoft-float
   target (__adddf3, __muldf3, ...). The machine description proper is
   glibc's, sysdeps/mips/mips32/sfp-machine.h, included at the end. */
#ifndef MODSCOPE_SFP_MACHINE_H
#define MODSCOPE_SFP_MACHINE_H

#define __LITTLE_ENDIAN 1234
#define __BIG_ENDIAN 4321
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define __BYTE_ORDER __BIG_ENDIAN
#else
#define __BYTE_ORDER __LITTLE_ENDIAN
#endif

/* Comparison results are returned in a word, as libgcc returns them. */
#define CMPtype int

#define strong_alias(name, aliasname) \
    extern __typeof(name) aliasname __attribute__((alias(#name)));

/* The double-word helpers that longlong.h would give. MIPS32 multiplies
   32 by 32 into HI/LO, so the product is the compiler's. The division of
   a two-word number by a one-word divisor is done in half words with
   32-bit divu (Knuth's algorithm D): a 64-bit division would bring in
   libgcc's __udivdi3 and __umoddi3, 2 KiB on every program. soft-fp
   normalises the divisor (top bit set) and keeps n1 < d, as this needs. */
#define umul_ppmm(w1, w0, u, v)                                                    \
    do {                                                                           \
        unsigned long long __p = (unsigned long long)(unsigned)(u) * (unsigned)(v); \
        (w1) = (unsigned)(__p >> 32);                                              \
        (w0) = (unsigned)__p;                                                      \
    } while (0)

static inline unsigned modscope_udiv_qrnnd(unsigned *rem, unsigned n1, unsigned n0, unsigned d)
{
    unsigned d1 = d >> 16, d0 = d & 0xffff;
    unsigned q1 = n1 / d1, r1 = n1 % d1;
    unsigned m = q1 * d0;
    r1 = r1 << 16 | n0 >> 16;
    if (r1 < m) {
        q1--, r1 += d;
        if (r1 >= d && r1 < m) /* no carry out of the addition */
            q1--, r1 += d;
    }
    r1 -= m;
    unsigned q0 = r1 / d1, r0 = r1 % d1;
    m = q0 * d0;
    r0 = r0 << 16 | (n0 & 0xffff);
    if (r0 < m) {
        q0--, r0 += d;
        if (r0 >= d && r0 < m)
            q0--, r0 += d;
    }
    r0 -= m;
    *rem = r0;
    return q1 << 16 | q0;
}
#define udiv_qrnnd(q, r, n1, n0, d)                                                \
    do {                                                                           \
        unsigned __r;                                                              \
        (q) = modscope_udiv_qrnnd(&__r, (n1), (n0), (d));                          \
        (r) = __r;                                                                 \
    } while (0)
#define add_ssaaaa(sh, sl, ah, al, bh, bl)                                         \
    do {                                                                           \
        unsigned __x = (unsigned)(al) + (unsigned)(bl);                            \
        (sh) = (unsigned)(ah) + (unsigned)(bh) + (__x < (unsigned)(al));           \
        (sl) = __x;                                                                \
    } while (0)
#define sub_ddmmss(sh, sl, ah, al, bh, bl)                                         \
    do {                                                                           \
        unsigned __x = (unsigned)(al) - (unsigned)(bl);                            \
        (sh) = (unsigned)(ah) - (unsigned)(bh) - (__x > (unsigned)(al));           \
        (sl) = __x;                                                                \
    } while (0)
#define UDIV_NEEDS_NORMALIZATION 1

#include "mips32/sfp-machine.h"

#endif
