#pragma once

// Helpers of the render tests: a thread-safe recorder of render events, pictures compared
// pixel by pixel, and documents for small pictures.

#include "model/document.h"
#include "model/view.h"
#include "picture/alpha_plane.h"
#include "picture/fast_bmp.h"
#include "render/render_events.h"
#include "render/tiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace kel::test {

// Collects the events a session or a render sends, from any thread.
class EventRecorder {
public:
    TRenderListener listener() {
        return [this](const TRenderEvent& e) {
            {
                std::lock_guard lock(m_mutex);
                m_events.push_back(e);
            }
            m_cv.notify_all();
        };
    }

    std::vector<TRenderEvent> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The events of one type, in the order they came.
    template <class T>
    std::vector<T> all() const {
        std::vector<T> found;
        for (const TRenderEvent& e : events())
            if (const T* t = std::get_if<T>(&e)) found.push_back(*t);
        return found;
    }
    template <class T>
    int count() const {
        return static_cast<int>(all<T>().size());
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

    // Waits until an event of type T for which `match` holds (any, without one) has come.
    // The limit only keeps a deadlock from hanging the run; false when it passed.
    template <class T>
    bool waitFor(std::function<bool(const T&)> match = {}, std::chrono::seconds limit = std::chrono::seconds(120)) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] {
            for (const TRenderEvent& e : m_events)
                if (const T* t = std::get_if<T>(&e); t && (!match || match(*t))) return true;
            return false;
        });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<TRenderEvent> m_events;
};

// Waits until `done` holds, polling; false when the deadlock guard ran out.
inline bool pollUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline bool samePictures(const TFastBMP& a, const TFastBMP& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (!(a.Pixel(x, y) == b.Pixel(x, y))) return false;
    return true;
}

inline bool sameAlpha(const TAlphaPlane& a, const TAlphaPlane& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Row(y)[x] != b.Row(y)[x]) return false;
    return true;
}

// The pixels of the view rectangle that differ.
inline int differences(const TFastBMP& a, const TFastBMP& b, const TViewRect& rect) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return rect.width() * rect.height();
    int n = 0;
    for (int y = rect.Y0; y <= rect.Y1; ++y)
        for (int x = rect.X0; x <= rect.X1; ++x) n += a.Pixel(x, y) == b.Pixel(x, y) ? 0 : 1;
    return n;
}

inline TBGR bgr(TColorRec c) { return TBGR{c.B, c.G, c.R}; }

// The default Mandelbrot set with a small limit, centred on the main cardioid.
inline TKelDocument mandelDocument(int maxIterations = 300, Extended centerX = -0.6L) {
    TKelDocument doc;
    doc.P.Mandelmode = true;
    doc.P.Main.MaxIterationsM = maxIterations;
    doc.P.CenterX = centerX;
    doc.P.Scale = ScaleOfZoom(doc.P.Zoom);
    return doc;
}

// A Mandelbrot view deep inside the main cardioid: every pixel runs to the full limit, and
// a zoom beyond 2 makes the preview run every pass at that limit, so its coarse pass is slow.
inline TKelDocument slowCoarseDocument(int maxIterations = 200000) {
    TKelDocument doc = mandelDocument(maxIterations, -0.2L);
    doc.P.Zoom = 2.5L;
    doc.P.Scale = ScaleOfZoom(doc.P.Zoom);
    return doc;
}

}  // namespace kel::test
