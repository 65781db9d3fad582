// The version migrations of the parameter file.

#include "persistence/param_migrations.h"

#include "formulas/formula.h"

namespace kel::param_format {

namespace {

// Contour numbers of files before 1202: 1 -> 0 and 4 -> 1 with the depth negated, 3 -> 1,
// 5 -> 4, 6 -> 3.
template <class D> void remapContour(int32_t& contour, D& depth) {
    switch (contour) {
    case 1:
        contour = 0;
        depth = -depth;
        break;
    case 3:
        contour = 1;
        break;
    case 4:
        contour = 1;
        depth = -depth;
        break;
    case 5:
        contour = 4;
        break;
    case 6:
        contour = 3;
        break;
    default:
        break;
    }
}

} // namespace

std::optional<int> fileVersion(const TParamReader& in) {
    std::string_view v;
    Extended x = 0;
    if (in.value("KelProgVersion", v) && ParseDecimal(v, x) && std::isfinite(x)) {
        x = std::nearbyint(1000 * x);
        if (x >= kVersionLimits.Lo && x <= kVersionLimits.Hi) return static_cast<int>(x);
    }
    long long n = 0;
    if (in.value("KelVersion", v) && ParseInteger(v, n) && n >= kVersionLimits.Lo &&
        n <= kVersionLimits.Hi)
        return static_cast<int>(n);
    return std::nullopt;
}

// Files from 4100 to 4200 wrote Devanian (5) as 57; files before 860 wrote it as 4.
long long migrateFormulaID(long long id, int version) {
    if (id == kFormulaCount && version > 4099 && version <= 4200) return 5;
    if (version < 860 && id == 4) return 5;
    return id;
}

// Devanian files before 860 with Param3 0 get Param5 1.
void migrateFormulaParams(TKelParams& p, int formulaID, int paramCount, int version) {
    if (version < 860 && formulaID == 5 && paramCount >= 5 && p.Param[2] == 0) p.Param[4] = 1;
}

// Files before 3101: formulas 18 to 20 read with a HighBail of at most 3.
void migrateBailout(TKelParams& p, int formulaID, int version) {
    if (version < 3101 && formulaID >= 18 && formulaID <= 20 && p.Main.HighBail > 3)
        p.Main.HighBail = 3;
}

void migrateContours(TKelParams& p, int version) {
    if (version >= 1202) return;
    remapContour(p.ExtContour, p.ExtDepth);
    remapContour(p.IntContour, p.IntDepth);
}

void readFieldLinePattern(TParamReader& in, TKelParams& p) {
    std::string_view v;
    if (in.value("FldPattern", v)) {
        in.integer("FldPattern", p.FldPattern, kUnchanged);
    } else if (in.value("FldCentered", v)) {
        bool centered = false;
        in.flag("FldCentered", centered, kUnchanged);
        p.FldPattern = centered ? 0 : 1;
    }
}

} // namespace kel::param_format
