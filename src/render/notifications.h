#pragma once

// Notifications from the engine and its workers to the windows. Workers never call
// the user interface; they post a message code with two integer arguments to a
// listener, which queues it for the window's own thread.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace kel {

// Message codes.
inline constexpr uint32_t kMsgEngine = 0x8000;          // wParam: one of the sub-codes below
inline constexpr uint32_t kMsgPreviewDone = 0x8002;     // wParam: index of the last preview worker
inline constexpr uint32_t kMsgThumbProgress = 0x8004;   // wParam: worker index
inline constexpr uint32_t kMsgThumbDone = 0x8005;       // wParam: worker index
inline constexpr uint32_t kMsgRenderProgress = 0x800A;  // wParam: render slot
inline constexpr uint32_t kMsgRenderRow = 0x800B;       // wParam: render slot; lParam -1 is ignored
inline constexpr uint32_t kMsgBatchStep = 0x800C;
inline constexpr uint32_t kMsgNextBatchItem = 0x8014;   // the main window to itself

// Sub-codes of kMsgEngine (wParam).
inline constexpr intptr_t kEngCritPoints = 3;     // critical points known
inline constexpr intptr_t kEngFormulaOk = 4;      // lParam 1 when the degree is below 2
inline constexpr intptr_t kEngRecolourDone = 5;
inline constexpr intptr_t kEngFormulaInvalid = 6;
inline constexpr intptr_t kEngCyclesDone = 7;     // lParam 0 main picture, 1 thumbnail
inline constexpr intptr_t kEngOpenGradient = 10;  // lParam: gradient strip number

struct TEngineMessage {
    uint32_t Msg = 0;
    intptr_t WParam = 0;
    intptr_t LParam = 0;
};

// Receives posted messages. post() is called from any thread and must not block on
// the receiving window.
class TEngineListener {
public:
    virtual ~TEngineListener() = default;
    virtual void post(uint32_t msg, intptr_t wParam, intptr_t lParam) = 0;
};

// A listener that queues messages for the receiving thread to take in order.
class TMessageQueue final : public TEngineListener {
public:
    void post(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({msg, wParam, lParam});
    }
    std::optional<TEngineMessage> take() {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty()) return std::nullopt;
        TEngineMessage m = m_queue.front();
        m_queue.pop_front();
        return m;
    }
    size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }

private:
    mutable std::mutex m_mutex;
    std::deque<TEngineMessage> m_queue;
};

}  // namespace kel
