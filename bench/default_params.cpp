// default_params - writes the parameter file of a new document with another formula and
// mode chosen: the formula's default parameters, the default view and colouring, and the
// given iteration limit in both modes. bench/formula_times.sh renders these.
//
//   default_params FORMULA_ID MANDELMODE(0|1) ITERATIONS OUT.kep

#include "formulas/registry.h"
#include "model/document.h"
#include "persistence/param_file.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    using namespace kel;
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FORMULA_ID MANDELMODE(0|1) ITERATIONS OUT.kep\n", argv[0]);
        return 2;
    }
    const int id = std::atoi(argv[1]);
    const std::unique_ptr<TFormula> f = CreateFormula(id);
    if (!f) {
        std::fprintf(stderr, "formula %d is not available\n", id);
        return 1;
    }
    TKelDocument doc;
    doc.P.FormulaID = id;
    doc.P.Mandelmode = std::atoi(argv[2]) != 0;
    doc.P.Main.MaxIterations = std::atoi(argv[3]);
    doc.P.Main.MaxIterationsM = std::atoi(argv[3]);
    const ParamDefs& defs = f->GetParamDefs();
    for (size_t k = 0; k < doc.P.Param.size(); ++k)
        doc.P.Param[k] = k < defs.Rows.size() ? defs.Rows[k].defaultValue() : 0.0;
    const TFileResult r = SaveParamFile(argv[4], doc);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.Message.c_str());
        return 1;
    }
    return 0;
}
