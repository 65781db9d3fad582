#pragma once

// Rational and real-power formulas: quotients of polynomials in z, sums and powers of
// such quotients, and maps with real exponents computed in polar form.

#include "formulas/formula.h"
#include "formulas/formula_helpers.h"

#include <algorithm>
#include <vector>

namespace kel {

namespace rational_detail {

// Largest whole exponent of any rational member.
inline constexpr int kMaxIntPower = 12;

// One term c*z^k of a polynomial, or of a sum of real powers.
struct TTerm {
    double Power;
    TComplex Coef;
};

// Adds c*z^power to `terms`, merging equal powers and dropping sums that are exactly 0.
void addTerm(std::vector<TTerm>& terms, double power, const TComplex& c);
// True when a is a constant multiple of b (same powers, same ratio of coefficients up to
// rounding), so that a/b would be a constant map. Both must be merged by addTerm.
bool proportional(const std::vector<TTerm>& a, const std::vector<TTerm>& b);

// A sum of at most kMaxTerms terms c*z^k with whole k in 0..kMaxIntPower, kept with
// k*c and k(k-1)*c for the derivatives. Equal exponents are merged when added.
class TSparsePoly {
public:
    static constexpr int kMaxTerms = 5;

    void clear() noexcept { m_count = 0; }
    void add(const TComplex& c, int k);
    void add(Extended c, int k) { add(TComplex{c, 0}, k); }
    bool isZero() const noexcept { return m_count == 0; }
    // Highest exponent present; 0 for a constant or an empty sum.
    int degree() const noexcept { return m_count ? m_k[m_count - 1] : 0; }
    std::vector<TTerm> terms() const;

    // p is a power table of z reaching degree().
    void value(const TComplex* p, TComplex& v) const noexcept {
        v = {0, 0};
        for (int t = 0; t < m_count; ++t) v = v + m_c[t] * p[m_k[t]];
    }
    // The value with its first derivative only (d2 left 0).
    TJet jetFirst(const TComplex* p) const noexcept {
        TJet j;
        for (int t = 0; t < m_count; ++t) {
            const int k = m_k[t];
            j.v = j.v + m_c[t] * p[k];
            if (k >= 1) j.d1 = j.d1 + m_c1[t] * p[k - 1];
        }
        return j;
    }
    TJet jet(const TComplex* p) const noexcept {
        TJet j;
        for (int t = 0; t < m_count; ++t) {
            const int k = m_k[t];
            j.v = j.v + m_c[t] * p[k];
            if (k >= 1) j.d1 = j.d1 + m_c1[t] * p[k - 1];
            if (k >= 2) j.d2 = j.d2 + m_c2[t] * p[k - 2];
        }
        return j;
    }

private:
    TComplex m_c[kMaxTerms], m_c1[kMaxTerms], m_c2[kMaxTerms];
    int m_k[kMaxTerms] = {};
    int m_count = 0;
};

// f = Num/Den with its analytic derivatives by the quotient rule of jetDiv; the
// critical step f'/f'' = (N' - f D')/(N'' - 2 f' D' - f D'') skips jetDiv's last division.
struct TPolyQuotient {
    TSparsePoly Num, Den;
    int MaxPow = 0;

    void clear() noexcept {
        Num.clear();
        Den.clear();
        MaxPow = 0;
    }
    // Call after the terms are added.
    void finish() noexcept { MaxPow = std::max(Num.degree(), Den.degree()); }
    int degree() const noexcept { return Num.degree() - Den.degree(); }
    // Neither part identically zero, and the quotient is not constant.
    bool nonDegenerate() const;
    bool constant() const {
        return !Num.isZero() && !Den.isZero() && proportional(Num.terms(), Den.terms());
    }

    void valueAt(const TComplex* p, TComplex& r) const noexcept {
        TComplex n, d;
        Num.value(p, n);
        Den.value(p, d);
        CDiv(n, d, r);
    }
    void value(const TComplex& z, TComplex& r) const noexcept {
        TPowerRoom<kMaxIntPower + 1> p;
        powerTable(z, MaxPow, p);
        valueAt(p, r);
    }
    void derivative(const TComplex& z, TComplex& r) const noexcept {
        TPowerRoom<kMaxIntPower + 1> p;
        powerTable(z, MaxPow, p);
        r = jetDivFirst(Num.jetFirst(p), Den.jetFirst(p)).d1;
    }
    // value(z, r) and derivative(z, d) from one power table.
    void valueDerivative(const TComplex& z, TComplex& r, TComplex& d) const noexcept {
        TPowerRoom<kMaxIntPower + 1> p;
        powerTable(z, MaxPow, p);
        const TJet q = jetDivFirst(Num.jetFirst(p), Den.jetFirst(p));
        r = q.v;
        d = q.d1;
    }
    void secondDerivative(const TComplex& z, TComplex& r) const noexcept {
        TPowerRoom<kMaxIntPower + 1> p;
        powerTable(z, MaxPow, p);
        r = jetDiv(Num.jet(p), Den.jet(p)).d2;
    }
    void criticalStep(const TComplex& z, TComplex& r) const noexcept {
        TPowerRoom<kMaxIntPower + 1> p;
        powerTable(z, MaxPow, p);
        const TJet n = Num.jet(p), d = Den.jet(p);
        const TJet f = jetDivFirst(n, d);
        CDiv(n.d1 - f.v * d.d1, n.d2 - 2 * (f.d1 * d.d1) - f.v * d.d2, r);  // f' D / (f'' D)
    }
};

// Base of the members that are one polynomial quotient, folded first when an Abs mode
// is on. Derivatives are analytic unless the fold is on.
template <class F>
class TPolyQuotientFormula : public TFormulaT<F> {
public:
    using TFormulaT<F>::TFormulaT;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        m_q.value(absFolded(z, m_absMode), r);
    }
    // derivative(z, d) and iterate(z, r) with the same results, from one power table
    // (the value of the quotient's jet is the value iterate computes), or with f(z)
    // taken once for the forward difference.
    void iterateDerivative(const TComplex& z, TComplex& r, TComplex& d) noexcept {
        if constexpr (F::numericDerivative()) {
            TFormulaT<F>::iterateDerivative(z, r, d);
        } else if (m_absMode) {
            TComplex f1;
            iterate(z, r);
            iterate(TComplex{z.Re + Extended(this->Ctx.DerivStep), z.Im}, f1);
            const Extended inv = this->Ctx.InvDerivStep;
            d.Re = (f1.Re - r.Re) * inv;
            d.Im = (f1.Im - r.Im) * inv;
        } else {
            m_q.valueDerivative(z, r, d);
        }
    }
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if (m_absMode)
            this->numDerivative(z, r);
        else
            m_q.derivative(z, r);
    }
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        if (m_absMode)
            this->numSecondDerivative(z, r);
        else
            m_q.secondDerivative(z, r);
    }
    // Critical points of the unfolded map serve as search starts even with a fold on.
    void criticalStep(const TComplex& z, TComplex& r) noexcept { m_q.criticalStep(z, r); }

protected:
    // Takes the Abs mode from parameter paramNo (0 = the member has none), sets Degree
    // from the quotient and returns whether the quotient is a usable map.
    bool finishQuotient(int absParamNo) {
        m_q.finish();
        if (absParamNo) this->setAbsMode(absParamNo);
        m_absMode = absParamNo ? activeAbsMode(this->Ctx) : 0;
        this->Ctx.Degree = m_q.degree();
        return m_q.nonDegenerate();
    }

    TPolyQuotient m_q;
    int m_absMode = 0;
};

}  // namespace rational_detail

// (N2 z^2 + N1 z + N0)/(D2 z^2 + D1 z + D0), real coefficients.
class TFQuadrat final : public rational_detail::TPolyQuotientFormula<TFQuadrat> {
public:
    static constexpr int ID = 2;
    using TPolyQuotientFormula::TPolyQuotientFormula;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;
};

// Quadratic quotient with complex N1, N0, D1, D0 given by magnitude and angle.
class TFQuadrat2 final : public rational_detail::TPolyQuotientFormula<TFQuadrat2> {
public:
    static constexpr int ID = 35;
    using TPolyQuotientFormula::TPolyQuotientFormula;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;
};

// Quadratic quotient with complex N2, N1, N0, D2 and real D1, D0.
class TFQuadrat3 final : public rational_detail::TPolyQuotientFormula<TFQuadrat3> {
public:
    static constexpr int ID = 36;
    using TPolyQuotientFormula::TPolyQuotientFormula;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;
};

// (N3 z^3 + N2 z^2 + N1 z + N0)/(D3 z^3 + D2 z^2 + D1 z + D0), real coefficients.
class TFCubicrat final : public rational_detail::TPolyQuotientFormula<TFCubicrat> {
public:
    static constexpr int ID = 3;
    using TPolyQuotientFormula::TPolyQuotientFormula;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;
};

// Real cubic over a quadratic with rotated D2 and D1.
class TFCubicratrot final : public rational_detail::TPolyQuotientFormula<TFCubicratrot> {
public:
    static constexpr int ID = 17;
    using TPolyQuotientFormula::TPolyQuotientFormula;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;
    static constexpr bool kNumericDerivative = true;
    void derivative(const TComplex& z, TComplex& r) noexcept { numDerivative(z, r); }
};

// (N3 z^3 + N2 z^2 + N0)/(D3 z^3 + D1 z + 1) with complex N2, N0, D3, D1.
class TFCubicrat3 final : public rational_detail::TPolyQuotientFormula<TFCubicrat3> {
public:
    static constexpr int ID = 41;
    using TPolyQuotientFormula::TPolyQuotientFormula;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;
    static constexpr bool kNumericDerivative = true;
    static constexpr bool kNumericSecondDerivative = true;
    void derivative(const TComplex& z, TComplex& r) noexcept { numDerivative(z, r); }
    void secondDerivative(const TComplex& z, TComplex& r) noexcept { numSecondDerivative(z, r); }
    void criticalStep(const TComplex& z, TComplex& r) noexcept { numCriticalStep(z, r); }
};

// R (A z^N + B z^M + D)/(E z^P + F) with R a rotation of the numerator.
class TFRational1 final : public rational_detail::TPolyQuotientFormula<TFRational1> {
public:
    static constexpr int ID = 9;
    using TPolyQuotientFormula::TPolyQuotientFormula;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;
};

// (A z^N + B)/(D z^M + E z^P + F).
class TFRational2 final : public rational_detail::TPolyQuotientFormula<TFRational2> {
public:
    static constexpr int ID = 10;
    using TPolyQuotientFormula::TPolyQuotientFormula;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;
};

// (A z^N + B z^2 + D z + E)/(F z^M + G z^2 + H z + I).
class TFRational3 final : public rational_detail::TPolyQuotientFormula<TFRational3> {
public:
    static constexpr int ID = 11;
    using TPolyQuotientFormula::TPolyQuotientFormula;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;
};

// ((z^2 + A - 1)/(B z + A - 2))^2 with complex A.
class TFMagnetic1 final : public TFormulaT<TFMagnetic1> {
public:
    static constexpr int ID = 23;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex g;
        quotient(absFolded(z, m_absMode), g);
        r = sqr(g);
    }
    // f' = 2 g g' with g = u/v and g' = (2z - B g)/v.
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if (m_absMode) return numDerivative(z, r);
        const TComplex v = m_b * z + m_am2;
        TComplex g, g1;
        quotient(z, g);
        CDiv(2 * z - m_b * g, v, g1);
        r = 2 * (g * g1);
    }
    // f'' = 2 (g'^2 + g g'') with g'' = (2 - 2B g')/v.
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        if (m_absMode) return numSecondDerivative(z, r);
        const TComplex v = m_b * z + m_am2;
        TComplex g, g1, g2;
        quotient(z, g);
        CDiv(2 * z - m_b * g, v, g1);
        CDiv(TComplex{2, 0} - 2 * m_b * g1, v, g2);
        r = 2 * (sqr(g1) + g * g2);
    }

private:
    void quotient(const TComplex& z, TComplex& g) const noexcept {
        const TComplex u = sqr(z) + m_am1;
        const TComplex v = m_b * z + m_am2;
        CDiv(u, v, g);
    }

    TComplex m_am1, m_am2;  // A - 1, A - 2
    Extended m_b = 0;
    int m_absMode = 0;
};

// ((z^3 + (A-1)B z + (A-1)(A-2)) / (3z^2 + B(A-2) z + (A-1)(A-2) + 1))^2.
class TFMagnetic2 final : public TFormulaT<TFMagnetic2> {
public:
    static constexpr int ID = 25;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w = absFolded(z, m_absMode), g;
        const TComplex w2 = sqr(w);
        const TComplex u = w2 * w + m_k1 * w + TComplex{m_k0, 0};
        const TComplex v = 3 * w2 + m_m1 * w + TComplex{m_k0 + 1, 0};
        CDiv(u, v, g);
        r = sqr(g);
    }

private:
    Extended m_k1 = 0, m_k0 = 0, m_m1 = 0;  // (A-1)B, (A-1)(A-2), B(A-2)
    int m_absMode = 0;
};

// R ((A z - 1)/(A - z))^3 ((z - a)/(1 - b z)): a product of Blaschke-type factors.
class TFHermania final : public TFormulaT<TFHermania> {
public:
    static constexpr int ID = 39;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w = absFolded(z, m_absMode), q1, q2, q1c;
        CDiv(TComplex{m_a * w.Re - 1, m_a * w.Im}, TComplex{m_a - w.Re, -w.Im}, q1);
        CDiv(w - m_pa, TComplex{1, 0} - m_pb * w, q2);
        CCube(q1, q1c);
        r = m_rot * q1c * q2;
    }

private:
    Extended m_a = 0;
    TComplex m_rot, m_pa, m_pb;  // R, a, b
    int m_absMode = 0;
};

// A (z/(1 + z^2))^3 with complex A.
class TFHermanity final : public TFormulaT<TFHermanity> {
public:
    static constexpr int ID = 40;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w = absFolded(z, m_absMode), u, u3;
        CDiv(w, TComplex{1 + w.Re * w.Re - w.Im * w.Im, 2 * w.Re * w.Im}, u);
        CCube(u, u3);
        r = m_coef * u3;
    }

private:
    TComplex m_coef;
    int m_absMode = 0;
};

// (z^N + A)/(B z^M + D) + (E z^P + F)/(z^Q + G); either quotient may be switched off.
class TFRats final : public TFormulaT<TFRats> {
public:
    static constexpr int ID = 12;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TPowerRoom<rational_detail::kMaxIntPower + 1> p;
        TComplex q;
        powerTable(z, m_maxPow, p);
        r = {0, 0};
        if (m_firstOn) {
            m_first.valueAt(p, q);
            r = r + q;
        }
        if (m_secondOn) {
            m_second.valueAt(p, q);
            r = r + q;
        }
    }

private:
    rational_detail::TPolyQuotient m_first, m_second;
    bool m_firstOn = false, m_secondOn = false;
    int m_maxPow = 0;
};

// 1/(A z^N + B z^M + D z + E) with complex A, B, D.
class TFRatrot1 final : public TFormulaT<TFRatrot1> {
public:
    static constexpr int ID = 21;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TPowerRoom<rational_detail::kMaxIntPower + 1> p;
        TComplex g;
        powerTable(absFolded(z, m_absMode), m_maxPow, p);
        m_poly.value(p, g);
        CRecip(g, r);
    }
    // With f = 1/g: f' = -g' f^2.
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if (m_absMode) return numDerivative(z, r);
        TPowerRoom<rational_detail::kMaxIntPower + 1> p;
        TComplex f;
        powerTable(z, m_maxPow, p);
        const TJet g = m_poly.jetFirst(p);
        CRecip(g.v, f);
        r = -(g.d1 * sqr(f));
    }
    // f'' = (2 g'^2 - g g'') f^3.
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        if (m_absMode) return numSecondDerivative(z, r);
        TPowerRoom<rational_detail::kMaxIntPower + 1> p;
        TComplex f;
        powerTable(z, m_maxPow, p);
        const TJet g = m_poly.jet(p);
        CRecip(g.v, f);
        r = (2 * sqr(g.d1) - g.v * g.d2) * (sqr(f) * f);
    }
    // f'/f'' = -g' g/(2 g'^2 - g g'').
    void criticalStep(const TComplex& z, TComplex& r) noexcept {
        TPowerRoom<rational_detail::kMaxIntPower + 1> p;
        powerTable(z, m_maxPow, p);
        const TJet g = m_poly.jet(p);
        CDiv(-(g.d1 * g.v), 2 * sqr(g.d1) - g.v * g.d2, r);
    }

private:

    rational_detail::TSparsePoly m_poly;
    int m_maxPow = 0;
    int m_absMode = 0;
};

// z^N for a real N, in polar form.
class TFRealPower final : public TFormulaT<TFRealPower> {
public:
    static constexpr int ID = 13;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w = absFolded(z, m_absMode);
        m_pow.apply(w, r);
    }
    // N z^(N-1), 0 at z = 0.
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if (m_absMode) return numDerivative(z, r);
        TComplex t;
        m_pow1.apply(z, t);
        r = m_n * t;
    }
    // N(N-1) z^(N-2), 0 at z = 0.
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        if (m_absMode) return numSecondDerivative(z, r);
        TComplex t;
        m_pow2.apply(z, t);
        r = m_n * (m_n - 1) * t;
    }
    // For N > 0 the search lands on the critical point 0 in one step; else f'/f'' = z/(N-1).
    void criticalStep(const TComplex& z, TComplex& r) noexcept { CScale(z, m_critScale, r); }

private:
    Extended m_n = 2;
    TRealExponent m_pow, m_pow1, m_pow2;  // N, N - 1, N - 2
    Extended m_critScale = 1;
    int m_absMode = 0;
};

// (A w + B)/(D w + E) with w = z^N for a real N.
class TFRatNReal final : public TFormulaT<TFRatNReal> {
public:
    static constexpr int ID = 15;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex v = absFolded(z, m_absMode), w;
        m_pow.apply(v, w);
        CDiv(TComplex{m_a * w.Re + m_b, m_a * w.Im}, TComplex{m_d * w.Re + m_e, m_d * w.Im}, r);
    }
    // f'/f'' = z (D w + E)/((N-1) E - (N+1) D w).
    void criticalStep(const TComplex& z, TComplex& r) noexcept {
        TComplex w;
        m_pow.apply(z, w);
        const TComplex den{m_d * w.Re + m_e, m_d * w.Im};
        const TComplex bottom{(m_n - 1) * m_e - (m_n + 1) * m_d * w.Re, -(m_n + 1) * m_d * w.Im};
        CDiv(z * den, bottom, r);
    }

private:
    Extended m_n = 1.5, m_a = 0, m_b = 0, m_d = 0, m_e = 0;
    TRealExponent m_pow;  // N
    int m_absMode = 0;
};

// (A z^N + B z^M + D)/(E z^P + F) with real N, M, P in polar form and complex A.
class TFRealRat final : public TFormulaT<TFRealRat> {
public:
    static constexpr int ID = 29;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w = absFolded(z, m_absMode);
        const Extended q = norm2(w);
        // The C library's polar powers: the interior of the default Mandelbrot picture
        // (which cycles are found) turns on the last bit of them, so faster functions or
        // products for whole exponents would change what the user sees.
        const Extended theta = q == 0 ? 0 : std::atan2(w.Im, w.Re);
        // A power whose exponent an earlier term has is taken from that term.
        TComplex num{m_d, 0}, den{m_f, 0};
        TComplex pn, pm;
        if (m_hasA) {
            pn = polarLibrary(q, theta, m_n);
            num = num + m_coefA * pn;
        }
        if (m_hasB) {
            pm = m_hasA && m_m == m_n ? pn : polarLibrary(q, theta, m_m);
            num = num + m_coefB * pm;
        }
        if (m_hasE) {
            const TComplex pp = m_hasA && m_p == m_n   ? pn
                                : m_hasB && m_p == m_m ? pm
                                                       : polarLibrary(q, theta, m_p);
            den = den + m_coefE * pp;
        }
        CDiv(num, den, r);
    }

private:
    static TComplex polarLibrary(Extended q, Extended theta, Extended n) noexcept {
        if (q == 0) return {0, 0};
        const Extended m = std::pow(q, n * 0.5L);
        const Extended t = n * theta;
        return {m * std::cos(t), m * std::sin(t)};
    }

    TComplex m_coefA;
    Extended m_coefB = 0, m_coefE = 0, m_d = 0, m_f = 0, m_n = 0, m_m = 0, m_p = 0;
    bool m_hasA = false, m_hasB = false, m_hasE = false;
    int m_absMode = 0;
};

// S ((z + A)^N + D (z + B)^M + E)^P with whole N, M and a real power P.
// Its Abs mode folds z before the map (negative values) or the inner sum before the
// power (positive values).
class TFPandora final : public TFormulaT<TFPandora> {
public:
    static constexpr int ID = 34;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex s = absFolded(innerSum(absFolded(z, -m_fold)), m_fold);
        if (m_powerOn && std::fabs(s.Re) < 1e101L && std::fabs(s.Im) < 1e101L) {
            TComplex t;
            m_pow.apply(s, t);
            s = t;
        }
        CScale(s, m_scale, r);
    }
    // With u the inner sum: f'/f'' = u u'/((P-1) u'^2 + u u''), or u'/u'' without the power.
    void criticalStep(const TComplex& z, TComplex& r) noexcept {
        const TComplex za{z.Re + m_a, z.Im}, zb{z.Re + m_b, z.Im};
        const TComplex u = innerSum(z);
        TComplex u1{0, 0}, u2{0, 0};
        if (m_nPow) {
            u1 = u1 + Extended(m_nPow) * powSignedFromOne(za, m_nPow - 1);
            u2 = u2 + Extended(m_nPow) * (m_nPow - 1) * powSignedFromOne(za, m_nPow - 2);
        }
        if (m_mPow) {
            u1 = u1 + m_d * m_mPow * powSignedFromOne(zb, m_mPow - 1);
            u2 = u2 + m_d * m_mPow * (m_mPow - 1) * powSignedFromOne(zb, m_mPow - 2);
        }
        if (m_powerOn)
            CDiv(u * u1, (m_p - 1) * sqr(u1) + u * u2, r);
        else
            CDiv(u1, u2, r);
    }

private:
    TComplex innerSum(const TComplex& w) const noexcept {
        TComplex s{m_e, 0};
        if (m_nPow) s = s + powSignedFromOne(TComplex{w.Re + m_a, w.Im}, m_nPow);
        if (m_mPow) s = s + m_d * powSignedFromOne(TComplex{w.Re + m_b, w.Im}, m_mPow);
        return s;
    }

    int m_nPow = 0, m_mPow = 0;
    Extended m_a = 0, m_b = 0, m_d = 0, m_e = 0, m_p = 1, m_scale = 1;
    TRealExponent m_pow;  // P
    bool m_powerOn = false;
    int m_fold = 0;  // Abs mode value -3..3
};

using TRationalPowerFormulas =
    TFormulaList<TFQuadrat, TFQuadrat2, TFQuadrat3, TFCubicrat, TFCubicratrot, TFCubicrat3,
                 TFMagnetic1, TFMagnetic2, TFHermania, TFHermanity, TFRational1, TFRational2,
                 TFRational3, TFRats, TFRatrot1, TFRealPower, TFRatNReal, TFRealRat, TFPandora>;

}  // namespace kel
