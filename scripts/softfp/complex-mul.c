/* Complex multiplication, as C99 Annex G defines it: the product of
   (a + bi) and (c + di), with the infinities recovered when the plain
   formula gives NaN in both parts. The compiler calls these for every
   complex multiply; libgcc's copies in Debian's cross toolchain use the
   FPU, so a soft-float C library takes these instead. */

#define MUL3(NAME, T, CT, INF, COPYSIGN, ISNAN, ISINF)                               \
    CT NAME(T a, T b, T c, T d)                                                       \
    {                                                                                 \
        T ac = a * c, bd = b * d, ad = a * d, bc = b * c;                             \
        T x = ac - bd, y = ad + bc;                                                   \
        if (ISNAN(x) && ISNAN(y)) {                                                   \
            int recalc = 0;                                                           \
            if (ISINF(a) || ISINF(b)) {                                               \
                a = COPYSIGN(ISINF(a) ? 1 : 0, a);                                    \
                b = COPYSIGN(ISINF(b) ? 1 : 0, b);                                    \
                if (ISNAN(c)) c = COPYSIGN(0, c);                                     \
                if (ISNAN(d)) d = COPYSIGN(0, d);                                     \
                recalc = 1;                                                           \
            }                                                                         \
            if (ISINF(c) || ISINF(d)) {                                               \
                c = COPYSIGN(ISINF(c) ? 1 : 0, c);                                    \
                d = COPYSIGN(ISINF(d) ? 1 : 0, d);                                    \
                if (ISNAN(a)) a = COPYSIGN(0, a);                                     \
                if (ISNAN(b)) b = COPYSIGN(0, b);                                     \
                recalc = 1;                                                           \
            }                                                                         \
            if (!recalc && (ISINF(ac) || ISINF(bd) || ISINF(ad) || ISINF(bc))) {      \
                if (ISNAN(a)) a = COPYSIGN(0, a);                                     \
                if (ISNAN(b)) b = COPYSIGN(0, b);                                     \
                if (ISNAN(c)) c = COPYSIGN(0, c);                                     \
                if (ISNAN(d)) d = COPYSIGN(0, d);                                     \
                recalc = 1;                                                           \
            }                                                                         \
            if (recalc) {                                                             \
                x = INF * (a * c - b * d);                                            \
                y = INF * (a * d + b * c);                                            \
            }                                                                         \
        }                                                                             \
        CT r;                                                                         \
        __real__ r = x;                                                               \
        __imag__ r = y;                                                               \
        return r;                                                                     \
    }

/* The names are fixed by the compiler's calls, and a, b and c, d are the real and imaginary parts
   of the two operands. For (inf + inf i)(1 + 0i), inf * 0 makes both x and y NaN; a and b then
   become 1, and the second pass gives inf * 1 in each part. A NaN in just one part is returned as
   it is, and so are two NaNs when no operand or partial product is infinite. INF and COPYSIGN must
   match T, so that the float version computes and overflows in single precision; the two
   classification builtins accept either type. */
MUL3(__muldc3, double, _Complex double, __builtin_inf(), __builtin_copysign, __builtin_isnan,
     __builtin_isinf)
MUL3(__mulsc3, float, _Complex float, __builtin_inff(), __builtin_copysignf, __builtin_isnan,
     __builtin_isinf)
