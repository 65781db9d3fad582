#include "render/final_render.h"

#include "base/thread_priority.h"

#include "shading/compositor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace kel {

// The first N entries serve a mode of N samples. Entries 78 and 79 repeat 74 and 75.
const std::array<TSampleOffset, kSampleOffsetCount> kSampleOffsets{{
    {0, 0}, {-0.4, -0.4}, {-0.4, 0.4}, {0.4, -0.4}, {0.4, 0.4}, {0, -0.4}, {0, 0.4}, {-0.4, 0},
    {0.4, 0}, {0.2, 0.2}, {-0.2, -0.2}, {-0.2, 0.2}, {0.2, -0.2}, {0.2, 0.55}, {-0.2, -0.55}, {-0.2, 0.55},
    {0.2, -0.55}, {0.55, 0.2}, {-0.55, -0.2}, {-0.55, 0.2}, {0.55, -0.2}, {0, 0.2}, {0, -0.2}, {0.2, 0},
    {-0.2, 0}, {0.4, 0.25}, {-0.4, -0.25}, {-0.25, 0.4}, {0.25, -0.4}, {0.25, 0.4}, {-0.25, -0.4}, {-0.4, 0.25},
    {0.4, -0.25}, {0.1, 0.1}, {-0.1, -0.1}, {-0.1, 0.1}, {0.1, -0.1}, {0.3, 0.1}, {-0.3, -0.1}, {-0.1, 0.3},
    {0.1, -0.3}, {0.1, 0.3}, {-0.1, -0.3}, {-0.3, 0.1}, {0.3, -0.1}, {0.55, 0}, {-0.55, 0}, {0, 0.55},
    {0, -0.55}, {-0.18, 0.12}, {0.18, -0.12}, {0.12, 0.18}, {-0.12, -0.18}, {-0.15, 0.37}, {0.15, -0.37}, {0.37, 0.15},
    {-0.37, -0.15}, {-0.23, 0.27}, {0.23, -0.27}, {0.27, 0.23}, {-0.27, -0.23}, {-0.04, 0.14}, {0.04, -0.14}, {0.14, 0.04},
    {-0.14, -0.04}, {-0.04, 0.47}, {0.04, -0.47}, {0.47, 0.04}, {-0.47, -0.04}, {-0.42, 0.12}, {0.42, -0.12}, {0.12, 0.42},
    {-0.12, -0.42}, {-0.08, 0.22}, {0.08, -0.22}, {0.22, 0.08}, {-0.22, -0.08}, {-0.08, 0.22}, {0.08, -0.22}, {0.22, -0.08},
    {-0.22, 0.08}, {-0.08, 0.02}, {0.08, -0.02}, {0.02, 0.08}, {-0.02, -0.08}, {-0.32, 0.33}, {0.32, -0.33}, {0.33, 0.32},
    {-0.33, -0.32}, {-0.14, 0.48}, {0.14, -0.48}, {0.48, 0.14}, {-0.48, -0.14}, {-0.32, 0.18}, {0.32, -0.18}, {0.18, 0.32},
    {-0.18, -0.32},
}};

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressInterval = std::chrono::milliseconds(500);

uint8_t roundChannel(double v) {
    const long r = std::lround(v);
    return static_cast<uint8_t>(std::clamp<long>(r, 0, 255));
}

}  // namespace

void TSampleAccumulator::add(TColorRec c, bool visible) {
    const double v[3] = {static_cast<double>(c.R), static_cast<double>(c.G), static_cast<double>(c.B)};
    const double n = Taken + 1;
    for (int i = 0; i < 3; ++i) {
        const double old = Mean[i];
        Mean[i] = old + (v[i] - old) / n;
        Dev[i] += (v[i] - old) * (v[i] - Mean[i]);
        if (visible) Visible[i] += v[i];
    }
    ++Taken;
    if (visible) ++VisibleCount;
}

bool TSampleAccumulator::settled(int minBeforeTest, double threshold) const {
    const int k = Taken - 1;
    return k > minBeforeTest && static_cast<double>(k) * k * threshold > Dev[0] + Dev[1] + Dev[2];
}

TColorRec TSampleAccumulator::mean() const {
    return MakeColor(roundChannel(Mean[0]), roundChannel(Mean[1]), roundChannel(Mean[2]));
}

TColorRec TSampleAccumulator::visibleMean() const {
    if (VisibleCount == 0) return TColorRec{};
    return MakeColor(roundChannel(Visible[0] / VisibleCount), roundChannel(Visible[1] / VisibleCount),
                     roundChannel(Visible[2] / VisibleCount));
}

uint8_t TSampleAccumulator::alpha() const {
    return Taken == 0 ? 0 : roundChannel(255.0 * VisibleCount / Taken);
}

bool SampleVisible(const TPixelRec& p, const std::array<bool, 3>& showRegions, double step, double bndThickness) {
    if (p.Kind >= 3) return true;
    // The boundary band belongs to the escaped and attracted regions only: an In Set
    // pixel's DistF is a negative marker, not a distance.
    if (p.Dist < 0) return showRegions[0];
    if (p.Kind == 2 ? showRegions[1] : showRegions[2]) return true;
    return step * bndThickness > p.DistF;
}

std::string FormatDuration(double seconds) {
    int64_t s = std::llround(std::max(seconds, 0.0));
    const int64_t days = s / 86400;
    s %= 86400;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d:%.2d:%.2d:%.2d ", static_cast<int>(days), static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return buf;
}

std::string FormatProgress(double percent) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f%% ", percent);
    return buf;
}

TFinalRender::TFinalRender(TKelDraw& engine) : E(engine) { Picture.SetSize(640, 480); }

TFinalRender::~TFinalRender() { StopRenderThreads(); }

void TFinalRender::SetAntiAlias(int mode) {
    m_aa = kAAModes[static_cast<size_t>(std::clamp(mode, 0, kAAModeCount - 1))];
    E.AASamples = m_aa.Samples;
    E.AASamplesBeforeTest = m_aa.Adaptive ? m_aa.MinBeforeTest : m_aa.Samples;
}

void TFinalRender::SetRenderView(int width, int height, int preAspectH, int preAspectV, bool cropRender) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    preAspectH = std::max(preAspectH, 1);
    preAspectV = std::max(preAspectV, 1);
    if (preAspectH > 8 * preAspectV) preAspectH = 8 * preAspectV;
    if (preAspectV > 8 * preAspectH) preAspectV = 8 * preAspectH;
    const Extended A = static_cast<Extended>(preAspectH) / preAspectV;
    const Extended scale = E.P.Scale;
    const bool narrowAspect = A <= 4.0L / 3;
    const Extended visW = narrowAspect ? scale * A : scale * 4 / 3;
    const Extended visH = narrowAspect ? scale : scale * 4 / 3 / A;
    bool fitWidth = width < height * A;
    if (cropRender) fitWidth = !fitWidth;
    const Extended D = fitWidth ? visW / width : visH / height;

    // The engine's transform with the step replaced by D.
    E.SetViewTransform(m_view, width, height);
    const Extended ratio = D / m_view.Step;
    m_view.Step = D;
    m_view.M11 *= ratio;
    m_view.M12 *= ratio;
    m_view.M21 *= ratio;
    m_view.M22 *= ratio;
    m_view.Delta = std::max<Extended>(0.1L * D, 5e-19L);
    E.context().setDerivStep(static_cast<double>(D * 1e-5L));

    Extended ref;
    if (narrowAspect)
        ref = fitWidth ? 4.0L * width / (3 * A) : 4.0L * height / 3;
    else
        ref = fitWidth ? static_cast<Extended>(width) : height * A;
    m_view.FOVFactor = static_cast<float>(E.P.FOV * std::numbers::pi / 180 / static_cast<double>(ref));
}

void TFinalRender::prepareRun(const TRenderOptions& options) {
    SetRenderView(Picture.Width(), Picture.Height(), options.PreAspectH, options.PreAspectV, options.CropRender);
    m_depth = options.DepthMap;
    E.DepthMap = options.DepthMap;
    E.DepthNormalise = options.Normalize;
    E.DepthInvert = options.Invert;
    E.AlphaMask = m_alphaOn;
    PrepareShading(E, m_view, m_shading);
    if (m_depth) PrepareDepthRange(E, options.PreviewComplete, m_shading);
    E.SelectRenderLoops(m_depth);
    m_loop = E.RenderLoops.Loop;
    m_shade = ShadeRoutine(E.RenderLoops.Shade);
    SetAntiAlias(options.AAMode);
    m_idle = options.IdlePriority;
    m_threads = std::clamp(options.Threads > 0 ? options.Threads : E.MaxThreadCount, 1, kMaxThreads);
    m_pass = TPassParams{};
    m_pass.Delta = m_view.Delta;
    m_pass.Limit = std::max(1, E.P.Mandelmode ? E.RenderMain.MaxIterationsM : E.RenderMain.MaxIterations);
    // Lighting needs the neighbour orbits for every contour mode (the preview uses them too).
    m_pass.WantNeighbours = E.RenderLighting && !m_depth && !E.context().NoDerivative;
    m_pass.WantInterior = E.P.Mandelmode && E.interiorDetection();
    m_mandel = E.P.Mandelmode;
    m_showRegions = E.P.ShowRegions;
    m_bndThickness = E.P.BndThickness;
}

bool TFinalRender::Render(int width, int height, const TRenderOptions& options) {
    StopRenderThreads();
    m_error.clear();
    width = std::clamp(width, 1, kMaxPictureSide);
    height = std::clamp(height, 1, kMaxPictureSide);
    if (width != Picture.Width() || height != Picture.Height()) {
        Alpha = TAlphaPlane{};
        Picture.SetSize(width, height);
        Picture.Fill(0);
    }
    m_alphaOn = options.Alpha;
    if (m_alphaOn) Alpha.SetSize(width, height);

    bool ok;
    if (E.P.Mandelmode) {
        ok = E.PrepareMandel();
    } else {
        E.InvalidateCycles();
        ok = E.PrepareJulia();
    }
    E.setupOk = ok;
    if (!ok) {
        m_error = "Formula parameters are not valid; cannot render.";
        return false;
    }
    prepareRun(options);
    m_rowsFinished.store(0, std::memory_order_release);
    m_earlierSeconds = 0;
    m_prevThreads = 0;
    m_started = true;
    {
        std::lock_guard lock(E.RowLock);
        m_nextRow = height - m_threads - 1;
    }
    startThreads(false);
    return true;
}

bool TFinalRender::Resume(const TRenderOptions& options) {
    if (running() || !m_started) return false;
    if (complete()) return true;
    m_earlierSeconds += lastRunSeconds();
    // The render copies of the iteration record and the fiber block, as the snapshot makes them.
    E.RenderMain = E.P.Main;
    E.L.Fiber.On = E.P.ExtFibers;
    E.L.Fiber.Sine = E.P.FiberSine;
    E.L.Fiber.AltFlip = E.P.FiberAltFlip;
    E.L.Fiber.Smooth = E.P.FiberSmooth;
    E.L.Fiber.Merge = E.P.FiberMerge;
    E.L.Fiber.Density = E.P.FiberDensity;
    E.L.Fiber.Shear = E.P.FiberShear;
    E.L.Fiber.AltFreq = E.P.FiberAltFreq;
    prepareRun(options);
    startThreads(true);
    return true;
}

int TFinalRender::takeRow() {
    std::lock_guard lock(E.RowLock);
    return m_nextRow--;
}

void TFinalRender::startThreads(bool resume) {
    joinAll();
    m_terminate.store(false, std::memory_order_release);
    const int H = Picture.Height();
    const int slots = resume ? std::max(m_threads, m_prevThreads) : m_threads;
    std::vector<int> start;
    for (int i = 0; i < slots; ++i) {
        TSlot& s = m_slots[static_cast<size_t>(i)];
        if (!resume) {
            s.Row.store(H - i - 1, std::memory_order_relaxed);
            s.Column.store(0, std::memory_order_relaxed);
            s.Finished.store(false, std::memory_order_relaxed);
        } else if (i < m_prevThreads) {
            if (s.Finished.load(std::memory_order_relaxed)) continue;
        } else {
            s.Row.store(takeRow(), std::memory_order_relaxed);
            s.Column.store(0, std::memory_order_relaxed);
            s.Finished.store(false, std::memory_order_relaxed);
        }
        s.StopAfterRow.store(i >= m_threads, std::memory_order_relaxed);
        if (s.Row.load(std::memory_order_relaxed) < 0) {
            s.Finished.store(true, std::memory_order_relaxed);
            continue;
        }
        start.push_back(i);
    }
    m_prevThreads = std::max(slots, m_prevThreads);
    m_runStart = Clock::now();
    m_endTicks.store(0, std::memory_order_release);
    m_activeThreads.store(static_cast<int>(start.size()), std::memory_order_release);
    if (start.empty()) {
        m_endTicks.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
        return;
    }
    for (int i : start) {
        m_slots[static_cast<size_t>(i)].Active.store(true, std::memory_order_relaxed);
        std::shared_ptr<TFormula> f = E.cloneFormula();
        m_running.emplace_back([this, i, f] { threadBody(i, *f); });
    }
}

void TFinalRender::threadBody(int slot, TFormula& f) {
    if (m_idle) LowerThreadPriority(19);
    TSlot& s = m_slots[static_cast<size_t>(slot)];
    TPixelRec rec;
    for (;;) {
        if (!renderRow(slot, s.Row.load(std::memory_order_relaxed), f, rec)) break;
        if (s.StopAfterRow.load(std::memory_order_relaxed)) {
            s.Finished.store(true, std::memory_order_relaxed);
            break;
        }
        // The next row is taken before a stop is honoured, so that a resumed slot never
        // repeats a finished row.
        const int row = takeRow();
        if (row < 0) {
            s.Finished.store(true, std::memory_order_relaxed);
            break;
        }
        s.Row.store(row, std::memory_order_relaxed);
        s.Column.store(0, std::memory_order_relaxed);
        if (m_terminate.load(std::memory_order_acquire)) break;
    }
    s.Active.store(false, std::memory_order_relaxed);
    if (m_activeThreads.fetch_sub(1, std::memory_order_acq_rel) == 1)
        m_endTicks.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
}

void TFinalRender::startSample(TPixelRec& rec, const TComplex& pos, float pixU, float pixV) const {
    rec = TPixelRec{};
    rec.Pos = pos;
    rec.Kind = 2;
    rec.TrapPrev = 2.0;
    rec.PixU = pixU;
    rec.PixV = pixV;
    if (m_mandel) {
        rec.Z = E.L.CritDependsOnC ? pos : E.L.MandelZ0;
        rec.ZX = rec.ZY = rec.Z;
    } else {
        rec.Z = pos;
        rec.DZMag = 1.0L;
        if (m_pass.WantNeighbours) {
            rec.ZX = {pos.Re + m_pass.Delta, pos.Im};
            rec.ZY = {pos.Re, pos.Im + m_pass.Delta};
            rec.DZ = {1.0L, 1.0L};
        }
    }
}

bool TFinalRender::renderRow(int slot, int row, TFormula& f, TPixelRec& rec) {
    TSlot& s = m_slots[static_cast<size_t>(slot)];
    const int W = Picture.Width(), H = Picture.Height();
    uint8_t* line = Picture.ScanLine(row);
    uint8_t* alphaLine = m_alphaOn ? Alpha.Row(row) : nullptr;
    const Extended D = m_view.Step;
    const double step = static_cast<double>(D);
    const int v = row - H / 2;
    auto lastPost = Clock::now();
    for (int col = s.Column.load(std::memory_order_relaxed); col < W; ++col) {
        const int u = col - W / 2;
        const TComplex centre = m_view.planePoint(u, v);
        TSampleAccumulator acc;
        for (int k = 0; k < m_aa.Samples; ++k) {
            const TSampleOffset& o = kSampleOffsets[static_cast<size_t>(k)];
            startSample(rec, {centre.Re + static_cast<Extended>(o.X) * D, centre.Im + static_cast<Extended>(o.Y) * D},
                        static_cast<float>(u + o.X), static_cast<float>(v + o.Y));
            m_loop(E, f, m_pass, rec);
            TColorRec colour;
            m_shade(m_shading, rec, m_view, colour);
            acc.add(colour, !m_alphaOn || SampleVisible(rec, m_showRegions, step, m_bndThickness));
            if (m_aa.Adaptive && acc.settled(m_aa.MinBeforeTest, m_aa.Threshold)) break;
        }
        const TColorRec c = m_alphaOn ? acc.visibleMean() : acc.mean();
        line[3 * col] = c.B;
        line[3 * col + 1] = c.G;
        line[3 * col + 2] = c.R;
        if (alphaLine) alphaLine[col] = acc.alpha();
        s.Column.store(col + 1, std::memory_order_relaxed);
        if (m_terminate.load(std::memory_order_acquire)) {
            E.post(kMsgRenderProgress, slot, 0);
            return false;
        }
        if ((col & 15) == 15) {
            const auto now = Clock::now();
            if (now - lastPost >= kProgressInterval) {
                lastPost = now;
                E.post(kMsgRenderProgress, slot, 0);
            }
        }
    }
    s.Column.store(0, std::memory_order_relaxed);
    m_rowsFinished.fetch_add(1, std::memory_order_acq_rel);
    E.post(kMsgRenderRow, slot, 0);
    return true;
}

void TFinalRender::StopRenderThreads() {
    m_terminate.store(true, std::memory_order_release);
    joinAll();
}

void TFinalRender::Wait() { joinAll(); }

void TFinalRender::joinAll() {
    for (std::thread& t : m_running)
        if (t.joinable()) t.join();
    m_running.clear();
}

bool TFinalRender::running() const { return m_activeThreads.load(std::memory_order_acquire) > 0; }

double TFinalRender::progressPercent() const {
    const double W = Picture.Width(), H = Picture.Height();
    if (W <= 0 || H <= 0) return 0;
    double done = static_cast<double>(m_rowsFinished.load(std::memory_order_acquire)) * W;
    for (int i = 0; i < m_prevThreads; ++i) {
        const TSlot& s = m_slots[static_cast<size_t>(i)];
        if (!s.Finished.load(std::memory_order_relaxed)) done += s.Column.load(std::memory_order_relaxed);
    }
    return std::min(100.0, done / (W * H) * 100);
}

double TFinalRender::lastRunSeconds() const {
    if (!m_started) return 0;
    const int64_t end = m_endTicks.load(std::memory_order_acquire);
    const Clock::time_point t = end == 0 ? Clock::now() : Clock::time_point(Clock::duration(end));
    return std::chrono::duration<double>(t - m_runStart).count();
}

double TFinalRender::elapsedSeconds() const { return m_earlierSeconds + lastRunSeconds(); }

double TFinalRender::remainingSeconds() const {
    const double p = progressPercent();
    if (p <= 0) return 0;
    return std::round((100 - p) / p * elapsedSeconds());
}

}  // namespace kel
