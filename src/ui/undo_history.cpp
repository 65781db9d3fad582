/*
 * Copies groups of parameters between documents and builds undo and redo on that copy. record()
 * stores the full document at the current ring position and steps forward; undo() steps back and
 * redo() forward, and both copy only the entry's groups out of the stored state. An entry's
 * description and groups sit in the slot holding the state before the change, and the state after
 * it belongs in the next slot. The two counts decide which slots are valid, so stale contents do
 * no harm.
 */
#include "ui/undo_history.h"

#include "ui/control_table.h"

#include <algorithm>

namespace kel {

namespace {

// The exterior texture block: patterns, skews, frequencies, blend, mix, wave,
// alternations, invert.
void CopyExteriorTexture(TKelParams& to, const TKelParams& from) {
    to.ExtPat1 = from.ExtPat1;
    to.ExtPat2 = from.ExtPat2;
    to.ExtSkew1 = from.ExtSkew1;
    to.ExtSkew2 = from.ExtSkew2;
    to.ExtFreqR = from.ExtFreqR;
    to.ExtFreqLong = from.ExtFreqLong;
    to.ExtBlend = from.ExtBlend;
    to.ExtMix = from.ExtMix;
    to.ExtPatWave = from.ExtPatWave;
    to.ExtWaveType = from.ExtWaveType;
    to.ExtAlt1 = from.ExtAlt1;
    to.ExtAlt2 = from.ExtAlt2;
    to.ExtFlipTexture = from.ExtFlipTexture;
}

void CopyFormula(TKelDocument& to, const TKelDocument& from) {
    TKelParams& t = to.P;
    const TKelParams& f = from.P;
    t.Main = f.Main;
    t.formula() = f.formula();
    t.Mandelmode = f.Mandelmode;
    t.MandelOption = f.MandelOption;
    t.UseSameCP = f.UseSameCP;
    t.Zoom = f.Zoom;
    t.Scale = f.Scale;
    t.CenterX = f.CenterX;
    t.CenterY = f.CenterY;
    t.ViewAngle = f.ViewAngle;
    t.FlipVertical = f.FlipVertical;
    t.FastMandel = f.FastMandel;
    t.FastJulia = f.FastJulia;
}

void CopyColouring(TKelDocument& to, const TKelDocument& from) {
    TKelParams& t = to.P;
    const TKelParams& f = from.P;
    // Taken before exterior() is overwritten below, since the old texture block may have to be put
    // back at the end.
    TExteriorParams keep = t.exterior();
    t.boundary() = f.boundary();
    t.exterior() = f.exterior();
    t.interior() = f.interior();
    t.inSet() = f.inSet();
    t.fieldLines() = f.fieldLines();
    t.turbulence() = f.turbulence();
    t.fibers() = f.fibers();
    t.OTEnabled = f.OTEnabled;
    t.OTMode = f.OTMode;
    t.OTNumTraps = f.OTNumTraps;
    for (size_t i = 0; i < t.OT.size(); ++i) {
        // Everything of a trap but its lighting.
        const TTrapLighting lighting = t.OT[i];
        t.OT[i] = f.OT[i];
        static_cast<TTrapLighting&>(t.OT[i]) = lighting;
    }
    to.ExtGradient = from.ExtGradient;
    to.IntGradient = from.IntGradient;
    to.BndGradient = from.BndGradient;
    to.FldGradient = from.FldGradient;
    to.OTGradient = from.OTGradient;
    // The texture block stays with lighting when the relief uses it and the colouring
    // does not.
    if (t.LightingEnabled && t.ExtBump != 0 && t.ExtTexture == 0) {
        // CopyExteriorTexture() works on whole parameter sets, so the saved exterior is wrapped in
        // a temporary one.
        TKelParams kept;
        kept.exterior() = keep;
        CopyExteriorTexture(t, kept);
    }
}

void CopyLighting(TKelDocument& to, const TKelDocument& from) {
    TKelParams& t = to.P;
    const TKelParams& f = from.P;
    t.lighting() = f.lighting();
    t.relief() = f.relief();
    t.lights() = f.lights();
    t.materials() = f.materials();
    t.fog() = f.fog();
    // Assigns only the lighting base of each trap; the rest of the trap belongs to colouring.
    for (size_t i = 0; i < t.OT.size(); ++i) static_cast<TTrapLighting&>(t.OT[i]) = f.OT[i];
    to.FogGradient = from.FogGradient;
    to.MatDiffGradient = from.MatDiffGradient;
    to.MatSpecGradient = from.MatSpecGradient;
    if (t.ExtBump != 0 && t.ExtTexture == 0 && !t.ExtFibers) CopyExteriorTexture(t, f);
}

}  // namespace

void CopyGroups(TKelDocument& to, const TKelDocument& from, int groups) {
    // All three bits must be set: 14 takes this path, while 6 copies formula and colouring one
    // after the other. The plain assignment also carries over what no group function copies.
    if ((groups & kGroupAll) == kGroupAll) {
        to = from;
        return;
    }
    if (groups & kGroupFormula) CopyFormula(to, from);
    if (groups & kGroupColouring) CopyColouring(to, from);
    if (groups & kGroupLighting) CopyLighting(to, from);
}

bool TUndoHistory::record(const void* control, bool mergeable, int groups, std::string description,
                          const TKelDocument& doc) {
    if (m_busy) return false;
    // A null control never merges, so such changes get an entry each time.
    if (mergeable && control && control == m_lastControl) return false;
    m_entries[static_cast<size_t>(m_position)] = {std::move(description), groups};
    m_slots[static_cast<size_t>(m_position)] = doc;
    m_position = next(m_position);
    // Thirteen records fill slots 0 to 12 and bring the position back to 0. The count stays at 12,
    // so undo reaches slots 12 down to 1 and slot 0 is free for the redo state.
    m_undoCount = std::min(m_undoCount + 1, kSteps);
    // A new change starts from the present state, so the steps undone before it can no longer be
    // redone.
    m_redoCount = 0;
    m_lastControl = control;
    return true;
}

int TUndoHistory::undo(TKelDocument& doc) {
    if (m_undoCount == 0) return 0;
    m_busy = true;
    const int p = prev(m_position);
    const int groups = m_entries[static_cast<size_t>(p)].Groups;
    // What redo brings back: the present state of the same groups.
    m_slots[static_cast<size_t>(m_position)] = doc;
    m_position = p;
    --m_undoCount;
    m_redoCount = std::min(m_redoCount + 1, kSteps);
    // The next edit of the same control must record again, or it could not be undone separately.
    m_lastControl = nullptr;
    CopyGroups(doc, m_slots[static_cast<size_t>(p)], groups);
    m_busy = false;
    return groups;
}

int TUndoHistory::redo(TKelDocument& doc) {
    if (m_redoCount == 0) return 0;
    m_busy = true;
    // Read before the position moves: the entry describing the change is in the slot being left,
    // the state to bring back in the one after it.
    const int groups = m_entries[static_cast<size_t>(m_position)].Groups;
    m_position = next(m_position);
    --m_redoCount;
    m_undoCount = std::min(m_undoCount + 1, kSteps);
    m_lastControl = nullptr;
    CopyGroups(doc, m_slots[static_cast<size_t>(m_position)], groups);
    m_busy = false;
    return groups;
}

void TUndoHistory::dropLatest() {
    if (m_undoCount == 0) return;
    // The dropped entry's slot becomes the current one, so the next record() overwrites it.
    m_position = prev(m_position);
    --m_undoCount;
    m_lastControl = nullptr;
}

void TUndoHistory::clear() {
    // The slots keep their old documents; with both counts at 0 nothing reads them before they are
    // written again.
    m_position = m_undoCount = m_redoCount = 0;
    m_lastControl = nullptr;
}

std::string TUndoHistory::latestDescription() const {
    return m_undoCount ? m_entries[static_cast<size_t>(prev(m_position))].Description : std::string();
}

std::string TUndoHistory::undoHint() const {
    return m_undoCount ? "Undo " + latestDescription() : "Undo";
}

std::string TUndoHistory::redoHint() const {
    // The entry to redo is at the position itself, whereas the one to undo is one slot before it.
    return m_redoCount ? "Redo " + m_entries[static_cast<size_t>(m_position)].Description : "Redo";
}

}  // namespace kel
