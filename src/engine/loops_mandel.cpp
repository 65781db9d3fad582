/*
 * Stores three instantiations of the Mandelbrot loop template per available formula, so that each
 * routine has its formula class and loop kind fixed at compile time.
 */
#include "engine/iteration_loops.h"
#include "engine/loop_table.h"
#include "formulas/all_formulas.h"

namespace kel {

void fillMandelLoops(TLoopTable& table) {
    TAllFormulas::forEach([&]<class F>() {
        TLoopRow& row = table[F::ID];
        row[static_cast<size_t>(TLoopKind::Mandel)] = &loops::mandelLoop<F, TLoopKind::Mandel>;
        row[static_cast<size_t>(TLoopKind::MandelFast)] = &loops::mandelLoop<F, TLoopKind::MandelFast>;
        row[static_cast<size_t>(TLoopKind::MandelLit)] = &loops::mandelLoop<F, TLoopKind::MandelLit>;
    });
}

}  // namespace kel
