// GIMP gradients (.ggr). The first byte chooses what the rest is:
//   even: the file's text, imported; the gradient it gives is exported and imported again,
//         and must look the same;
//   odd:  a Kel gradient text, exported and imported again, which must look the same.
// "The same" is within three levels per channel at 400 samples: each conversion keeps one
// level, and the import, whose nodes sit on the 0.001 grid of gradient texts, may lose one
// more at a sharp peak between two grid positions that it cannot reach without overshoot.
// Colour modifiers fold channels back and forth, with large ones faster than any table
// samples them, and a blend's middle closer to its end than one grid step is a ramp the
// grid cannot hold; such gradients only have to read back. A refused file
// leaves the gradient as it was and names the file.

#include "fuzz_check.h"
#include "gradient_fuzz_support.h"

#include "gradients/gradient_exchange.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// The import against the GIMP gradient itself: within one level at its 400 samples, and
// one more at a peak between two grid positions.
void checkImport(std::string_view text, const kel::TGradientSrc& imported) {
    kel::TGgrGradient ggr;
    std::string error;
    KEL_FUZZ_CHECK(kel::ParseGgr(text, "fuzz.ggr", ggr, error), "an imported file does not parse");
    const auto table = kel::fuzz::sampleGradient(imported, kel::kGgrCheckSamples);
    for (int k = 0; k < kel::kGgrCheckSamples; ++k) {
        double c[3];
        kel::EvaluateGgr(ggr, static_cast<double>(k) / (kel::kGgrCheckSamples - 1), c);
        const kel::TColorRec& t = table[static_cast<std::size_t>(k)];
        const long want[3] = {std::lrint(c[0] * 255), std::lrint(c[1] * 255), std::lrint(c[2] * 255)};
        KEL_FUZZ_CHECK(std::abs(t.R - want[0]) <= 2 && std::abs(t.G - want[1]) <= 2 && std::abs(t.B - want[2]) <= 2,
                       "the import is more than two levels off the GIMP gradient");
    }
}

void roundTrip(const kel::TGradientSrc& g) {
    const std::string text = kel::WriteGgrGradient("fuzz", g);
    kel::TNamedGradient back;
    std::string error;
    KEL_FUZZ_CHECK(kel::ReadGgrGradient(text, "written.ggr", back, error), "an export does not read back");
    KEL_FUZZ_CHECK(back.Name == "fuzz", "an export reads back under another name");
    checkImport(text, back.Gradient);
    const auto& nodes = g.nodes();
    const bool folds = std::any_of(nodes.begin(), nodes.end(),
                                   [](const kel::TGradNode& n) { return n.hasModifiers(); });
    // A blend whose middle lies closer than one grid step to an end makes a ramp that the
    // 0.001 grid of the imported nodes cannot hold.
    bool belowGrid = false;
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        const double width = static_cast<double>(nodes[i + 1].Pos) - nodes[i].Pos;
        const double mid = nodes[i].Mid;
        belowGrid = belowGrid || (width > 0 && width * std::min(mid, 1 - mid) < 0.001);
    }
    if (folds || belowGrid) return;
    KEL_FUZZ_CHECK(kel::fuzz::maxChannelDiff(kel::fuzz::sampleGradient(back.Gradient), kel::fuzz::sampleGradient(g)) <= 3,
                   "export and import changed the colours");
}

void importFile(std::string_view text) {
    kel::TNamedGradient out{"kept", kel::TGradientSrc{}};
    const kel::TGradientSrc before = out.Gradient;
    std::string error;
    if (!kel::ReadGgrGradient(text, "fuzz.ggr", out, error)) {
        KEL_FUZZ_CHECK(out.Name == "kept" && out.Gradient == before, "a refused file changed the gradient");
        KEL_FUZZ_CHECK(error.rfind("fuzz.ggr", 0) == 0, "a refused file gave no message naming the file");
        return;
    }
    checkImport(text, out.Gradient);
    roundTrip(out.Gradient);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest = kel::fuzz::text(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        importFile(rest);
    } else {
        kel::TGradientSrc g;
        if (g.readText(rest)) roundTrip(g);
    }
    return 0;
}
