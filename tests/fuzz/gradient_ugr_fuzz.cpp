// UltraFractal gradient files (.ugr, .gradient). The first byte chooses what the rest is:
//   even: the file's text, read; what it gives is exported and read again, which must
//         give the same export;
//   odd:  a Kel gradient text, exported as an UltraFractal file when it is compatible,
//         which must read back as one gradient.
// A refused file leaves the list as it was and names the file.

#include "fuzz_check.h"

#include "gradients/gradient_exchange.h"

#include <string>
#include <vector>

namespace {

void readFile(std::string_view text) {
    std::vector<kel::TNamedGradient> out{{"kept", kel::TGradientSrc{}}};
    const std::vector<kel::TNamedGradient> before = out;
    std::string error;
    if (!kel::ReadUFGradients(text, "fuzz.ugr", out, error)) {
        KEL_FUZZ_CHECK(out.size() == before.size() && out[0].Name == before[0].Name &&
                           out[0].Gradient == before[0].Gradient,
                       "a refused file changed the list");
        KEL_FUZZ_CHECK(error.rfind("fuzz.ugr", 0) == 0, "a refused file gave no message naming the file");
        return;
    }
    const kel::TUFExport written = kel::WriteUFGradients(out);
    KEL_FUZZ_CHECK(written.Exported + written.Incompatible == static_cast<int>(out.size()),
                   "the export lost count of its gradients");
    std::vector<kel::TNamedGradient> back;
    KEL_FUZZ_CHECK(kel::ReadUFGradients(written.Text, "written.ugr", back, error), "an export does not read back");
    KEL_FUZZ_CHECK(static_cast<int>(back.size()) == written.Exported, "an export reads back as another count");
    KEL_FUZZ_CHECK(kel::WriteUFGradients(back).Text == written.Text, "read, export, read, export changed the file");
}

void exportGradient(std::string_view gradientText) {
    kel::TGradientSrc g;
    if (!g.readText(gradientText)) return;
    const kel::TUFExport written = kel::WriteUFGradients({{"fuzz", g}});
    KEL_FUZZ_CHECK(written.Exported + written.Incompatible == 1, "the export lost count of its gradient");
    KEL_FUZZ_CHECK(written.Exported == (kel::IsUFCompatible(g) ? 1 : 0), "the export ignored compatibility");
    std::vector<kel::TNamedGradient> back;
    std::string error;
    KEL_FUZZ_CHECK(kel::ReadUFGradients(written.Text, "written.ugr", back, error), "an export does not read back");
    KEL_FUZZ_CHECK(static_cast<int>(back.size()) == written.Exported, "an export reads back as another count");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest = kel::fuzz::text(data + 1, size - 1);
    if ((data[0] & 1) == 0)
        readFile(rest);
    else
        exportGradient(rest);
    return 0;
}
