#include "render/worker_thread.h"

#include "base/thread_priority.h"

namespace kel {

void lowerWorkerPriority(TWorkerPriority p) {
    // Just below normal: the window's thread wins whenever it wakes, so the window stays
    // responsive, yet a desktop busy with other programs does not starve the preview the
    // way a nice of 19 does (about 1/70 of a core beside one normal program).
    switch (p) {
    case TWorkerPriority::Idle: LowerThreadPriority(2); break;
    case TWorkerPriority::Lowest: LowerThreadPriority(1); break;
    case TWorkerPriority::Normal: break;
    }
}

TWorkerThread::TWorkerThread(TRoutine routine, int index, TWorkerPriority priority)
    : Index(index), m_routine(std::move(routine)), m_priority(priority) {
    m_thread = std::thread([this] { execute(); });
}

TWorkerThread::~TWorkerThread() {
    requestStop();
    {
        std::lock_guard lock(m_mutex);
        m_terminated = true;
    }
    m_cv.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void TWorkerThread::wake() {
    clearStop();
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    m_cv.notify_one();
}

void TWorkerThread::execute() {
    lowerWorkerPriority(m_priority);
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_signalled || m_terminated; });
            if (m_terminated) return;
            m_signalled = false;
        }
        m_routine(*this);
    }
}

}  // namespace kel
