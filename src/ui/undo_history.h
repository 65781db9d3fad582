#pragma once

// Undo and redo by group snapshots. A change records the state of the groups it touches
// (formula, colouring, lighting, or all) before it happens; undo puts those groups back as
// a whole and keeps the state it replaced for redo. Twelve steps are kept in a ring of
// thirteen slots: the slot at the position always holds the state redo brings back, so
// it is never one that undo needs.
//
// The same group copy serves the memory spots: CopyGroups(doc, spot, groups) restores a
// group from a stored document.

#include "model/document.h"

#include <array>
#include <string>

namespace kel {

// Copies the groups in `groups` (kGroupFormula 2, kGroupColouring 4, kGroupLighting 8;
// 14 is the whole document) from `from` into `to`. The exterior texture block belongs to
// both colouring and lighting: it follows the group that actually uses it (colouring
// unless the exterior relief uses it without texture colouring).
void CopyGroups(TKelDocument& to, const TKelDocument& from, int groups);

class TUndoHistory {
public:
    static constexpr int kSlots = 13;
    static constexpr int kSteps = kSlots - 1;

    // Records the state `doc` before a change of `groups` made by `control`. A run of
    // edits of one text-entry control (mergeable) records once: its snapshot is the
    // state before the first edit. Ignored while an undo or redo is applied. True when
    // an entry was recorded.
    bool record(const void* control, bool mergeable, int groups, std::string description, const TKelDocument& doc);
    // Puts back the groups of the latest entry into `doc`; the groups, or 0 when there
    // was nothing to undo.
    int undo(TKelDocument& doc);
    int redo(TKelDocument& doc);
    // Forgets the latest entry without touching the document (a cancelled dialog that
    // has already put its state back, a failed paste).
    void dropLatest();
    // Ends a run of edits: the next edit of the same control records again.
    void endRun() { m_lastControl = nullptr; }
    // Forgets what redo would bring back (a cancelled dialog leaves nothing to redo).
    void clearRedo() { m_redoCount = 0; }
    void clear();

    int undoCount() const { return m_undoCount; }
    int redoCount() const { return m_redoCount; }
    // The texts of the undo and redo buttons' hints: "Undo " + the entry, or "Undo".
    std::string undoHint() const;
    std::string redoHint() const;
    // The description of the entry undo would take back ("" when none).
    std::string latestDescription() const;
    // The control of the most recent entry (null after undo and redo).
    const void* lastControl() const { return m_lastControl; }
    bool busy() const { return m_busy; }

private:
    struct TEntry {
        std::string Description;
        int Groups = 0;
    };
    static int prev(int p) { return (p + kSlots - 1) % kSlots; }
    static int next(int p) { return (p + 1) % kSlots; }

    std::array<TEntry, kSlots> m_entries{};
    std::array<TKelDocument, kSlots> m_slots{};
    int m_position = 0;
    int m_undoCount = 0, m_redoCount = 0;
    const void* m_lastControl = nullptr;
    bool m_busy = false;
};

}  // namespace kel
