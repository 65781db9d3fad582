/*
 * Renders a prepared fractal with several threads that share one picture and meet at a row
 * dispenser guarded by a lock. Render or Resume fixes the routines and tables for a run, gives
 * slots their rows and then launches threads. Each thread renders its row in small groups of
 * pixels and publishes its column after each group. That slot state outlives the thread, which is
 * what lets a stopped run continue. Whatever the threads read without a lock is set before they
 * start, so a new run must join the old threads first. The last thread to leave records the end
 * time and reports completion.
 */
#include "render/final_render.h"


#include "base/thread_priority.h"

#include "shading/compositor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace kel {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressInterval = std::chrono::milliseconds(500);

// Read once per run in prepareRun, so a change takes effect at the next Render or Resume and not
// in threads already working. No other data depends on it, which is why relaxed order is enough.
std::atomic<bool> gMirror{true};

}  // namespace

void SetFinalRenderMirror(bool on) { gMirror.store(on, std::memory_order_relaxed); }

int DetectProcessorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1 here; 40
    // becomes kMaxThreads, the size of the slot array.
    return std::clamp(static_cast<int>(n), 1, kMaxThreads);
}

std::string FormatDuration(double seconds) {
    // Rounding comes before the split, so a carry reaches the larger units. 93784.6 becomes 93785:
    // 1 day leaves 7385 seconds, which gives "1:02:03:05 ". Negative input counts as 0.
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

// The starting height also keeps complete() false before the first render, since 0 finished rows
// is less than 480.
TFinalRender::TFinalRender(TRenderListener listener) : m_listener(std::move(listener)) { Picture.SetSize(640, 480); }

// The threads use this object's members, so they must have ended before any member is destroyed.
TFinalRender::~TFinalRender() { StopRenderThreads(); }

// The reference points into the fractal held here, or to an empty static view before the first
// render. It can dangle once Render replaces the fractal, unless the caller holds the fractal too.
const TViewRec& TFinalRender::view() const {
    static const TViewRec none;
    return m_fractal ? m_fractal->View : none;
}

// Sets all that the threads read without a lock, so no render thread may be running. Resume calls
// it too, with new options; the alpha choice is not taken here, because it holds for the whole
// render.
void TFinalRender::prepareRun(const TRenderOptions& options) {
    const TPreparedFractal& f = *m_fractal;
    PrepareShading(f.shadingInputs(), f.View, m_shading);
    if (f.Loops.Shade == TShadeKind::ShadeDepthPixel) {
        TDepthOptions depth;
        depth.Normalise = options.Normalize;
        depth.Invert = options.Invert;
        depth.Grid = options.DepthGrid;
        depth.GridSize = options.DepthGridSize;
        PrepareDepthRange(f.shadingInputs(), depth, m_shading);
    }
    m_loop = f.Loops.Loop;
    m_batch = f.Loops.Batch;
    m_shade = ShadeRoutine(f.Loops.Shade);
    // An AAMode outside the table is moved to its nearest end instead of indexing past it.
    m_aa = kAAModes[static_cast<size_t>(std::clamp(options.AAMode, 0, kAAModeCount - 1))];
    m_idle = options.IdlePriority;
    // Zero or a negative count selects the processor count. The final clamp keeps the slot indexes
    // within m_slots.
    m_threads = std::clamp(options.Threads > 0 ? options.Threads : DetectProcessorCount(), 1, kMaxThreads);
    m_pass = f.pass(f.FullLimit);
    // Each record is shaded once and dropped: an angle nothing reads is not worked out.
    if (f.Loops.Shade == TShadeKind::ShadePixel) {
        if (!ShadePixelReadsAngle(m_shading)) m_pass.CentreAngle = 0;
        if (!ShadePixelReadsInSet(m_shading)) m_pass.InSetResults = 0;
        if (!ShadePixelReadsMean(m_shading)) m_pass.MeanResults = 0;
    }
    if (f.Loops.Shade == TShadeKind::ShadePixelLit) {
        if (!ShadePixelLitReadsAngle(m_shading)) m_pass.CentreAngle = 0;
        if (!ShadePixelLitReadsInSetNeighbours(m_shading)) m_pass.InSetNeighbours = 0;
    }
    // The column parts of the plane points, u M11 + CenterX and u M21 + CenterY, added to
    // each row's part as planePoint adds them.
    const int W = f.View.Width;
    // Computed once per run and then read by all threads, so that a pixel in a group needs just
    // two additions for its plane point.
    m_columns.resize(static_cast<size_t>(W));
    for (int col = 0; col < W; ++col) {
        // Columns count from the middle: a width of 640 gives u from -320 to 319.
        const Extended u = col - W / 2;
        m_columns[static_cast<size_t>(col)] = {u * f.View.M11 + f.View.CenterX, u * f.View.M21 + f.View.CenterY};
    }
    // Rows at exactly negated imaginary parts and the same real parts: rows v and -v.
    const TViewRec& view = f.View;
    // The comparisons are exact on purpose. With M12 and M21 zero, a row's imaginary part is v *
    // M22 + CenterY, and just a zero CenterY makes rows v and -v exact negatives. A tiny offset
    // would give the mirrored row slightly wrong points.
    const bool symmetric = view.M12 == 0 && view.M21 == 0 && view.CenterY == 0;
    // A null routine turns mirroring off for the run: takeRow then pairs no rows. Resume can
    // therefore change it in the middle of a picture, which startThreads has to allow for.
    m_mirrorBatch = gMirror.load(std::memory_order_relaxed) && m_batch && f.mandel() && m_aa.Samples == 1 && symmetric
                        ? DoubleMirrorRoutine(*f.Formula, f.Loops.Kind, f.L)
                        : nullptr;
}

bool TFinalRender::Render(std::shared_ptr<const TPreparedFractal> fractal, const TRenderOptions& options) {
    // Comes before the checks, so even a refused call stops the current render. Its fractal, rows
    // and slots are left as they were, and Resume can still continue it.
    StopRenderThreads();
    m_error.clear();
    if (!fractal || !fractal->Ok) {
        m_error = "Formula parameters are not valid; cannot render.";
        return false;
    }
    const int width = fractal->View.Width, height = fractal->View.Height;
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) {
        m_error = "The picture size is outside 1 to " + std::to_string(kMaxPictureSide) + " pixels per side.";
        return false;
    }
    m_fractal = std::move(fractal);
    // A picture of unchanged size keeps its old pixels, which stay visible until the new rows
    // overwrite them.
    if (width != Picture.Width() || height != Picture.Height()) {
        Alpha = TAlphaPlane{};
        Picture.SetSize(width, height);
        Picture.Fill(0);
    }
    m_alphaOn = options.Alpha;
    if (m_alphaOn) Alpha.SetSize(width, height);
    prepareRun(options);
    m_rowsFinished.store(0, std::memory_order_release);
    // Atomics cannot be copied or moved, so the flags live in a plain array that is replaced when
    // the height changes.
    if (m_rowDoneCount != height) {
        m_rowDone = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(height));
        m_rowDoneCount = height;
    }
    // Relaxed stores are enough, because starting a thread makes all earlier writes visible to it.
    for (int r = 0; r < height; ++r) m_rowDone[static_cast<size_t>(r)].store(false, std::memory_order_relaxed);
    m_earlierSeconds = 0;
    m_prevThreads = 0;
    m_started = true;
    {
        std::lock_guard lock(m_rowLock);
        m_nextRow = height - 1;
        // Clears the claims of the previous render; a claim left over would make takeRow skip that
        // row for good.
        m_rowClaimed.assign(static_cast<size_t>(height), 0);
    }
    startThreads(false);
    return true;
}

bool TFinalRender::Resume(const TRenderOptions& options) {
    if (running() || !m_started) return false;
    // A finished picture counts as success, and no thread is started.
    if (complete()) return true;
    // The last run's time must be added before startThreads overwrites its start and end times.
    m_earlierSeconds += lastRunSeconds();
    prepareRun(options);
    startThreads(true);
    return true;
}

int TFinalRender::mirrorRow(int row) const {
    const int H = Picture.Height();
    // Row r lies at v = r - H/2, so the row at -v is 2 * (H/2) - r. With H = 600, row 599 pairs
    // with row 1 (v = 299 and -299). Row 300 is its own mirror and row 0 would need row 600, so
    // both give -1.
    const int m = 2 * (H / 2) - row;
    return m >= 0 && m < H && m != row ? m : -1;
}

// Hands out rows from the highest index down, passing over those already claimed as partners. With
// H = 5 and mirroring on, the calls give row 4 with partner 0, row 3 with partner 1, row 2 alone,
// and then -1.
int TFinalRender::takeRow(TSlot& s) {
    std::lock_guard lock(m_rowLock);
    while (m_nextRow >= 0 && m_rowClaimed[static_cast<size_t>(m_nextRow)]) --m_nextRow;
    int partner = -1;
    // The index may sink further below zero with repeated calls once the rows run out; any
    // negative result means there is none left.
    const int row = m_nextRow--;
    if (row >= 0) {
        m_rowClaimed[static_cast<size_t>(row)] = 1;
        const int m = m_mirrorBatch ? mirrorRow(row) : -1;
        // The partner can already be taken, for instance when it was rendered alone before a
        // resume switched mirroring on. The row is then rendered by itself.
        if (m >= 0 && !m_rowClaimed[static_cast<size_t>(m)]) {
            m_rowClaimed[static_cast<size_t>(m)] = 1;
            partner = m;
        }
    }
    // Stored even when it is -1, so that the partner of the slot's previous row is not written or
    // counted again.
    s.Partner.store(partner, std::memory_order_relaxed);
    return row;
}

void TFinalRender::startThreads(bool resume) {
    // Threads that ended by themselves still have to be joined: clearing a std::thread that is
    // joinable would end the program.
    joinAll();
    m_terminate.store(false, std::memory_order_release);
    // A resume with fewer threads still visits all the old slots, because each may hold a
    // half-finished row. After a stop with 4 threads and a resume with 2, slots 2 and 3 run again
    // just to complete their rows.
    const int slots = resume ? std::max(m_threads, m_prevThreads) : m_threads;
    std::vector<int> start;
    for (int i = 0; i < slots; ++i) {
        TSlot& s = m_slots[static_cast<size_t>(i)];
        if (!resume) {
            s.Row.store(takeRow(s), std::memory_order_relaxed);
            s.Column.store(0, std::memory_order_relaxed);
            s.Finished.store(false, std::memory_order_relaxed);
        } else if (i < m_prevThreads) {
            // This slot has no row in progress, so there is nothing to continue.
            if (s.Finished.load(std::memory_order_relaxed)) continue;
            const int partner = s.Partner.load(std::memory_order_relaxed);
            if (partner >= 0 && !m_mirrorBatch) {
                // The mirror is no longer taken (another anti-aliasing mode): the partner
                // row is handed out again as a row of its own.
                std::lock_guard lock(m_rowLock);
                m_rowClaimed[static_cast<size_t>(partner)] = 0;
                // The dispenser may have passed this row already. Raising the index brings it back
                // within reach, and the claimed rows above the next free one are skipped again.
                // The partner restarts at column 0.
                m_nextRow = std::max(m_nextRow, partner);
                s.Partner.store(-1, std::memory_order_relaxed);
            }
        } else {
            s.Row.store(takeRow(s), std::memory_order_relaxed);
            s.Column.store(0, std::memory_order_relaxed);
            s.Finished.store(false, std::memory_order_relaxed);
        }
        // Slots beyond the requested count complete the row they hold and take no other.
        s.StopAfterRow.store(i >= m_threads, std::memory_order_relaxed);
        // Happens when there are more slots than rows left, as in a very low picture.
        if (s.Row.load(std::memory_order_relaxed) < 0) {
            s.Finished.store(true, std::memory_order_relaxed);
            continue;
        }
        start.push_back(i);
    }
    m_prevThreads = std::max(slots, m_prevThreads);
    m_runStart = Clock::now();
    m_endTicks.store(0, std::memory_order_release);
    // The full count is set before any thread exists. Counting up while launching would let a
    // quick first thread reach zero and report the end too early.
    m_activeThreads.store(static_cast<int>(start.size()), std::memory_order_release);
    if (start.empty()) {
        // With no thread to record the end time, it is set here; otherwise the elapsed time would
        // go on growing.
        m_endTicks.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
        return;
    }
    for (int i : start) {
        m_slots[static_cast<size_t>(i)].Active.store(true, std::memory_order_relaxed);
        // The loop routines take the formula by non-const reference, so each thread gets a clone
        // of its own. The lambda's shared pointer keeps it alive as long as the thread needs it.
        std::shared_ptr<TFormula> f = m_fractal->cloneFormula();
        m_running.emplace_back([this, i, f] { threadBody(i, *f); });
    }
}

void TFinalRender::threadBody(int slot, TFormula& f) {
    if (m_idle) LowerThreadPriority(19);
    TSlot& s = m_slots[static_cast<size_t>(slot)];
    // Allocated once per thread and reused for each row it renders.
    std::vector<TPixelRec> recs(kRowBatch);
    std::vector<TPixelRec*> ptrs(kRowBatch);
    for (;;) {
        // On false the slot keeps its Row, Column and Partner, and a resume goes on from that
        // column.
        if (!renderRow(slot, s.Row.load(std::memory_order_relaxed), f, recs.data(), ptrs.data())) break;
        if (s.StopAfterRow.load(std::memory_order_relaxed)) {
            s.Finished.store(true, std::memory_order_relaxed);
            break;
        }
        // The next row is taken before a stop is honoured, so that a resumed slot never
        // repeats a finished row.
        const int row = takeRow(s);
        if (row < 0) {
            s.Finished.store(true, std::memory_order_relaxed);
            break;
        }
        s.Row.store(row, std::memory_order_relaxed);
        s.Column.store(0, std::memory_order_relaxed);
        // Finished stays false here: the slot already owns a new row at column 0, which a resume
        // will render.
        if (m_terminate.load(std::memory_order_acquire)) break;
    }
    s.Active.store(false, std::memory_order_relaxed);
    // Exactly one thread sees the count drop from 1, so the end is reported once. By then
    // running() is already false.
    if (m_activeThreads.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_endTicks.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
        // The listener runs on the render thread itself. Calling Wait, Render or StopRenderThreads
        // from it would make this thread try to join itself.
        emit(TRenderDone{complete(), {}});
    }
}

bool TFinalRender::renderRow(int slot, int row, TFormula& formula, TPixelRec* recs, TPixelRec** ptrs) {
    // With supersampling, the samples of one pixel share the record buffer, one record each.
    static_assert(kRowBatch >= kSampleOffsetCount);
    TSlot& s = m_slots[static_cast<size_t>(slot)];
    const int W = Picture.Width(), H = Picture.Height();
    uint8_t* line = Picture.ScanLine(row);
    uint8_t* alphaLine = m_alphaOn ? Alpha.Row(row) : nullptr;
    const TPreparedFractal& f = *m_fractal;
    const TViewRec& view = f.View;
    const std::array<bool, 3>& showRegions = f.Doc.P.ShowRegions;
    const double bndThickness = f.Doc.P.BndThickness;
    const Extended D = view.Step;
    const double step = static_cast<double>(D);
    const int v = row - H / 2;
    // Each row starts its own interval, so a row done within half a second sends no progress
    // event, just its row event.
    auto lastPost = Clock::now();
    // On the double path the samples go to the loop together: a group of pixels without
    // anti-aliasing, else all samples of a pixel unless the adaptive test may stop early.
    const bool groupPixels = m_batch && m_aa.Samples == 1;
    const bool groupSamples = m_batch && m_aa.Samples > 1 && !m_aa.Adaptive;
    // The row mirrored in the real axis, written with this one (only ever set with one
    // sample per pixel on the double path).
    const int partner = groupPixels && m_mirrorBatch ? s.Partner.load(std::memory_order_relaxed) : -1;
    uint8_t* mirrorLine = partner >= 0 ? Picture.ScanLine(partner) : nullptr;
    uint8_t* mirrorAlpha = partner >= 0 && m_alphaOn ? Alpha.Row(partner) : nullptr;
    // Has a meaning only when there is a partner: for row 599 of 600 the partner is 1, and vm =
    // -299 while v = 299.
    const int vm = partner - H / 2;
    // The first half of the buffers holds this row's pixels and the second half the mirrored ones,
    // 64 each.
    constexpr int kHalf = kRowBatch / 2;
    // planePoint(u, v) of column col of this row (and of the mirrored one).
    const Extended rowRe = v * view.M12, rowIm = v * view.M22;
    const Extended mirrorRe = vm * view.M12, mirrorIm = vm * view.M22;
    auto rowPoint = [&](int col, Extended re, Extended im) -> TComplex {
        const TComplex& c = m_columns[static_cast<size_t>(col)];
        return {c.Re + re, c.Im + im};
    };
    auto samplePos = [&](const TComplex& centre, int k) -> TComplex {
        const TSampleOffset& o = kSampleOffsets[static_cast<size_t>(k)];
        return {centre.Re + static_cast<Extended>(o.X) * D, centre.Im + static_cast<Extended>(o.Y) * D};
    };
    auto startSample = [&](TPixelRec& rec, const TComplex& centre, int u, int k) {
        const TSampleOffset& o = kSampleOffsets[static_cast<size_t>(k)];
        StartPixel(f, m_pass, rec, samplePos(centre, k), static_cast<float>(u + o.X), static_cast<float>(v + o.Y));
    };
    auto putColour = [&](int col, const TSampleAccumulator& acc) {
        // With alpha on, hidden samples are kept out of the colour and show in the alpha value
        // instead.
        const TColorRec c = m_alphaOn ? acc.visibleMean() : acc.mean();
        line[3 * col] = c.B;
        line[3 * col + 1] = c.G;
        line[3 * col + 2] = c.R;
        if (alphaLine) alphaLine[col] = acc.alpha();
    };
    // One sample per pixel: the mean of one sample is the sample.
    auto putSample = [&](uint8_t* to, uint8_t* alphaTo, int col, const TPixelRec& rec) {
        TColorRec c;
        m_shade(m_shading, rec, view, c);
        // An accumulator is needed just for the alpha value; without an alpha plane the shaded
        // colour goes straight into the picture.
        if (alphaTo) {
            TSampleAccumulator acc;
            acc.add(c, SampleVisible(rec, showRegions, step, bndThickness));
            c = acc.visibleMean();
            alphaTo[col] = acc.alpha();
        }
        to[3 * col] = c.B;
        to[3 * col + 1] = c.G;
        to[3 * col + 2] = c.R;
    };
    auto addSample = [&](TSampleAccumulator& acc, const TPixelRec& rec) {
        TColorRec colour;
        m_shade(m_shading, rec, view, colour);
        // Without alpha, the visibility test is skipped and each sample counts.
        acc.add(colour, !m_alphaOn || SampleVisible(rec, showRegions, step, bndThickness));
    };
    // Starts above 0 just when a resumed slot continues a row that was stopped within.
    for (int col = s.Column.load(std::memory_order_relaxed); col < W;) {
        int done = 1;
        if (groupPixels) {
            // The last group takes what is left: a width of 100 gives groups of 64 and 36.
            done = std::min(kRowBatch / 2, W - col);
            for (int i = 0; i < done; ++i) {
                const int u = col + i - W / 2;
                startSample(recs[i], rowPoint(col + i, rowRe, rowIm), u, 0);
                ptrs[i] = &recs[i];
            }
            if (partner < 0) {
                m_batch(f.L, formula, m_pass, ptrs, done);
            } else {
                // The mirrored pixels: where their records cannot be read off these
                // orbits exactly, they are started and iterated themselves.
                TPixelRec* const mrecs = recs + kHalf;
                TPixelRec** const mptrs = ptrs + kHalf;
                for (int i = 0; i < done; ++i) {
                    const int u = col + i - W / 2;
                    const TSampleOffset& o = kSampleOffsets[0];
                    // The position and pixel coordinates are filled in beforehand, because the
                    // fallback below starts a record from them when its flag stays zero.
                    mrecs[i].Pos = samplePos(rowPoint(col + i, mirrorRe, mirrorIm), 0);
                    mrecs[i].PixU = static_cast<float>(u + o.X);
                    mrecs[i].PixV = static_cast<float>(vm + o.Y);
                    mptrs[i] = &mrecs[i];
                }
                uint8_t mirrored[kHalf];
                m_mirrorBatch(f.L, formula, m_pass, ptrs, mptrs, mirrored, done);
                int left = 0;
                for (int i = 0; i < done; ++i) {
                    if (mirrored[i]) continue;
                    // Copied out first, since StartPixel is handed the same record to set up.
                    const TComplex pos = mrecs[i].Pos;
                    StartPixel(f, m_pass, mrecs[i], pos, mrecs[i].PixU, mrecs[i].PixV);
                    // Packs the remaining records to the front for one batch call. The shading
                    // below goes through mrecs by index, so the packing does not disturb the
                    // column order.
                    mptrs[left++] = &mrecs[i];
                }
                if (left > 0) m_batch(f.L, formula, m_pass, mptrs, left);
                for (int i = 0; i < done; ++i) putSample(mirrorLine, mirrorAlpha, col + i, mrecs[i]);
            }
            for (int i = 0; i < done; ++i) putSample(line, alphaLine, col + i, recs[i]);
        } else {
            const int u = col - W / 2;
            const TComplex centre = view.planePoint(u, v);
            if (m_aa.Samples == 1) {
                // One sample (the extended path without anti-aliasing): shaded straight
                // into the row, with no accumulator to pass through.
                startSample(recs[0], centre, u, 0);
                m_loop(f.L, formula, m_pass, recs[0]);
                putSample(line, alphaLine, col, recs[0]);
            } else {
                TSampleAccumulator acc;
                if (groupSamples) {
                    for (int k = 0; k < m_aa.Samples; ++k) {
                        startSample(recs[k], centre, u, k);
                        ptrs[k] = &recs[k];
                    }
                    m_batch(f.L, formula, m_pass, ptrs, m_aa.Samples);
                    for (int k = 0; k < m_aa.Samples; ++k) addSample(acc, recs[k]);
                } else {
                    for (int k = 0; k < m_aa.Samples; ++k) {
                        // The samples are taken one at a time in the same record, so each must be
                        // added to the accumulator before the next one starts.
                        startSample(recs[0], centre, u, k);
                        m_loop(f.L, formula, m_pass, recs[0]);
                        addSample(acc, recs[0]);
                        // Once the accumulator reports that it has settled, the pixel's remaining
                        // samples are skipped.
                        if (m_aa.Adaptive && acc.settled(m_aa.MinBeforeTest, m_aa.Threshold)) break;
                    }
                }
                putColour(col, acc);
            }
        }
        col += done;
        // Published after the pixels are written, in the partner row too, so a resume neither
        // skips nor repeats a group.
        s.Column.store(col, std::memory_order_relaxed);
        // A stop can arrive just after the last group. Column then equals W, and the resumed call
        // skips the loop and goes straight to marking the row as finished.
        if (m_terminate.load(std::memory_order_acquire)) {
            emit(TRenderProgress{progressPercent()});
            return false;
        }
        // Reading the clock for each single pixel would be wasteful, so this path looks at it once
        // in 16 columns.
        if (done > 1 || (col & 15) == 0) {
            const auto now = Clock::now();
            if (now - lastPost >= kProgressInterval) {
                lastPost = now;
                emit(TRenderProgress{progressPercent()});
            }
        }
    }
    // Zeroed before the row is added to m_rowsFinished; the other order would let progressPercent
    // count its pixels twice for a moment.
    s.Column.store(0, std::memory_order_relaxed);
    // The release store pairs with the acquire load in rowFinished: whoever sees true also sees
    // the row's pixels.
    m_rowDone[static_cast<size_t>(row)].store(true, std::memory_order_release);
    emit(TRenderRow{m_rowsFinished.fetch_add(1, std::memory_order_acq_rel) + 1});
    if (partner >= 0) {
        m_rowDone[static_cast<size_t>(partner)].store(true, std::memory_order_release);
        emit(TRenderRow{m_rowsFinished.fetch_add(1, std::memory_order_acq_rel) + 1});
    }
    return true;
}

void TFinalRender::StopRenderThreads() {
    // A thread notices the flag after its current pixel or group, so the join waits at most for
    // that and the listener call. The flag stays set until startThreads clears it.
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

// Counts finished rows plus the current columns, doubled where a slot writes two rows. With W =
// 100, H = 50, 20 rows finished and one slot at column 64 with a partner, (2000 + 128) / 5000
// gives 42.56.
double TFinalRender::progressPercent() const {
    const double W = Picture.Width(), H = Picture.Height();
    if (W <= 0 || H <= 0) return 0;
    double done = static_cast<double>(m_rowsFinished.load(std::memory_order_acquire)) * W;
    for (int i = 0; i < m_prevThreads; ++i) {
        const TSlot& s = m_slots[static_cast<size_t>(i)];
        if (!s.Finished.load(std::memory_order_relaxed))
            done += s.Column.load(std::memory_order_relaxed) * (s.Partner.load(std::memory_order_relaxed) >= 0 ? 2.0 : 1.0);
    }
    // The counters are read one after another while threads move on, so the sum is no exact
    // snapshot and is capped.
    return std::min(100.0, done / (W * H) * 100);
}

double TFinalRender::lastRunSeconds() const {
    if (!m_started) return 0;
    const int64_t end = m_endTicks.load(std::memory_order_acquire);
    // An end of 0 means the run is still going, so the time is measured up to now.
    const Clock::time_point t = end == 0 ? Clock::now() : Clock::time_point(Clock::duration(end));
    return std::chrono::duration<double>(t - m_runStart).count();
}

double TFinalRender::elapsedSeconds() const { return m_earlierSeconds + lastRunSeconds(); }

double TFinalRender::remainingSeconds() const {
    const double p = progressPercent();
    if (p <= 0) return 0;
    // Assumes the rest goes at the average speed so far: 25 percent after 30 seconds gives 75 / 25
    // * 30 = 90 seconds. With no progress yet, the result is 0 instead of a division by zero.
    return std::round((100 - p) / p * elapsedSeconds());
}

}  // namespace kel
