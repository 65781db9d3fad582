// Kel: the window, or the command-line batch when started with a pattern and a folder.
//
//   kel                                  the main window
//   kel picture.kep                      opens the file in the main window
//   kel "dir/*.kep" outdir [-w=W] [-h=H] [-a=N] [-m] [-f=EXT] [--precision=extended]
//                                        renders every matching file into outdir
//   kel --help | --version

#include "jobs/batch.h"
#include "formulas/registry.h"
#ifdef KEL_HAVE_WINDOW
#include "ui/kel_app.h"
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef KEL_VERSION
// Used only when the build does not define the version itself; --help and --version then print
// "unknown".
#define KEL_VERSION "unknown"
#endif

namespace {

using namespace kel;

// Exit statuses of the batch.
constexpr int kAllRendered = 0;
constexpr int kNoneRendered = 1;
// Returned only when at least one file was rendered and at least one was not, so a script can tell
// a partial result from a useless one.
constexpr int kSomeSkipped = 2;

constexpr const char* kUsage =
    "Usage: kel                     open the main window\n"
    "       kel PICTURE.kep         open a parameter file in the main window\n"
    "       kel PATTERN.kep OUTDIR [-w=WIDTH] [-h=HEIGHT] [-a=0..7] [-m] [-f=EXT]\n"
    "                              [--precision=extended]\n"
    "                               render every parameter file matching PATTERN into OUTDIR\n"
    "       kel --help | --version\n"
    "\n"
    "Batch options (a batch needs no display):\n"
    "  -w=WIDTH, -h=HEIGHT  picture size, 21 to 31999 pixels (default 640 x 480)\n"
    "  -a=N                 anti-aliasing: 0 none, 1 5 samples, 2 adaptive 25, 3 adaptive 49\n"
    "                       (default), 4 25 samples, 5 49 samples, 6 adaptive 97, 7 97 samples\n"
    "  -m                   add an alpha mask where regions are hidden (PNG and PSD)\n"
    "  -f=EXT               file type: bmp, psd, png, or anything else of letters and digits\n"
    "                       for JPEG with that extension (default jpg)\n"
    "  --precision=extended iterate every view in extended precision (default auto: double\n"
    "                       precision, vectorised, wherever the view leaves it a wide margin)\n"
    "Quote the pattern (\"dir/*.kep\") so that the shell leaves it to kel. An option that is\n"
    "not understood is named, with the reason, and the default stays.\n"
    "\n"
    "Exit status: 0 when every file was rendered, 1 when none was (or nothing matched, or the\n"
    "command line or the output folder was unusable), 2 when some files were skipped.\n";

// Called only from the build without a window; the attribute keeps the other build from warning
// about an unused function.
[[maybe_unused]] void listFormulas() {
    std::printf("Kel formulas:\n");
    for (int g = 0; g < kFormulaGroupCount; ++g) {
        const auto group = static_cast<TFormulaGroup>(g);
        // Captions are printed by their length through %.*s, so they need no terminating NUL; the
        // cast is there because the * takes an int.
        std::printf("%.*s\n", static_cast<int>(FormulaGroupCaption(group).size()), FormulaGroupCaption(group).data());
        for (int id : FormulaMenuOrder(group)) {
            const auto& info = FormulaInfo(id);
            std::printf("  %2d  %.*s%s\n", id, static_cast<int>(info.Caption.size()), info.Caption.data(),
                        FormulaAvailable(id) ? "" : "  (not yet available)");
        }
    }
    std::printf("\n%s", kUsage);
}

// No argument: the main window.
int runWithoutArguments(int argc, char** argv) {
#ifdef KEL_HAVE_WINDOW
    return RunKelWindow(argc, argv, {});
#else
    (void)argc;
    (void)argv;
    listFormulas();
    return 0;
#endif
}

// One parameter file: the main window with that file open.
int openInWindow(int argc, char** argv, const std::string& file) {
#ifdef KEL_HAVE_WINDOW
    return RunKelWindow(argc, argv, file);
#else
    (void)argc;
    (void)argv;
    std::printf("kel: opening %s needs the main window, which this build does not have.\n", file.c_str());
    return 0;
#endif
}

// The switch has no default, so a compiler that checks enumerations can point out a newly added
// type. Jpeg leaves the switch for the final return, which also gives the function a value on
// every path.
const char* typeName(TPictureType t) {
    switch (t) {
    case TPictureType::Bmp: return "BMP";
    case TPictureType::Psd: return "PSD";
    case TPictureType::Png: return "PNG";
    case TPictureType::Jpeg: break;
    }
    return "JPEG";
}

// The progress of a long render on one line of the terminal, rewritten in place. Shown
// only when standard error is a terminal, and only once a file has taken a second.
class TProgressLine {
public:
    // The terminal test is made once. When standard error is redirected, show returns at once and
    // m_width stays 0, which makes clear do nothing as well.
    TProgressLine() : m_terminal(::isatty(STDERR_FILENO) == 1) {}

    void show(const std::filesystem::path& file, double percent) {
        if (!m_terminal) return;
        const auto now = Clock::now();
        // The clock starts at the first report for a file, not when its rendering began. Setting
        // m_last back to the clock's epoch keeps the quarter-second gap below from being measured
        // against the previous file.
        if (file != m_file) {
            m_file = file;
            m_start = now;
            m_last = {};
        }
        const double elapsed = seconds(m_start, now);
        // Updates are at least a quarter of a second apart, and a percentage of zero or less is
        // turned away because the estimate below divides by it.
        if (elapsed < 1.0 || seconds(m_last, now) < 0.25 || percent <= 0) return;
        m_last = now;
        // Assumes the rest goes at the average speed so far: 30 s spent at 25 % gives 30 * 75 / 25
        // = 90 s, shown as 0:01:30.
        const long left = std::lround(elapsed * (100.0 - percent) / percent);
        char line[160];
        std::snprintf(line, sizeof line, "\r%s  %5.1f %%  %ld:%02ld:%02ld left ", file.filename().string().c_str(),
                      percent, left / 3600, left / 60 % 60, left % 60);
        std::fputs(line, stderr);
        // Keeps the longest line written since the last clear, so that clear also blanks what a
        // longer earlier line left behind. The count includes the leading carriage return, one
        // more than the columns used.
        m_width = std::max(m_width, std::string(line).size());
        std::fflush(stderr);
    }

    // Removes the line before other output.
    void clear() {
        // A width of 0 means that nothing is on the screen, so standard error stays untouched.
        if (m_width == 0) return;
        // An empty string padded to m_width overwrites the line with blanks, and the second
        // carriage return puts the cursor back at the left edge for the next output.
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_width), "");
        std::fflush(stderr);
        m_width = 0;
        // Forgetting the file makes the next show start a new clock, even for the same path.
        m_file.clear();
    }

private:
    using Clock = std::chrono::steady_clock;
    // The conversion to a floating-point duration keeps fractions, which the quarter-second test
    // needs.
    static double seconds(Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    }

    bool m_terminal;
    std::filesystem::path m_file;
    Clock::time_point m_start{}, m_last{};
    std::size_t m_width = 0;
};

// Reports the options that were not understood, then checks the folder and the pattern before any
// rendering starts. Both checks end the run with kNoneRendered, and the folder comes first, so its
// problem is the one reported when both are bad.
int runBatch(const TCommandLine& cl) {
    const TBatchArgs& args = cl.Batch;
    for (const std::string& note : cl.Ignored)
        std::fprintf(stderr, "kel: %s\n", note.c_str());
    // An empty text means that the folder can be used; otherwise the text is the message for the
    // user.
    if (const std::string problem = PrepareOutputFolder(args.OutDir); !problem.empty()) {
        std::fprintf(stderr, "kel: %s\n", problem.c_str());
        return kNoneRendered;
    }
    const auto files = FindBatchFiles(args.Pattern);
    if (files.empty()) {
        std::fprintf(stderr, "kel: no parameter file matches %s: %s\n", args.Pattern.c_str(),
                     WhyNoBatchFile(args.Pattern).c_str());
        return kNoneRendered;
    }
    std::printf("Rendering %zu parameter file%s at %d x %d, %s, %s%s into %s\n", files.size(),
                files.size() == 1 ? "" : "s", args.Width, args.Height, kAAModes[static_cast<size_t>(args.AAMode)].Text,
                typeName(args.Type), args.Mask ? " (alpha mask where regions are hidden)" : "", args.OutDir.string().c_str());
    // Standard output is usually block-buffered when it goes to a file or a pipe; without the
    // flush this heading could stay unseen until long after the work began.
    std::fflush(stdout);

    TProgressLine progress;
    TCommandLineBatch batch(args);
    // The first callback receives the result of an item, rendered or skipped, and the second the
    // percentage of the file in work. Both use progress by reference, so it has to live until run
    // returns.
    batch.run(
        [&](const TBatchItemResult& r) {
            // Must come before the result is printed, or the result would be written over the
            // remains of the progress text on the same terminal line.
            progress.clear();
            const std::string name = r.Source.filename().string();
            if (r.Rendered)
                std::printf("%s -> %s  %dx%d  %.2f s%s%s\n", name.c_str(), r.Output.filename().string().c_str(),
                            r.Width, r.Height, r.Seconds, r.Warning.empty() ? "" : "  note: ", r.Warning.c_str());
            else
                std::printf("%s skipped: %s\n", name.c_str(), r.Reason.c_str());
            std::fflush(stdout);
        },
        [&](const std::filesystem::path& file, double percent) { progress.show(file, percent); });
    const int rendered = batch.renderedCount();
    const int total = static_cast<int>(batch.results().size());
    std::printf("%d of %d rendered, %d skipped\n", rendered, total, total - rendered);
    // With five results, 5 rendered gives status 0, 3 gives 2 and 0 gives 1.
    if (rendered == total) return kAllRendered;
    return rendered == 0 ? kNoneRendered : kSomeSkipped;
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is left out, so args[0] is the first real argument; the test for an empty
    // list must precede each use of it.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return runWithoutArguments(argc, argv);
    // Help and version are recognised only as the first argument and are answered before the
    // command line is parsed.
    if (args[0] == "--help" || args[0] == "-help" || args[0] == "-?") {
        std::printf("Kel %s, escape-time fractals.\n\n%s", KEL_VERSION, kUsage);
        return 0;
    }
    if (args[0] == "--version") {
        std::printf("kel %s\n", KEL_VERSION);
        return 0;
    }
    const TCommandLine cl = ParseCommandLine(args);
    switch (cl.Kind) {
    case TCommandLineKind::Batch: return runBatch(cl);
    case TCommandLineKind::OpenFile: return openInWindow(argc, argv, cl.File);
    case TCommandLineKind::None: break;
    }
    // Reached only for TCommandLineKind::None. Here the usage goes to standard error with a
    // failing status, while --help prints it to standard output and returns 0.
    std::fprintf(stderr, "kel: the first argument must be a parameter file (.kep) or a pattern of them, not %s\n%s",
                 args[0].c_str(), kUsage);
    return kNoneRendered;
}
