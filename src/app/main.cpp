// Kel: the window, or the command-line batch when started with a pattern and a folder.
//
//   kel                                  lists the formulas
//   kel picture.kep                      opens the file in the main window
//   kel "dir/*.kep" outdir [-w=W] [-h=H] [-a=N] [-m] [-f=EXT]
//                                        renders every matching file into outdir

#include "jobs/batch.h"
#include "formulas/registry.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace kel;

constexpr const char* kUsage =
    "Usage: kel PATTERN.kep OUTDIR [-w=WIDTH] [-h=HEIGHT] [-a=0..7] [-m] [-f=EXT]\n"
    "       renders every parameter file matching PATTERN into OUTDIR (default 640 x 480,\n"
    "       \"Adaptive 49\", JPEG); -m adds an alpha mask where regions are hidden;\n"
    "       EXT bmp, psd or png chooses that type, anything else writes JPEG.\n";

void listFormulas() {
    std::printf("Kel formulas:\n");
    for (int g = 0; g < kFormulaGroupCount; ++g) {
        const auto group = static_cast<TFormulaGroup>(g);
        std::printf("%.*s\n", static_cast<int>(FormulaGroupCaption(group).size()), FormulaGroupCaption(group).data());
        for (int id : FormulaMenuOrder(group)) {
            const auto& info = FormulaInfo(id);
            std::printf("  %2d  %.*s%s\n", id, static_cast<int>(info.Caption.size()), info.Caption.data(),
                        FormulaAvailable(id) ? "" : "  (not yet available)");
        }
    }
    std::printf("\n%s", kUsage);
}

const char* typeName(TPictureType t) {
    switch (t) {
    case TPictureType::Bmp: return "BMP";
    case TPictureType::Psd: return "PSD";
    case TPictureType::Png: return "PNG";
    case TPictureType::Jpeg: break;
    }
    return "JPEG";
}

int runBatch(const TBatchArgs& args) {
    std::error_code ec;
    std::filesystem::create_directories(args.OutDir, ec);
    if (!std::filesystem::is_directory(args.OutDir, ec)) {
        std::fprintf(stderr, "kel: cannot create the output folder %s\n",
                     args.OutDir.string().c_str());
        return 1;
    }
    const auto files = FindBatchFiles(args.Pattern);
    if (files.empty()) {
        std::fprintf(stderr, "kel: no parameter file matches %s\n", args.Pattern.c_str());
        return 1;
    }
    std::printf("Rendering %zu parameter file%s at %d x %d, %s, %s%s into %s\n", files.size(),
                files.size() == 1 ? "" : "s", args.Width, args.Height, kAAModes[static_cast<size_t>(args.AAMode)].Text,
                typeName(args.Type), args.Mask ? " (alpha mask where regions are hidden)" : "", args.OutDir.string().c_str());
    std::fflush(stdout);

    TCommandLineBatch batch(args);
    batch.run([](const TBatchItemResult& r) {
        const std::string name = r.Source.filename().string();
        if (r.Rendered)
            std::printf("%s -> %s  %dx%d  %.2f s%s%s\n", name.c_str(), r.Output.filename().string().c_str(), r.Width,
                        r.Height, r.Seconds, r.Warning.empty() ? "" : "  note: ", r.Warning.c_str());
        else
            std::printf("%s skipped: %s\n", name.c_str(), r.Reason.c_str());
        std::fflush(stdout);
    });
    const int rendered = batch.renderedCount();
    const int total = static_cast<int>(batch.results().size());
    std::printf("%d of %d rendered, %d skipped\n", rendered, total, total - rendered);
    return rendered > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        listFormulas();
        return 0;
    }
    const TCommandLine cl = ParseCommandLine(args);
    switch (cl.Kind) {
    case TCommandLineKind::Batch: return runBatch(cl.Batch);
    case TCommandLineKind::OpenFile:
        std::printf("kel: opening %s needs the main window, which is not available yet.\n", cl.File.c_str());
        return 0;
    case TCommandLineKind::None: break;
    }
    std::fprintf(stderr, "kel: the first argument must be a parameter file (.kep) or a pattern of them.\n%s", kUsage);
    return 2;
}
