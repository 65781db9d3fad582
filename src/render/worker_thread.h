#pragma once

// One persistent worker of a pool: sleeps until woken, runs its routine once, sleeps
// again. The routine reads the worker's own formula instance and stop request.

#include "formulas/formula.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kel {

enum class TWorkerPriority { Idle, Lowest, Normal };

// Lowers the calling thread's priority: idle workers below lowest ones.
void lowerWorkerPriority(TWorkerPriority p);

class TWorkerThread {
public:
    using TRoutine = std::function<void(TWorkerThread&)>;

    TWorkerThread(TRoutine routine, int index, TWorkerPriority priority);
    // Asks the routine to stop and joins the thread.
    ~TWorkerThread();
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

    // Clears the stop request and lets the routine run once.
    void wake();
    void requestStop() { m_stop.store(true, std::memory_order_relaxed); }
    bool stopRequested() const { return m_stop.load(std::memory_order_relaxed); }
    void clearStop() { m_stop.store(false, std::memory_order_relaxed); }
    bool busy() const { return m_busy.load(std::memory_order_acquire); }
    void setBusy(bool on) { m_busy.store(on, std::memory_order_release); }

    const int Index;
    // Set by the pool before waking; read only by this worker's routine.
    std::unique_ptr<TFormula> Formula;
    int ColFirst = 0, ColLast = -1;  // thumbnail and recolour workers
    int Row = 0;                     // sample workers: the row in hand

private:
    void execute();

    TRoutine m_routine;
    TWorkerPriority m_priority;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_busy{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
    bool m_terminated = false;
    std::thread m_thread;
};

}  // namespace kel
