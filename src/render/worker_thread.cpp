#include "render/worker_thread.h"

#include "base/thread_priority.h"

namespace kel {

void lowerWorkerPriority(TWorkerPriority p) {
    // Below the window's thread, so that painting and gestures go first, but not at the
    // bottom: where the desktop does not schedule programs in groups (autogroup, an
    // application cgroup) a nice of 19 beside one busy program at nice 0 leaves a worker
    // about 1/70 of a core and the preview starves; at 10 it keeps about 1/10.
    switch (p) {
    case TWorkerPriority::Idle: LowerThreadPriority(10); break;
    case TWorkerPriority::Lowest: LowerThreadPriority(8); break;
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
