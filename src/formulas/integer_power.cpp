/*
 * Turns the user's parameters into the constants, term lists and fold settings that the
 * power-based formulas iterate with, and supplies the rows that describe those parameters. A
 * Prepare runs the base Prepare first, then reads parameters by number, derives its members and
 * sets Ctx.Degree; it returns false for values or combinations the formula cannot use. Parameter k
 * is row k of the same class's GetParamDefs, so moving a row means renumbering the reads in
 * Prepare. The row tables are function-local statics, built on the first call and shared by the
 * instances of a class.
 */
#include "formulas/integer_power.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kel {

namespace {

// Number row of the fold and warp formulas: the real-power row's 4 decimals, step 0.0001.
TParamDef FineRow(std::string name, double minValue, double maxValue, double defValue) {
    return PowerRow(std::move(name), defValue, minValue, maxValue);
}

TComplex unitAt(Extended radians) { return {std::cos(radians), std::sin(radians)}; }

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// A non-finite parameter would turn every orbit into NaN; refuse it up front.
bool finiteParams(const TFormulaContext& ctx, int count) {
    for (int k = 0; k < count; ++k)
        if (!std::isfinite(ctx.FormulaParams[static_cast<size_t>(k)])) return false;
    return true;
}

}  // namespace

namespace detail {

// Inserts a term so that the list stays sorted by rising |exponent|, the positive exponent first
// on a tie: adding 6, -1, 1 stores 1, -1, 6. A zero coefficient, or a term offered when the list
// is full, leaves the sum unchanged. Equal exponents are not merged; they stay separate terms in
// the order they were added.
void TPowerSum::add(Extended coef, int exp) noexcept {
    if (coef == 0 || m_Count == kCapacity) return;
    const auto before = [](int a, int b) {  // a is evaluated strictly before b
        return std::abs(a) < std::abs(b) || (std::abs(a) == std::abs(b) && a > 0 && b < 0);
    };
    // Larger terms shift up one slot from the end until the place for the new one is free.
    int k = m_Count;
    while (k > 0 && before(exp, m_Terms[static_cast<size_t>(k - 1)].Exp)) {
        m_Terms[static_cast<size_t>(k)] = m_Terms[static_cast<size_t>(k - 1)];
        --k;
    }
    m_Terms[static_cast<size_t>(k)] = {coef, exp};
    ++m_Count;
}

// Differentiates term by term, dropping constants. Results go through add because lowering the
// exponents can change their order: 2, -2, 3 become 1, -3, 2, which must be stored as 1, 2, -3.
TPowerSum TPowerSum::derivative() const noexcept {
    TPowerSum d;
    for (int k = 0; k < m_Count; ++k) {
        const TPowerTerm& t = m_Terms[static_cast<size_t>(k)];
        if (t.Exp != 0) d.add(t.Coef * t.Exp, t.Exp - 1);
    }
    return d;
}

}  // namespace detail

bool TFCubic::Prepare() {
    TFormula::Prepare();
    Ctx.Degree = 3;
    return true;
}

const ParamDefs& TFPower::GetParamDefs() const {
    // The value of a list item is its position, which Prepare uses as an index into kPowers, so
    // these texts and that table must keep the same order and length.
    static const ParamDefs defs{
        {ListRow("Power N", 0, 0, {"3", "4", "5", "6", "7", "8", "9", "10", "12", "16", "24", "32", "64"}),
         AbsModeRow()},
        0};
    return defs;
}

bool TFPower::Prepare() {
    TFormula::Prepare();
    if (!finiteParams(Ctx, 2)) return false;
    const int item = intParam(1);
    // The range check has to come before the lookup, since the item is used directly as an array
    // index.
    if (!inRange(item, 0, static_cast<int>(kPowers.size()) - 1)) return false;
    m_N = kPowers[static_cast<size_t>(item)];
    // Factor of the second derivative of z^N, N(N-1): 12 for N = 4.
    m_NN1 = static_cast<Extended>(m_N) * (m_N - 1);
    Ctx.Degree = m_N;
    setAbsMode(2);
    m_Abs = activeAbsMode(Ctx);
    return true;
}

const ParamDefs& TFBurningShip::GetParamDefs() const {
    static const ParamDefs defs{{AbsModeRowNoOff(1), AngleRow("Axis angle")}, 0};
    return defs;
}

bool TFBurningShip::Prepare() {
    TFormula::Prepare();
    if (!finiteParams(Ctx, 2)) return false;
    setAbsMode(1);
    // The list has no "Off": a value below its first item still folds.
    if (Ctx.AbsMode < 1) {
        Ctx.AbsMode = 1;
        Ctx.AbsOn = true;
    }
    m_Abs = Ctx.AbsMode;
    const Extended theta = param(2) * kDegToRad;
    m_Cos = std::cos(theta);
    m_Sin = std::sin(theta);
    return true;
}

const ParamDefs& TFPolyAmbi3::GetParamDefs() const {
    static const ParamDefs defs{{IntRow("N integer", -16, 16, 6), CoefRow("A (z^N)", 1),
                                 IntRow("M integer", -16, 16, 1), CoefRow("B (z^M)", 1),
                                 IntRow("P integer", -16, 16, 0), CoefRow("D (z^P)", 0), AbsModeRow()},
                                0};
    return defs;
}

bool TFPolyAmbi3::Prepare() {
    TFormula::Prepare();
    if (!finiteParams(Ctx, 7)) return false;
    int exps[3] = {intParam(1), intParam(3), intParam(5)};
    const double coefs[3] = {param(2), param(4), param(6)};
    // The sums are emptied first because add only appends; a second Prepare on the same instance
    // would otherwise keep the old terms.
    m_F.clear();
    int degree = 0;
    bool anyTerm = false;
    for (int k = 0; k < 3; ++k) {
        if (!inRange(exps[k], -16, 16)) return false;
        // A term with coefficient 0 also loses its exponent, so that an unused negative exponent
        // cannot count in the lowest-exponent test below.
        if (coefs[k] == 0) exps[k] = 0;
        if (exps[k] == 0) continue;
        m_F.add(coefs[k], exps[k]);
        // The first kept exponent replaces the initial 0 instead of being compared with it, so
        // exponents -5 and -3 give degree -3, not 0.
        degree = anyTerm ? std::max(degree, exps[k]) : exps[k];
        anyTerm = true;
    }
    if (!anyTerm) degree = -20;
    m_F1 = m_F.derivative();
    m_F2 = m_F1.derivative();
    Ctx.Degree = degree;
    setAbsMode(7);
    m_Abs = activeAbsMode(Ctx);

    const int lowest = std::min({exps[0], exps[1], exps[2]});
    // Constant and unused terms count here as exponent 0. A lone z^1 has degree 1 and lowest 0 and
    // is refused; a lone z^-1 passes through its negative exponent.
    const bool growsEnough = degree > 1 || lowest < 0 || degree - lowest > 1.5;
    const bool hasTerm = param(1) * param(2) != 0 || param(3) * param(4) != 0 || param(5) * param(6) != 0;
    return growsEnough && hasTerm;
}

const ParamDefs& TFDevanian::GetParamDefs() const {
    static const ParamDefs defs{{IntRow("N integer", 1, 6, 2), IntRow("M integer", 1, 6, 2),
                                 CoefRow("A (z^N)", 1, 10), CoefRow("B (/z^M)", 0.1, 10), AbsModeRow(),
                                 AngleRow("A Angle"), AngleRow("B Angle")},
                                0};
    return defs;
}

bool TFDevanian::Prepare() {
    TFormula::Prepare();
    if (!finiteParams(Ctx, 7)) return false;
    const int n = intParam(1), m = intParam(2);
    // Checked before they are kept: the power table holds exponents up to 8.
    if (!inRange(n, 1, kMaxPower) || !inRange(m, 1, kMaxPower)) return false;
    m_N = n;
    m_M = m;
    const double a = param(3), b = param(4);
    m_A = polarDeg(a, param(6));
    m_B = polarDeg(b, param(7));
    // Coefficients of the derivatives of A z^N + B z^-M. BM is stored positive although the first
    // derivative carries -M; the second derivative has +M(M+1), so M = 2 gives 6B.
    m_AN = static_cast<Extended>(m_N) * m_A;
    m_BM = static_cast<Extended>(m_M) * m_B;
    m_AN2 = static_cast<Extended>(m_N) * (m_N - 1) * m_A;
    m_BM2 = static_cast<Extended>(m_M) * (m_M + 1) * m_B;
    Ctx.Degree = a != 0 ? m_N : -m_M;
    setAbsMode(5);
    m_Abs = activeAbsMode(Ctx);
    // At least one coefficient must be nonzero, and without the B term N must exceed 1, since A z
    // alone is linear.
    return (a != 0 || b != 0) && (b != 0 || m_N > 1);
}

const ParamDefs& TFNewtonic1::GetParamDefs() const {
    static const ParamDefs defs{
        {IntRow("N integer", 2, 8, 2), NumberRow("A (z)", 0.00001, 0.99999, 0.75, 0.00001, 5, 100, 10),
         AbsModeRow()},
        0};
    return defs;
}

bool TFNewtonic1::Prepare() {
    TFormula::Prepare();
    if (!finiteParams(Ctx, 3)) return false;
    m_N = intParam(1);
    if (!inRange(m_N, 2, 8)) return false;
    m_A = param(2);
    m_NN1 = static_cast<Extended>(m_N) * (m_N + 1);
    m_InvNN1 = 1 / m_NN1;
    Ctx.Degree = 1;
    setAbsMode(3);
    m_Abs = activeAbsMode(Ctx);
    return true;
}

const ParamDefs& TFNewtonic2::GetParamDefs() const {
    static const ParamDefs defs{{IntRow("N integer", 2, 9, 3), CoefRow("A (z^N)", 1),
                                 IntRow("M integer", 1, 9, 1), CoefRow("B (z^M)", -1),
                                 CoefRangeRow("B mod", 0.1, 100, 1), CoefRow("D", 1),
                                 AbsModeRow()},
                                0};
    return defs;
}

bool TFNewtonic2::Prepare() {
    TFormula::Prepare();
    if (!finiteParams(Ctx, 7)) return false;
    const int n = intParam(1), m = intParam(3);
    if (!inRange(n, 2, 9) || !inRange(m, 1, 9)) return false;
    const Extended a = param(2), b = param(4), bMod = param(5), d = param(6);
    // With B mod 1, G/H is the Newton map z - p/p' of p = a z^n + b z^m + d, written as (z p' -
    // p)/p'. The default rows give p = z^3 - z + 1, so G = 2z^3 - 1 and H = 3z^2 - 1; the m = 1
    // term of G has factor 0 and is dropped by add.
    m_G.clear();
    m_G.add(-d, 0);
    m_G.add(a * (n - 1), n);
    m_G.add(b * (m - 1), m);
    m_H.clear();
    m_H.add(n * a, n - 1);
    m_H.add(m * b * bMod, m - 1);
    m_G1 = m_G.derivative();
    m_G2 = m_G1.derivative();
    m_H1 = m_H.derivative();
    m_H2 = m_H1.derivative();
    Ctx.Degree = 1;
    setAbsMode(7);
    m_Abs = activeAbsMode(Ctx);

    bool valid = a != 0 || b != 0;
    // These cases leave no usable map. With d = 0, two squares or a single power reduce G/H to a
    // multiple of z; with equal exponents, opposite coefficients and B mod close to 1, H cancels
    // to almost nothing.
    if (d == 0 && n == 2 && m == 2) valid = false;
    if (d == 0 && (a == 0 || b == 0)) valid = false;
    if (n == m && a + b == 0 && std::fabs(bMod - 1) < 1e-6L) valid = false;
    return valid;
}

const ParamDefs& TFNova::GetParamDefs() const {
    static const ParamDefs defs{{IntRow("Power", 3, 16, 3),
                                 NumberRow("Relaxation", 0.00001, 8, 1, 0.00001, 5, 100, 10),
                                 AngleRow("Relax Angle"), AbsModeRow()},
                                0};
    return defs;
}

bool TFNova::Prepare() {
    TFormula::Prepare();
    if (!finiteParams(Ctx, 4)) return false;
    m_N = intParam(1);
    if (!inRange(m_N, 3, 16)) return false;
    const Extended n = m_N;
    // The relaxed Newton step for z^n - 1 with relaxation R is (1 - Q) z + Q z^(1-n), where Q =
    // R/n. The constants below are its coefficients and those of its derivatives: n = 3 and R = 1
    // give Q = 1/3, Q1 = 2/3, QN1 = 2/3 and QNN1 = 2.
    m_Q = (1 / n) * polarDeg(param(2), param(3));
    m_Q1 = TComplex{1, 0} - m_Q;
    m_QN1 = (n - 1) * m_Q;
    m_QNN1 = n * (n - 1) * m_Q;
    CRecip(m_QNN1, m_InvQNN1);
    Ctx.Degree = 1;
    setAbsMode(4);
    m_Abs = activeAbsMode(Ctx);
    return true;
}

const ParamDefs& TFPowerfolder::GetParamDefs() const {
    static const ParamDefs defs{{IntRow("N integer", -12, 12, 2), IntRow("Fold axes", 1, 32, 3),
                                 FineRow("Offset", 0, 32, 3), FineRow("Fold radius", 0.1, 50, 50),
                                 ListRow("Fold axis", 1, 1, {"X", "Y", "X & Y"}),
                                 NoYesRow("Fold first"),
                                 FineRow("Post box radius", 0.1, 20, 20)},
                                0};
    return defs;
}

bool TFPowerfolder::Prepare() {
    TFormula::Prepare();
    if (!finiteParams(Ctx, 7)) return false;
    m_N = intParam(1);
    m_K = intParam(2);
    if (!inRange(m_N, -12, 12) || !inRange(m_K, 1, 32)) return false;
    m_AbsN = std::abs(m_N);
    // K fold axes give a half-sector of 180/(2K) degrees: for K = 3, theta is 30, the step is -60
    // and the final rotation is 150 degrees.
    const Extended theta = kPi / (2 * m_K);
    m_RotIn = unitAt(theta);
    m_RotStep = unitAt(-kPi / m_K);
    m_RotOut = unitAt(kPi - theta);
    m_Offset = param(3);
    // A fold radius at its maximum means no radius fold.
    const bool folding = param(4) < 49.9999999;
    const int axis = intParam(5);
    // Axis 1 folds X, 2 folds Y and 3 folds both.
    m_FoldX = folding && axis != 2;
    m_FoldY = folding && axis > 1;
    m_T = param(4) + m_K;
    m_2T = 2 * m_T;
    // As with the fold radius, the row's maximum, here 20, switches the box off.
    m_Box = param(7) < 19.9999999;
    m_BoxR = param(7);
    m_2BoxR = 2 * m_BoxR;
    m_FoldFirst = intParam(6) > 0;
    Ctx.Degree = m_N;
    // The row also offers 0 and +-1, which are refused here.
    return m_AbsN >= 2;
}

const ParamDefs& TFPowerwarp::GetParamDefs() const {
    static const ParamDefs defs{
        {IntRow("N integer", -16, 16, 2),
         ListRow("Warp type", 1, 1, {"Stretch", "Balloon", "Twist", "Vortex", "Zigzag twist", "Spin 1", "Spin 2"}),
         FineRow("Warp Amount", -10, 10, 0), FineRow("Radius", 0.001, 10, 0.2),
         NoYesRow("Inversion"), FineRow("Position X", -10, 10, 0),
         FineRow("Position Y", -10, 10, 0)},
        0};
    return defs;
}

bool TFPowerwarp::Prepare() {
    TFormula::Prepare();
    if (!finiteParams(Ctx, 7)) return false;
    m_N = intParam(1);
    m_Type = intParam(2);
    if (!inRange(m_N, -16, 16) || !inRange(m_Type, 1, 7)) return false;
    m_AbsN = std::abs(m_N);
    m_Amount = param(3);
    m_Warp = m_Amount != 0;
    m_Radius = param(4);
    // Written as a negated comparison and placed before the divisions, so a zero or negative
    // radius never reaches them.
    if (!(m_Radius > 0)) return false;
    m_InvRadius = 1 / m_Radius;
    // U is pi / (2 radius), so a distance equal to the radius maps to a quarter turn.
    m_U = kPi * (0.5L / m_Radius);
    m_2U = 2 * m_U;
    m_Spin = m_Type == 6 ? 4.0L : 8.0L;
    m_Invert = intParam(5) > 0;
    m_PosX = param(6);
    m_PosY = param(7);
    Ctx.Degree = m_N;
    return m_AbsN >= 2;
}

}  // namespace kel
