#pragma once

// The parameter controls as data: one row per control, naming the parameter it edits,
// its range and steps, the undo group and text, how far a change has to travel, and its
// hint. The pages are built from these rows; a control is a row, not a handler.

#include "model/document.h"
#include "ui/drag_math.h"

#include <functional>
#include <string>
#include <vector>

namespace kel {

// Undo groups: which snapshot an edit records.
enum TUndoGroup : int { kGroupFormula = 2, kGroupColouring = 4, kGroupLighting = 8, kGroupAll = 14 };

// How a change reaches the preview (bits).
enum TPropagation : unsigned {
    kPropDeferred = 1,      // restart on the next preview tick
    kPropNow = 2,           // restart at once
    kPropRecolour = 4,      // reshade the stored pixel results
    kPropJuliaOnly = 8,     // in Julia mode the restart keeps the Mandelbrot cache
    kPropCritPoints = 16,   // the critical points are stale
    kPropJuliaBasins = 32,  // in Julia mode the basin analysis is stale
    // The restart applies only in Julia mode or where the Mandelbrot interior is in use;
    // otherwise the value is only stored.
    kPropOnlyJuliaOrInterior = 64,
    // The iterations rule: no restart when a higher limit cannot change the picture.
    kPropIterationsRule = 128,
    // A view value: held pending and copied into the view when the preview restarts, so
    // that an edit in progress never disturbs the view the shown picture was made with.
    kPropPendingView = 256,
    // The restart applies only in Mandelbrot mode; in Julia mode the value is only stored.
    kPropOnlyMandel = 512,
    // The restart applies only in Julia mode or for a formula of degree 2 or more (the
    // fibers); otherwise the value is only stored.
    kPropOnlyJuliaOrDegree2 = 1024,
};

// Real and Integer: drag fields. List: a drop-down list storing FirstItemValue + its
// index. Check: a check box (0 or 1). Radio: one button of a group sharing the key; it
// writes RadioValue when chosen. PickList: names shown alphabetically, each storing its
// number from ItemValues.
enum class TControlKind { Real, Integer, List, Check, Radio, PickList };

struct TControlDesc {
    std::string Name;     // object name of the control
    // Parameter key it writes (the mode's key where it depends on it); a control that
    // writes more than one key lists them separated by commas.
    std::string Key;
    std::string Caption;  // label beside it
    TControlKind Kind = TControlKind::Real;
    TDragSpec Drag;       // range, increment, decimals, speeds, wrap, ratio, reset value
    int Group = kGroupFormula;
    std::string UndoText;
    unsigned Propagation = 0;
    std::string Hint;  // "short|long", or one text for both
    std::vector<std::string> Items;  // list rows: entry i stores FirstItemValue + i
    int FirstItemValue = 0;
    std::vector<int> ItemValues;  // pick list: the stored number of each shown name
    int RadioValue = 0;           // radio button: the value it writes
    // Reads and writes the parameter with the control's conversion (rounded integer,
    // extended, double, flag). A control without Get shows a setting, not a parameter.
    long double (*Get)(const TKelDocument& doc, int index) = nullptr;
    void (*Set)(TKelDocument& doc, int index, long double v) = nullptr;
    int Index = 0;  // passed to Get and Set (the parameter number of a formula row)
    // A writer for an edit that is more than one number (a gradient from its editor);
    // used instead of Set when given.
    std::function<void(TKelDocument& doc)> Apply;
};

// The " General" and " Julia" rows of the "Formula" page (iterations, bailouts, C).
const std::vector<TControlDesc>& FormulaPageControls();
// The " View" rows (zoom, centre, flip, angle) and the Mandelbrot rows (interior
// override, critical point, "Use Same") of the "Formula" page. View rows carry
// Index 0 zoom, 1 centre x, 2 centre y, 3 angle (their pending slot).
const std::vector<TControlDesc>& FormulaViewControls();
// The second critical point index for the first: its pair partner (the lowest bit
// flipped), or the first itself when one point serves both.
int32_t SecondCritPoint(int32_t first, bool useSame);

// The ten formula parameter rows for formula `formulaId`: only its first ParamCount rows,
// configured from its parameter definitions.
std::vector<TControlDesc> FormulaParameterControls(int formulaId);
// Every row of the "Coloring" page (orbit traps excepted).
const std::vector<TControlDesc>& ColouringPageControls();
// The row named `name` of the "Coloring" page, or null.
const TControlDesc* ColouringControl(const std::string& name);

// A pick list's names and stored numbers from its documented "Name=number, ..." text.
struct TPickTable {
    std::vector<std::string> Names;
    std::vector<int> Values;
};
TPickTable ParsePickTable(const char* text);
// The pick lists of the exterior (both patterns) and of the interior patterns.
const TPickTable& ExteriorPatternTable();
const TPickTable& InteriorPattern1Table();
const TPickTable& InteriorPattern2Table();

// The iterations field's reset value in a mode for a formula (its suggested count, else
// 256 for Mandelbrot and 1024 for Julia).
int IterationsResetValue(int formulaId, bool mandelmode);

}  // namespace kel
