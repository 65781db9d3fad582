#pragma once

// Trigonometric, exponential and logarithmic formulas: the "Trig and Log" group.
//
// Where a member gives an analytic second derivative or critical step, it is that of
// the map without its Abs fold. A fold is a local isometry, so away from its seams it
// changes no derivative's magnitude and adds no critical point.

#include "formulas/formula.h"
#include "formulas/formula_helpers.h"

#include <cmath>
#include <utility>

namespace kel {

namespace transcendental_detail {

// The own fold of Duckses and Duckrats; its third item folds to the upper half plane.
inline void duckFold(TComplex& z, int mode) noexcept {
    switch (mode) {
    case 1: z.Re = std::fabs(z.Re); z.Im = std::fabs(z.Im); break;
    case 2: z.Re = std::fabs(z.Re); z.Im = -z.Im; break;
    case 3: z.Im = std::fabs(z.Im); break;
    default: break;
    }
}

// The functions a "Function F" list chooses from.
enum class TTrigFunc { Sin, Cos, Tan, Sinh };

inline void applyFunc(TTrigFunc f, const TComplex& a, TComplex& r) noexcept {
    switch (f) {
    case TTrigFunc::Sin: CSin(a, r); break;
    case TTrigFunc::Cos: CCos(a, r); break;
    case TTrigFunc::Tan: CTan(a, r); break;
    case TTrigFunc::Sinh: CSinh(a, r); break;
    }
}
inline TJet jetFunc(TTrigFunc f, const TJet& a) noexcept {
    switch (f) {
    case TTrigFunc::Cos: return jetCos(a);
    case TTrigFunc::Tan: return jetTan(a);
    case TTrigFunc::Sinh: return jetSinh(a);
    default: return jetSin(a);
    }
}

// Base of the members whose f'' and f'/f'' come from the jet of the map, F::jet(z).
template <class F>
class TJetFormulaT : public TFormulaT<F> {
public:
    using TFormulaT<F>::TFormulaT;

    void secondDerivative(const TComplex& z, TComplex& r) noexcept { r = this->self().jet(z).d2; }
    void criticalStep(const TComplex& z, TComplex& r) noexcept { jetStep(this->self().jet(z), r); }
};

}  // namespace transcendental_detail

// A·ln(z') + B/ln(z'), z' folded by the formula's own three-item mode.
class TFDuckses final : public transcendental_detail::TJetFormulaT<TFDuckses> {
public:
    static constexpr int ID = 14;
    using TJetFormulaT::TJetFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex u = z, w;
        transcendental_detail::duckFold(u, m_mode);
        CLn(u, w);
        r = m_a * w;
        if (m_b != 0) {
            TComplex t;
            CRealDiv(m_b, w, t);
            r = r + t;
        }
    }
    // f with f' and f'' at z.
    TJet jet(const TComplex& z) const noexcept {
        const TJet w = jetLn(jetVar(z));
        TJet f = m_a * w;
        if (m_b != 0) f = f + jetDiv(jetConst({m_b, 0}), w);
        return f;
    }

private:
    Extended m_a = 1, m_b = 0;
    int m_mode = 3;
};

// (A·w + B)/(D·w + E) with w = z'·ln(z'), D complex, z' folded as in Duckses.
class TFDuckrats final : public transcendental_detail::TJetFormulaT<TFDuckrats> {
public:
    static constexpr int ID = 22;
    using TJetFormulaT::TJetFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex u = z, l;
        transcendental_detail::duckFold(u, m_mode);
        CLn(u, l);
        const TComplex w = u * l;
        TComplex num{m_b, 0}, den{m_e, 0};
        if (m_a != 0) num = num + m_a * w;
        if (m_dOn) den = den + m_d * w;
        CDiv(num, den, r);
    }
    // f with f' and f'' at z.
    TJet jet(const TComplex& z) const noexcept {
        const TJet x = jetVar(z);
        const TJet w = x * jetLn(x);
        TJet num = jetConst({m_b, 0}), den = jetConst({m_e, 0});
        if (m_a != 0) num = num + m_a * w;
        if (m_dOn) den = den + m_d * w;
        return jetDiv(num, den);
    }

private:
    Extended m_a = 1, m_b = 0, m_e = 1;
    TComplex m_d{1, 0};
    bool m_dOn = true;
    int m_mode = 1;
};

// A·ln(z)/(z + B).
class TFLogoz final : public transcendental_detail::TJetFormulaT<TFLogoz> {
public:
    static constexpr int ID = 37;
    using TJetFormulaT::TJetFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex u = absFolded(z, m_absMode), l;
        CLn(u, l);
        CDiv(m_a * l, TComplex{u.Re + m_b, u.Im}, r);
    }
    // f with f' and f'' at z.
    TJet jet(const TComplex& z) const noexcept {
        const TJet x = jetVar(z);
        return jetDiv(m_a * jetLn(x), x + jetConst({m_b, 0}));
    }

private:
    Extended m_a = 1, m_b = 0;
    int m_absMode = 0;
};

// e^z/(A·z² + B).
class TFExpo final : public transcendental_detail::TJetFormulaT<TFExpo> {
public:
    static constexpr int ID = 32;
    using TJetFormulaT::TJetFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex e;
        CExp(z, e);
        TComplex den{m_b, 0};
        if (m_a != 0) den = den + m_a * sqr(z);
        CDiv(e, den, r);
    }
    // Without the A-term f = e^z/B is its own derivative.
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if (m_a == 0)
            iterate(z, r);
        else
            numDerivative(z, r);
    }
    // f with f' and f'' at z.
    TJet jet(const TComplex& z) const noexcept {
        const TJet x = jetVar(z);
        TJet den = jetConst({m_b, 0});
        if (m_a != 0) den = den + m_a * (x * x);
        return jetDiv(jetExp(x), den);
    }

private:
    Extended m_a = 0, m_b = 1;
};

// e^(A/z)·z².
class TFExpozer final : public transcendental_detail::TJetFormulaT<TFExpozer> {
public:
    static constexpr int ID = 31;
    using TJetFormulaT::TJetFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex q, e;
        CRealDiv(m_a, z, q);
        CExp(q, e);
        r = e * sqr(z);
    }
    // f' = e^(A/z)·(2z − A).
    void derivative(const TComplex& z, TComplex& r) noexcept {
        TComplex q, e;
        CRealDiv(m_a, z, q);
        CExp(q, e);
        r = e * TComplex{2 * z.Re - m_a, 2 * z.Im};
    }
    // "CP at 0" lands the critical-point search on 0; "Standard CP" finds A/2.
    void criticalStep(const TComplex& z, TComplex& r) noexcept {
        if (m_cpAtZero)
            r = z;
        else
            jetStep(jet(z), r);
    }
    // f with f' and f'' at z.
    TJet jet(const TComplex& z) const noexcept {
        const TJet x = jetVar(z);
        return jetExp(m_a * jetDiv(jetConst({1, 0}), x)) * (x * x);
    }

private:
    Extended m_a = -1;
    bool m_cpAtZero = true;
};

// Kalisets: shift, salt and pepper, an optional inversion, a rotated fold into the
// first quadrant and an optional post step, scaled.
class TFKali final : public TFormulaT<TFKali> {
public:
    static constexpr int ID = 16;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        using detail::clampBig;
        TComplex w{z.Re + m_offset, z.Im}, t;
        if (m_salt != 0) w = w - m_salt * sqr(z);
        if (m_pepper != 0) {
            CRealDiv(m_pepper, z, t);
            w = {clampBig(w.Re - t.Re), clampBig(w.Im - t.Im)};
        }
        switch (m_type) {
        case 2:
        case 6: CRecip(w, t); w = t; break;
        case 3: CRecip(sqr(w), t); w = t; break;
        case 4: CCube(w, t); w = t; break;
        default: break;
        }
        w = w * m_rot;
        w = {std::fabs(w.Re), std::fabs(w.Im)};
        switch (m_type) {
        case 4: CRecip(w, t); w = t; break;
        case 5:
        case 6: CArcSinh(w, t); w = t; break;
        case 7: CLn(w, t); w = t; break;
        default: break;
        }
        r = m_scale * w;
    }
    // Newton on the part before the fold: the rotation, the fold and the post steps
    // have derivatives of constant modulus or without zeros, so every critical point
    // comes from the salt and pepper terms or the cube.
    void criticalStep(const TComplex& z, TComplex& r) noexcept {
        const TJet x = jetVar(z);
        TJet w = x + jetConst({m_offset, 0});
        if (m_salt != 0) w = w + (-m_salt) * (x * x);
        if (m_pepper != 0) w = w + jetDiv(jetConst({-m_pepper, 0}), x);
        const TJet one = jetConst({1, 0});
        switch (m_type) {
        case 2:
        case 6: w = jetDiv(one, w); break;
        case 3: w = jetDiv(one, w * w); break;
        case 4: w = w * w * w; break;
        default: break;
        }
        jetStep(w, r);
    }

private:
    int m_type = 3;
    Extended m_offset = 0, m_scale = 2, m_salt = 0, m_pepper = 0;
    TComplex m_rot{1, 0};
};

// sin(A·z^N + B·z^M); negative exponents divide.
class TFSinopoly final : public transcendental_detail::TJetFormulaT<TFSinopoly> {
public:
    static constexpr int ID = 18;
    using TJetFormulaT::TJetFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex u = absFolded(z, m_absMode);
        CSin(inner(u), r);
    }
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if (m_absMode > 0) return numDerivative(z, r);
        TComplex g1{0, 0}, c;
        if (m_n != 0) g1 = g1 + termPow(m_a * m_n, z, m_n - 1);
        if (m_m != 0) g1 = g1 + termPow(m_b * m_m, z, m_m - 1);
        CCos(inner(z), c);
        r = c * g1;
    }
    // f with f' and f'' at z.
    TJet jet(const TComplex& z) const noexcept {
        const TJet x = jetVar(z);
        TJet g = jetConst({0, 0});
        if (m_n != 0) g = g + jetTerm(m_a, x, m_n);
        if (m_m != 0) g = g + jetTerm(m_b, x, m_m);
        return jetSin(g);
    }

private:
    TComplex inner(const TComplex& z) const noexcept {
        TComplex g{0, 0};
        if (m_n != 0) g = g + termPow(m_a, z, m_n);
        if (m_m != 0) g = g + termPow(m_b, z, m_m);
        return g;
    }
    Extended m_a = 1, m_b = 0;
    int m_n = 1, m_m = 0;
    int m_absMode = 0;
};

// F((A·z^N + B)/(D·z^M + E)) with F = sin, tan or sinh.
class TFSinoration final : public transcendental_detail::TJetFormulaT<TFSinoration> {
public:
    static constexpr int ID = 20;
    using TJetFormulaT::TJetFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex u = absFolded(z, m_absMode);
        TComplex num{m_b, 0}, den{m_e, 0}, q;
        if (m_n != 0) num = num + m_a * powSignedByProducts(u, m_n);
        if (m_m != 0) den = den + m_d * powSignedByProducts(u, m_m);
        CDiv(num, den, q);
        transcendental_detail::applyFunc(m_func, q, r);
    }
    // f with f' and f'' at z.
    TJet jet(const TComplex& z) const noexcept {
        using namespace transcendental_detail;
        const TJet x = jetVar(z);
        TJet num = jetConst({m_b, 0}), den = jetConst({m_e, 0});
        if (m_n != 0) num = num + jetTerm(m_a, x, m_n);
        if (m_m != 0) den = den + jetTerm(m_d, x, m_m);
        return jetFunc(m_func, jetDiv(num, den));
    }

private:
    Extended m_a = 1, m_b = -1, m_d = 1, m_e = 1;
    int m_n = 2, m_m = 2;
    transcendental_detail::TTrigFunc m_func = transcendental_detail::TTrigFunc::Sin;
    int m_absMode = 0;
};

// Ã·(sin z + 1/sin z), Ã = A∠angle.
class TFSinority final : public TFormulaT<TFSinority> {
public:
    static constexpr int ID = 44;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex s, rs;
        CSin(z, s);
        CRecip(s, rs);
        r = m_a * (s + rs);
    }
    // f' = Ã·cos z·(1 − 1/sin² z).
    void derivative(const TComplex& z, TComplex& r) noexcept {
        TComplex s, c, rs;
        CSinCos(z, s, c);
        CRecip(s, rs);
        const TComplex rs2 = sqr(rs);
        r = m_a * (c * TComplex{1 - rs2.Re, -rs2.Im});
    }
    // f'' = Ã·(−sin z + 1/sin z + 2·cos² z/sin³ z).
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        TComplex s, c, rs;
        CSinCos(z, s, c);
        CRecip(s, rs);
        r = m_a * (rs - s + 2 * (sqr(c) * (sqr(rs) * rs)));
    }
    // f'/f'' simplifies with cos² = 1 − sin² to −cos z·sin z/(sin² z + 2), which stays
    // finite at the triple zeros of f' where cos z = 0.
    void criticalStep(const TComplex& z, TComplex& r) noexcept {
        TComplex s, c;
        CSinCos(z, s, c);
        const TComplex s2 = sqr(s);
        CDiv(-(c * s), TComplex{s2.Re + 2, s2.Im}, r);
    }

private:
    TComplex m_a{1, 0};
};

// sin(1/sinh(1/u)) with u = z rotated by the Z angle; "Flip SinH" swaps the parts
// of 1/u.
class TFSineshine final : public TFormulaT<TFSineshine> {
public:
    static constexpr int ID = 19;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex u = absFolded(z, m_absMode), v, sh, k;
        if (m_rotate) u = u * m_rot;
        CRecip(u, v);
        if (m_flip) std::swap(v.Re, v.Im);
        CSinh(v, sh);
        CRecip(sh, k);
        CSin(k, r);
    }
    // With u = κ/z: κ = e^(−iα), and for the flip κ = −i·e^(−iα), since the swap is
    // i·conj and the conjugate of the flipped map, sin(1/sinh(−i/(z·e^(iα)))), is analytic
    // with the same critical points.
    void criticalStep(const TComplex& z, TComplex& r) noexcept {
        const TJet h = jetDiv(jetConst(m_kappa), jetVar(z));
        jetStep(jetSin(jetDiv(jetConst({1, 0}), jetSinh(h))), r);
    }

private:
    TComplex m_rot{1, 0}, m_kappa{1, 0};
    bool m_rotate = false, m_flip = false;
    int m_absMode = 0;
};

// (A·z^N + B)/(D·z + E·z²·cos z + F).
class TFZinco final : public TFormulaT<TFZinco> {
public:
    static constexpr int ID = 27;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        const TComplex u = absFolded(z, m_absMode);
        evaluate(u, m_e != 0 ? hyperbolic(u.Im) : THyperbolic{}, r);
    }
    // The forward difference of iterate, as the numeric derivative takes it, with f(z)
    // once: z and z + h fold to the same imaginary part, so cosh and sinh of it are
    // taken once for both.
    void iterateDerivative(const TComplex& z, TComplex& r, TComplex& d) noexcept {
        const TComplex u = absFolded(z, m_absMode);
        const TComplex uh = absFolded(TComplex{z.Re + Extended(Ctx.DerivStep), z.Im}, m_absMode);
        const THyperbolic h = m_e != 0 ? hyperbolic(u.Im) : THyperbolic{};
        TComplex f1;
        evaluate(u, h, r);
        evaluate(uh, h, f1);
        const Extended inv = Ctx.InvDerivStep;
        d.Re = (f1.Re - r.Re) * inv;
        d.Im = (f1.Im - r.Im) * inv;
    }
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        const TJet x = jetVar(z);
        TJet num = jetConst({m_b, 0}), den = jetConst({m_f, 0});
        if (m_n != 0) num = num + jetTerm(m_a, x, m_n);
        if (m_d != 0) den = den + m_d * x;
        if (m_e != 0) {
            // The C library's cos: the basin boundaries of the default picture move with
            // the last bit of it, so the faster helpers would change what the user sees.
            TComplex s, c;
            CSinCosLibrary(z, s, c);
            den = den + m_e * ((x * x) * jetChain(c, -s, -c, x));
        }
        r = jetDiv(num, den).d2;
    }

private:
    // cos u through the C library as CSinCosLibrary takes it (the library's rounding: see
    // secondDerivative), split so that sinh and cosh of Im u can be shared.
    struct THyperbolic {
        Extended Sh = 0, Ch = 1;
    };
    static THyperbolic hyperbolic(Extended x) noexcept {
        THyperbolic h;
        if (x == 0) {
            h.Sh = 0;
            h.Ch = 1;
        } else if (x > 250) {
            h.Sh = h.Ch = kHalfExp250;
        } else if (x < -250) {
            h.Sh = -kHalfExp250;
            h.Ch = kHalfExp250;
        } else {
            const Extended p = std::exp(x), q = std::exp(-x);
            h.Sh = (p - q) * 0.5L;
            h.Ch = (p + q) * 0.5L;
        }
        return h;
    }
    void evaluate(const TComplex& u, const THyperbolic& h, TComplex& r) const noexcept {
        TComplex num{m_b, 0}, den{m_f, 0};
        if (m_n != 0) num = num + m_a * powSignedByProducts(u, m_n);
        if (m_d != 0) den = den + m_d * u;
        if (m_e != 0) {
            Extended s = 0, c = 1;
            if (!(std::fabs(u.Re) > kTrigLimit)) {
                s = std::sin(u.Re);
                c = std::cos(u.Re);
            }
            const TComplex cu{c * h.Ch, -s * h.Sh};
            den = den + m_e * (sqr(u) * cu);
        }
        CDiv(num, den, r);
    }

    Extended m_a = -1, m_b = 1, m_d = 1, m_e = -1, m_f = 0;
    int m_n = 2;
    int m_absMode = 0;
};

// A/(F(z) + B·z^N) + D·z^M with F = sin, cos or tan; negative exponents divide.
class TFZinfundel final : public TFormulaT<TFZinfundel> {
public:
    static constexpr int ID = 26;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex u = absFolded(z, m_absMode);
        r = {0, 0};
        if (m_a != 0) {
            TComplex q;
            transcendental_detail::applyFunc(m_func, u, q);
            if (m_n != 0) q = q + termPow(m_b, u, m_n);
            CRealDiv(m_a, q, r);
        }
        if (m_m != 0) r = r + termPow(m_d, u, m_m);
    }
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        using namespace transcendental_detail;
        const TJet x = jetVar(z);
        TJet f = jetConst({0, 0});
        if (m_a != 0) {
            TJet q = jetFunc(m_func, x);
            if (m_n != 0) q = q + jetTerm(m_b, x, m_n);
            f = jetDiv(jetConst({m_a, 0}), q);
        }
        if (m_m != 0) f = f + jetTerm(m_d, x, m_m);
        r = f.d2;
    }

private:
    Extended m_a = 1, m_b = 0, m_d = 0;
    int m_n = 0, m_m = 0;
    transcendental_detail::TTrigFunc m_func = transcendental_detail::TTrigFunc::Sin;
    int m_absMode = 0;
};

// (A·z + B)/(R·G(z) + D·z + E) with G one of F(z), F(z²), F(z)² and R = e^(i·angle).
class TFZinnifer final : public transcendental_detail::TJetFormulaT<TFZinnifer> {
public:
    static constexpr int ID = 45;
    using TJetFormulaT::TJetFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        using transcendental_detail::applyFunc;
        TComplex u = absFolded(z, m_absMode), g;
        switch (m_power) {
        case 2: applyFunc(m_func, sqr(u), g); break;
        case 3: applyFunc(m_func, u, g); g = sqr(g); break;
        default: applyFunc(m_func, u, g); break;
        }
        TComplex num{m_b, 0};
        if (m_a != 0) num = num + m_a * u;
        TComplex den = m_rot * g;
        den.Re += m_e;
        if (m_d != 0) den = den + m_d * u;
        CDiv(num, den, r);
    }
    // f with f' and f'' at z.
    TJet jet(const TComplex& z) const noexcept {
        using namespace transcendental_detail;
        const TJet x = jetVar(z);
        TJet g;
        switch (m_power) {
        case 2: g = jetFunc(m_func, x * x); break;
        case 3: g = jetFunc(m_func, x); g = g * g; break;
        default: g = jetFunc(m_func, x); break;
        }
        TJet num = jetConst({m_b, 0});
        if (m_a != 0) num = num + m_a * x;
        TJet den = m_rot * g + jetConst({m_e, 0});
        if (m_d != 0) den = den + m_d * x;
        return jetDiv(num, den);
    }

private:
    Extended m_a = 0, m_b = 1, m_d = 0, m_e = 1;
    TComplex m_rot{1, 0};
    transcendental_detail::TTrigFunc m_func = transcendental_detail::TTrigFunc::Sin;
    int m_power = 1;
    int m_absMode = 0;
};

using TTranscendentalFormulas =
    TFormulaList<TFDuckses, TFDuckrats, TFLogoz, TFExpo, TFExpozer, TFKali, TFSinopoly, TFSinoration,
                 TFSinority, TFSineshine, TFZinco, TFZinfundel, TFZinnifer>;

}  // namespace kel
