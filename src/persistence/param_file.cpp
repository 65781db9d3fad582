// Reading, applying and writing a whole parameter list.

#include "persistence/param_file.h"

#include "persistence/param_keys.h"
#include "persistence/param_migrations.h"

#include "formulas/registry.h"
#include "model/document.h"
#include "model/view.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kel {

using namespace param_format;

namespace {

// A Scale this large carries more digits in its 15 decimals than Zoom in its 4.
constexpr Extended kPreciseScale = 1e-11L;
// Zoom's rounding to 4 decimals plus the Scale's own rounding, in zoom units.
constexpr Extended kZoomSlack = 1e-4L;
// Floor for a file that gives Scale without Zoom: the logarithm in readView needs a positive
// argument. A Scale of 0 becomes 1e-15, which is a zoom of about 15.4.
constexpr Extended kMinScale = 1e-15L;

// The formula a document is drawn with: its own when available, else Classic.
int drawnFormula(int id) { return FormulaAvailable(id) ? id : 0; }

// The parameter rows of an available formula, at most kMaxFormulaParams.
ParamDefs formulaRows(int id) {
    // The result of CreateFormula is used without a null check, so callers pass an id that
    // FormulaAvailable accepted or that came from drawnFormula.
    ParamDefs defs = CreateFormula(id)->GetParamDefs();
    // The cap keeps the row count usable as a bound for TKelParams::Param, which both the writing
    // and the reading loop index with it.
    if (defs.Rows.size() > static_cast<std::size_t>(kMaxFormulaParams))
        defs.Rows.resize(static_cast<std::size_t>(kMaxFormulaParams));
    return defs;
}

// Zoom is preferred; its 4 decimals are coarser than Scale's 15 for any picture up to a
// zoom of about 11, so a Scale that agrees with Zoom is kept as it is.
void readView(TParamReader& in, TKelParams& p) {
    std::string_view zoomText, scaleText;
    const bool hasZoom = in.value("Zoom", zoomText);
    const bool hasScale = in.value("Scale", scaleText);
    Extended scale = 0;
    // Scale is parsed even when Zoom decides, so a malformed Scale refuses the file in either
    // case. Its size is not limited here because the floor below deals with small and negative
    // values.
    if (hasScale && !in.parseReal("Scale", scaleText, kAnyReal, scale)) return;
    if (hasZoom) {
        Extended zoom = 0;
        if (!in.parseReal("Zoom", zoomText, kZoomLimits, zoom)) return;
        p.Zoom = zoom;
        p.Scale = ScaleOfZoom(zoom);
        // Compared with the zoom as it is written again (4 decimals): a file that gives
        // more decimals would otherwise keep its Scale now and lose it when saved.
        Extended written = zoom;
        ParseDecimal(FormatFixed(zoom, 4), written);
        // The size test comes first so that the logarithm is not taken of zero or a negative
        // number. With Zoom 1.0000, a Scale of 0.25001 gives 0.99998 and is kept; 0.251 gives
        // 0.99827, differs by more than the slack, and the Scale computed from Zoom stands.
        if (hasScale && scale >= kPreciseScale &&
            std::fabs(-std::log10(0.4L * scale) - written) <= kZoomSlack)
            p.Scale = scale;
        return;
    }
    if (!hasScale) {
        in.missing("Scale");
        return;
    }
    p.Scale = std::max(scale, kMinScale);
    // Zoom and Scale describe the same thing, so both are always set together: Scale 2.5 is zoom
    // 0, and 0.25 is zoom 1.
    p.Zoom = -std::log10(0.4L * p.Scale);
}

// FormulaID and Param1..Param10; the formula's rows give count, defaults and ranges. An
// unknown formula opens as Classic; a known one this build lacks refuses the file.
void readFormula(TParamReader& in, TKelParams& p, int version) {
    std::string_view v;
    long long id = 0;
    if (!in.value("FormulaID", v)) {
        in.missing("FormulaID");
        return;
    }
    // A negative id is refused here, while one that is too large passes and is turned into Classic
    // below.
    if (!in.parseInt("FormulaID", v, TLimits{0, kAnyInt.Hi}, id)) return;
    id = migrateFormulaID(id, version);
    // This comes after the migration, so the bound is applied to the migrated number, and before
    // the casts to int, which then cannot cut off a large value.
    if (id >= kFormulaCount) id = 0;
    if (!FormulaAvailable(static_cast<int>(id))) {
        std::string what = "formula ";
        what += FormatInteger(id);
        what += " (";
        what += FormulaInfo(static_cast<int>(id)).Name;
        what += ") is not available in this build";
        in.fail("FormulaID", what);
        return;
    }
    const ParamDefs defs = formulaRows(static_cast<int>(id));
    const int count = static_cast<int>(defs.Rows.size());
    for (int k = 1; k <= kMaxFormulaParams; ++k) {
        double& param = p.Param[static_cast<size_t>(k - 1)];
        // Parameters beyond the formula's rows are cleared; otherwise they would keep what the
        // document held for its previous formula.
        if (k > count) {
            param = 0;
            continue;
        }
        const TParamDef& row = defs.Rows[static_cast<size_t>(k - 1)];
        const std::string key = numberedKey("Param", k);
        if (!in.value(key, v)) {
            param = row.defaultValue();
            continue;
        }
        Extended x = 0;
        // ParseDecimal is called directly because parseReal would refuse infinite and out-of-range
        // numbers, which are to be clamped here.
        if (!ParseDecimal(v, x)) {
            in.fail(key, quoted(v, "is not a valid floating point value"));
            return;
        }
        // Number rows keep to their range; list rows to their items. A value that does
        // not compare (NaN) takes the lowest.
        double lo = row.MinValue, hi = row.MaxValue;
        if (row.isList()) {
            lo = row.firstItemValue();
            // List items are numbered consecutively from the first item's value: three options
            // starting at 0 accept 0 to 2. An empty list accepts its first value only.
            hi = row.Options.empty() ? lo : lo + static_cast<double>(row.Options.size()) - 1;
        }
        // NaN needs its own test, since std::clamp would hand it back unchanged: both of its
        // comparisons are false.
        param = std::isnan(x) ? lo : std::clamp(static_cast<double>(x), lo, hi);
    }
    p.FormulaID = static_cast<int>(id);
    // Runs last because it works on the parameter values as just read and clamped, together with
    // the migrated formula number.
    migrateFormulaParams(p, p.FormulaID, count, version);
}

} // namespace

std::string ProgramVersionText(const TProgramVersion& v) {
    std::string s = FormatInteger(v.Major);
    s += '.';
    if (v.Minor >= 0 && v.Minor <= 9) s += '0';
    AppendInteger(s, v.Minor);
    AppendInteger(s, v.Release);
    if (v.Build != 0) AppendInteger(s, v.Build);
    return s;
}

// Mandelmode, OTEnabled and LightingEnabled decide which groups are written. ReadParams branches
// on the same three switches, so a group added or moved here needs the same condition there.
void WriteParams(const TKelDocument& doc, TParamLines& lines) {
    const TKelParams& p = doc.P;
    TParamWriter out(lines);

    out.text("KelProgVersion", ProgramVersionText());
    out.flag("Mandelmode", p.Mandelmode);
    out.integer("MaxIterations", p.Main.MaxIterations);
    out.integer("MaxIterationsM", p.Main.MaxIterationsM);
    out.real("HighBail", p.Main.HighBail, 3);
    out.real("LowBail", p.Main.LowBail, 3);
    // A constant that comes from no field of the document; ReadParams itself does not ask for this
    // key.
    out.text("InteriorRes", "160");
    out.real("Scale", p.Scale, 15);
    out.real("Zoom", p.Zoom, 4);
    out.real("CenterX", p.CenterX, 18);
    out.real("CenterY", p.CenterY, 18);
    out.flag("FlipVertical", p.FlipVertical);
    out.real("ViewAngle", p.ViewAngle, 4);
    out.text("ShowRegions", showRegionsText(p));

    if (p.Mandelmode) {
        out.integer("MandelOption", p.MandelOption);
        out.flag("UseSameCP", p.UseSameCP);
        out.integer("MandelCritPoint1", p.Main.MandelCritPoint1);
        out.integer("MandelCritPoint2", p.Main.MandelCritPoint2);
    } else {
        out.real("CReal", p.Main.CReal, 18);
        out.real("CImag", p.Main.CImag, 18);
    }

    // Name, number and row count all come from this one id, so they agree with each other even
    // when Classic stands in for an unavailable formula.
    const int id = drawnFormula(p.FormulaID);
    out.text("FormulaName", FormulaInfo(id).Name);
    out.integer("FormulaID", id);
    const int count = static_cast<int>(formulaRows(id).Rows.size());
    for (int k = 1; k <= count; ++k)
        out.real(numberedKey("Param", k), p.Param[static_cast<size_t>(k - 1)], 10);

    colouringKeys(out, p);
    // The same clamp is applied where colouringKeys writes OTNumTraps, so the number in the file
    // matches the number of trap groups that follow and stays within the arrays.
    const int traps = std::clamp(p.OTNumTraps, 1, kMaxOrbitTraps);
    if (p.OTEnabled) {
        for (int t = 0; t < traps; ++t) {
            trapKeys(out, p.OT[static_cast<size_t>(t)], t);
            out.gradient(trapKey("OTGradient", t), doc.OTGradient[static_cast<size_t>(t)]);
        }
    }

    out.gradient("BndGradient", doc.BndGradient);
    out.gradient("ExtGradient", doc.ExtGradient);
    out.gradient("IntGradient", doc.IntGradient);
    out.gradient("FldGradient", doc.FldGradient);
    out.flag("LightingEnabled", p.LightingEnabled);
    // Without lighting the file ends here. Reading such a file leaves the document's lights,
    // materials and fog as they were.
    if (!p.LightingEnabled) return;

    lightingKeys(out, p);
    if (p.OTEnabled) {
        // With SyncOT only the first trap's lighting keys are written, and ReadParams asks for
        // just that one group.
        const int lit = p.SyncOT ? 1 : traps;
        for (int t = 0; t < lit; ++t)
            trapLightingKeys(out, p.OT[static_cast<size_t>(t)], t);
    }
    // Light0 is written without angles and is not counted in NumLights; the numbered lights start
    // at index 1 of the same array.
    out.text("Light0", lightText(p.Lights[0], false));
    const int lights = std::clamp(p.NumLights, 0, kMaxLights);
    out.integer("NumLights", lights);
    for (int n = 1; n <= lights; ++n)
        out.text(numberedKey("Light", n), lightText(p.Lights[static_cast<size_t>(n)], true));
    out.flag("MatSync", p.MatSync);
    // Materials above this count are left out. When the file is read, each missing one becomes a
    // copy of material 1.
    const int materials = materialsInUse(p);
    for (int k = 1; k <= materials; ++k) {
        const auto i = static_cast<size_t>(k - 1);
        out.text(numberedKey("Mat", k), materialText(p.Mats[i]));
        out.gradient(numberedKey("MatDiffGradient", k), doc.MatDiffGradient[i]);
        out.gradient(numberedKey("MatSpecGradient", k), doc.MatSpecGradient[i]);
    }
    out.real("FogAmt", p.FogAmt, 2);
    out.real("FogStart", p.FogStart, 1);
    out.real("FogCurve", p.FogCurve, 3);
    out.gradient("FogGradient", doc.FogGradient);
}

TParamResult ReadParams(const TParamLines& lines, TKelDocument& doc, std::string_view source) {
    TParamResult result;
    TParamReader in(lines, source);

    // The version comes first because the formula, bailout and contour migrations below all depend
    // on it.
    const std::optional<int> version = fileVersion(in);
    if (!version || *version <= kNewestUnreadableVersion) {
        result.Status = TParamStatus::NoVersion;
        result.Version = version.value_or(0);
        result.Message =
            std::string(source) +
            (version
                 ? ": the parameter file's version is too old to be read"
                 : ": not a parameter file (no usable \"KelProgVersion\" or \"KelVersion\" key)");
        return result;
    }
    const int V = *version;
    result.Version = V;

    // Everything is read into a copy, which replaces the document only when all is good.
    TKelDocument d = doc;
    TKelParams& p = d.P;
    in.flag("Mandelmode", p.Mandelmode, kUnchanged);
    in.integer("MaxIterations", p.Main.MaxIterations, kRequired, kIterLimits);
    // The default is the MaxIterations just read, so the order of these two lines matters: a file
    // with 500 and no MaxIterationsM gets 500 for both.
    in.integer("MaxIterationsM", p.Main.MaxIterationsM, dflt(p.Main.MaxIterations), kIterLimits);
    in.real("HighBail", p.Main.HighBail, 3, kRequired, kBailLimits);
    in.real("LowBail", p.Main.LowBail, 3, kRequired, kBailLimits);
    // The reader keeps its first error, but helpers such as readView do not look for an earlier
    // one themselves, hence the ok() tests before them.
    if (in.ok()) readView(in, p);
    in.real("CenterX", p.CenterX, 18, kRequired);
    in.real("CenterY", p.CenterY, 18, kRequired);
    in.flag("FlipVertical", p.FlipVertical, dflt(0));
    in.real("ViewAngle", p.ViewAngle, 4, dflt(0));
    if (in.ok()) readShowRegions(in, p);

    if (p.Mandelmode) {
        in.integer("MandelOption", p.MandelOption, kUnchanged);
        // Read as a number rather than a flag because only positive values switch it on: -1 means
        // off here, while flag() would take it as on.
        long long same = 0;
        in.integer("UseSameCP", same, dflt(0));
        p.UseSameCP = same > 0;
        in.integer("MandelCritPoint1", p.Main.MandelCritPoint1, kUnchanged);
        in.integer("MandelCritPoint2", p.Main.MandelCritPoint2, kUnchanged);
    } else {
        in.real("CReal", p.Main.CReal, 18, kUnchanged);
        in.real("CImag", p.Main.CImag, 18, kUnchanged);
    }

    if (in.ok()) readFormula(in, p, V);
    // Needs the FormulaID that readFormula has just set. It also runs after a failed read, where
    // it changes only the copy that is then dropped.
    migrateBailout(p, p.FormulaID, V);

    colouringKeys(in, p);
    if (p.OTEnabled) {
        // colouringKeys has clamped OTNumTraps, even after an error, so the index stays within the
        // trap arrays. Traps beyond the count keep the document's values.
        for (int t = 0; t < p.OTNumTraps; ++t) {
            trapKeys(in, p.OT[static_cast<size_t>(t)], t);
            in.gradient(trapKey("OTGradient", t), d.OTGradient[static_cast<size_t>(t)]);
        }
    }

    in.gradient("BndGradient", d.BndGradient);
    in.gradient("ExtGradient", d.ExtGradient);
    in.gradient("IntGradient", d.IntGradient);
    in.gradient("FldGradient", d.FldGradient);
    in.flag("LightingEnabled", p.LightingEnabled, dflt(0));

    if (in.ok() && p.LightingEnabled) {
        lightingKeys(in, p);
        // The key accepts small and negative numbers, and all below 0.09 mean no correction: 0.05
        // becomes 1.
        if (p.EnvMapGamma < 0.09f) p.EnvMapGamma = 1;
        migrateContours(p, V);
        if (p.OTEnabled) {
            const int lit = p.SyncOT ? 1 : p.OTNumTraps;
            for (int t = 0; t < lit; ++t)
                trapLightingKeys(in, p.OT[static_cast<size_t>(t)], t);
        }
        if (in.ok()) readLight(in, "Light0", p.Lights[0], false);
        // Stays 0 when an earlier key failed, so the loop over the numbered lights is skipped.
        // Otherwise kLightCountLimits has to keep the count within the Lights array.
        long long lights = 0;
        if (in.ok()) {
            in.integer("NumLights", lights, kRequired, kLightCountLimits);
            p.NumLights = static_cast<int32_t>(lights);
        }
        for (int n = 1; n <= lights && in.ok(); ++n)
            readLight(in, numberedKey("Light", n), p.Lights[static_cast<size_t>(n)], true);
        in.flag("MatSync", p.MatSync, dflt(0));
        // Ascending order is required: material 1 and its gradients must be final before later
        // materials copy them. A missing Mat1 leaves the document's material.
        for (int k = 1; k <= kMaterialCount && in.ok(); ++k) {
            const auto i = static_cast<size_t>(k - 1);
            const std::string key = numberedKey("Mat", k);
            if (auto r = in.raw(key); r && !r->empty()) {
                // Parsed into a temporary, since readMaterial changes its target field by field
                // and may fail halfway.
                TMaterialRec m = p.Mats[i];
                if (readMaterial(in, key, *r, m)) p.Mats[i] = m;
            } else if (k > 1) {
                p.Mats[i] = p.Mats[0];
            }
            const TGradAbsent rule = k > 1 ? TGradAbsent::CopyOf : TGradAbsent::Unchanged;
            in.gradient(numberedKey("MatDiffGradient", k), d.MatDiffGradient[i], rule,
                        &d.MatDiffGradient[0]);
            in.gradient(numberedKey("MatSpecGradient", k), d.MatSpecGradient[i], rule,
                        &d.MatSpecGradient[0]);
        }
        in.real("FogAmt", p.FogAmt, 2, dflt(0));
        in.real("FogStart", p.FogStart, 1, dflt(0));
        in.real("FogCurve", p.FogCurve, 3, dflt(0));
        in.gradient("FogGradient", d.FogGradient, TGradAbsent::Grey);
    }

    // One test at the end is enough, because the reader holds on to the first error whatever is
    // called after it.
    if (!in.ok()) {
        result.Status = TParamStatus::Refused;
        result.Message = in.error();
        return result;
    }

    doc = std::move(d);
    return result;
}

std::string ParamLinesText(const TParamLines& lines) {
    std::size_t size = 0;
    // The 2 stands for the CR LF added to each line, so the text is built with a single
    // allocation.
    for (const auto& l : lines)
        size += l.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& l : lines) {
        text += l;
        text += "\r\n";
    }
    return text;
}

TParamLines SplitParamLines(std::string_view text) {
    TParamLines lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(pos));
            break;
        }
        lines.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
        // A CR followed by LF counts as one line end, while two LFs in a row count as two: "a", CR
        // LF, CR LF, "b" gives "a", an empty line and "b".
        if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    }
    return lines;
}

// Looks at the key alone, so a line such as "KelVersion=" with no number counts too; whether the
// version is usable is decided in ReadParams. Blanks around the key are not trimmed and prevent a
// match.
bool HasVersionKey(const TParamLines& lines) {
    for (const auto& l : lines) {
        const auto eq = l.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lowerAscii(std::string_view(l).substr(0, eq));
        if (key == "kelversion" || key == "kelprogversion") return true;
    }
    return false;
}

} // namespace kel
