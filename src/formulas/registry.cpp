/*
 * Describes, lists and creates the formulas by ID. Two sources stand side by side: constant tables
 * written by hand, which cover all the IDs, and a table of creator functions filled from the
 * classes in TAllFormulas. An ID can therefore have a name and a menu place while its creator is
 * null; FormulaAvailable tells the two cases apart, and CreateFormula asks it before calling
 * through the table.
 */
#include "formulas/registry.h"

#include "formulas/all_formulas.h"

#include <array>

namespace kel {

namespace {

using G = TFormulaGroup;

// The position in this array is the lookup key: FormulaInfo indexes it without comparing the ID
// field, so row n must carry ID n. One row too few would still compile and leave a last entry with
// ID 0 and empty names. The parameter count is kept by hand and has to match GetParamDefs, as 6
// does for the six rows of TFDuckrats.
constexpr std::array<TFormulaInfo, kFormulaCount> kInfo{{
    {0, "TFClassic", "Classic (z^2+c)", "Classic (z^2+c)", G::IntegerPowers, 0, 0},
    {1, "TFCubic", "Cubic (z^3+c)", "Cubic (z^3+c)", G::IntegerPowers, 0, 0},
    {2, "TFQuadrat", "Quadratic Rational", "Quadratic Rational", G::IntegerPowers, 7, 0},
    {3, "TFCubicrat", "Cubic Rational", "Cubic Rational", G::IntegerPowers, 9, 0},
    {4, "TFNewtonic2", "Newtonic #2", "Newtonic #2", G::IntegerPowers, 7, 0},
    {5, "TFDevanian", "Devanian (Az^N + B/z^M + c)", "Devanian (Az^N + B/z^M + c)", G::IntegerPowers, 7, 0},
    {6, "TFNewtonic1", "Newtonic #1 (Az + 1/z^N)", "Newtonic #1 (Az + 1/z^N)", G::IntegerPowers, 3, 0},
    {7, "TFBurningShip", "Burning Ship (z^2+c; Abs z)", "Burning Ship", G::IntegerPowers, 2, 0},
    {8, "TFPolyAmbi3", "PolyAmbi (Az^N + Bz^M + Dz^P + c)", "PolyAmbi (Az^N + Bz^M + Dz^P + c)", G::IntegerPowers, 7, 0},
    {9, "TFRational1", "Rational1 (Az^N+Bz^M+D)/(Ez^P+F)+c", "Rational1 (Az^N+Bz^M+D)/(Ez^P+F)+c", G::IntegerPowers, 10, 0},
    {10, "TFRational2", "Rational2 (Az^N+B)/(Dz^M+Ez^P+F)+c", "Rational2 (Az^N+B)/(Dz^M+Ez^P+F)+c", G::IntegerPowers, 9, 0},
    {11, "TFRational3", "Rational3 (Az^N+...+E)/(Fz^M+...+I)+c", "Rational3 (Az^N+...+E)/(Fz^M+...+I)+c", G::IntegerPowers, 10, 0},
    {12, "TFRats", "Rats (z^N+A)/(Bz^M+D)+(Ez^P+F)/(z^Q+G)", "Rats (z^N+A)/(Bz^M+D)+(Ez^P+F)/(z^Q+G)+c", G::IntegerPowers, 10, 0},
    {13, "TFRealPower", "Real Power (z^N + c)", "Real Power (z^N + c)", G::RealPowers, 2, 0},
    {14, "TFDuckses", "Duckses (A.Ln(z)+B/Ln(z)+c)", "Duckses (A.Ln(z)+B/Ln(z)+c)", G::TrigAndLog, 3, 0},
    {15, "TFRatNReal", "Rat N Real (Az^N+B)/(Dz^N+E)+c", "Rat N Real (Az^N+B)/(Dz^N+E)+c", G::RealPowers, 6, 0},
    {16, "TFKali", "Kalisets", "Kalisets", G::TrigAndLog, 6, 0},
    {17, "TFCubicratrot", "Cubic Rational #2", "Cubic Rational #2", G::IntegerPowers, 10, 0},
    {18, "TFSinopoly", "Sinopoly (sin(Az^N+Bz^M)+c)", "Sinopoly (sin(Az^N+Bz^M)+c)", G::TrigAndLog, 5, 0},
    {19, "TFSineshine", "SineShine (sin(1/sinh(1/z))+c)", "SineShine (sin(1/sinh(1/z))+c)", G::TrigAndLog, 3, 0},
    {20, "TFSinoration", "Sinoration (F((Az^N+B)/(Dz^M+E))+c)", "Sinoration (F((Az^N+B)/(Dz^M+E))+c)", G::TrigAndLog, 8, 0},
    {21, "TFRatrot1", "Rat Rot (1/(Az^N+Bz^M+Dz+E)+c)", "Rat Rot (1/(Az^N+Bz^M+Dz+E)+c)", G::IntegerPowers, 10, 0},
    {22, "TFDuckrats", "Duckrats (Az.Ln(z)+B)/(Dz.Ln(z)+E)+c", "Duckrats (Az.Ln(z)+B)/(Dz.Ln(z)+E)+c", G::TrigAndLog, 6, 0},
    {23, "TFMagnetic1", "Magnetic #1 ((z^2+A-1)/(Bz+A-2))^2+c", "Magnetic #1 ((z^2+A-1)/(Bz+A-2))^2+c", G::IntegerPowers, 4, 0},
    {24, "TFGnarl", "Gnarls (use Julia, In Set/Orbit trap color)", "Gnarls", G::Chaotic, 10, 32},
    {25, "TFMagnetic2", "Magnetic #2", "Magnetic #2", G::IntegerPowers, 3, 0},
    {26, "TFZinfundel", "Zinfundel (A/(F(z)+Bz^N)+Dz^M+c)", "Zinfundel (A/(F(z)+Bz^N)+Dz^M+c)", G::TrigAndLog, 7, 0},
    {27, "TFZinco", "Zinco (Az^N+B)/(Dz+Ez^2.cosz+F)+c", "Zinco (Az^N+B)/(Dz+Ez^2.cos(z)+F)+c ", G::TrigAndLog, 7, 0},
    {28, "TFWavers", "Wavers (use Julia, In Set/Orbit Trap color)", "Wavers", G::Chaotic, 10, 64},
    {29, "TFRealRat", "Real Rat (Az^N+Bz^M+D)/(Ez^P+F)+c", "Real Rat (Az^N+Bz^M+D)/(Ez^P+F)+c", G::RealPowers, 10, 0},
    {30, "TFRotoGnarl", "RotoGnarl (use Julia, In Set/Orbit trap color)", "RotoGnarl", G::Chaotic, 10, 32},
    {31, "TFExpozer", "Expozer (exp(A/z)z^2+c)", "Expozer (exp(A/z)z^2+c)", G::TrigAndLog, 2, 0},
    {32, "TFExpo", "Expo (exp(z)/(Az^2+B)+c)", "Expo (exp(z)/(Az^2+B)+c)", G::TrigAndLog, 2, 0},
    {33, "TFGumomira", "Gumowski-Mira attractor", "Gumowski-Mira", G::Chaotic, 3, 0},
    {34, "TFPandora", "Pandora ((z+A)^N+D(z+B)^M+E)^P+c", "Pandora ((z+A)^N+D(z+B)^M+E)^P+c", G::RealPowers, 9, 0},
    {35, "TFQuadrat2", "Quadratic Rational #2", "Quadratic Rational #2", G::IntegerPowers, 10, 0},
    {36, "TFQuadrat3", "Quadratic Rational #3", "Quadratic Rational #3", G::IntegerPowers, 10, 0},
    {37, "TFLogoz", "Logoz (A.Ln(z)/(z+B)+c)", "Logoz (A.Ln(z)/(z+B)+c)", G::TrigAndLog, 3, 0},
    {38, "TFPowerwarp", "Powerwarp (z^N+c + warps)", "PowerWarp (z^N+c + warps)", G::IntegerPowers, 7, 0},
    {39, "TFHermania", "Hermania", "Hermania", G::IntegerPowers, 4, 0},
    {40, "TFHermanity", "Hermanity (A((z/(1+z^2))^3 + c)", "Hermanity (A(z/(1+z^2))^3 + c)", G::IntegerPowers, 3, 0},
    {41, "TFCubicrat3", "Cubic Rational #3", "Cubic Rational #3", G::IntegerPowers, 10, 0},
    {42, "TFKaleidor", "Kaleidor (use Julia, In Set/Orbit Trap color)", "Kaleidor", G::Chaotic, 10, 16},
    {43, "TFPowerfolder", "PowerFolder (z^N+c + folds)", "PowerFolder (z^N+c + folds)", G::IntegerPowers, 7, 0},
    {44, "TFSinority", "Sinority (A(sin(z) + 1/sin(z))+c)", "Sinority (A(sin(z) + 1/sin(z))+c)", G::TrigAndLog, 2, 0},
    {45, "TFZinnifer", "Zinnifer (Az+B)/(F(z)+Dz+E)+c", "Zinnifer (Az+B)/(F(z)+Dz+E)+c", G::TrigAndLog, 8, 0},
    {46, "TFIcon", "Icon", "Icon", G::Chaotic, 8, 0},
    {47, "TFOrbits", "Orbits (use In Set/Orbit Trap color)", "Orbits", G::Chaotic, 6, 256},
    {48, "TFHypertile", "Hypertile (use Julia, In Set/Orbit Trap color)", "Hypertile", G::Chaotic, 9, 20},
    {49, "TFSpirotator", "Spirotator (use Julia, In Set/Orbit Trap color)", "Spirotator", G::Chaotic, 10, 180},
    {50, "TFLissajous", "Lissajous (use Julia, In Set/Orbit Trap color)", "Lissajous", G::Chaotic, 10, 360},
    {51, "TFSpirograph", "Spirograph (use Julia, In Set/Orbit Trap color)", "Spirograph", G::Chaotic, 10, 360},
    {52, "TFNova", "Nova", "Nova", G::IntegerPowers, 4, 0},
    {53, "TFPower", "Power (z^N+c)", "Power (z^N+c)", G::IntegerPowers, 2, 0},
    {54, "TFAlternator", "Alternator (z^N+c; +A, Abs)", "Alternator (z^N+c; +A, Abs(z) )", G::Hybrid, 6, 0},
    {55, "TFCouplingLoops", "Coupling Loops", "Coupling Loops", G::Hybrid, 9, 1024},
    {56, "TFAlkaleid", "Alkaleid (use Julia, In Set/Orbit Trap color)", "Alkaleid", G::Chaotic, 10, 16},
}};

// Each ID stands in exactly one of these five lists, the one for its Group in kInfo: 26 + 4 + 13 +
// 2 + 12 = 57. Nothing here checks that, so adding or regrouping a formula means changing both
// places.
constexpr int kMenuIntegerPowers[] = {0, 1, 53, 7, 38, 43, 8, 5, 6, 4, 52, 2, 35,
                                      36, 3, 17, 41, 23, 25, 39, 40, 9, 10, 11, 12, 21};
constexpr int kMenuRealPowers[] = {13, 15, 29, 34};
constexpr int kMenuTrigAndLog[] = {14, 22, 37, 32, 31, 16, 18, 20, 44, 19, 27, 26, 45};
constexpr int kMenuHybrid[] = {54, 55};
constexpr int kMenuChaotic[] = {24, 30, 28, 42, 56, 33, 46, 47, 49, 51, 50, 48};

using TFactory = std::unique_ptr<TFormula> (*)(const TFormulaContext&);

// Gives each class F a creator with the same signature, so that plain function pointers to them
// fit in one array.
template <class F>
std::unique_ptr<TFormula> makeFormula(const TFormulaContext& ctx) {
    return std::make_unique<F>(ctx);
}

const std::array<TFactory, kFormulaCount>& factories() {
    // A function-local static is initialised by the first call, and concurrent first calls wait
    // for that one build. Callers in other source files need not care about static initialisation
    // order.
    static const std::array<TFactory, kFormulaCount> table = [] {
        std::array<TFactory, kFormulaCount> t{};
        // The array starts out all null, so a slot left null means no class for that ID. F::ID is
        // an unchecked index and has to lie in 0 to kFormulaCount - 1; of two classes with one ID,
        // the later visited would silently replace the earlier.
        TAllFormulas::forEach([&]<class F>() { t[F::ID] = &makeFormula<F>; });
        return t;
    }();
    return table;
}

}  // namespace

// An ID outside the table, such as -1 or kFormulaCount, gets the row of formula 0, so a bad ID
// shows only if the caller compares the ID field. The reference stays valid for the whole run.
const TFormulaInfo& FormulaInfo(int id) {
    if (id < 0 || id >= kFormulaCount) id = 0;
    return kInfo[static_cast<size_t>(id)];
}

std::string_view FormulaGroupCaption(TFormulaGroup g) {
    switch (g) {
    case G::IntegerPowers: return "Integer Powers";
    case G::RealPowers: return "Real Powers";
    case G::TrigAndLog: return "Trig and Log";
    case G::Hybrid: return "Hybrid";
    case G::Chaotic: return "Chaotic";
    }
    // Reached by a value that is no enumerator, such as one cast from an integer; the caption is
    // then empty.
    return {};
}

// The span refers to the constant lists without copying them and takes its length from the array,
// so Hybrid yields 2 entries. Listed IDs may still lack a creator.
std::span<const int> FormulaMenuOrder(TFormulaGroup g) {
    switch (g) {
    case G::IntegerPowers: return kMenuIntegerPowers;
    case G::RealPowers: return kMenuRealPowers;
    case G::TrigAndLog: return kMenuTrigAndLog;
    case G::Hybrid: return kMenuHybrid;
    case G::Chaotic: return kMenuChaotic;
    }
    return {};
}

bool FormulaAvailable(int id) {
    // The range tests must come first: the array index is unchecked, and a negative id cast to
    // size_t would become huge.
    return id >= 0 && id < kFormulaCount && factories()[static_cast<size_t>(id)] != nullptr;
}

// The caller owns the new object. Prepare is not called here.
std::unique_ptr<TFormula> CreateFormula(int id, const TFormulaContext& ctx) {
    if (!FormulaAvailable(id)) return nullptr;
    return factories()[static_cast<size_t>(id)](ctx);
}

}  // namespace kel
