#pragma once

// Internal to the parameter file: how files of older versions are read. Each function
// takes the file's version V (see fileVersion) and turns what an older program meant
// into what this one means.

#include "persistence/param_keys.h"

#include <optional>

namespace kel::param_format {

// Files of this version and below are not read.
inline constexpr int kNewestUnreadableVersion = 599;

// V: round(1000 x KelProgVersion), else the legacy KelVersion; nothing when neither parses.
std::optional<int> fileVersion(const TParamReader& in);

// The formula an older file's FormulaID stands for.
long long migrateFormulaID(long long id, int version);
// Parameters of formula `formulaID` (with `paramCount` rows) as older files meant them.
void migrateFormulaParams(TKelParams& p, int formulaID, int paramCount, int version);
// The bailout of formulas whose escape test changed.
void migrateBailout(TKelParams& p, int formulaID, int version);
// Contour numbers of the region lighting.
void migrateContours(TKelParams& p, int version);

// FldPattern, or its older form FldCentered; neither leaves the pattern unchanged.
void readFieldLinePattern(TParamReader& in, TKelParams& p);

} // namespace kel::param_format
