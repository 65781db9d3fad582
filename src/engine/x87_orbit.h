#pragma once

// The hot loop of the plain Mandelbrot orbit of z^2 + c, written for the x87 unit.
//
// The compiler's x87 register allocation spills the orbit to memory on every iteration
// once the derivative joins it (80-bit stores are slow), so the loop is spelled out here
// with the whole orbit on the register stack. Every value is computed by the same
// operations on the same operands as in the portable loop of iteration_loops.h, so the
// results are the same to the bit.
//
// The loop runs only where no value of the orbit can leave the finite range (x87Bounded),
// so it finishes an escape itself. It returns at the limit, after the escaping iteration
// and after an iteration whose derivative passed 1e100 (Overflow). Subtractions are
// written by name only in the forms with st(0) as destination: the others are spelt in
// reverse by the AT&T assemblers, so the one popping subtraction is written as bytes.

#include "base/complex.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KEL_X87_ORBIT 1
#else
#define KEL_X87_ORBIT 0
#endif

namespace kel::loops {

enum class TX87Exit : int32_t { Limit = 0, Overflow = 2, Escaped = 3 };

// The orbit's state and constants as the loop reads and writes them.
struct TX87Orbit {
    Extended Zr = 0, Zi = 0;
    Extended Dr = 0, Di = 0;  // dz/dc (Deriv)
    Extended Cr = 0, Ci = 0;
    Extended R2 = 0;
    double Overflow = 1e100;
    double One = 1.0;
    double Tmp = 0;
    Extended R = 0;  // |z|^2 after an escape
};

#if KEL_X87_ORBIT
static_assert(sizeof(Extended) == 16 && offsetof(TX87Orbit, Zi) == 16 && offsetof(TX87Orbit, Dr) == 32 &&
              offsetof(TX87Orbit, Di) == 48 && offsetof(TX87Orbit, Cr) == 64 && offsetof(TX87Orbit, Ci) == 80 &&
              offsetof(TX87Orbit, R2) == 96 && offsetof(TX87Orbit, Overflow) == 112 &&
              offsetof(TX87Orbit, One) == 120 && offsetof(TX87Orbit, Tmp) == 128 &&
              offsetof(TX87Orbit, R) == 144);

// Whether no iteration from this state can produce a value that is not finite: z, c and
// the escape radius small enough that z^2 + c of any z inside the radius stays far below
// the largest extended value. The loop finishes an escape itself and keeps no earlier
// state to fall back on. (The derivative needs no bound: its overflow test catches
// infinities and NaNs exactly as the portable loop's does.)
inline bool x87Bounded(const TX87Orbit& s) {
    return s.R2 <= 1e2000L && std::fabs(s.Cr) <= 1e1000L && std::fabs(s.Ci) <= 1e1000L &&
           s.Zr * s.Zr + s.Zi * s.Zi <= s.R2;
}

// st(1) - st(0) into st(1), popping: x2 - y2 without a register copy on the orbit's
// dependency chain (a copy there costs about a tenth of the loop). Spelt as bytes, since
// the AT&T assemblers swap the names of the popping subtractions (Intel: FSUBP ST(1), ST).
#define FSUBP_ST1 ".byte 0xde, 0xe9\n\t"

// Per iteration, as the portable loop does it:
//   nRe = (x2 - y2) + cr;  nIm = (2*zr)*zi + ci;  (x2, y2 = zr*zr, zi*zi kept from |z|^2)
//   Deriv: dr, di = (dr*(2*zr) - di*(2*zi)) + 1, dr*(2*zi) + di*(2*zr)
//   count += 1;  nr = nRe*nRe + nIm*nIm;  leave (escaped) unless nr <= R2
//   mean += (double(nr) - mean) * (1.0 / count)
//   Deriv: leave (overflow) unless dr*dr + di*di <= 1e100
//   decomp = ((decomp << 1) | (nIm < 0)) & 0xFFFF
// In the stack comments the top comes first.
template <bool Deriv>
inline TX87Exit x87MandelOrbit(TX87Orbit& s, int32_t& count, int32_t limit, double& mean, uint32_t& decomp) {
    if (count >= limit) return TX87Exit::Limit;
    int32_t exitCode = 0;
    uint32_t bit = 0;
    double t0 = 0, t1 = 0;
    if constexpr (Deriv) {
        asm volatile(
            "fldt 48(%[s])\n\t"             // di
            "fldt 32(%[s])\n\t"             // dr di
            "fldt 16(%[s])\n\t"             // zi dr di
            "fldt 0(%[s])\n\t"              // zr zi dr di
            "fld %%st(1)\n\t"
            "fmul %%st(0), %%st\n\t"        // y2 zr zi dr di
            "fld %%st(1)\n\t"
            "fmul %%st(0), %%st\n\t"        // x2 y2 zr zi dr di
            "fxch %%st(1)\n\t"              // y2 x2 zr zi dr di
            "1:\n\t"
            FSUBP_ST1                          // x2-y2 zr zi dr di
            "fldt 64(%[s])\n\t"
            "faddp %%st, %%st(1)\n\t"       // nRe zr zi dr di
            "fxch %%st(1)\n\t"              // zr nRe zi dr di
            "fadd %%st(0), %%st\n\t"        // tr nRe zi dr di
            "fld %%st(0)\n\t"
            "fmul %%st(3), %%st\n\t"        // tr*zi tr nRe zi dr di
            "fldt 80(%[s])\n\t"
            "faddp %%st, %%st(1)\n\t"       // nIm tr nRe zi dr di
            "fxch %%st(3)\n\t"              // zi tr nRe nIm dr di
            "fadd %%st(0), %%st\n\t"        // ti tr nRe nIm dr di
            // the derivative
            "fld %%st(4)\n\t"
            "fmul %%st(2), %%st\n\t"        // dr*tr ti tr nRe nIm dr di
            "fld %%st(6)\n\t"
            "fmul %%st(2), %%st\n\t"        // di*ti dr*tr ti tr nRe nIm dr di
            "fsubr %%st(1), %%st\n\t"       // p-q p ti tr nRe nIm dr di
            "fstp %%st(1)\n\t"              // p-q ti tr nRe nIm dr di
            "fld1\n\t"
            "faddp %%st, %%st(1)\n\t"       // dre ti tr nRe nIm dr di
            "fld %%st(5)\n\t"
            "fmul %%st(2), %%st\n\t"        // dr*ti dre ti tr nRe nIm dr di
            "fstp %%st(2)\n\t"              // dre u tr nRe nIm dr di
            "fld %%st(6)\n\t"
            "fmul %%st(3), %%st\n\t"        // di*tr dre u tr nRe nIm dr di
            "faddp %%st, %%st(2)\n\t"       // dre dim tr nRe nIm dr di
            "fstp %%st(5)\n\t"              // dim tr nRe nIm dre di
            "fstp %%st(5)\n\t"              // tr nRe nIm dre dim
            "fstp %%st(0)\n\t"              // nRe nIm dre dim
            // the escape test
            "fld %%st(0)\n\t"
            "fmul %%st(0), %%st\n\t"        // nx2 nRe nIm dre dim
            "fld %%st(2)\n\t"
            "fmul %%st(0), %%st\n\t"        // ny2 nx2 nRe nIm dre dim
            "fld %%st(1)\n\t"
            "fadd %%st(1), %%st\n\t"        // nr ny2 nx2 nRe nIm dre dim
            "addl $1, %[count]\n\t"
            "fldt 96(%[s])\n\t"
            "fcomip %%st(1), %%st\n\t"      // R2 < nr: CF set
            "jb 8f\n\t"
            "fstpl 128(%[s])\n\t"           // ny2 nx2 nRe nIm dre dim
            // the mean
            "cvtsi2sdl %[count], %[t0]\n\t"
            "movsd 120(%[s]), %[t1]\n\t"
            "divsd %[t0], %[t1]\n\t"        // 1.0 / count
            "movsd 128(%[s]), %[t0]\n\t"
            "subsd %[mean], %[t0]\n\t"
            "mulsd %[t1], %[t0]\n\t"
            "addsd %[t0], %[mean]\n\t"
            // overflow of the derivative
            "fld %%st(4)\n\t"
            "fmul %%st(0), %%st\n\t"
            "fld %%st(6)\n\t"
            "fmul %%st(0), %%st\n\t"
            "faddp %%st, %%st(1)\n\t"       // m ny2 nx2 nRe nIm dre dim
            "fldl 112(%[s])\n\t"
            "fcomip %%st(1), %%st\n\t"      // 1e100 < m or unordered: CF set
            "fstp %%st(0)\n\t"              // ny2 nx2 nRe nIm dre dim
            "jb 7f\n\t"
            // the decomposition bit
            "fldz\n\t"
            "fcomip %%st(4), %%st\n\t"      // 0 > nIm: above
            "seta %b[bit]\n\t"
            "movzbl %b[bit], %[bit]\n\t"
            "addl %[decomp], %[decomp]\n\t"
            "orl %[bit], %[decomp]\n\t"
            "andl $0xFFFF, %[decomp]\n\t"
            "cmpl %[limit], %[count]\n\t"
            "jl 1b\n\t"
            "movl $0, %[code]\n\t"
            "jmp 6f\n\t"
            "7:\n\t"
            "movl $2, %[code]\n\t"
            "6:\n\t"                        // y2 x2 zr zi dr di
            "fstp %%st(0)\n\t"
            "fstp %%st(0)\n\t"
            "jmp 9f\n\t"
            "8:\n\t"                        // nr ny2 nx2 nRe nIm dre dim
            "fstpt 144(%[s])\n\t"
            "fstp %%st(0)\n\t"
            "fstp %%st(0)\n\t"
            "movl $3, %[code]\n\t"
            "9:\n\t"                        // zr zi dr di
            "fstpt 0(%[s])\n\t"
            "fstpt 16(%[s])\n\t"
            "fstpt 32(%[s])\n\t"
            "fstpt 48(%[s])\n\t"
            : [count] "+r"(count), [mean] "+x"(mean), [decomp] "+r"(decomp), [code] "=&r"(exitCode),
              [bit] "=&q"(bit), [t0] "=&x"(t0), [t1] "=&x"(t1)
            : [s] "r"(&s), [limit] "r"(limit)
            : "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    } else {
        // cr and ci stay on the stack in place of the derivative.
        asm volatile(
            "fldt 80(%[s])\n\t"             // ci
            "fldt 64(%[s])\n\t"             // cr ci
            "fldt 16(%[s])\n\t"             // zi cr ci
            "fldt 0(%[s])\n\t"              // zr zi cr ci
            "fld %%st(1)\n\t"
            "fmul %%st(0), %%st\n\t"        // y2 zr zi cr ci
            "fld %%st(1)\n\t"
            "fmul %%st(0), %%st\n\t"        // x2 y2 zr zi cr ci
            "fxch %%st(1)\n\t"              // y2 x2 zr zi cr ci
            "1:\n\t"
            FSUBP_ST1                          // x2-y2 zr zi cr ci
            "fadd %%st(3), %%st\n\t"        // nRe zr zi cr ci
            "fxch %%st(1)\n\t"              // zr nRe zi cr ci
            "fadd %%st(0), %%st\n\t"        // tr nRe zi cr ci
            "fmulp %%st, %%st(2)\n\t"       // nRe tr*zi cr ci
            "fxch %%st(1)\n\t"              // tr*zi nRe cr ci
            "fadd %%st(3), %%st\n\t"        // nIm nRe cr ci
            "fxch %%st(1)\n\t"              // nRe nIm cr ci
            "fld %%st(0)\n\t"
            "fmul %%st(0), %%st\n\t"        // nx2 nRe nIm cr ci
            "fld %%st(2)\n\t"
            "fmul %%st(0), %%st\n\t"        // ny2 nx2 nRe nIm cr ci
            "fld %%st(1)\n\t"
            "fadd %%st(1), %%st\n\t"        // nr ny2 nx2 nRe nIm cr ci
            "addl $1, %[count]\n\t"
            "fldt 96(%[s])\n\t"
            "fcomip %%st(1), %%st\n\t"      // R2 < nr: CF set
            "jb 8f\n\t"
            "fstpl 128(%[s])\n\t"           // ny2 nx2 nRe nIm cr ci
            "cvtsi2sdl %[count], %[t0]\n\t"
            "movsd 120(%[s]), %[t1]\n\t"
            "divsd %[t0], %[t1]\n\t"
            "movsd 128(%[s]), %[t0]\n\t"
            "subsd %[mean], %[t0]\n\t"
            "mulsd %[t1], %[t0]\n\t"
            "addsd %[t0], %[mean]\n\t"
            "fldz\n\t"
            "fcomip %%st(4), %%st\n\t"      // 0 > nIm: above
            "seta %b[bit]\n\t"
            "movzbl %b[bit], %[bit]\n\t"
            "addl %[decomp], %[decomp]\n\t"
            "orl %[bit], %[decomp]\n\t"
            "andl $0xFFFF, %[decomp]\n\t"
            "cmpl %[limit], %[count]\n\t"
            "jl 1b\n\t"
            "movl $0, %[code]\n\t"
            "fstp %%st(0)\n\t"
            "fstp %%st(0)\n\t"
            "jmp 9f\n\t"
            "8:\n\t"                        // nr ny2 nx2 nRe nIm cr ci
            "fstpt 144(%[s])\n\t"
            "fstp %%st(0)\n\t"
            "fstp %%st(0)\n\t"
            "movl $3, %[code]\n\t"
            "9:\n\t"                        // zr zi cr ci
            "fstpt 0(%[s])\n\t"
            "fstpt 16(%[s])\n\t"
            "fstp %%st(0)\n\t"
            "fstp %%st(0)\n\t"
            : [count] "+r"(count), [mean] "+x"(mean), [decomp] "+r"(decomp), [code] "=&r"(exitCode),
              [bit] "=&q"(bit), [t0] "=&x"(t0), [t1] "=&x"(t1)
            : [s] "r"(&s), [limit] "r"(limit)
            : "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    }
    return static_cast<TX87Exit>(exitCode);
}
#undef FSUBP_ST1
#endif

}  // namespace kel::loops
