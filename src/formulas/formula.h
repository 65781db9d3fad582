#pragma once

// The formula interface: every fractal is z -> f(z) + c, where a formula supplies f
// and the engine adds c.
//
// How a formula is written:
//   class TFExample final : public TFormulaT<TFExample> {
//   public:
//       static constexpr int ID = 99;                       // FormulaID, never changes meaning
//       using TFormulaT::TFormulaT;
//       const ParamDefs& GetParamDefs() const override;     // rows + suggested MaxIterations
//       bool Prepare() override;                            // calls TFormula::Prepare() first
//       void iterate(const TComplex& z, TComplex& r) noexcept;      // f(z)
//       void derivative(const TComplex& z, TComplex& r) noexcept;   // f'(z)
//       void secondDerivative(...), criticalStep(...), resetOrbit(...)  // optional
//   private:
//       <derived constants and orbit state as members>
//   };
//
// The lower-case members are the hot operations. They are non-virtual, so the engine's
// iteration loops, templated on the formula class, inline them into the loop; the
// capitalised virtual operations of TFormula forward to them for callers that only
// hold a TFormula (critical-point search, user interface, tests).
//
// Each instance owns its TFormulaContext. Prepare reads the context's parameters, writes
// its flags and tables and keeps its derived constants in the instance; a Clone() copies
// all of it. A render prepares one instance and gives every worker a clone, so nothing a
// worker reads is written while it runs and orbit state never crosses threads.

#include "base/complex.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kel {

inline constexpr int kFormulaCount = 57;
inline constexpr int kMaxFormulaParams = 10;

struct TFormulaContext {
    std::array<double, kMaxFormulaParams> FormulaParams{};  // Param1..Param10
    double Degree = 2.0;
    double DerivStep = 1e-7;
    double InvDerivStep = 1e7;
    double MaxBailExp = 75.0;
    int ParamCount = 0;
    int DefaultMaxIter = 0;
    int FormulaMaxIter = 0;
    bool SmallCPGrid = false;
    bool NoDerivative = false;
    bool SyncJuliaIter = false;
    bool FullIterPreview = false;
    int AbsMode = 0;
    bool AbsOn = false;
    std::vector<TComplex> OrbitPoints;  // curve points of the curve formulas, empty for the others

    void setDerivStep(double h) {
        DerivStep = h;
        InvDerivStep = 1.0 / h;
    }
};

// One formula parameter. For a list row (Kind != 0) MinValue holds the value of the
// first item and MaxValue the default value, both whole numbers.
struct TParamDef {
    std::string Name;
    int Kind = 0;
    float MinValue = 0;
    float MaxValue = 0;
    float DefValue = 0;
    float Increment = 0;
    int DecPlaces = 0;
    int YSpeed = 0;
    int MaxLength = 0;
    bool Wrap = false;
    std::vector<std::string> Options;  // item texts of a list row

    bool isList() const { return Kind != 0; }
    int firstItemValue() const { return static_cast<int>(MinValue); }
    // The value a parameter takes when a file does not give it.
    double defaultValue() const { return isList() ? MaxValue : DefValue; }
};

struct ParamDefs {
    std::vector<TParamDef> Rows;  // at most ten; row k describes Param k+1
    int DefaultMaxIter = 0;       // suggested MaxIterations, 0 = none
};

// Row builders for the kinds of parameter rows the formulas share.
TParamDef IntRow(std::string name, int minValue, int maxValue, int defValue);
TParamDef NumberRow(std::string name, double minValue, double maxValue, double defValue,
                    double increment, int decPlaces, int ySpeed, int maxLength, bool wrap = false);
// Coefficient of range +-100 (or +-10) stepping by 0.00001.
TParamDef CoefRow(std::string name, double defValue, double range = 100, int decPlaces = 8);
// Angle in degrees 0..359.999 that wraps.
TParamDef AngleRow(std::string name, double defValue = 0);
// Real power -10..10.
TParamDef PowerRow(std::string name, double defValue = 1.5, double minValue = -10,
                   double maxValue = 10);
TParamDef ListRow(std::string name, int firstValue, int defaultValue, std::vector<std::string> items);
// The shared "Abs mode" list: "Off" (value 0) to the sixth item.
TParamDef AbsModeRow(int defaultValue = 0);
// The shared fold items without "Off" (first value 1), as Burning Ship uses.
TParamDef AbsModeRowNoOff(int defaultValue = 1);
extern const std::vector<std::string> kAbsModeItems;

// Round half to even, as parameter rounding everywhere does.
int RoundParam(double v) noexcept;

class TFormula {
public:
    explicit TFormula(const TFormulaContext& ctx = {}) : Ctx(ctx) {}
    TFormula(const TFormula&) = default;
    TFormula& operator=(const TFormula&) = delete;
    virtual ~TFormula() = default;

    int IterIndex = 0;
    double OrbitValue = -1.0;
    TFormulaContext Ctx;

    virtual int GetFormulaID() const = 0;
    std::string_view GetFormulaName() const;
    virtual const ParamDefs& GetParamDefs() const;
    // Item texts of list parameter paramNo (1..10); empty for a number row.
    void GetParamOptions(int paramNo, std::vector<std::string>& items) const;
    virtual void Iterate(const TComplex& z, TComplex& r) = 0;
    virtual void Derivative(const TComplex& z, TComplex& r) = 0;
    virtual void SecondDerivative(const TComplex& z, TComplex& r) = 0;
    virtual void CriticalStep(const TComplex& z, TComplex& r) = 0;
    // Reads Ctx.FormulaParams; false means "Invalid Combination".
    virtual bool Prepare();
    virtual void ResetOrbit(const TComplex& z) = 0;
    virtual std::unique_ptr<TFormula> Clone() const = 0;

    // Folds z in place for Abs mode `mode` (values above 5 fold as 5).
    static void ApplyAbsMode(TComplex& z, int mode) noexcept {
        switch (mode) {
        case 0: break;
        case 1: z.Re = std::fabs(z.Re); z.Im = std::fabs(z.Im); break;
        case 2: z.Re = std::fabs(z.Re); z.Im = -z.Im; break;
        case 3: z.Im = -std::fabs(z.Im); break;
        case 4: z.Re = std::fabs(z.Re + 1) - 1; z.Im = std::fabs(z.Im); break;
        default: z.Re = std::fabs(z.Re + 1) - 1; z.Im = std::fabs(z.Im + 1) - 1; break;
        }
    }

protected:
    // Shared by the Prepare of formulas that have an Abs mode parameter (1-based number).
    void setAbsMode(int paramNo) {
        Ctx.AbsMode = RoundParam(param(paramNo));
        Ctx.AbsOn = Ctx.AbsMode > 0;
    }
    double param(int paramNo) const { return Ctx.FormulaParams[paramNo - 1]; }
    int intParam(int paramNo) const { return RoundParam(param(paramNo)); }
};

// Binds a formula class's hot operations to the virtual interface and supplies the
// numeric derivative helpers and default operations.
template <class F>
class TFormulaT : public TFormula {
public:
    using TFormula::TFormula;

    int GetFormulaID() const override { return F::ID; }
    void Iterate(const TComplex& z, TComplex& r) override { self().iterate(z, r); }
    void Derivative(const TComplex& z, TComplex& r) override { self().derivative(z, r); }
    void SecondDerivative(const TComplex& z, TComplex& r) override { self().secondDerivative(z, r); }
    void CriticalStep(const TComplex& z, TComplex& r) override { self().criticalStep(z, r); }
    void ResetOrbit(const TComplex& z) override { self().resetOrbit(z); }
    std::unique_ptr<TFormula> Clone() const override {
        return std::make_unique<F>(static_cast<const F&>(*this));
    }

    // Defaults; a formula hides any of these by declaring its own.
    void derivative(const TComplex& z, TComplex& r) noexcept { numDerivative(z, r); }
    void secondDerivative(const TComplex& z, TComplex& r) noexcept { numSecondDerivative(z, r); }
    void criticalStep(const TComplex& z, TComplex& r) noexcept { numCriticalStep(z, r); }
    void resetOrbit(const TComplex&) noexcept { OrbitValue = -1.0; }

    // Whether iterate is a function of z, IterIndex and the prepared constants alone: a
    // class that keeps orbit state declares its own resetOrbit to clear it, and only
    // such a class may change anything while it iterates. A pure iterate may be called
    // once where the numeric derivatives would call it again on the same z.
    static constexpr bool pureIterate() {
        return std::is_same_v<decltype(&F::resetOrbit), decltype(&TFormulaT::resetOrbit)>;
    }
    // A class whose base supplies an analytic derivative but which must differentiate
    // numerically hides derivative (or secondDerivative) with numDerivative (or
    // numSecondDerivative) and sets the matching flag, so that the loops still take the
    // shortcuts of a numeric derivative.
    static constexpr bool kNumericDerivative = false;
    static constexpr bool kNumericSecondDerivative = false;
    static constexpr bool numericDerivative() {
        return std::is_same_v<decltype(&F::derivative), decltype(&TFormulaT::derivative)> || F::kNumericDerivative;
    }
    static constexpr bool numericSecondDerivative() {
        return std::is_same_v<decltype(&F::secondDerivative), decltype(&TFormulaT::secondDerivative)> ||
               F::kNumericSecondDerivative;
    }

    // derivative(z, d) followed by iterate(z, r), with the same results; f(z) is
    // evaluated once when the derivative is the forward difference of a pure iterate.
    void iterateDerivative(const TComplex& z, TComplex& r, TComplex& d) noexcept {
        if constexpr (pureIterate() && numericDerivative()) {
            TComplex f1;
            self().iterate(z, r);
            self().iterate(TComplex{z.Re + Extended(Ctx.DerivStep), z.Im}, f1);
            const Extended inv = Ctx.InvDerivStep;
            d.Re = (f1.Re - r.Re) * inv;
            d.Im = (f1.Im - r.Im) * inv;
        } else {
            self().derivative(z, d);
            self().iterate(z, r);
        }
    }

    // derivative(z, d1), secondDerivative(z, d2) and iterate(z, r) in that order, with the
    // same results; for a pure iterate f(z), f(z+h) and f(z-h) are evaluated once each.
    void iterateDerivatives(const TComplex& z, TComplex& r, TComplex& d1, TComplex& d2) noexcept {
        if constexpr (pureIterate() && (numericDerivative() || numericSecondDerivative())) {
            self().iterate(z, r);
            derivativesAt(z, r, d1, d2);
        } else {
            self().derivative(z, d1);
            self().secondDerivative(z, d2);
            self().iterate(z, r);
        }
    }

    // The derivatives of iterateDerivatives at a z whose f(z) = r is already known, with
    // the same results; only for a pure iterate, which gives that r again.
    void derivativesAt(const TComplex& z, const TComplex& r, TComplex& d1, TComplex& d2) noexcept {
        static_assert(pureIterate());
        if constexpr (numericDerivative() || numericSecondDerivative()) {
            const Extended h = Ctx.DerivStep;
            const Extended inv = Ctx.InvDerivStep;
            TComplex fp;
            self().iterate(TComplex{z.Re + h, z.Im}, fp);
            if constexpr (numericDerivative()) {
                d1.Re = (fp.Re - r.Re) * inv;
                d1.Im = (fp.Im - r.Im) * inv;
            } else {
                self().derivative(z, d1);
            }
            if constexpr (numericSecondDerivative()) {
                TComplex fm;
                self().iterate(TComplex{z.Re - h, z.Im}, fm);
                d2.Re = (fp.Re + fm.Re - 2 * r.Re) * inv * inv;
                d2.Im = (fp.Im + fm.Im - 2 * r.Im) * inv * inv;
            } else {
                self().secondDerivative(z, d2);
            }
        } else {
            self().derivative(z, d1);
            self().secondDerivative(z, d2);
        }
    }

    // Forward difference along the real axis: (f(z+h) - f(z)) / h.
    void numDerivative(const TComplex& z, TComplex& r) noexcept {
        const Extended h = Ctx.DerivStep;
        TComplex f0, f1;
        self().iterate(z, f0);
        self().iterate(TComplex{z.Re + h, z.Im}, f1);
        const Extended inv = Ctx.InvDerivStep;
        r.Re = (f1.Re - f0.Re) * inv;
        r.Im = (f1.Im - f0.Im) * inv;
    }
    // (f(z+h) + f(z-h) - 2 f(z)) / h^2.
    void numSecondDerivative(const TComplex& z, TComplex& r) noexcept {
        TComplex d2;
        secondDifference(z, d2);
        const Extended inv = Ctx.InvDerivStep;
        r.Re = d2.Re * inv * inv;
        r.Im = d2.Im * inv * inv;
    }
    // Finite-difference f'/f'' with the guarded division.
    void numCriticalStep(const TComplex& z, TComplex& r) noexcept {
        const Extended h = Ctx.DerivStep;
        TComplex f0, fp, fm;
        self().iterate(z, f0);
        self().iterate(TComplex{z.Re + h, z.Im}, fp);
        self().iterate(TComplex{z.Re - h, z.Im}, fm);
        const TComplex num{h * (fp.Re - f0.Re), h * (fp.Im - f0.Im)};
        const TComplex den{fp.Re + fm.Re - 2 * f0.Re, fp.Im + fm.Im - 2 * f0.Im};
        CDiv(num, den, r);
    }

protected:
    F& self() noexcept { return static_cast<F&>(*this); }

private:
    void secondDifference(const TComplex& z, TComplex& d2) noexcept {
        const Extended h = Ctx.DerivStep;
        TComplex f0, fp, fm;
        self().iterate(z, f0);
        self().iterate(TComplex{z.Re + h, z.Im}, fp);
        self().iterate(TComplex{z.Re - h, z.Im}, fm);
        d2.Re = fp.Re + fm.Re - 2 * f0.Re;
        d2.Im = fp.Im + fm.Im - 2 * f0.Im;
    }
};

// A compile-time list of formula classes. Each family header publishes one, and the
// registry and the engine's per-formula loops are both built from these lists, so a
// formula is registered in exactly one place.
template <class... Fs>
struct TFormulaList {
    template <class F>
    static constexpr bool contains = (std::is_same_v<F, Fs> || ...);
    template <class Visitor>
    static void forEach(Visitor&& v) {
        (v.template operator()<Fs>(), ...);
    }
};

}  // namespace kel
