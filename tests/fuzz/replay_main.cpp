// Runs a fuzz target without libFuzzer: every file of the given folders (or files), then a
// fixed number of inputs made from them by mutations from a fixed seed, so each run feeds
// the target exactly the same inputs.
//
//   fuzz_<name>_replay [-runs=N] [-seed=S] FOLDER_OR_FILE...
//
// A failing check or a crash names the input and writes it to "fuzz-crash-input" in the
// current folder; feed that file to the target again to reproduce it.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxInput = 1 << 20;

// What the signal handler reports: set before each input.
char g_current[512];
const Bytes* g_input = nullptr;

void writeAll(int fd, const void* p, std::size_t n) {
    const auto* c = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t w = ::write(fd, c, n);
        if (w <= 0) return;
        c += w;
        n -= static_cast<std::size_t>(w);
    }
}

extern "C" void onCrash(int sig) {
    const char head[] = "\nfuzz replay: the target stopped on ";
    writeAll(2, head, sizeof head - 1);
    writeAll(2, g_current, std::strlen(g_current));
    const char tail[] = "; the input is in fuzz-crash-input\n";
    writeAll(2, tail, sizeof tail - 1);
    if (g_input != nullptr) {
        const int fd = ::open("fuzz-crash-input", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            writeAll(fd, g_input->data(), g_input->size());
            ::close(fd);
        }
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void run(const Bytes& input, const std::string& name) {
    std::snprintf(g_current, sizeof g_current, "%s", name.c_str());
    g_input = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

// Texts that tend to find the edges of readers: numbers at and beyond their ranges,
// the separators of the formats.
const char* const kTokens[] = {"0",    "-1",   "1",     "255",  "65535", "4096",    "1e20",
                               "-1e400", "nan", "inf",  "0.5",  ",",     "=",       " ",
                               "  ",   "\r\n", "\n",    "{",    "}",     "KelV",    "4.210",
                               "99999999999999999999", "\xff\xff\xff\xff", "\0\0\0\0"};

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : m_rng(seed) {}

    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(m_rng() % n); }

    void mutate(Bytes& b, const std::vector<Bytes>& corpus) {
        const std::size_t steps = 1 + below(4);
        for (std::size_t s = 0; s < steps; ++s) {
            switch (below(9)) {
            case 0: // flip a bit
                if (!b.empty()) b[below(b.size())] ^= static_cast<std::uint8_t>(1u << below(8));
                break;
            case 1: // a random byte
                if (!b.empty()) b[below(b.size())] = static_cast<std::uint8_t>(m_rng());
                break;
            case 2: { // insert random bytes
                const std::size_t at = below(b.size() + 1);
                const std::size_t n = 1 + below(16);
                for (std::size_t i = 0; i < n; ++i)
                    b.insert(b.begin() + static_cast<long>(at), static_cast<std::uint8_t>(m_rng()));
                break;
            }
            case 3: { // erase a range
                if (b.empty()) break;
                const std::size_t at = below(b.size());
                const std::size_t n = 1 + below(std::min<std::size_t>(b.size() - at, 64));
                b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
                break;
            }
            case 4: // cut the end off
                b.resize(below(b.size() + 1));
                break;
            case 5: { // repeat a range
                if (b.empty()) break;
                const std::size_t at = below(b.size());
                const std::size_t n = 1 + below(std::min<std::size_t>(b.size() - at, 256));
                const Bytes part(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
                b.insert(b.begin() + static_cast<long>(below(b.size() + 1)), part.begin(), part.end());
                break;
            }
            case 6: { // overwrite with a token
                const char* t = kTokens[below(std::size(kTokens))];
                const std::size_t n = std::max<std::size_t>(std::strlen(t), t[0] == 0 ? 4 : 0);
                const std::size_t at = below(b.size() + 1);
                const std::size_t end = std::min(b.size(), at + n);
                b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(end));
                b.insert(b.begin() + static_cast<long>(at), t, t + n);
                break;
            }
            case 7: { // splice in part of another input
                const Bytes& other = corpus[below(corpus.size())];
                if (other.empty()) break;
                const std::size_t from = below(other.size());
                const std::size_t n = 1 + below(other.size() - from);
                const std::size_t at = below(b.size() + 1);
                b.resize(std::max(b.size(), at));
                b.insert(b.begin() + static_cast<long>(at), other.begin() + static_cast<long>(from),
                         other.begin() + static_cast<long>(from + n));
                break;
            }
            default: { // a byte at a big-endian length or size field: 0, max or a neighbour
                if (b.empty()) break;
                const std::uint8_t values[] = {0, 1, 0x7F, 0x80, 0xFF};
                b[below(b.size())] = values[below(std::size(values))];
                break;
            }
            }
        }
        if (b.size() > kMaxInput) b.resize(kMaxInput);
    }

private:
    std::mt19937_64 m_rng;
};

Bytes readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char** argv) {
    long runs = 1000;
    std::uint64_t seed = 20240611;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("-runs=", 0) == 0) {
            runs = std::atol(arg.c_str() + 6);
        } else if (arg.rfind("-seed=", 0) == 0) {
            seed = std::strtoull(arg.c_str() + 6, nullptr, 10);
        } else if (std::filesystem::is_directory(arg)) {
            for (const auto& e : std::filesystem::directory_iterator(arg))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (std::filesystem::is_regular_file(arg)) {
            files.emplace_back(arg);
        } else {
            std::fprintf(stderr, "fuzz replay: %s is neither a folder nor a file\n", arg.c_str());
            return 2;
        }
    }
    std::sort(files.begin(), files.end());
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(sig, onCrash);

    std::vector<Bytes> corpus;
    for (const auto& f : files) {
        corpus.push_back(readFile(f));
        run(corpus.back(), f.string());
    }
    corpus.emplace_back(); // the empty input
    run(corpus.back(), "the empty input");

    Mutator m(seed);
    for (long k = 0; k < runs; ++k) {
        const std::size_t base = m.below(corpus.size());
        Bytes input = corpus[base];
        m.mutate(input, corpus);
        run(input, "generated input " + std::to_string(k) + " (seed " + std::to_string(seed) + ", from " +
                       (base < files.size() ? files[base].filename().string() : std::string("nothing")) + ")");
    }
    std::printf("fuzz replay: %zu corpus files and %ld generated inputs passed\n", files.size(), runs);
    return 0;
}
