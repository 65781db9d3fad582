/*
 * Turns parameter values into the working members of the formulas whose per-point maths is inline
 * in the header. GetParamDefs describes a class's rows, built once and shared by its instances;
 * Prepare reads the values by 1-based row number, fills the members and Ctx fields such as Degree,
 * and returns whether the map is usable. The iteration code reads the stored members, not the
 * parameters, so a change takes effect only after Prepare. Inserting a row shifts the numbers
 * Prepare must use.
 */
#include "formulas/transcendental.h"

#include <algorithm>
#include <cmath>

namespace kel {

using transcendental_detail::TTrigFunc;

namespace {

// The own fold list of Duckses and Duckrats.
TParamDef DuckModeRow(int defaultValue) {
    // Values count from 1, matching cases 1 to 3 of duckFold.
    return ListRow("Abs mode", 1, defaultValue, {"|x|+i|y|", "|x|-iy", "x-i|y|"});
}

// "Function F" lists whose items are Sin, Cos, Tan[, SinH] from value 1.
TTrigFunc funcFromList(int v) {
    switch (v) {
    case 2: return TTrigFunc::Cos;
    case 3: return TTrigFunc::Tan;
    case 4: return TTrigFunc::Sinh;
    default: return TTrigFunc::Sin;
    }
}

}  // namespace

const ParamDefs& TFDuckses::GetParamDefs() const {
    static const ParamDefs defs{{CoefRow("A", 1, 10), CoefRow("B", 0, 10), DuckModeRow(3)}, 0};
    return defs;
}

bool TFDuckses::Prepare() {
    TFormula::Prepare();
    m_a = param(1);
    m_b = param(2);
    m_mode = intParam(3);
    Ctx.AbsMode = m_mode;
    Ctx.AbsOn = m_mode > 0;
    Ctx.Degree = 1;
    return m_a != 0 || m_b != 0;
}

const ParamDefs& TFDuckrats::GetParamDefs() const {
    static const ParamDefs defs{{CoefRow("A", 1, 10), CoefRow("B", 0, 100), CoefRow("D", 1, 10),
                                 AngleRow("D angle"), CoefRow("E", 1, 100), DuckModeRow(1)},
                                0};
    return defs;
}

bool TFDuckrats::Prepare() {
    TFormula::Prepare();
    const double a = param(1), b = param(2), d = param(3), angle = param(4), e = param(5);
    m_a = a;
    m_b = b;
    m_d = polarDeg(d, angle);
    m_dOn = d != 0;
    m_e = e;
    m_mode = intParam(6);
    Ctx.AbsMode = m_mode;
    Ctx.AbsOn = m_mode > 0;
    // The comparisons count as 0 or 1: A alone gives 2, D alone -2, both together 0.
    Ctx.Degree = 2.0 * (a != 0) - 2.0 * (d != 0);
    // The four pairs rule out, in turn, a map without w, a zero numerator, a zero denominator, and
    // B = E = 0, where w cancels and leaves A/D. The test after them refuses, for example, A 2, B
    // 4, D 1, E 2: 4/2 equals 2/1, so the quotient is 2 everywhere.
    bool valid = (a != 0 || d != 0) && (a != 0 || b != 0) && (d != 0 || e != 0) && (b != 0 || e != 0);
    // With a real D a proportional numerator and denominator leave a constant map.
    if (valid && angle == 0 && d != 0 && e != 0) valid = static_cast<Extended>(b) / e != static_cast<Extended>(a) / d;
    return valid;
}

const ParamDefs& TFLogoz::GetParamDefs() const {
    static const ParamDefs defs{
        {NumberRow("A", -10, 10, 1, 0.0001, 4, 100, 9), CoefRow("B", 0, 10, 5), AbsModeRow()}, 0};
    return defs;
}

bool TFLogoz::Prepare() {
    TFormula::Prepare();
    m_a = param(1);
    m_b = param(2);
    // The argument is the number of the Abs row in this formula's own list, here 3. The call comes
    // before activeAbsMode reads Ctx.
    setAbsMode(3);
    m_absMode = activeAbsMode(Ctx);
    Ctx.Degree = 0;
    // A zero A would make the map constant. The threshold lets 0.0001 pass and treats 0.00005 as
    // zero.
    return std::fabs(param(1)) > 0.000099;
}

const ParamDefs& TFExpo::GetParamDefs() const {
    static const ParamDefs defs{{CoefRow("A", 0, 5), CoefRow("B", 1, 5)}, 0};
    return defs;
}

bool TFExpo::Prepare() {
    TFormula::Prepare();
    m_a = param(1);
    m_b = param(2);
    Ctx.Degree = m_a != 0 ? -1 : 1;
    return m_a != 0 || m_b != 0;
}

const ParamDefs& TFExpozer::GetParamDefs() const {
    static const ParamDefs defs{{CoefRow("A", -1, 4), ListRow("Orbit", 0, 0, {"CP at 0", "Standard CP"})}, 0};
    return defs;
}

bool TFExpozer::Prepare() {
    TFormula::Prepare();
    m_a = param(1);
    m_cpAtZero = intParam(2) != 1;
    Ctx.Degree = 2;
    Ctx.SmallCPGrid = false;
    // No value is refused: with A = 0 the exponential is 1 and the map is still z^2.
    return true;
}

const ParamDefs& TFKali::GetParamDefs() const {
    static const ParamDefs defs{{ListRow("Type", 1, 3,
                                         {"Plain", "Invert", "Invert Square", "Invert Cubic", "Ducky Lite",
                                          "Ducky Invert", "Ducks"}),
                                 CoefRow("Offset", 0, 2), AngleRow("Rotate"), CoefRangeRow("Scale", 0.5, 4, 2),
                                 CoefRow("Salt", 0, 1), CoefRow("Pepper", 0, 1)},
                                0};
    return defs;
}

bool TFKali::Prepare() {
    TFormula::Prepare();
    m_type = intParam(1);
    m_offset = param(2);
    m_rot = polarDeg(1, param(3));
    m_scale = param(4);
    m_salt = param(5);
    m_pepper = param(6);
    // The degree follows the inversion in iterate: 1/w for types 2 and 6, 1/w^2 for 3, the
    // inverted cube for 4. Keep these cases in step with the switches there and in criticalStep.
    switch (m_type) {
    case 2:
    case 6: Ctx.Degree = -1; break;
    case 3: Ctx.Degree = -2; break;
    case 4: Ctx.Degree = -3; break;
    default: Ctx.Degree = 1; break;
    }
    return true;
}

const ParamDefs& TFSinopoly::GetParamDefs() const {
    static const ParamDefs defs{{IntRow("N integer", -6, 6, 1), CoefRow("A (z^N)", 1, 10), IntRow("M integer", -6, 6, 2),
                                 CoefRow("B (z^M)", 0, 10), AbsModeRow()},
                                0};
    return defs;
}

bool TFSinopoly::Prepare() {
    TFormula::Prepare();
    m_a = param(2);
    m_b = param(4);
    // An exponent whose coefficient is 0 is dropped.
    m_n = m_a != 0 ? intParam(1) : 0;
    m_m = m_b != 0 ? intParam(3) : 0;
    setAbsMode(5);
    m_absMode = activeAbsMode(Ctx);
    // A dropped exponent is stored as 0 and must stay out of the maximum: with N = -2 and no B
    // term, max(-2, 0) would give 0, while the second branch gives -2.
    if (m_n != 0 && m_m != 0)
        Ctx.Degree = std::max(m_n, m_m);
    else if (m_n != 0 || m_m != 0)
        Ctx.Degree = m_n != 0 ? m_n : m_m;
    else
        Ctx.Degree = -6;
    Ctx.SmallCPGrid = true;
    return true;
}

const ParamDefs& TFSinoration::GetParamDefs() const {
    static const ParamDefs defs{{IntRow("N integer", 1, 6, 2), CoefRow("A (z^N)", 1, 10), CoefRow("B", -1, 10),
                                 IntRow("M integer", 1, 6, 2), CoefRow("D (z^M)", 1, 10), CoefRow("E", 1, 10),
                                 AbsModeRow(), ListRow("Function F", 0, 0, {"Sin", "Tan", "SinH"})},
                                0};
    return defs;
}

bool TFSinoration::Prepare() {
    TFormula::Prepare();
    m_a = param(2);
    m_b = param(3);
    m_d = param(5);
    m_e = param(6);
    m_n = m_a != 0 ? intParam(1) : 0;
    m_m = m_d != 0 ? intParam(4) : 0;
    setAbsMode(7);
    m_absMode = activeAbsMode(Ctx);
    // This list starts at 0 and has no Cos, so funcFromList, which expects Cos at 2, does not fit
    // it.
    switch (intParam(8)) {
    case 1: m_func = TTrigFunc::Tan; break;
    case 2: m_func = TTrigFunc::Sinh; break;
    default: m_func = TTrigFunc::Sin; break;
    }
    Ctx.Degree = m_n - m_m;
    Ctx.SmallCPGrid = true;
    bool valid = (m_n != 0 || m_b != 0) && (m_m != 0 || m_e != 0) && (m_n != 0 || m_m != 0);
    if (valid && m_n == m_m) {
        // Equal powers: a constant term on one side only keeps the map alive; otherwise
        // it degenerates when both constants are 0 or the two sides are proportional.
        const bool oneConstant = (m_b == 0) != (m_e == 0);
        // Neither division meets a zero: m_m is nonzero here, which implies D is, and the left
        // test stops the case E = 0. A 2, B 2, D 1, E 1 compares 2 with 2 and is refused; the
        // defaults compare 1 with -1 and pass.
        if (!oneConstant) valid = !(m_b == 0 && m_e == 0) && m_a / m_d != m_b / m_e;
    }
    return valid;
}

const ParamDefs& TFSinority::GetParamDefs() const {
    static const ParamDefs defs{{CoefRangeRow("A", 0.1, 10, 1), FineAngleRow("Angle")}, 0};
    return defs;
}

bool TFSinority::Prepare() {
    TFormula::Prepare();
    // Size and angle merge into one complex factor, so iterate needs a single multiplication.
    m_a = polarDeg(param(1), param(2));
    Ctx.Degree = 1;
    Ctx.SmallCPGrid = true;
    return true;
}

const ParamDefs& TFSineshine::GetParamDefs() const {
    static const ParamDefs defs{{AngleRow("Z Angle"), AbsModeRow(), ListRow("Version", 0, 0, {"Standard", "Flip SinH"})},
                                0};
    return defs;
}

bool TFSineshine::Prepare() {
    TFormula::Prepare();
    const double angle = param(1);
    m_rotate = angle != 0;
    m_rot = polarDeg(1, angle);
    m_flip = intParam(3) == 1;
    // The conjugate of a unit rotation is its inverse. iterate rotates by m_rot, while
    // criticalStep works from m_kappa, which at angle 0 is 1, or -i with the flip.
    const TComplex unrot{m_rot.Re, -m_rot.Im};
    m_kappa = m_flip ? TComplex{unrot.Im, -unrot.Re} : unrot;  // −i·e^(−iα) for the flip
    setAbsMode(2);
    m_absMode = activeAbsMode(Ctx);
    Ctx.Degree = 1;
    return true;
}

const ParamDefs& TFZinco::GetParamDefs() const {
    static const ParamDefs defs{{CoefRow("A (z^N)", -1), IntRow("N integer", 1, 3, 2), CoefRow("B", 1),
                                 CoefRow("D (z)", 1), CoefRow("E (z^2.cosz)", -1), CoefRow("F", 0), AbsModeRow()},
                                0};
    return defs;
}

bool TFZinco::Prepare() {
    TFormula::Prepare();
    m_a = param(1);
    m_n = m_a != 0 ? intParam(2) : 0;
    m_b = param(3);
    m_d = param(4);
    m_e = param(5);
    m_f = param(6);
    setAbsMode(7);
    m_absMode = activeAbsMode(Ctx);
    // The cosine is not counted: the E term ranks as z^2 and takes precedence over D. The defaults
    // give 2 - 2 = 0; with E = 0 they give 2 - 1 = 1.
    Ctx.Degree = m_n - (m_e != 0 ? 2 : m_d != 0 ? 1 : 0);
    // Refuses a zero numerator, a zero denominator, and a quotient without z such as B/F.
    return (m_n != 0 || m_b != 0) && (m_d != 0 || m_e != 0 || m_f != 0) && (m_n != 0 || m_d != 0 || m_e != 0);
}

const ParamDefs& TFZinfundel::GetParamDefs() const {
    static const ParamDefs defs{{CoefRow("A", 1), ListRow("Function F", 1, 1, {"Sin", "Cos", "Tan"}),
                                 CoefRow("B (z^N)", 0), IntRow("N integer", -8, 8, 2), CoefRow("D (z^M)", 0),
                                 IntRow("M integer", -8, 3, 1), AbsModeRow()},
                                0};
    return defs;
}

bool TFZinfundel::Prepare() {
    TFormula::Prepare();
    m_a = param(1);
    // This list ends at Tan; the cap keeps a larger value from selecting Sinh.
    m_func = funcFromList(std::min(intParam(2), 3));
    m_b = param(3);
    m_d = param(5);
    // The B term sits in the denominator under A, so without A it is dropped too.
    m_n = m_a != 0 && m_b != 0 ? intParam(4) : 0;
    m_m = m_d != 0 ? intParam(6) : 0;
    setAbsMode(7);
    m_absMode = activeAbsMode(Ctx);
    const int n = m_n >= 2 ? m_n : 1;
    // The larger exponent wins. With A and B nonzero and N = 3 the fraction counts as -3, so M =
    // -2 gives -2 and M = -4 gives -3.
    Ctx.Degree = m_m != 0 && m_m > -n ? m_m : -n;
    Ctx.SmallCPGrid = true;
    return m_a != 0 || m_m != 0;
}

const ParamDefs& TFZinnifer::GetParamDefs() const {
    static const ParamDefs defs{{CoefRow("A (z)", 0, 10), CoefRow("B", 1, 10),
                                 ListRow("Function F", 1, 1, {"Sin", "Cos", "Tan", "SinH"}),
                                 ListRow("F Power", 1, 1, {"F(z)", "F(z^2)", "F(z)^2"}), FineAngleRow("F Angle"),
                                 CoefRow("D (z)", 0, 10), CoefRow("E", 1, 10), AbsModeRow()},
                                0};
    return defs;
}

bool TFZinnifer::Prepare() {
    TFormula::Prepare();
    m_a = param(1);
    m_b = param(2);
    m_func = funcFromList(intParam(3));
    m_power = intParam(4);
    m_rot = polarDeg(1, param(5));
    m_d = param(6);
    m_e = param(7);
    setAbsMode(8);
    m_absMode = activeAbsMode(Ctx);
    // F(z^2) and F(z)^2 count as 2, plain F(z) as 1, and D is left out: a nonzero A with F(z)^2
    // gives 1 - 2 = -1.
    Ctx.Degree = (m_a != 0 ? 1 : 0) - (m_power == 2 || m_power == 3 ? 2 : 1);
    Ctx.SmallCPGrid = true;
    // The rotated F term is always present in the denominator, so only the numerator is checked.
    return m_a != 0 || m_b != 0;
}

}  // namespace kel
