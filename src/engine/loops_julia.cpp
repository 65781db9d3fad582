/*
 * Instantiates the Julia loop template for each available formula in three kinds, thumbnails
 * included, and stores the addresses in that formula's row, leaving its Mandelbrot slots
 * untouched.
 */
#include "engine/iteration_loops.h"
#include "engine/loop_table.h"
#include "formulas/all_formulas.h"

namespace kel {

void fillJuliaLoops(TLoopTable& table) {
    TAllFormulas::forEach([&]<class F>() {
        TLoopRow& row = table[F::ID];
        row[static_cast<size_t>(TLoopKind::Julia)] = &loops::juliaLoop<F, TLoopKind::Julia>;
        row[static_cast<size_t>(TLoopKind::JuliaLit)] = &loops::juliaLoop<F, TLoopKind::JuliaLit>;
        row[static_cast<size_t>(TLoopKind::Thumb)] = &loops::juliaLoop<F, TLoopKind::Thumb>;
    });
}

}  // namespace kel
