/*
 * Turns the user's parameter rows into the constants with which the chaotic maps and curve
 * formulas iterate. Each GetParamDefs lists a formula's rows and its Prepare reads them back by
 * number, counting from 1, so row order and numbers have to change together. Every Prepare runs
 * the base class's first and then sets its own members and the fields of Ctx. Spirotator,
 * Lissajous and Spirograph also fill Ctx.OrbitPoints with the points of a whole figure. The
 * denominator search makes figures close, and the turn tables hold rotations computed in advance.
 */
#include "formulas/chaotic.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <numeric>

namespace kel {

namespace chaotic {

// Finds the denominator of a fraction closer to x than 1/D by narrowing a bracket lp/lq to up/uq
// that starts as 0/1 and 1/1. Callers pass the distance to the nearest integer, which lies in 0 to
// 0.5 and has the same denominator as the number itself. For x = 1/3 and D = 250 the upper end
// goes 1/1, 1/2, 1/3 and the result is 3.
int RationalDenominator(double x, int D) noexcept {
    // The negated test also sends a NaN to 0, which gives the denominator 1.
    if (!(x >= 0)) x = 0;
    if (x > 0.5) x = 0.5;
    if (D < 1) D = 1;
    double lp = 0, lq = 1, up = 1, uq = 1;
    for (int step = 0; step <= 100; ++step) {
        // Each gap to x is scaled by that end's own denominator, so comparing it with uq / D or lq
        // / D asks whether the plain gap is below 1/D. Past both tests neither gap is zero, which
        // the divisions below rely on.
        const double dl = lq * x - lp, du = up - uq * x;
        if (uq / D > du) return static_cast<int>(uq);
        if (lq / D > dl) return static_cast<int>(lq);
        if (step % 2 == 0) {
            // The upper end is added to the lower one k - 1 times, the most that stays at or below
            // x, and once more for the new upper end. The 1e-10 lets a ratio that rounding left
            // just under a whole number count as whole. x = 0.5 gives k = 2 and the bracket 1/2 to
            // 2/3.
            const double k = std::trunc(dl / du + 1e-10) + 1;
            const double np = k * up + lp, nq = k * uq + lq;
            // When the numbers outgrow the limit, the last upper denominator is the answer even
            // though it missed the tolerance.
            if (np > 65536 || nq > 65536) return static_cast<int>(uq);
            lp = np - up;
            lq = nq - uq;
            up = np;
            uq = nq;
        } else {
            // The same step with the ends exchanged: now the upper end closes in and the lower one
            // takes the extra addition.
            const double k = std::trunc(du / dl + 1e-10) + 1;
            const double np = k * lp + up, nq = k * lq + uq;
            if (np > 32768 || nq > 65536) return static_cast<int>(uq);
            up = np - lp;
            uq = nq - lq;
            lp = np;
            lq = nq;
        }
    }
    return static_cast<int>(uq);
}

// Entry n holds the cosine and sine of n * step. Each is computed from its own angle, so rounding
// does not pile up along the table as it would with repeated rotation. A count of zero or less
// gives an empty table.
TTurnTable MakeTurnTable(Extended step, int count) {
    auto table = std::make_shared<std::vector<TComplex>>(static_cast<size_t>(std::max(count, 0)));
    for (int n = 0; n < count; ++n) {
        TComplex& t = (*table)[static_cast<size_t>(n)];
        SinCos(n * step, t.Im, t.Re);
    }
    return table;
}

// Kaleidor and Alkaleid both use this, so their first eight rows must keep the same meaning and
// order. p counts from 0: p[0] is the row that the classes would read as param(1).
void TKaleidoSteps::prepare(const TFormulaContext& ctx) {
    const auto& p = ctx.FormulaParams;
    // Rounding comes after the doubling, so 2.5 mirrors give 5 sectors.
    Sectors = RoundParam(2 * p[0]);
    Scale = p[1];
    FoldRadius = p[2];
    FoldRadius2 = 2 * FoldRadius;
    // The fold radius rows end at 20, and that end switches the fold off; the limit just below it
    // leaves room for rounding.
    FoldOn = p[2] < 19.9999999;
    Rotate.set(p[3] * kDegToRad);
    RotateOn = p[3] != 0;
    Angle1.set(p[4] * kDegToRad);
    Angle1On = p[4] != 0;
    Offset1 = p[5];
    Angle2.set(p[6] * kDegToRad);
    Angle2On = p[6] != 0;
    Offset2 = p[7];
}

}  // namespace chaotic

namespace {

// Frequencies and amounts of the curve formulas.
TParamDef curveRow(std::string name, double minValue, double maxValue, double defValue) {
    return DecimalRow(std::move(name), minValue, maxValue, defValue, 3);
}

// Keeps a stored list number within its list, which matters where the result indexes a table
// directly.
int clampItem(int v, int lo, int hi) { return std::clamp(v, lo, hi); }

// Semi-axes of an ellipse of radius r stretched by the aspect a (x for a >= 0).
void ellipseAxes(double r, double a, Extended& rx, Extended& ry) {
    // The axes r * e and r / e keep the area of the circle of radius r and have the ratio |a| + 1.
    // With r = 0.5 and a = 3, e is 2 and the axes are 1 and 0.25; a = -3 exchanges them.
    const Extended e = std::sqrt(std::fabs(a) + 1.0L);
    if (a >= 0) {
        rx = r * e;
        ry = r / e;
    } else {
        rx = r / e;
        ry = r * e;
    }
}

// Shared by the gnarls and Wavers. Kaleidor, Alkaleid, Gumomira and Icon set the same degree
// themselves but do not touch NoDerivative.
void setChaoticDefaults(TFormulaContext& ctx) {
    ctx.Degree = 1;
    ctx.NoDerivative = true;
}

// Called at the end of Prepare by the three formulas that fill Ctx.OrbitPoints.
void setCurveFlags(TFormulaContext& ctx) {
    ctx.Degree = 2;
    ctx.NoDerivative = true;
    ctx.SyncJuliaIter = true;
    ctx.FullIterPreview = true;
}

}  // namespace

// Alternator

const ParamDefs& TFAlternator::GetParamDefs() const {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The first number of a ListRow is that of its first item, and the clamp in Prepare has
    // to agree with it.
    static const ParamDefs defs{{
        ListRow("Power N", 0, 0, {"2", "3", "4", "5", "6", "-2", "-3", "-4"}),
        CoefRow("A real", 0, 10, 5),
        CoefRow("A imaginary", 0, 10, 5),
        ListRow("Alternate A", 0, 0, {"Even", "Odd", "Random"}),
        ListRow("Abs(z)", 0, 0, {"Off", "Even", "Odd", "All", "Random"}),
        IntRow("Random Seed", 0, 99999, 0),
    }};
    return defs;
}

bool TFAlternator::Prepare() {
    TFormula::Prepare();
    static constexpr int kPowers[] = {2, 3, 4, 5, 6, -2, -3, -4};
    m_power = kPowers[clampItem(intParam(1), 0, 7)];
    // The last three items are negative powers, and the degree is then negative too.
    Ctx.Degree = m_power;
    m_aRe = param(2);
    m_aIm = param(3);
    m_alternate = intParam(4);
    m_fold = intParam(5);
    m_seed = intParam(6);
    return true;
}

// Coupling Loops

const ParamDefs& TFCouplingLoops::GetParamDefs() const {
    static const ParamDefs defs{
        {
            ListRow("Power N", 0, 0, {"2", "3", "4", "5", "6", "8", "12", "16"}),
            ListRow("Power M", 0, 5, {"-4", "-3", "-2", "-1", "0", "1", "2", "3", "4", "5", "6"}),
            DecimalRow("A Size", 0, 2, 0.1, 5),
            DecimalRow("A Angle", 0, 359.99, 90, 2, true),
            IntRow("Initial Interval", 0, 5000, 5),
            IntRow("Increment", -2000, 5000, 50),
            IntRow("Acceleration", -2000, 5000, 0),
            ListRow("Abs(z)", 0, 0, std::vector<std::string>(kAbsModeItems.begin(), kAbsModeItems.begin() + 4)),
            IntRow("Start Coupling", 0, 50000, 0),
        },
        1024};
    return defs;
}

bool TFCouplingLoops::Prepare() {
    TFormula::Prepare();
    static constexpr int kN[] = {2, 3, 4, 5, 6, 8, 12, 16};
    static constexpr int kM[] = {-4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6};
    m_n = kN[clampItem(intParam(1), 0, 7)];
    // The rows store an item's position, not the exponent: item 0 of Power M means -4 and item 5
    // means 1.
    m_m = kM[clampItem(intParam(2), 0, 10)];
    const double size = param(3);
    m_a = polarDeg(size, param(4));
    m_coupling = size != 0;
    m_interval0 = intParam(5);
    m_step0 = intParam(6);
    m_accel = intParam(7);
    // The row offers only the first four abs modes, hence the limit of 3.
    m_absMode = clampItem(intParam(8), 0, 3);
    Ctx.AbsMode = m_absMode;
    Ctx.AbsOn = m_absMode > 0;
    m_start = intParam(9);
    // M counts only while the coupling is on and only if it exceeds N: N = 2 with M = 5 gives
    // degree 5, but 2 once A Size is zero.
    Ctx.Degree = m_coupling && m_n < m_m ? m_m : m_n;
    Ctx.FullIterPreview = true;
    return true;
}

// Gnarls and RotoGnarl

namespace {

const std::vector<std::string> kGnarlF1Items = {"Sin", "Triangle", "Cos"};
const std::vector<std::string> kGnarlFItems = {"Sin", "Triangle", "Cos", "Tan"};

// Sets what both gnarl formulas have in common and leaves F1, F2 and F3 to the caller. Symmetric
// only flips the sign of the second amount, and a gyre or box frequency of 0 switches that part
// off.
void prepareGnarlStep(chaotic::TGnarlStep& g, double amount, double alpha, double beta, double gyre,
                      double box, bool symmetric) {
    g.A = amount;
    g.A2 = symmetric ? -amount : amount;
    g.Alpha = alpha;
    g.Beta = beta;
    g.GyreFreq = gyre;
    g.GyreOn = gyre > 0;
    g.BoxFreq = box;
    g.BoxOn = box > 0;
}

}  // namespace

const ParamDefs& TFGnarl::GetParamDefs() const {
    static const ParamDefs defs{
        {
            DecimalRow("Amount", -1, 1, 0.1),
            DecimalRow("Alpha (F2 freq)", -16, 16, 3, 3),
            DecimalRow("Beta (F3 freq)", -16, 16, 2, 3),
            DecimalRow("Gyre freq", 0, 16, 0, 3),
            DecimalRow("Box freq", 0, 16, 0, 3),
            ListRow("Function F1", 1, 1, kGnarlF1Items),
            ListRow("Function F2", 1, 1, kGnarlFItems),
            ListRow("Function F3", 1, 1, kGnarlFItems),
            NoYesRow("Symmetric"),
            AbsModeRow(),
        },
        32};
    return defs;
}

bool TFGnarl::Prepare() {
    TFormula::Prepare();
    prepareGnarlStep(m_step, param(1), param(2), param(3), param(4), param(5), intParam(9) != 0);
    // These lists count from 1. F1 has three items and the other two have four, because Tan is
    // offered only there.
    m_step.F1 = clampItem(intParam(6), 1, 3);
    m_step.F2 = clampItem(intParam(7), 1, 4);
    m_step.F3 = clampItem(intParam(8), 1, 4);
    setAbsMode(10);
    // Takes the mode from Ctx, so it has to come after setAbsMode.
    m_absMode = activeAbsMode(Ctx);
    setChaoticDefaults(Ctx);
    return true;
}

const ParamDefs& TFRotoGnarl::GetParamDefs() const {
    static const ParamDefs defs{
        {
            DecimalRow("Scale", 0.5, 2, 1),
            AngleRow("Rotate", 72),
            DecimalRow("Amount", -1, 1, 0.1),
            DecimalRow("Alpha (F2 freq)", -16, 16, 3),
            DecimalRow("Beta (F3 freq)", -16, 16, 2),
            DecimalRow("Gyre freq", 0, 16, 0),
            DecimalRow("Box freq", 0, 16, 0),
            ListRow("Function F1", 1, 1, kGnarlF1Items),
            NoYesRow("Symmetric"),
            AbsModeRow(),
        },
        32};
    return defs;
}

bool TFRotoGnarl::Prepare() {
    TFormula::Prepare();
    m_scale = param(1);
    m_rotate.set(param(2) * kDegToRad);
    prepareGnarlStep(m_step, param(3), param(4), param(5), param(6), param(7), intParam(9) != 0);
    // One choice drives all three functions, and its list leaves Tan out.
    m_step.F1 = m_step.F2 = m_step.F3 = clampItem(intParam(8), 1, 3);
    setAbsMode(10);
    m_absMode = activeAbsMode(Ctx);
    setChaoticDefaults(Ctx);
    return true;
}

// Wavers

const ParamDefs& TFWavers::GetParamDefs() const {
    static const ParamDefs defs{
        {
            DecimalRow("Scale", 0.5, 2, 1),
            AngleRow("Rotate", 72),
            DecimalRow("Amount 1", -1, 1, 0.03),
            DecimalRow("Freq 1", 0, 16, 2),
            DecimalRow("Amount 2", -1, 1, 0),
            DecimalRow("Freq 2", 0, 16, 4),
            ListRow("Wave shape", 1, 1, {"Sine", "Sine cubed", "Abs Sine", "Sawtooth"}),
            DecimalRow("Wave mode", 0, 1, 0),
            DecimalRow("Mod freq", 0, 16, 0),
            AbsModeRow(),
        },
        64};
    return defs;
}

bool TFWavers::Prepare() {
    TFormula::Prepare();
    m_scale = param(1);
    m_rotate.set(param(2) * kDegToRad);
    m_amount1 = param(3);
    m_freq1 = param(4);
    m_amount2 = param(5);
    m_freq2 = param(6);
    // A wave with zero amount is marked off; with the default rows only the first wave is on.
    m_wave1On = m_amount1 != 0;
    m_wave2On = m_amount2 != 0;
    m_shape = clampItem(intParam(7), 1, 4);
    m_mode = param(8);
    m_modFreq = param(9);
    m_modOn = m_modFreq > 0;
    setAbsMode(10);
    m_absMode = activeAbsMode(Ctx);
    setChaoticDefaults(Ctx);
    return true;
}

// Kaleidor and Alkaleid

const ParamDefs& TFKaleidor::GetParamDefs() const {
    static const ParamDefs defs{
        {
            IntRow("Mirrors", 0, 64, 5),
            DecimalRow("Scale", 0.5, 2, 1.1),
            DecimalRow("Fold radius", 0.1, 20, 2),
            AngleRow("Rotate", 72),
            AngleRow("Angle 1", 10),
            DecimalRow("Offset 1", -10, 10, -0.3),
            AngleRow("Angle 2", 0),
            DecimalRow("Offset 2", -10, 10, 0.5),
            NoYesRow("Inversion"),
            NoYesRow("Alternate Angles"),
        },
        16};
    return defs;
}

bool TFKaleidor::Prepare() {
    TFormula::Prepare();
    m_k.prepare(Ctx);
    m_inversion = intParam(9) != 0;
    // The flag is the opposite of the row: No, stored as 0, means both angles.
    m_bothAngles = intParam(10) == 0;
    Ctx.Degree = 1;
    return true;
}

const ParamDefs& TFAlkaleid::GetParamDefs() const {
    static const ParamDefs defs{
        {
            DecimalRow("Mirrors", 0, 64, 4),
            DecimalRow("Scale", 0.5, 2, 1.2),
            DecimalRow("Fold Radius", 0.1, 20, 2),
            AngleRow("Rotate", 72),
            AngleRow("Angle 1", 30),
            DecimalRow("Offset 1", -10, 10, -0.3),
            AngleRow("Angle 2", 0),
            DecimalRow("Offset 2", -10, 10, 0.5),
            ListRow("Iteration Mod", 0, 0,
                    {"None", "Mirrors", "Fold", "Rotate", "Angle 1", "Angle 2", "Angles 1&2", "Rotations",
                     "Mirror & Rotations", "Fold & Rotations", "All"}),
            IntRow("Random Seed", -99999, 99999, 0),
        },
        16};
    return defs;
}

bool TFAlkaleid::Prepare() {
    TFormula::Prepare();
    m_k.prepare(Ctx);
    const int mod = intParam(9);
    m_seed = intParam(10);
    // The seed also decides how many low bits the mask keeps: one for -101 and below, two for -100
    // to -1, and 24 from 0 upwards.
    m_mask = m_seed < -100 ? 1u : (m_seed < 0 ? 3u : 0xFFFFFFu);
    const auto in = [mod](std::initializer_list<int> items) {
        return std::find(items.begin(), items.end(), mod) != items.end();
    };
    // Each list holds the Iteration Mod items that include the step. Item 9, Fold & Rotations, is
    // in every list but the mirror's; item 0, None, is in no list, so all five flags stay false.
    m_switchMirror = in({1, 8, 10});
    m_switchFold = in({2, 9, 10});
    m_switchRotate = in({3, 7, 8, 9, 10});
    m_switchAngle1 = in({4, 6, 7, 8, 9, 10});
    m_switchAngle2 = in({5, 6, 7, 8, 9, 10});
    Ctx.Degree = 1;
    return true;
}

// Hypertile

const ParamDefs& TFHypertile::GetParamDefs() const {
    static const ParamDefs defs{
        {
            IntRow("P (center)", 2, 16, 2),
            IntRow("Q (second)", 2, 16, 3),
            IntRow("R (third)", 2, 16, 6),
            NoYesRow("Mirror", 1),
            ListRow("Warp type", 1, 1,
                    {"Stretch X", "Stretch Y", "Bend X", "Bend Y", "Wave X", "Wave Y", "Balloon", "Twist",
                     "Vortex", "Zigzag twist", "Spin 1", "Spin 2"}),
            DecimalRow("Warp Amount", -10, 10, 0),
            DecimalRow("Radius", 0.001, 10, 0.6),
            DecimalRow("Position X", -10, 10, 0),
            DecimalRow("Position Y", -10, 10, 0),
        },
        20};
    return defs;
}

bool TFHypertile::Prepare() {
    TFormula::Prepare();
    // Below 2 a mirror angle of pi/p degenerates.
    const int p = std::max(2, intParam(1)), q = std::max(2, intParam(2)), r = std::max(2, intParam(3));
    // This has the sign of 1/p + 1/q + 1/r - 1, multiplied by pqr to stay in exact integers. 2, 3,
    // 5 gives 1 (spherical), 2, 3, 6 gives 0 (flat) and 2, 3, 7 gives -1 (hyperbolic).
    const long long curvature = static_cast<long long>(q) * r + p * r + p * q - static_cast<long long>(p) * q * r;
    m_k = curvature > 0 ? 1 : (curvature < 0 ? -1 : 0);
    m_mirror = intParam(4) != 0;
    m_warpType = clampItem(intParam(5), 1, 12);
    m_amount = param(6);
    m_warpOn = m_amount != 0;
    // The floor keeps the divisions by the radius finite. m_piU times the radius is a quarter
    // turn, so both wave factors in warp are zero where a coordinate equals the radius.
    m_radius = std::max(param(7), 0.001);
    m_u = 0.5 / m_radius;
    m_piU = std::numbers::pi * m_u;
    // Matters for the two Spin types: 11 gets 4 and 12 gets 8.
    m_spin = m_warpType == 11 ? 4.0 : 8.0;
    m_posX = param(8);
    m_posY = param(9);

    const double pi = std::numbers::pi;
    const double sp = std::sin(pi / p), cp = std::cos(pi / p);
    const double sr = std::sin(pi / r), cr = std::cos(pi / r);
    // rho is chosen so that the second and third mirror normals have the product -cos(pi/q): cp *
    // cr - sp * rho. The zeros and cosines in the matrix give -cos(pi/p) and -cos(pi/r) for the
    // other two pairs.
    const double rho = (std::cos(pi / q) + cp * cr) / sp;
    // The third component gives the third normal unit length in the metric whose last axis has the
    // sign m_k. In the flat case the root would be zero up to rounding, so a fixed 0.25 takes its
    // place.
    const double e = m_k != 0 ? std::sqrt(std::fabs((rho + sr) * (sr - rho))) : 0.25;
    const double mirrors[3][3] = {{1, 0, 0}, {-cp, sp, 0}, {-cr, -rho, e}};
    std::copy(&mirrors[0][0], &mirrors[0][0] + 9, &m_mirrors[0][0]);

    // The degree is 2 for the curved tilings and 0 for the flat one.
    Ctx.Degree = 2.0 * std::abs(m_k);
    Ctx.NoDerivative = true;
    return true;
}

// Moves the point in place. With amount 0 each type leaves it where it was, up to rounding, which
// is why m_warpOn can be used to skip the call.
void TFHypertile::warp(double& x, double& y) const noexcept {
    const double U = m_piU, s = m_amount;
    const auto S = [U](double v) { return std::sin(2 * U * v); };
    const auto C = [U](double v) { return std::cos(U * v); };
    const auto rho2 = [&] { return (x * x + y * y) / (m_radius * m_radius); };
    switch (m_warpType) {
    case 1: x += s * signedSqr(S(x) * C(y)); break;
    case 2: y += s * signedSqr(S(y) * C(x)); break;
    case 3: x -= s * signedSqr(C(x) * C(y)); break;
    case 4: y -= s * signedSqr(C(x) * C(y)); break;
    case 5: x -= s * signedSqr(S(y) * C(x)); break;
    case 6: y -= s * signedSqr(S(x) * C(y)); break;
    case 7: {
        // The new x is held back because the change of y still needs the old one.
        const double nx = x - s * signedSqr(S(x) * C(y));
        y -= s * signedSqr(S(y) * C(x));
        x = nx;
        break;
    }
    case 8:
    case 9: {
        const double d = rho2();
        if (d < 1) {
            // tau falls from 1 at the centre to 0 at the radius, so the rotation joins the unmoved
            // outside without a jump. At half the radius it is 0.5, and the angle is 2.5 * s for
            // type 8 and 1.25 * s for type 9.
            const double tau = 1 - std::sqrt(d);
            rotate(x, y, m_warpType == 8 ? s * 5 * tau : s * 10 * tau * tau * tau);
        }
        break;
    }
    case 10: {
        const double d = rho2();
        // The squared factor fades the angle out at the radius, while the sine makes it zero at
        // the centre and reverses it at 2/9, 4/9, 6/9 and 8/9 of the radius.
        if (d < 1) rotate(x, y, 2 * s * (1 - d) * (1 - d) * std::sin(4.5 * std::numbers::pi * std::sqrt(d)));
        break;
    }
    default: {
        double a = U * x, b = U * y;
        const double cc = std::cos(a) * std::cos(b);
        // The strength is fixed from the starting point and is zero where a coordinate equals the
        // radius, so such points stay put through all eight steps.
        const double t = cc * cc * 0.2 * s;
        for (int i = 0; i < 8; ++i) {
            // Both updates use the a and b of the previous step, so a may be overwritten only
            // after b has been computed.
            const double na = a - t * std::cos(a) * std::sin(m_spin * b);
            b = b + t * std::cos(b) * std::sin(m_spin * a);
            a = na;
        }
        x = a / U;
        y = b / U;
        break;
    }
    }
}

// Gumowski-Mira and Icon

const ParamDefs& TFGumomira::GetParamDefs() const {
    static const ParamDefs defs{{
        DecimalRow("A", -1, 1, 0.5),
        DecimalRow("B", 0.4, 1.01, 1),
        ListRow("Variation", 0, 0, {"Linear", "Standard"}),
    }};
    return defs;
}

bool TFGumomira::Prepare() {
    TFormula::Prepare();
    m_a = param(1);
    m_b = param(2);
    // A = 0.5 gives 1, and A = 1 makes the factor vanish.
    m_c = 2 * (1 - m_a);
    m_linear = intParam(3) == 0;
    Ctx.Degree = 1;
    return true;
}

const ParamDefs& TFIcon::GetParamDefs() const {
    static const ParamDefs defs{{
        IntRow("N integer", 2, 16, 5),
        DecimalRow("Alpha", -10, 10, 0.5),
        DecimalRow("Beta", -10, 10, 0.5),
        DecimalRow("Gamma", -10, 10, 0.5),
        DecimalRow("Delta (lobes)", -10, 10, 0),
        IntRow("P integer", 0, 12, 3),
        DecimalRow("Omega (spin)", -10, 10, 0),
        DecimalRow("Lambda", -10, 10, -1),
    }};
    return defs;
}

bool TFIcon::Prepare() {
    TFormula::Prepare();
    // conj(z)^(N-1) needs N >= 2.
    m_n = std::max(2, intParam(1));
    // The cast comes first, so the product is formed in Extended; the defaults N = 5 and P = 3
    // give 15.
    m_np = static_cast<Extended>(m_n) * intParam(6);
    m_alpha = param(2);
    m_beta = param(3);
    m_gamma = param(4);
    m_delta = param(5);
    m_omega = param(7);
    m_lambda = param(8);
    Ctx.Degree = 1;
    return true;
}

// Orbits

const ParamDefs& TFOrbits::GetParamDefs() const {
    static const ParamDefs defs{
        {
            IntRow("Steps 1", 1, 10000, 8),
            DecimalRow("Ratio 2", 0.001, 100, 1.2),
            DecimalRow("Radius 1", 0, 10, 0.5, 2),
            DecimalRow("Aspect 1", -20, 20, 0),
            DecimalRow("Radius 2", 0.01, 10, 2, 2),
            DecimalRow("Aspect 2", -20, 20, 0),
        },
        256};
    return defs;
}

bool TFOrbits::Prepare() {
    TFormula::Prepare();
    // Steps 1 is a count of points per turn, 8 meaning an eighth of a turn each, and the floor of
    // 1 prevents a division by zero. Ratio 2 is in turns per step: 1.2 comes round again after
    // five steps.
    m_step1 = kTwoPi / std::max(1, intParam(1));
    m_step2 = kTwoPi * param(2);
    ellipseAxes(param(3), param(4), m_rx1, m_ry1);
    ellipseAxes(param(5), param(6), m_rx2, m_ry2);
    // One entry more than the iteration limit, so that both 0 and the limit itself are valid
    // indices; the cap bounds the memory the two tables take.
    const int turns = std::clamp(Ctx.FormulaMaxIter, 0, chaotic::kMaxTurnTable) + 1;
    m_turns1 = chaotic::MakeTurnTable(m_step1, turns);
    m_turns2 = chaotic::MakeTurnTable(m_step2, turns);
    Ctx.Degree = 2;
    Ctx.NoDerivative = true;
    return true;
}

// Spirotator

namespace {

const std::vector<std::string> kSpirotatorShapes = {"Cosine",    "Triangle",   "Clip Triangle", "Sine",
                                                    "Cos + Cos", "Cos + Sine", "Cos - Sine"};

// Gives the wave as a point (c, s). Shapes 1 to 4 move along one axis and leave s at 0, shapes 5
// to 7 set both, and an unknown number falls back to the cosine.
void spirotatorWave(int shape, Extended phi, Extended& c, Extended& s) {
    s = 0;
    switch (shape) {
    // A full turn of phi becomes 4 units of the triangle's argument, and the 1 added is a quarter
    // of that.
    case 2: c = TriWave(2 * phi / kPi + 1); break;
    case 3: c = chaotic::ClipTriWave(2 * phi / kPi + 1); break;
    case 4: c = chaotic::Sin(phi); break;
    case 5: c = s = chaotic::Cos(phi); break;
    case 6: chaotic::SinCos(phi, s, c); break;
    case 7:
        chaotic::SinCos(phi, s, c);
        s = -s;
        break;
    default: c = chaotic::Cos(phi); break;
    }
}

}  // namespace

const ParamDefs& TFSpirotator::GetParamDefs() const {
    static const ParamDefs defs{
        {
            DecimalRow("Step Angle", 0.01, 359.99, 2, 2, true),
            curveRow("Frequency 1", -1000, 1000, 4),
            curveRow("Amount 1", -10, 10, 0),
            ListRow("Wave Shape 1", 1, 1, kSpirotatorShapes),
            curveRow("Frequency 2", -1000, 1000, 2),
            curveRow("Amount 2", -10, 10, 0),
            ListRow("Wave Shape 2", 1, 1, kSpirotatorShapes),
            IntRow("Petals", 1, 200, 4),
            DecimalRow("Petal Size", -2, 2, 0),
            DecimalRow("Petal Warp", -10, 10, 0),
        },
        180};
    return defs;
}

bool TFSpirotator::Prepare() {
    TFormula::Prepare();
    m_a0 = param(1) * kDegToRad;
    // The phase advance of each wave from one point to the next.
    const Extended w1 = m_a0 * param(2), w2 = m_a0 * param(5);
    const int shape1 = intParam(4), shape2 = intParam(7);
    const double amount1 = param(3), amount2 = param(6);
    const bool turn1 = param(2) < 0, turn2 = param(5) < 0;
    // The loop below writes the points 0 to m inclusive, so sizeCurve has to come before it.
    const int m = sizeCurve();
    auto& pts = Ctx.OrbitPoints;
    for (int i = 0; i <= m; ++i) {
        TComplex p{};
        Extended c, s;
        if (amount1 != 0) {
            spirotatorWave(shape1, i * w1, c, s);
            // A negative frequency also turns the wave by 90 degrees, from (c, s) to (-s, c). With
            // the cosine shape, 4 swings along the real axis and -4 along the imaginary one.
            p = turn1 ? TComplex{-amount1 * s, amount1 * c} : TComplex{amount1 * c, amount1 * s};
        }
        if (amount2 != 0) {
            spirotatorWave(shape2, i * w2, c, s);
            p = p + (turn2 ? TComplex{-amount2 * s, amount2 * c} : TComplex{amount2 * c, amount2 * s});
        }
        pts[static_cast<size_t>(i)] = p;
    }
    // One turn for each point of the curve, the last one included.
    m_turns = chaotic::MakeTurnTable(m_a0, m + 1);
    m_petals = param(8);
    m_petalSize = param(9);
    m_petalWarp = param(10);
    setCurveFlags(Ctx);
    return true;
}

// Lissajous

const ParamDefs& TFLissajous::GetParamDefs() const {
    static const ParamDefs defs{
        {
            ListRow("X Wave", 0, 0, {"Sine", "Triangle", "Invert Sine"}),
            DecimalRow("XY Ratio", -100, 100, -3),
            DecimalRow("XY Phase", 0, 359.9, 0, 1, true),
            curveRow("X Loop Amount", -5, 5, 0),
            IntRow("X Loop Freq", 1, 100, 2),
            DecimalRow("X Loop Phase", 0, 359.9, 0, 1, true),
            curveRow("Y Loop Amount", -5, 5, 0),
            IntRow("Y Loop Freq", 1, 100, 2),
            DecimalRow("Y Loop Phase", 0, 359.9, 0, 1, true),
            DecimalRow("Aspect Ratio", -20, 20, 0, 2),
        },
        360};
    return defs;
}

bool TFLissajous::Prepare() {
    TFormula::Prepare();
    const int xWave = clampItem(intParam(1), 0, 2);
    // Only the sign of the ratio sets the mode; the figure itself uses the size, held at 0.001 or
    // more because it is a divisor below.
    m_pointMode = param(2) < 0;
    const Extended ratio = std::max(std::fabs(param(2)), 0.001);
    const int m = sizeCurve();
    const Extended o = kTwoPi / m;
    Extended rhoX, rhoY, f, phi0;
    // The slower wave gets the rate 1 and the faster one the ratio, so only the faster rate can
    // have a fraction to clear.
    if (ratio > 1) {
        rhoX = 1;
        rhoY = ratio;
        f = std::fabs(ratio - std::nearbyint(ratio));
        phi0 = 0;
    } else {
        rhoX = 1 / ratio;
        rhoY = 1;
        f = std::fabs(rhoX - std::nearbyint(rhoX));
        phi0 = kPi / 2;
    }
    // Whole turns of both waves over the iterations, so that the figure closes.
    const int e = chaotic::RationalDenominator(static_cast<double>(f), 250);
    // A ratio of 2.5 leaves the fraction 0.5 and e = 2, so X makes 2 turns and Y makes 5 over the
    // m steps, and the last point meets the first.
    const Extended omegaX = o * rhoX * e, omegaY = o * rhoY * e;
    const Extended q = phi0 + param(3) * kDegToRad;
    const Extended j = std::sqrt(std::fabs(param(10)) + 1.0L);
    // Unlike in ellipseAxes the two factors are not reciprocal: an aspect of 3 gives j = 2, lx =
    // 1.414 and ly = 0.5, and -3 exchanges them. An aspect of 0 leaves both at 1.
    const Extended lx = param(10) >= 0 ? std::sqrt(j) : 1 / j;
    const Extended ly = param(10) >= 0 ? 1 / j : std::sqrt(j);
    const double xAmount = param(4), yAmount = param(7);
    const Extended xFreq = param(5), xPhase = param(6) * kDegToRad;
    const Extended yFreq = param(8), yPhase = param(9) * kDegToRad;
    auto& pts = Ctx.OrbitPoints;
    Extended mx = 0, my = 0;
    for (int i = 0; i <= m; ++i) {
        const Extended X = i * omegaX, Y = i * omegaY;
        // Both loop waves run on Y, not on their own axis. Their frequencies come from integer
        // rows, so they complete whole turns along with Y and keep the figure closed.
        if (xAmount != 0) mx = xAmount * chaotic::Sin(xFreq * Y + xPhase);
        if (yAmount != 0) my = yAmount * chaotic::Sin(yFreq * Y + yPhase);
        const Extended phi = X + mx + q;
        Extended xw;
        switch (xWave) {
        case 1: xw = TriWave(2 * phi / kPi + 1); break;
        // Runs from 1 at phi = 0 down to 0 at a quarter turn and on to -1 at half a turn, steepest
        // at the ends where a cosine is flat.
        case 2: xw = std::copysign(1 - std::fabs(chaotic::Sin(phi)), chaotic::Cos(phi)); break;
        default: xw = chaotic::Cos(phi); break;
        }
        pts[static_cast<size_t>(i)] = {lx * xw, ly * chaotic::Sin(Y + my + q)};
    }
    setCurveFlags(Ctx);
    return true;
}

// Spirograph

namespace {

const std::vector<std::string> kSpirographShapes = {"Cosine", "Triangle", "Clip Triangle", "Sawtooth"};

// One wave of the spirograph with its loop wave. prepare converts the rates into the units of the
// chosen shape, so the call operator just adds phase and t.
struct TSpiroWave {
    int Shape = 1;
    Extended Amount = 0;  // A: the wave's turns per curve
    Extended Phase = 0;   // phase of the loop wave
    Extended Loop = 0;    // E: the loop wave's turns per curve

    void prepare(int shape, double freq, double loopFreq, Extended lcm) {
        Shape = std::clamp(shape, 1, 4);
        Amount = lcm * std::fabs(freq);
        // The curve parameter runs over 2 pi, while a turn is 4 units for the triangles and 1 for
        // the sawtooth. Loop is derived from the converted Amount and so needs no conversion of
        // its own.
        if (Shape == 2 || Shape == 3) Amount *= 2 / kPi;
        if (Shape == 4) Amount /= kTwoPi;
        // In the shape's own units this is a quarter turn for the cosine and the triangles, and
        // half a turn for the sawtooth.
        Phase = Shape == 1 ? kPi / 2 : (Shape == 4 ? 0.5L : 1.0L);
        Loop = loopFreq != 0 ? Amount * std::fabs(loopFreq) : Amount;
    }
    Extended operator()(Extended phase, Extended t) const {
        switch (Shape) {
        case 2: return TriWave(t + phase + 1);
        case 3: return chaotic::ClipTriWave(t + phase + 1);
        case 4: return 2 * chaotic::SawWave(t + phase) - 1;
        default: return chaotic::Cos(t + phase);
        }
    }
};

}  // namespace

const ParamDefs& TFSpirograph::GetParamDefs() const {
    static const ParamDefs defs{
        {
            curveRow("Wave 1 Amount", -10, 10, 0.5),
            curveRow("Wave 1 Frequency", -200, 200, -6),
            ListRow("Wave 1 Shape", 1, 1, kSpirographShapes),
            curveRow("Loop 1 Amount", -500, 500, 0),
            IntRow("Loop 1 Freq", -16, 16, 1),
            curveRow("Wave 2 Amount", -10, 10, 0),
            curveRow("Wave 2 Frequency", 0.001, 200, 12),
            ListRow("Wave 2 Shape", 1, 1, kSpirographShapes),
            curveRow("Loop 2 Amount", -500, 500, 0),
            IntRow("Loop 2 Freq", -16, 16, 1),
        },
        360};
    return defs;
}

bool TFSpirograph::Prepare() {
    TFormula::Prepare();
    const int m = sizeCurve();
    const Extended o = kTwoPi / m;
    m_pointMode = param(2) < 0;
    // Only the distance to the nearest integer matters for closing. The products below are formed
    // in long long, because two denominators of up to 65536 can exceed an int.
    const long long h1 = chaotic::RationalDenominator(std::fabs(param(2) - std::nearbyint(param(2))), 1000);
    const long long h2 = chaotic::RationalDenominator(std::fabs(param(7) - std::nearbyint(param(7))), 1000);
    // The number of base turns after which both waves are whole: frequencies 2.5 and 1.25 have the
    // denominators 2 and 4, so 4 turns give 10 and 5 waves.
    const Extended lcm = static_cast<Extended>(h1 * h2 / std::gcd(h1, h2));
    const Extended step = lcm * o;
    chaotic::SinCos(step, m_stepSin, m_stepCos);

    TSpiroWave w1, w2;
    w1.prepare(intParam(3), param(2), param(5), lcm);
    w2.prepare(intParam(8), param(7), param(10), lcm);
    const double amount1 = param(1), loop1 = param(4), amount2 = param(6), loop2 = param(9);
    // A negative loop frequency drops the phase shift. With cosines, equal rates and a loop amount
    // of 1, the shifted loop draws a circle and the unshifted one a straight line.
    const Extended phase1 = param(5) >= 0 ? w1.Phase : 0, phase2 = param(10) >= 0 ? w2.Phase : 0;
    auto& pts = Ctx.OrbitPoints;
    for (int i = 0; i <= m; ++i) {
        const Extended g = i * o;
        Extended x = 0, y = 0;
        if (amount1 != 0) {
            // The loop amount scales the wave amount, so a wave of zero amount has no loop either.
            x = -amount1 * w1(0, w1.Amount * g);
            if (loop1 != 0) y = amount1 * loop1 * w1(phase1, w1.Loop * g);
        }
        if (amount2 != 0) {
            x -= amount2 * w2(0, w2.Amount * g);
            if (loop2 != 0) y += amount2 * loop2 * w2(phase2, w2.Loop * g);
        }
        pts[static_cast<size_t>(i)] = {x, y};
    }
    setCurveFlags(Ctx);
    return true;
}

}  // namespace kel
