#pragma once

// Integer-power formulas: polynomial maps and the Newton-type maps of the
// "Integer Powers" group.

#include "formulas/formula.h"
#include "formulas/formula_helpers.h"

#include <array>

namespace kel {

namespace detail {

// One term Coef * z^Exp of a sparse Laurent polynomial; a negative exponent divides.
struct TPowerTerm {
    Extended Coef = 0;
    int Exp = 0;
};

// A sum of at most four such terms with real coefficients. The terms are kept in
// evaluation order (ascending |Exp|, the positive exponent first at equal |Exp|, else
// in the order added), so eval walks the powers z, z^2, ... once. Unlike the rational
// family's TSparsePoly, equal exponents stay separate terms and a real coefficient
// scales without an imaginary part: these maps' results depend on both.
class TPowerSum {
public:
    static constexpr int kCapacity = 4;

    void clear() noexcept { m_Count = 0; }
    // Adds coef * z^exp in evaluation order; a zero coefficient adds nothing.
    void add(Extended coef, int exp) noexcept;
    // The term-wise derivative d/dz.
    TPowerSum derivative() const noexcept;
    bool empty() const noexcept { return m_Count == 0; }

    void eval(const TComplex& z, TComplex& r) const noexcept {
        r = {0, 0};
        int k = 0;
        for (; k < m_Count && m_Terms[k].Exp == 0; ++k) r.Re += m_Terms[k].Coef;
        TComplex p = z;
        for (int i = 1; k < m_Count; ++i) {
            for (; k < m_Count && m_Terms[k].Exp == i; ++k) r = r + m_Terms[k].Coef * p;
            for (; k < m_Count && m_Terms[k].Exp == -i; ++k) {
                TComplex q;
                CRealDiv(m_Terms[k].Coef, p, q);
                r = r + q;
            }
            if (k < m_Count) p = p * z;
        }
    }

private:
    std::array<TPowerTerm, kCapacity> m_Terms{};
    int m_Count = 0;
};

}  // namespace detail

// z -> z^2; the engine adds c.
class TFClassic final : public TFormulaT<TFClassic> {
public:
    static constexpr int ID = 0;
    using TFormulaT::TFormulaT;

    void iterate(const TComplex& z, TComplex& r) noexcept { CSqr(z, r); }
    void derivative(const TComplex& z, TComplex& r) noexcept { CScale(z, 2, r); }
    void secondDerivative(const TComplex&, TComplex& r) noexcept { r = {2, 0}; }
    // f'/f'' = z: the critical-point search reaches 0 in one step.
    void criticalStep(const TComplex& z, TComplex& r) noexcept { r = z; }
};

// z -> z^3.
class TFCubic final : public TFormulaT<TFCubic> {
public:
    static constexpr int ID = 1;
    using TFormulaT::TFormulaT;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept { CCube(z, r); }
    void derivative(const TComplex& z, TComplex& r) noexcept {
        r = {3 * (z.Re * z.Re - z.Im * z.Im), 6 * z.Re * z.Im};
    }
    void secondDerivative(const TComplex& z, TComplex& r) noexcept { CScale(z, 6, r); }
    void criticalStep(const TComplex& z, TComplex& r) noexcept { CScale(z, 0.5L, r); }
};

// z -> z^N for N from a fixed list, optionally folded first.
class TFPower final : public TFormulaT<TFPower> {
public:
    static constexpr int ID = 53;
    static constexpr std::array<int, 13> kPowers{3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 32, 64};
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        power(absFolded(z, m_Abs), r);
    }
    // N z^(N-1), taken as N z^N / z.
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numDerivative(z, r);
        TComplex p, q;
        power(z, p);
        CDiv(p, z, q);
        CScale(q, m_N, r);
    }
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numSecondDerivative(z, r);
        TComplex p, q, s;
        power(z, p);
        CDiv(p, z, q);
        CDiv(q, z, s);
        CScale(s, m_NN1, r);
    }
    // The only critical point is 0; step straight there.
    void criticalStep(const TComplex& z, TComplex& r) noexcept { r = z; }

    int exponent() const noexcept { return m_N; }
    int absMode() const noexcept { return m_Abs; }  // 0 when off

private:
    // z^N by a fixed chain of squarings, cubes and products: powChain's chains, and
    // for the other powers chains that extend them.
    void power(const TComplex& z, TComplex& r) const noexcept {
        TComplex a, b;
        switch (m_N) {
        case 7: powChain(z, 6, a); r = a * z; break;
        case 9: CCube(z, a); CCube(a, r); break;
        case 10: powChain(z, 5, a); CSqr(a, r); break;
        case 24: powChain(z, 8, a); CSqr(a, b); r = b * a; break;
        case 32: powChain(z, 16, a); CSqr(a, r); break;
        case 64: powChain(z, 16, a); CSqr(a, b); CSqr(b, r); break;
        default: powChain(z, m_N, r); break;  // 3, 4, 5, 6, 8, 12, 16
        }
    }

    int m_N = 3;
    Extended m_NN1 = 6;  // N (N - 1)
    int m_Abs = 0;
};

// (|x| + i|y|)^2 and the other folds, about an axis turned by an angle.
class TFBurningShip final : public TFormulaT<TFBurningShip> {
public:
    static constexpr int ID = 7;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w{z.Re * m_Cos + z.Im * m_Sin, z.Im * m_Cos - z.Re * m_Sin};
        ApplyAbsMode(w, m_Abs);
        CSqr(TComplex{w.Re * m_Cos - w.Im * m_Sin, w.Re * m_Sin + w.Im * m_Cos}, r);
    }
    // Folds 1 to 3 keep |z|, so 2z has the true modulus of the derivative, which is
    // what the distance estimate needs; the shifted folds do not.
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 3) return numDerivative(z, r);
        CScale(z, 2, r);
    }
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 3) return numSecondDerivative(z, r);
        r = {2, 0};
    }
    // Every fold leaves 0 in place, the critical point of the square.
    void criticalStep(const TComplex& z, TComplex& r) noexcept { r = z; }

    int absMode() const noexcept { return m_Abs; }
    Extended axisCos() const noexcept { return m_Cos; }
    Extended axisSin() const noexcept { return m_Sin; }

private:
    int m_Abs = 1;
    Extended m_Cos = 1, m_Sin = 0;
};

// A z^N + B z^M + D z^P with exponents in -16..16.
class TFPolyAmbi3 final : public TFormulaT<TFPolyAmbi3> {
public:
    static constexpr int ID = 8;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        m_F.eval(absFolded(z, m_Abs), r);
    }
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numDerivative(z, r);
        m_F1.eval(z, r);
    }
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numSecondDerivative(z, r);
        m_F2.eval(z, r);
    }
    void criticalStep(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numCriticalStep(z, r);
        TComplex d1, d2;
        m_F1.eval(z, d1);
        m_F2.eval(z, d2);
        CDiv(d1, d2, r);
    }

private:
    detail::TPowerSum m_F, m_F1, m_F2;  // f, f', f''
    int m_Abs = 0;
};

// A~ z^N + B~ / z^M with complex coefficients A~ = A at angle a, B~ = B at angle b.
class TFDevanian final : public TFormulaT<TFDevanian> {
public:
    static constexpr int ID = 5;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w = absFolded(z, m_Abs);
        TComplex zn, zm, q;
        powers(w, m_N, m_M, zn, zm);
        CDiv(m_B, zm, q);
        r = m_A * zn + q;
    }
    // N A~ z^(N-1) - M B~ / z^(M+1)
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numDerivative(z, r);
        TComplex zn, zm, q;
        powers(z, m_N - 1, m_M + 1, zn, zm);
        CDiv(m_BM, zm, q);
        r = m_AN * zn - q;
    }
    // N(N-1) A~ z^(N-2) + M(M+1) B~ / z^(M+2)
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numSecondDerivative(z, r);
        secondDerivativeAt(z, r);
    }
    void criticalStep(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numCriticalStep(z, r);
        TComplex d1, d2;
        derivative(z, d1);
        secondDerivativeAt(z, d2);
        CDiv(d1, d2, r);
    }

private:
    // z^n and z^m from one power table; an exponent below 1 gives 1 (its term's
    // coefficient is then 0 or the term is constant). n, m <= kMaxPower + 2.
    static void powers(const TComplex& z, int n, int m, TComplex& zn, TComplex& zm) noexcept {
        TComplex p[kMaxPower + 3];
        powerTable(z, n > m ? n : m, p);
        zn = p[n > 0 ? n : 0];
        zm = p[m > 0 ? m : 0];
    }
    void secondDerivativeAt(const TComplex& z, TComplex& r) const noexcept {
        TComplex zn, zm, q;
        powers(z, m_N - 2, m_M + 2, zn, zm);
        CDiv(m_BM2, zm, q);
        r = (m_N >= 2 ? m_AN2 * zn : TComplex{}) + q;
    }

    static constexpr int kMaxPower = 6;  // of N and M

    int m_N = 2, m_M = 2, m_Abs = 0;
    TComplex m_A{1, 0}, m_B{0.1L, 0};
    TComplex m_AN, m_BM;    // N A~, M B~
    TComplex m_AN2, m_BM2;  // N(N-1) A~, M(M+1) B~
};

// A z + 1/z^N.
class TFNewtonic1 final : public TFormulaT<TFNewtonic1> {
public:
    static constexpr int ID = 6;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w = absFolded(z, m_Abs);
        TComplex q;
        CRecip(powSquareThenProducts(w, m_N), q);
        r = q + m_A * w;
    }
    // A - N / z^(N+1)
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numDerivative(z, r);
        TComplex q;
        CRealDiv(m_N, powByProducts(z, m_N + 1), q);
        r = {m_A - q.Re, -q.Im};
    }
    // N(N+1) / z^(N+2)
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numSecondDerivative(z, r);
        CRealDiv(m_NN1, powByProducts(z, m_N + 2), r);
    }
    // f'/f'' = (A z^(N+2) - N z) / (N(N+1)), free of divisions by z.
    void criticalStep(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numCriticalStep(z, r);
        r = (m_A * powByProducts(z, m_N + 2) - static_cast<Extended>(m_N) * z) * m_InvNN1;
    }

private:
    int m_N = 2, m_Abs = 0;
    Extended m_A = 0.75L;
    Extended m_NN1 = 6, m_InvNN1 = 1.0L / 6;  // N(N+1) and its inverse
};

// The relaxed Newton map of A z^N + B z^M + D, the B term of the denominator scaled
// by "B mod": g/h with g = A(N-1) z^N + B(M-1) z^M - D, h = N A z^(N-1) + M B b z^(M-1).
class TFNewtonic2 final : public TFormulaT<TFNewtonic2> {
public:
    static constexpr int ID = 4;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w = absFolded(z, m_Abs);
        TComplex g, h;
        m_G.eval(w, g);
        m_H.eval(w, h);
        CDiv(g, h, r);
    }
    // (g'h - g h') / h^2
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numDerivative(z, r);
        TComplex g, g1, h, h1;
        m_G.eval(z, g);
        m_G1.eval(z, g1);
        m_H.eval(z, h);
        m_H1.eval(z, h1);
        CDiv(g1 * h - g * h1, sqr(h), r);
    }
    // ((g''h - g h'') h - 2 h' (g'h - g h')) / h^3
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numSecondDerivative(z, r);
        TComplex t, u, h;
        quotientParts(z, t, u, h);
        CDiv(u, sqr(h) * h, r);
    }
    void criticalStep(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numCriticalStep(z, r);
        TComplex t, u, h;
        quotientParts(z, t, u, h);
        CDiv(t * h, u, r);
    }

private:
    // t = g'h - g h' (f' h^2) and u = (g''h - g h'') h - 2 h' t (f'' h^3).
    void quotientParts(const TComplex& z, TComplex& t, TComplex& u, TComplex& h) const noexcept {
        TComplex g, g1, g2, h1, h2;
        m_G.eval(z, g);
        m_G1.eval(z, g1);
        m_G2.eval(z, g2);
        m_H.eval(z, h);
        m_H1.eval(z, h1);
        m_H2.eval(z, h2);
        t = g1 * h - g * h1;
        u = (g2 * h - g * h2) * h - 2 * (h1 * t);
    }

    detail::TPowerSum m_G, m_G1, m_G2, m_H, m_H1, m_H2;
    int m_Abs = 0;
};

// Nova: the relaxed Newton map of z^N - 1, z (1 - R/N) + (R/N) / z^(N-1), R complex.
class TFNova final : public TFormulaT<TFNova> {
public:
    static constexpr int ID = 52;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w = absFolded(z, m_Abs);
        TComplex q;
        CDiv(m_Q, powSquareThenProducts(w, m_N - 1), q);
        r = w * m_Q1 + q;
    }
    // (1 - R/N) - (N-1)(R/N) / z^N
    void derivative(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numDerivative(z, r);
        TComplex q;
        CDiv(m_QN1, powByProducts(z, m_N), q);
        r = m_Q1 - q;
    }
    // N(N-1)(R/N) / z^(N+1)
    void secondDerivative(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numSecondDerivative(z, r);
        CDiv(m_QNN1, powByProducts(z, m_N + 1), r);
    }
    // f'/f'' = ((1 - R/N) z^(N+1) - (N-1)(R/N) z) / (N(N-1) R/N)
    void criticalStep(const TComplex& z, TComplex& r) noexcept {
        if (m_Abs > 0) return numCriticalStep(z, r);
        r = (m_Q1 * powByProducts(z, m_N + 1) - m_QN1 * z) * m_InvQNN1;
    }

private:
    int m_N = 3, m_Abs = 0;
    TComplex m_Q{1.0L / 3, 0}, m_Q1{2.0L / 3, 0};  // R/N and 1 - R/N
    TComplex m_QN1, m_QNN1, m_InvQNN1;            // (N-1) R/N, N(N-1) R/N, its inverse
};

// A kaleidoscopic fold with optional radius and box folds, then z^N.
class TFPowerfolder final : public TFormulaT<TFPowerfolder> {
public:
    static constexpr int ID = 43;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w{z.Re - m_Offset, z.Im};
        w = w * m_RotIn;
        if (m_FoldFirst) w.Im = std::fabs(w.Im);
        for (int i = 0; i < m_K; ++i) {
            w = w * m_RotStep;
            w.Im = std::fabs(w.Im);
            if (m_FoldX && w.Re > m_T) w.Re = m_2T - w.Re;
            if (m_FoldY && w.Im > m_T) w.Im = m_2T - w.Im;
        }
        w = w * m_RotOut;
        w.Re += m_Offset;
        if (m_Box) {
            boxFold(w.Re, m_BoxR, m_2BoxR);
            boxFold(w.Im, m_BoxR, m_2BoxR);
        }
        r = powByProducts(w, m_AbsN);
        if (m_N < 0) {
            const TComplex p = r;
            CRecip(p, r);
        }
    }

private:
    int m_N = 2, m_AbsN = 2, m_K = 3;
    Extended m_Offset = 3;
    TComplex m_RotIn{1, 0}, m_RotStep{1, 0}, m_RotOut{1, 0};
    bool m_FoldX = false, m_FoldY = false, m_Box = false, m_FoldFirst = false;
    Extended m_T = 0, m_2T = 0;  // fold radius plus fold axes, and twice that
    Extended m_BoxR = 20, m_2BoxR = 40;
};

// A local warp in a square around a position, then z^N, optionally between inversions.
class TFPowerwarp final : public TFormulaT<TFPowerwarp> {
public:
    static constexpr int ID = 38;
    using TFormulaT::TFormulaT;
    const ParamDefs& GetParamDefs() const override;
    bool Prepare() override;

    void iterate(const TComplex& z, TComplex& r) noexcept {
        TComplex w = z;
        if (m_Invert) CInvertGuarded(w);
        w.Re -= m_PosX;
        w.Im -= m_PosY;
        if (m_Warp && std::fabs(w.Re) < m_Radius && std::fabs(w.Im) < m_Radius) warp(w);
        w.Re += m_PosX;
        w.Im += m_PosY;
        r = powByProducts(w, m_AbsN);
        if (m_N < 0) {
            const TComplex p = r;
            CRecip(p, r);
        }
        if (m_Invert) {
            if (std::fabs(r.Re) + std::fabs(r.Im) <= BIG_VALUE)
                CInvertGuarded(r);
            else
                r = {1e-100L, 1e-100L};
        }
    }

private:
    static Extended signedSqr(Extended v) noexcept { return v * std::fabs(v); }

    void warp(TComplex& w) const noexcept {
        const Extended x = w.Re, y = w.Im;
        switch (m_Type) {
        case 1:
            w.Re = x - m_Amount * signedSqr(XSin(m_2U * x) * XCos(m_U * y));
            break;
        case 2:
            w.Re = x - m_Amount * signedSqr(XSin(m_2U * x) * XCos(m_U * y));
            w.Im = y - m_Amount * signedSqr(XSin(m_2U * y) * XCos(m_U * x));
            break;
        case 3:
        case 4:
        case 5: {
            const Extended d2 = square(x * m_InvRadius) + square(y * m_InvRadius);
            if (d2 >= 1) break;
            const Extended d = std::sqrt(d2);
            Extended angle;
            if (m_Type == 5) {
                const Extended e = 1 - d2;
                angle = 2 * m_Amount * e * e * XSin(4.5L * kPi * d);
            } else {
                const Extended t = 1 - d;
                angle = (m_Type == 3 ? 5 * t : 10 * t * t * t) * m_Amount;
            }
            TRotation turn;
            XSinCos(angle, turn.s, turn.c);
            turn.apply(w.Re, w.Im);
            break;
        }
        default: {  // the two spins
            Extended a = m_U * x, b = m_U * y;
            const Extended cc = XCos(a) * XCos(b);
            const Extended t = cc * cc * 0.2L * m_Amount;
            for (int i = 0; i < 8; ++i) {
                const Extended na = a - t * XCos(a) * XSin(m_Spin * b);
                const Extended nb = b + t * XCos(b) * XSin(m_Spin * a);
                a = na;
                b = nb;
            }
            w = {a / m_U, b / m_U};
            break;
        }
        }
    }
    static Extended square(Extended v) noexcept { return v * v; }

    int m_N = 2, m_AbsN = 2, m_Type = 1;
    bool m_Warp = false, m_Invert = false;
    Extended m_Amount = 0, m_Radius = 0.2L, m_InvRadius = 5;
    Extended m_U = 0, m_2U = 0;  // pi / (2 Radius) and twice that
    Extended m_Spin = 8;
    Extended m_PosX = 0, m_PosY = 0;
};

using TIntegerPowerFormulas =
    TFormulaList<TFClassic, TFCubic, TFPower, TFBurningShip, TFPolyAmbi3, TFDevanian, TFNewtonic1,
                 TFNewtonic2, TFNova, TFPowerfolder, TFPowerwarp>;

}  // namespace kel
