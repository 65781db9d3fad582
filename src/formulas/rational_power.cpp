/*
 * Supplies the parameter tables and the setup step for maps built from quotients of polynomials or
 * of real powers. GetParamDefs lists the rows a user can set, and Prepare reads them back by
 * 1-based position, so a row that is moved or inserted changes every param(i) after it. Prepare
 * turns the values into cached coefficients, fold mode and degree, which go stale if parameters
 * change without another call. The sparse-polynomial helpers merge equal powers, so that cancelled
 * terms and constant quotients are noticed. A false result from Prepare marks parameters that
 * leave no usable map.
 */
#include "formulas/rational_power.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace rational_detail {

// Keeps the list sorted by ascending power with one entry per power and no exact zeros;
// proportional relies on this to compare two lists index by index. Adding 2 at power 3 to a list
// holding -2 at power 3 removes that entry.
void addTerm(std::vector<TTerm>& terms, double power, const TComplex& c) {
    // A zero coefficient must not create an entry, or it would change the list's length and seem
    // to raise the degree.
    if (c.Re == 0 && c.Im == 0) return;
    auto it = terms.begin();
    while (it != terms.end() && it->Power < power) ++it;
    // Powers are compared exactly, so 2 and 2.000001 stay separate terms.
    if (it != terms.end() && it->Power == power) {
        it->Coef = it->Coef + c;
        // Returning right after the erase matters, because the iterator is no longer valid then.
        if (it->Coef.Re == 0 && it->Coef.Im == 0) terms.erase(it);
        return;
    }
    terms.insert(it, TTerm{power, c});
}

// Tells whether a is a constant multiple of b, which makes the quotient a/b constant. Both lists
// must be sorted by power, as addTerm leaves them. Two single-term lists of equal power count as
// proportional, since there is no second ratio to compare; an empty list never does.
bool proportional(const std::vector<TTerm>& a, const std::vector<TTerm>& b) {
    if (a.empty() || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Power != b[i].Power) return false;
    // a_i / b_i = a_0 / b_0 for every i, compared crosswise; the tolerance absorbs the
    // rounding of decimal parameters such as 0.3/0.1 against 0.6/0.2.
    for (size_t i = 1; i < a.size(); ++i) {
        // Cross products avoid a division, so a zero coefficient does no harm. For a = {0.1, 0.3}
        // and b = {0.2, 0.6}, x = 0.3 * 0.2 and y = 0.1 * 0.6 both come to 0.06 and the pair
        // matches.
        const TComplex x = a[i].Coef * b[0].Coef, y = a[0].Coef * b[i].Coef;
        const Extended diff = std::sqrt(norm2(x - y));
        // The limit grows with the products, so the overall size of the coefficients does not
        // matter. If both products are 0 the test reads 0 > 0, which is false, and the pair counts
        // as equal.
        if (diff > 1e-12L * (std::sqrt(norm2(x)) + std::sqrt(norm2(y)))) return false;
    }
    return true;
}

// Adds to what is already there, so a polynomial that is built again needs clear() first. The
// terms go out to a list, addTerm merges the new one, and the arrays are rebuilt from the result
// in ascending power order. This lets callers add terms in any order.
void TSparsePoly::add(const TComplex& c, int k) {
    std::vector<TTerm> t = terms();
    // An exponent outside 0..kMaxIntPower moves to the nearest end instead of being refused.
    addTerm(t, std::clamp(k, 0, kMaxIntPower), c);
    m_count = 0;
    for (const auto& term : t) {
        // Stops the rebuild at the capacity of the term arrays.
        if (m_count == kMaxTerms) break;
        const int e = static_cast<int>(term.Power);
        m_k[m_count] = e;
        m_c[m_count] = term.Coef;
        // Coefficients of the first and second derivative are stored beside the term: 2 z^3 gives
        // m_c1 = 6 for z^2 and m_c2 = 12 for z. For a constant term both are 0, and for a linear
        // term m_c2 is 0.
        m_c1[m_count] = Extended(e) * term.Coef;
        m_c2[m_count] = Extended(e) * (e - 1) * term.Coef;
        ++m_count;
    }
}

std::vector<TTerm> TSparsePoly::terms() const {
    std::vector<TTerm> t;
    for (int i = 0; i < m_count; ++i) t.push_back(TTerm{double(m_k[i]), m_c[i]});
    return t;
}

bool TPolyQuotient::nonDegenerate() const { return !Num.isZero() && !Den.isZero() && !constant(); }

}  // namespace rational_detail

using rational_detail::TTerm;

namespace {

TParamDef Coef5(std::string name, double def) { return CoefRow(std::move(name), def, 100, 5); }
TParamDef Coef10(std::string name, double def) { return CoefRow(std::move(name), def, 10); }

// Angle in degrees -179.999..180 that wraps.
TParamDef SignedAngleRow(std::string name, double def) {
    // The lower end lies one step of 0.001 above -180, which is the same direction as 180, so no
    // direction has two values.
    return DecimalRow(std::move(name), -179.999, 180, def, 3, true);
}

// Real exponent -16..16 with six decimals.
TParamDef FinePowerRow(std::string name, double def) {
    return NumberRow(std::move(name), -16, 16, def, 0.000001, 6, 50, 10);
}

}  // namespace

const ParamDefs& TFQuadrat::GetParamDefs() const {
    // The table is built on the first call and shared by later ones, so the returned reference
    // stays valid.
    static const ParamDefs defs{{
        Coef5("N2 (z^2)", 1),
        Coef5("N1 (z)", 0),
        Coef5("N0 (a)", -1),
        Coef5("D2 (z^2)", 1),
        Coef5("D1 (z)", 0),
        Coef5("D0 (b)", 1),
        AbsModeRow(),
    }};
    return defs;
}

bool TFQuadrat::Prepare() {
    TFormula::Prepare();
    // add() merges into existing terms, so without this a second Prepare would sum the old and the
    // new coefficients.
    m_q.clear();
    // The rows run from the highest power down: k = 2 reads rows 1 and 4 (N2, D2), k = 0 reads
    // rows 3 and 6 (N0, D0).
    for (int k = 0; k <= 2; ++k) {
        m_q.Num.add(param(3 - k), k);
        m_q.Den.add(param(6 - k), k);
    }
    // The argument is the position of the Abs mode row and has to follow it if the table changes;
    // formulas without such a row pass 0.
    return finishQuotient(7);
}

const ParamDefs& TFQuadrat2::GetParamDefs() const {
    static const ParamDefs defs{{
        CoefRow("N2 (z^2)", 1),
        CoefRow("N1 (z)", 0),
        AngleRow("N1 angle"),
        CoefRow("N0", 1),
        AngleRow("N0 angle"),
        CoefRow("D2 (z^2)", 1),
        CoefRow("D1 (z)", 0),
        AngleRow("D1 angle"),
        CoefRow("D0", -1),
        AngleRow("D0 angle"),
    }};
    return defs;
}

bool TFQuadrat2::Prepare() {
    TFormula::Prepare();
    m_q.clear();
    // The z^2 coefficients have no angle row and stay real; the others are given as length and
    // angle in degrees.
    m_q.Num.add(param(1), 2);
    m_q.Num.add(polarDeg(param(2), param(3)), 1);
    m_q.Num.add(polarDeg(param(4), param(5)), 0);
    m_q.Den.add(param(6), 2);
    m_q.Den.add(polarDeg(param(7), param(8)), 1);
    m_q.Den.add(polarDeg(param(9), param(10)), 0);
    return finishQuotient(0);
}

const ParamDefs& TFQuadrat3::GetParamDefs() const {
    static const ParamDefs defs{{
        CoefRow("N2 (z^2)", 1),
        AngleRow("N2 angle"),
        CoefRow("N1 (z)", 0),
        AngleRow("N1 angle"),
        CoefRow("N0", 1),
        AngleRow("N0 angle"),
        CoefRow("D2 (z^2)", 1),
        AngleRow("D2 angle"),
        CoefRow("D1 (z)", 0),
        CoefRow("D0", -1),
    }};
    return defs;
}

bool TFQuadrat3::Prepare() {
    TFormula::Prepare();
    m_q.clear();
    m_q.Num.add(polarDeg(param(1), param(2)), 2);
    m_q.Num.add(polarDeg(param(3), param(4)), 1);
    m_q.Num.add(polarDeg(param(5), param(6)), 0);
    m_q.Den.add(polarDeg(param(7), param(8)), 2);
    m_q.Den.add(param(9), 1);
    // Unlike the remaining coefficients, D1 and D0 have no angle row and are added as real
    // numbers.
    m_q.Den.add(param(10), 0);
    return finishQuotient(0);
}

const ParamDefs& TFCubicrat::GetParamDefs() const {
    static const ParamDefs defs{{
        CoefRow("N3 (z^3)", 1),
        CoefRow("N2 (z^2)", 0),
        CoefRow("N1 (z)", 0),
        CoefRow("N0 (a)", -1),
        CoefRow("D3 (z^3)", 1),
        CoefRow("D2 (z^2)", 0),
        CoefRow("D1 (z)", 0),
        CoefRow("D0 (b)", 1),
        AbsModeRow(),
    }};
    return defs;
}

bool TFCubicrat::Prepare() {
    TFormula::Prepare();
    m_q.clear();
    // Rows 1 to 4 hold N3 to N0 and rows 5 to 8 hold D3 to D0, so k = 3 reads rows 1 and 5.
    for (int k = 0; k <= 3; ++k) {
        m_q.Num.add(param(4 - k), k);
        m_q.Den.add(param(8 - k), k);
    }
    return finishQuotient(9);
}

const ParamDefs& TFCubicratrot::GetParamDefs() const {
    static const ParamDefs defs{{
        CoefRow("N3 (z^3)", 1),
        CoefRow("N2 (z^2)", 0),
        CoefRow("N1 (z)", -1.5),
        CoefRow("N0 (a)", 0),
        CoefRow("D2 (z^2)", 1.1),
        AngleRow("D2 angle"),
        CoefRow("D0 (b)", 1),
        AbsModeRow(),
        CoefRow("D1 (z)", 0),
        AngleRow("D1 angle"),
    }};
    return defs;
}

bool TFCubicratrot::Prepare() {
    TFormula::Prepare();
    m_q.clear();
    for (int k = 0; k <= 3; ++k) m_q.Num.add(param(4 - k), k);
    m_q.Den.add(polarDeg(param(5), param(6)), 2);
    m_q.Den.add(param(7), 0);
    if (param(9) != 0) m_q.Den.add(polarDeg(param(9), param(10)), 1);
    // The D1 rows come after the Abs mode row, which is why the fold is read from row 8 and D1
    // from rows 9 and 10.
    return finishQuotient(8);
}

const ParamDefs& TFCubicrat3::GetParamDefs() const {
    static const ParamDefs defs{{
        CoefRow("N3 (z^3)", 1),
        CoefRow("N2 (z^2)", 1),
        SignedAngleRow("N2 angle", 90),
        CoefRow("N0 (a)", 1),
        SignedAngleRow("N0 angle", 0),
        CoefRow("D3 (z^3)", 1),
        SignedAngleRow("D3 angle", 0),
        CoefRow("D1 (z)", -1),
        SignedAngleRow("D1 angle", 90),
        AbsModeRow(),
    }};
    return defs;
}

bool TFCubicrat3::Prepare() {
    TFormula::Prepare();
    m_q.clear();
    m_q.Num.add(param(1), 3);
    m_q.Num.add(polarDeg(param(2), param(3)), 2);
    m_q.Num.add(polarDeg(param(4), param(5)), 0);
    m_q.Den.add(polarDeg(param(6), param(7)), 3);
    m_q.Den.add(polarDeg(param(8), param(9)), 1);
    // The denominator's constant is fixed at 1. No other term here has power 0, so nothing can
    // cancel it and the denominator is never the zero polynomial.
    m_q.Den.add(1, 0);
    // Also rejects a numerator that is a multiple of the denominator (a constant map).
    return finishQuotient(10);
}

const ParamDefs& TFRational1::GetParamDefs() const {
    static const ParamDefs defs{{
        IntRow("N integer", 1, 12, 5),
        CoefRow("A (z^N)", 1),
        IntRow("M integer", 1, 12, 1),
        CoefRow("B (z^M)", 1),
        CoefRow("D", 1),
        IntRow("P integer", 1, 12, 2),
        CoefRow("E (z^P)", 2),
        CoefRow("F", -1),
        AbsModeRow(),
        AngleRow("Numerator Angle"),
    }};
    return defs;
}

bool TFRational1::Prepare() {
    TFormula::Prepare();
    // The exponents are held to the ranges of their rows even if a stored value lies outside them.
    // N and M may be equal; their terms then merge, and A = 1 with B = -1 cancels both.
    const int n = std::clamp(intParam(1), 1, 12), m = std::clamp(intParam(3), 1, 12);
    const int p = std::clamp(intParam(6), 1, 12);
    const double a = param(2), b = param(4), d = param(5), e = param(7), f = param(8);
    // Angle 0 uses the exact factor 1. The factor turns the whole numerator, so it changes neither
    // its degree nor its zeros.
    const TComplex rot = param(10) != 0 ? polarDeg(1, param(10)) : TComplex{1, 0};
    m_q.clear();
    m_q.Num.add(a * rot, n);
    m_q.Num.add(b * rot, m);
    m_q.Num.add(d * rot, 0);
    m_q.Den.add(e, p);
    m_q.Den.add(f, 0);
    bool ok = finishQuotient(9);
    const int nd = m_q.Num.degree(), dd = m_q.Den.degree();
    // With both degrees at most 1 the map is a Moebius map or simpler, so at least one side has to
    // reach z^2.
    ok = ok && (nd > 1 || dd > 1);
    // Without constants both sides share a factor z, and the plain degrees overstate the map: with
    // B = 0, z^3 / z^2 is just z. A difference of at least 2 is therefore required; z^5 / z^2
    // passes.
    if (d == 0 && f == 0) ok = ok && std::abs(nd - dd) > 1;
    return ok;
}

const ParamDefs& TFRational2::GetParamDefs() const {
    static const ParamDefs defs{{
        IntRow("N integer", 1, 12, 5),
        CoefRow("A (z^N)", 1),
        CoefRow("B", 1),
        IntRow("M integer", 1, 12, 2),
        CoefRow("D (z^M)", 3),
        IntRow("P integer", 1, 12, 1),
        CoefRow("E (z^P)", 1),
        CoefRow("F", 1),
        AbsModeRow(),
    }};
    return defs;
}

bool TFRational2::Prepare() {
    TFormula::Prepare();
    const int n = std::clamp(intParam(1), 1, 12), m = std::clamp(intParam(4), 1, 12);
    const int p = std::clamp(intParam(6), 1, 12);
    const double b = param(3), f = param(8);
    m_q.clear();
    m_q.Num.add(param(2), n);
    m_q.Num.add(b, 0);
    // M and P may be equal. The terms then merge: D = 3 and E = 1 at M = P = 2 give 4 z^2.
    m_q.Den.add(param(5), m);
    m_q.Den.add(param(7), p);
    m_q.Den.add(f, 0);
    bool ok = finishQuotient(9);
    const int nd = m_q.Num.degree(), dd = m_q.Den.degree();
    ok = ok && (dd > 1 || nd > 1);
    // The same rule as in TFRational1: with both constants 0 a power of z cancels, so the degrees
    // must differ by at least 2.
    if (b == 0 && f == 0) ok = ok && std::abs(dd - nd) > 1;
    return ok;
}

const ParamDefs& TFRational3::GetParamDefs() const {
    static const ParamDefs defs{{
        IntRow("N integer", 3, 12, 4),
        CoefRow("A (z^N)", 1),
        CoefRow("B (z^2)", -2),
        CoefRow("D (z)", 1),
        CoefRow("E", 1),
        IntRow("M integer", 3, 12, 4),
        CoefRow("F (z^M)", 0),
        CoefRow("G (z^2)", 2),
        CoefRow("H (z)", -1),
        CoefRow("I", 1),
    }};
    return defs;
}

bool TFRational3::Prepare() {
    TFormula::Prepare();
    // The lower limit 3 keeps z^N and z^M apart from the fixed z^2 and z terms, so no two terms of
    // one polynomial merge here.
    const int n = std::clamp(intParam(1), 3, 12), m = std::clamp(intParam(6), 3, 12);
    const double e = param(5), i = param(10);
    m_q.clear();
    m_q.Num.add(param(2), n);
    m_q.Num.add(param(3), 2);
    m_q.Num.add(param(4), 1);
    m_q.Num.add(e, 0);
    m_q.Den.add(param(7), m);
    m_q.Den.add(param(8), 2);
    m_q.Den.add(param(9), 1);
    m_q.Den.add(i, 0);
    bool ok = finishQuotient(0);
    const int nd = m_q.Num.degree(), dd = m_q.Den.degree();
    ok = ok && (nd > 1 || dd > 1);
    // With both constants 0 the two sides share a factor z, and equal degrees are refused.
    if (e == 0 && i == 0) ok = ok && nd != dd;
    return ok;
}

const ParamDefs& TFMagnetic1::GetParamDefs() const {
    static const ParamDefs defs{{
        CoefRangeRow("A", 0, 100, 1.5),
        AngleRow("A angle"),
        CoefRow("B (z)", 2),
        AbsModeRow(),
    }};
    return defs;
}

bool TFMagnetic1::Prepare() {
    TFormula::Prepare();
    // Exactly 0 for A = 0, whatever the angle, so that no zero part takes a sign.
    const TComplex a = param(1) != 0 ? polarDeg(param(1), param(2)) : TComplex{0, 0};
    // A - 1 and A - 2 are computed once here. The default A = 1.5 at angle 0 gives 0.5 and -0.5.
    m_am1 = {a.Re - 1, a.Im};
    m_am2 = {a.Re - 2, a.Im};
    m_b = param(3);
    // The 4 is the Abs mode row. The mode in force is then read back from Ctx, so the two calls
    // must keep this order.
    setAbsMode(4);
    m_absMode = activeAbsMode(Ctx);
    // B = 0 removes the z term from the denominator, which raises the growth for large z from z^2
    // to z^4.
    Ctx.Degree = m_b != 0 ? 2 : 4;
    // B = 0 with A = 2 leaves a zero denominator.
    return param(3) != 0 || param(1) != 2 || param(2) != 0;
}

const ParamDefs& TFMagnetic2::GetParamDefs() const {
    static const ParamDefs defs{{
        CoefRow("A", 1.5),
        CoefRow("B (z)", 3),
        AbsModeRow(),
    }};
    return defs;
}

bool TFMagnetic2::Prepare() {
    TFormula::Prepare();
    const Extended a = param(1), b = param(2);
    // Products of the parameters, formed once: the defaults A = 1.5 and B = 3 give m_k1 = 1.5,
    // m_k0 = -0.25 and m_m1 = -1.5.
    m_k1 = (a - 1) * b;
    m_k0 = (a - 1) * (a - 2);
    m_m1 = b * (a - 2);
    setAbsMode(3);
    m_absMode = activeAbsMode(Ctx);
    Ctx.Degree = 2;
    return true;
}

const ParamDefs& TFHermania::GetParamDefs() const {
    static const ParamDefs defs{{
        DecimalRow("A", -10, 10, 0.05, 6),
        FineAngleRow("Angle"),
        NoYesRow("Conjugate"),
        AbsModeRow(),
    }};
    return defs;
}

bool TFHermania::Prepare() {
    TFormula::Prepare();
    m_a = param(1);
    m_rot = polarDeg(1, param(2));
    m_pb = m_a * m_a * m_rot;
    const bool conjugate = intParam(3) != 0;
    // The two coefficients are equal, or conjugates of each other when the option is on; their
    // product is then the real number A^4.
    m_pa = conjugate ? TComplex{m_pb.Re, -m_pb.Im} : m_pb;
    setAbsMode(4);
    m_absMode = activeAbsMode(Ctx);
    // With |A| = 1 both factors are constant when a b = 1: always with the conjugate,
    // else when R = +-1. The map would then be constant.
    const bool realRot = std::fmod(param(2), 180.0) == 0;
    // For A = 1 without the conjugate, angle 180 gives both coefficients -1 with product 1 and is
    // refused, while angle 90 gives i * i = -1 and is accepted. A = -1 behaves the same, since A
    // enters squared.
    return !(std::fabs(m_a) == 1 && (conjugate || realRot));
}

const ParamDefs& TFHermanity::GetParamDefs() const {
    static const ParamDefs defs{{
        DecimalRow("A", 0.1, 200, 10),
        DecimalRow("Angle", 0, 360, 0, 4, true),
        AbsModeRow(),
    }};
    return defs;
}

bool TFHermanity::Prepare() {
    TFormula::Prepare();
    m_coef = polarDeg(param(1), param(2));
    setAbsMode(3);
    m_absMode = activeAbsMode(Ctx);
    // The degree is negative because the map shrinks like 1/z^3 for large z. A is at least 0.1 by
    // its row, so no setting needs refusing.
    Ctx.Degree = -3;
    return true;
}

const ParamDefs& TFRats::GetParamDefs() const {
    static const ParamDefs defs{{
        IntRow("N integer", 0, 12, 3),
        CoefRow("A", -1),
        IntRow("M integer", 1, 12, 3),
        CoefRow("B (z^M)", 1),
        CoefRow("D", 1),
        IntRow("P integer", 1, 12, 2),
        CoefRow("E (z^P)", 1),
        CoefRow("F", -1),
        IntRow("Q integer", 0, 12, 2),
        CoefRow("G", 1),
    }};
    return defs;
}

bool TFRats::Prepare() {
    TFormula::Prepare();
    const double a = param(2), b = param(4), d = param(5);
    const double e = param(7), f = param(8), g = param(10);
    const int n = std::clamp(intParam(1), 0, 12);
    // A zero coefficient sets its exponent to 0, so that an absent term does not count in the
    // degree or in the tests below.
    const int m = b == 0 ? 0 : std::clamp(intParam(3), 1, 12);
    const int p = e == 0 ? 0 : std::clamp(intParam(6), 1, 12);
    const int q = std::clamp(intParam(9), 0, 12);

    m_first.clear();
    // Exponent 0 means that the power term is left out, not that it adds 1: with N = 0 the
    // numerator is A alone.
    if (n >= 1) m_first.Num.add(1, n);
    m_first.Num.add(a, 0);
    if (m >= 1) m_first.Den.add(b, m);
    m_first.Den.add(d, 0);
    m_first.finish();
    m_second.clear();
    if (p >= 1) m_second.Num.add(e, p);
    m_second.Num.add(f, 0);
    if (q >= 1) m_second.Den.add(1, q);
    m_second.Den.add(g, 0);
    m_second.finish();
    // One limit serves both quotients, so it has to cover the larger of their highest powers.
    m_maxPow = std::max(m_first.MaxPow, m_second.MaxPow);

    // A quotient is switched off when its numerator or its denominator has no term left.
    m_firstOn = !((n <= 0 && a == 0) || (b == 0 && d == 0));
    m_secondOn = !((e == 0 && f == 0) || (q <= 0 && g == 0));
    // A quotient is trivial when it is constant (numerator a multiple of its denominator).
    const bool firstTrivial = m_firstOn && m_first.constant();
    const bool secondTrivial = m_secondOn && m_second.constant();

    // The faster growing quotient sets the degree, and one that is off or constant has no say. N =
    // 5, M = 2 against P = 4, Q = 3 gives max(3, 1) = 3; if the first is constant, the result is
    // 1.
    int degree = n - m;
    if (firstTrivial || !m_firstOn) degree = p - q;
    if (m_secondOn && !secondTrivial && p - q > degree) degree = p - q;
    Ctx.Degree = degree;

    // These four tests refuse settings where no quotient that varies with z remains.
    if (!m_firstOn && !m_secondOn) return false;
    if (firstTrivial && !m_secondOn) return false;
    if (secondTrivial && !m_firstOn) return false;
    if (firstTrivial && secondTrivial) return false;
    // If the first quotient alone matters and its denominator is constant, N below 2 leaves at
    // most a linear map such as (z + A) / D. The next line is the mirror case for the second
    // quotient.
    if ((secondTrivial || !m_secondOn) && m == 0 && n < 2) return false;
    if ((firstTrivial || !m_firstOn) && q == 0 && p < 2) return false;
    return true;
}

const ParamDefs& TFRatrot1::GetParamDefs() const {
    static const ParamDefs defs{{
        IntRow("N integer", 2, 12, 3),
        CoefRow("A (z^N)", 1),
        AngleRow("A angle"),
        IntRow("M integer", 2, 12, 5),
        CoefRow("B (z^M)", 1),
        AngleRow("B angle"),
        CoefRow("D (z)", -1),
        AngleRow("D angle"),
        Coef5("E", 1),
        AbsModeRow(),
    }};
    return defs;
}

bool TFRatrot1::Prepare() {
    TFormula::Prepare();
    m_poly.clear();
    // N and M may coincide, and the two terms then add as complex numbers; the degree is therefore
    // taken from the finished polynomial and not from the parameters.
    m_poly.add(polarDeg(param(2), param(3)), std::clamp(intParam(1), 2, 12));
    m_poly.add(polarDeg(param(5), param(6)), std::clamp(intParam(4), 2, 12));
    m_poly.add(polarDeg(param(7), param(8)), 1);
    m_poly.add(param(9), 0);
    m_maxPow = m_poly.degree();
    setAbsMode(10);
    m_absMode = activeAbsMode(Ctx);
    // The polynomial acts as a divisor, so the map falls off for large z: N = 3 and M = 5 give
    // degree -5.
    Ctx.Degree = -m_maxPow;
    // If all powers of z have vanished, a constant is left and the setting is refused.
    return m_maxPow > 0;
}

const ParamDefs& TFRealPower::GetParamDefs() const {
    static const ParamDefs defs{{
        PowerRow("Power N"),
        AbsModeRow(),
    }};
    return defs;
}

bool TFRealPower::Prepare() {
    TFormula::Prepare();
    m_n = param(1);
    // The exponents N, N - 1 and N - 2 are those of z^N and its first two derivatives, set up
    // together so that they stay in step.
    m_pow.set(m_n);
    m_pow1.set(m_n - 1);
    m_pow2.set(m_n - 2);
    // For z^N the quotient f'/f'' is z / (N - 1). A positive N uses 1 instead, so a step of z
    // lands on 0 at once, and N = 1 causes no division by zero. N = -2 gives -1/3.
    m_critScale = m_n > 0 ? 1 : 1 / (m_n - 1);
    setAbsMode(2);
    m_absMode = activeAbsMode(Ctx);
    Ctx.Degree = param(1);
    return std::fabs(param(1)) > 0.01;
}

const ParamDefs& TFRatNReal::GetParamDefs() const {
    static const ParamDefs defs{{
        PowerRow("Power N"),
        CoefRow("A", 1),
        CoefRow("B", -1),
        CoefRow("D", 1),
        CoefRow("E", 1),
        AbsModeRow(),
    }};
    return defs;
}

bool TFRatNReal::Prepare() {
    TFormula::Prepare();
    const double n = param(1), a = param(2), b = param(3), d = param(4), e = param(5);
    m_n = n;
    m_pow.set(m_n);
    m_a = a;
    m_b = b;
    m_d = d;
    m_e = e;
    setAbsMode(6);
    m_absMode = activeAbsMode(Ctx);
    // For large z the leading terms decide: D = 0 leaves growth like z^N, A and D both non-zero
    // tend to the constant A/D, and A = 0 leaves 1/z^N.
    Ctx.Degree = d == 0 ? n : (a != 0 ? 0 : -n);
    if (std::fabs(n) <= 0.01) return false;
    // Refuses a zero numerator, a zero denominator, a map without z^N (A = D = 0), and one where
    // z^N cancels (B = E = 0).
    if ((a == 0 && b == 0) || (d == 0 && e == 0) || (a == 0 && d == 0) || (b == 0 && e == 0))
        return false;
    // If D or E is 0, the tests above already ensure that the map varies, so the ratio test is
    // needed just when both are present.
    if (d != 0 && e != 0) {
        // A/D = B/E makes the map constant.
        const std::vector<TTerm> num{{0, {b, 0}}, {1, {a, 0}}}, den{{0, {e, 0}}, {1, {d, 0}}};
        // Powers 0 and 1 count in w = z^N, because the map is a quotient of two linear functions
        // of w. The real N plays no part in whether it is constant.
        if (rational_detail::proportional(num, den)) return false;
    }
    return true;
}

const ParamDefs& TFRealRat::GetParamDefs() const {
    static const ParamDefs defs{{
        FinePowerRow("Power N", 2),
        CoefRow("A (z^N)", 1),
        AngleRow("A angle"),
        FinePowerRow("Power M", 4),
        CoefRow("B (z^M)", 0),
        CoefRow("D", 1),
        FinePowerRow("Power P", 2),
        CoefRow("E (z^P)", 1),
        CoefRow("F", -1),
        AbsModeRow(),
    }};
    return defs;
}

bool TFRealRat::Prepare() {
    TFormula::Prepare();
    m_n = param(1);
    m_coefA = polarDeg(param(2), param(3));
    m_m = param(4);
    m_coefB = param(5);
    m_d = param(6);
    m_p = param(7);
    m_coefE = param(8);
    m_f = param(9);
    m_hasA = param(2) != 0;
    m_hasB = m_coefB != 0;
    m_hasE = m_coefE != 0;
    setAbsMode(10);
    m_absMode = activeAbsMode(Ctx);
    Ctx.SmallCPGrid = true;

    // The start value lies below the lowest exponent, -16. It survives just when A, B and D are
    // all 0, which is refused further down.
    double nd = -20;
    if (m_hasA && m_hasB)
        nd = std::max(param(1), param(4));
    else if (m_hasA)
        nd = param(1);
    else if (m_hasB)
        nd = param(4);
    // A constant outweighs negative powers for large z. N = -2 with B = 0 and D = 1 gives nd = 0;
    // with P = 2 the degree is then 0 - 2 = -2.
    if (m_d != 0 && nd < 0) nd = 0;
    double dd = m_hasE ? param(7) : 0;
    if (m_f != 0 && dd < 0) dd = 0;
    Ctx.Degree = nd - dd;

    double largest = 0;
    if (m_hasA) largest = std::max(largest, std::fabs(param(1)));
    if (m_hasB) largest = std::max(largest, std::fabs(param(4)));
    if (m_hasE) largest = std::max(largest, std::fabs(param(7)));
    // Just under 0.01, so a largest exponent of exactly 0.01 still passes.
    if (largest <= 0.00999999) return false;
    if (!m_hasA && !m_hasB && m_d == 0) return false;
    if (!m_hasE && m_f == 0) return false;
    // Terms of equal power merge (z^0 is the constant); a numerator that cancels out or is
    // a multiple of the denominator leaves a constant map.
    std::vector<TTerm> num, den;
    // With N = M = 2, A = 1 at angle 0, B = -1 and D = 0 the numerator cancels to an empty list
    // and is refused.
    if (m_hasA) rational_detail::addTerm(num, param(1), m_coefA);
    if (m_hasB) rational_detail::addTerm(num, param(4), {m_coefB, 0});
    rational_detail::addTerm(num, 0, {m_d, 0});
    if (m_hasE) rational_detail::addTerm(den, param(7), {m_coefE, 0});
    rational_detail::addTerm(den, 0, {m_f, 0});
    if (num.empty() || den.empty()) return false;
    // The defaults give z^2 + 1 over z^2 - 1, which varies; with F = 1 both lists would match and
    // the map would be the constant 1.
    return !rational_detail::proportional(num, den);
}

const ParamDefs& TFPandora::GetParamDefs() const {
    static const ParamDefs defs{{
        IntRow("N integer", -8, 8, 3),
        Coef10("A", 1),
        Coef10("D", -0.2),
        IntRow("M integer", -8, 8, -3),
        Coef10("B", 1),
        Coef10("E", -1),
        ListRow("Abs mode", -3, 1,
                {"x-i|y|", "|x|-y", "|x|+i|y|", "Off", "|x|+i|y| ^P", "|x|-y ^P", "x-i|y| ^P"}),
        PowerRow("Power P", -1, -6, 6),
        NumberRow("Scale", 0.2, 5, 1, 0.0001, 4, 50, 6),
    }};
    return defs;
}

bool TFPandora::Prepare() {
    TFormula::Prepare();
    m_nPow = std::clamp(intParam(1), -8, 8);
    m_a = param(2);
    m_d = param(3);
    // A D this close to 0 switches the z^M term off through its exponent, so it affects neither
    // the degree nor the final validity test.
    m_mPow = std::fabs(param(3)) < 1e-7 ? 0 : std::clamp(intParam(4), -8, 8);
    m_b = param(5);
    m_e = param(6);
    // The list has seven entries starting at -3, so the valid values are -3 to 3 with Off at 0.
    m_fold = std::clamp(intParam(7), -3, 3);
    m_p = param(8);
    m_pow.set(m_p);
    m_scale = param(9);
    m_powerOn = std::fabs(param(8) - 1) > 1e-6;
    // Every non-zero value folds: before the map (negative) or before the power (positive).
    Ctx.AbsMode = m_fold;
    Ctx.AbsOn = m_fold != 0;

    // Starts below the lowest exponent, -8. If neither power is present the value means nothing,
    // and the return line refuses that case.
    double degree = -20;
    if (m_nPow != 0 && m_mPow != 0)
        degree = std::max(m_nPow, m_mPow);
    else if (m_nPow != 0)
        degree = m_nPow;
    else if (m_mPow != 0)
        degree = m_mPow;
    if (m_e != 0 && degree < 0) degree = 0;
    // The outer power multiplies the growth: the defaults N = 3, M = -3 and P = -1 give 3 * -1 =
    // -3. This must follow the constant's adjustment, because E is added before the power is
    // taken.
    if (m_powerOn) degree *= m_p;
    Ctx.Degree = degree;
    return !(m_nPow == 0 && m_mPow == 0) && std::fabs(param(8)) > 0.01;
}

}  // namespace kel
