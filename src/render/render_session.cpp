#include "render/render_session.h"

#include "shading/compositor.h"

#include <algorithm>
#include <chrono>

namespace kel {

namespace {

constexpr int kSampleSize = 56;

}  // namespace

TKelDraw::TKelDraw(TRenderListener listener, int threads)
    : m_listener(std::move(listener)),
      m_final([this](const TRenderEvent& e) {
          emit(e);
          if (std::holds_alternative<TRenderDone>(e)) {
              std::lock_guard lock(m_mutex);
              m_idleCv.notify_all();
          }
      }) {
    const int n = std::clamp(threads > 0 ? threads : DetectProcessorCount(), 1, kMaxThreads);
    for (int i = 0; i < n; ++i) {
        m_preview.push_back(std::make_unique<TWorkerThread>([this](TWorkerThread& w) { previewWorker(w); }, i,
                                                            TWorkerPriority::Idle));
        m_thumb.push_back(std::make_unique<TWorkerThread>([this](TWorkerThread& w) { thumbWorker(w); }, i,
                                                          TWorkerPriority::Lowest));
        m_sample.push_back(std::make_unique<TWorkerThread>([this](TWorkerThread& w) { sampleWorker(w); }, i,
                                                           TWorkerPriority::Lowest));
        m_recolour.push_back(std::make_unique<TWorkerThread>([this](TWorkerThread& w) { recolourWorker(w); }, i,
                                                             TWorkerPriority::Idle));
    }
    m_workerStats.resize(static_cast<size_t>(n));
    m_threadCount = n;
    m_samplePicture.SetSize(kSampleSize, kSampleSize);
    m_control = std::thread([this] { control(); });
}

TKelDraw::~TKelDraw() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_wantPreview.reset();
        m_wantRecolour.reset();
        m_wantThumb.reset();
        m_wantSample.reset();
        m_wantFinal.reset();
    }
    m_cv.notify_all();
    if (m_control.joinable()) m_control.join();
    for (auto* pool : {&m_preview, &m_thumb, &m_sample, &m_recolour})
        for (auto& w : *pool) w->requestStop();
    m_final.StopRenderThreads();
    // Join the workers before the members their routines touch are destroyed.
    m_preview.clear();
    m_thumb.clear();
    m_sample.clear();
    m_recolour.clear();
}

// --- settings ---

void TKelDraw::setPreviewSize(int option) {
    std::lock_guard lock(m_mutex);
    switch (option) {
    case 1: m_previewWidth = 640; m_previewHeight = 480; m_thumbWidth = 200; m_thumbHeight = 150; break;
    case 2: m_previewWidth = 960; m_previewHeight = 720; m_thumbWidth = 240; m_thumbHeight = 180; break;
    default: m_previewWidth = 800; m_previewHeight = 600; m_thumbWidth = 200; m_thumbHeight = 150; break;
    }
}

void TKelDraw::setPreviewSettings(const TPreviewSettings& settings) {
    std::lock_guard lock(m_mutex);
    m_settings = settings;
}

void TKelDraw::setThumbScale(Extended scale) {
    std::lock_guard lock(m_mutex);
    m_thumbScale = scale;
}

void TKelDraw::SetThreadCount(int n) {
    std::lock_guard lock(m_mutex);
    m_threadCount = std::clamp(n, 1, maxThreadCount());
}

// --- requests ---

void TKelDraw::StartPreview(const TKelDocument& doc) {
    {
        std::lock_guard lock(m_mutex);
        m_wantPreview = TPending{doc, ++m_seq};
        m_previewStopped = false;
    }
    m_cv.notify_all();
}

void TKelDraw::StopPreview() {
    std::lock_guard lock(m_mutex);
    // A request no worker has taken up ends here; running workers, or a preparation under
    // way, report their own end.
    const bool cancelled = m_wantPreview && !previewRunning() && !m_previewStarting;
    m_wantPreview.reset();
    m_previewStopped = true;
    stopPool(m_preview);
    if (cancelled) emit(TPreviewDone{});
}

void TKelDraw::StartRecolour(const TKelDocument& doc) {
    {
        std::lock_guard lock(m_mutex);
        m_wantRecolour = TPending{doc, ++m_seq};
    }
    m_cv.notify_all();
}

void TKelDraw::StartThumbRender(const TKelDocument& doc) {
    {
        std::lock_guard lock(m_mutex);
        m_wantThumb = TPending{doc, ++m_seq};
        m_thumbStopped = false;
    }
    m_cv.notify_all();
}

void TKelDraw::StopThumbRender() {
    std::lock_guard lock(m_mutex);
    const bool cancelled = m_wantThumb && !thumbRunning() && !m_thumbStarting;
    m_wantThumb.reset();
    m_thumbStopped = true;
    stopPool(m_thumb);
    if (cancelled) emit(TThumbDone{});
}

void TKelDraw::StartSampleRender(int column, int row, double zoom) {
    {
        std::lock_guard lock(m_mutex);
        m_wantSample = TSampleRequest{column, row, std::clamp(zoom, 1.0, 12.0)};
    }
    m_cv.notify_all();
}

void TKelDraw::StopSampleRender() {
    std::lock_guard lock(m_mutex);
    m_wantSample.reset();
    stopPool(m_sample);
}

void TKelDraw::startFinalRender(const TKelDocument& doc, const TFinalRenderRequest& request) {
    {
        std::lock_guard lock(m_mutex);
        m_wantFinal = TFinalRequest{doc, request, ++m_finalGeneration};
    }
    m_cv.notify_all();
}

void TKelDraw::stopFinalRender() {
    bool cancelled = false;
    {
        std::lock_guard lock(m_mutex);
        cancelled = m_wantFinal.has_value();
        m_wantFinal.reset();
        // A render the control thread is preparing right now sees this and does not start.
        ++m_finalGeneration;
    }
    {
        // Not under m_mutex: the render threads take it to report their end.
        std::lock_guard lock(m_finalMutex);
        m_final.StopRenderThreads();
    }
    // A render that never started still ends with one report, so its window can restore.
    if (cancelled) emit(TRenderDone{false, {}});
}

bool TKelDraw::resumeFinalRender(const TRenderOptions& options) {
    std::lock_guard lock(m_finalMutex);
    return m_final.Resume(options);
}

bool TKelDraw::idleLocked() const {
    return !m_starting && !m_wantPreview && !m_wantRecolour && !m_wantThumb && !m_wantSample && !m_wantFinal &&
           !previewRunning() && !recolourRunning() && !thumbRunning() && !sampleRunning() && !m_final.running();
}

void TKelDraw::waitIdle() {
    std::unique_lock lock(m_mutex);
    // Render threads report their end through the listener; a short timeout covers the
    // moment between their last event and their counter reaching zero.
    while (!idleLocked()) m_idleCv.wait_for(lock, std::chrono::milliseconds(20));
}

void TKelDraw::stopPool(std::vector<std::unique_ptr<TWorkerThread>>& pool) {
    for (auto& w : pool)
        if (w->busy()) w->requestStop();
}

void TKelDraw::poolEnded() {
    m_cv.notify_all();
    m_idleCv.notify_all();
}

// --- the control thread ---

void TKelDraw::control() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (!step(lock)) m_cv.wait(lock);
    }
}

bool TKelDraw::step(std::unique_lock<std::mutex>& lock) {
    // Runs `begin` without the lock; requests keep coming in meanwhile.
    auto run = [&](auto&& begin) {
        m_starting = true;
        lock.unlock();
        begin();
        lock.lock();
        m_starting = false;
        m_idleCv.notify_all();
        return true;
    };

    if (m_wantFinal) {
        TFinalRequest request = std::move(*m_wantFinal);
        m_wantFinal.reset();
        return run([&] { beginFinal(request); });
    }

    if (m_wantPreview) {
        // The preview rewrites the records the recolour reads, and without explore mode
        // it draws into the thumbnail picture.
        bool busy = false;
        if (previewRunning()) {
            stopPool(m_preview);
            busy = true;
        }
        if (recolourRunning()) {
            stopPool(m_recolour);
            busy = true;
        }
        if (!m_settings.ExploreMode && thumbRunning()) {
            stopPool(m_thumb);
            busy = true;
        }
        if (!busy) {
            TPending p = std::move(*m_wantPreview);
            m_wantPreview.reset();
            // A recolour asked for before this preview is part of it.
            if (m_wantRecolour && m_wantRecolour->Seq < p.Seq) m_wantRecolour.reset();
            m_previewStarting = true;
            run([&] { beginPreview(p.Doc); });
            m_previewStarting = false;
            // A stop that came after the preparation's own check, as the workers woke.
            if (m_previewStopped) stopPool(m_preview);
            return true;
        }
    }

    if (m_wantRecolour && !m_wantPreview && !previewRunning()) {
        if (recolourRunning()) {
            stopPool(m_recolour);
        } else {
            TPending p = std::move(*m_wantRecolour);
            m_wantRecolour.reset();
            return run([&] { beginRecolour(p.Doc); });
        }
    }

    if (m_wantThumb) {
        if (thumbRunning()) {
            stopPool(m_thumb);
        } else if (!m_settings.ExploreMode) {
            m_wantThumb.reset();  // the preview draws the thumbnail
        } else if (previewRunning() && m_thumbCopy) {
            // A preview started without explore mode still draws into the thumbnail.
        } else {
            TPending p = std::move(*m_wantThumb);
            m_wantThumb.reset();
            m_thumbStarting = true;
            run([&] { beginThumbnail(p.Doc); });
            m_thumbStarting = false;
            // A stop that came after the preparation's own check, as the workers woke.
            if (m_thumbStopped) stopPool(m_thumb);
            return true;
        }
    }

    if (m_wantSample) {
        if (sampleRunning()) {
            stopPool(m_sample);
        } else {
            TSampleRequest r = *m_wantSample;
            m_wantSample.reset();
            return run([&] { beginSample(r); });
        }
    }
    return false;
}

std::shared_ptr<const TPreparedFractal> TKelDraw::previewFractal() const {
    std::lock_guard lock(m_mutex);
    return m_previewFractal;
}

std::shared_ptr<const TPreparedFractal> TKelDraw::thumbFractal() const {
    std::lock_guard lock(m_mutex);
    return m_thumbFractal;
}

bool TKelDraw::previewComplete() const {
    std::lock_guard lock(m_mutex);
    return m_previewComplete && !previewRunning() && !m_starting;
}

void TKelDraw::setEnvMap(std::shared_ptr<const TEnvMap> map) {
    std::lock_guard lock(m_mutex);
    m_envMap = std::move(map);
}

std::shared_ptr<const TEnvMap> TKelDraw::envMap() const {
    std::lock_guard lock(m_mutex);
    return m_envMap;
}

TRegionStats TKelDraw::previewStats() const {
    std::lock_guard lock(m_mutex);
    return m_stats;
}

// --- final render ---

void TKelDraw::beginFinal(const TFinalRequest& request) {
    TPrepareOptions options;
    options.Purpose = TPreparePurpose::Final;
    options.Width = request.Request.Width;
    options.Height = request.Request.Height;
    options.CropRender = request.Request.CropRender;
    options.DepthMap = request.Request.DepthMap;
    TRenderOptions renderOptions = request.Request.Options;
    {
        std::lock_guard lock(m_mutex);
        options.PreviewHeight = m_previewHeight;
        options.PreAspectH = m_settings.PreAspectH;
        options.PreAspectV = m_settings.PreAspectV;
        options.Precision = m_settings.Precision;
        options.EnvMap = m_envMap;
        // A depth map takes its range from a complete preview; none runs while this
        // thread starts a render, as only this thread starts previews.
        if (options.DepthMap && m_previewComplete && !previewRunning()) {
            renderOptions.DepthGrid = m_grid.data();
            renderOptions.DepthGridSize = m_grid.size();
        }
    }
    std::shared_ptr<const TPreparedFractal> previous = previewFractal();
    std::shared_ptr<const TPreparedFractal> fractal = PrepareFractal(request.Doc, options, previous.get());
    std::lock_guard lock(m_finalMutex);
    {
        std::lock_guard stateLock(m_mutex);
        if (request.Generation != m_finalGeneration) {
            // Stopped (or replaced) while it was prepared.
            emit(TRenderDone{false, {}});
            return;
        }
    }
    if (!m_final.Render(fractal, renderOptions)) emit(TRenderDone{false, m_final.lastError()});
}

}  // namespace kel
