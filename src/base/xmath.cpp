#include "base/xmath.h"

// The C library versions for the arguments the fast paths leave alone; kept out of line
// so that the inline functions stay small where the formulas call them.

namespace kel::xmath_detail {

void sinCosLibrary(Extended x, Extended& s, Extended& c) noexcept {
    s = std::sin(x);
    c = std::cos(x);
}
Extended sinLibrary(Extended x) noexcept { return std::sin(x); }
Extended cosLibrary(Extended x) noexcept { return std::cos(x); }
Extended tanLibrary(Extended x) noexcept { return std::tan(x); }
Extended expLibrary(Extended x) noexcept { return std::exp(x); }
Extended logLibrary(Extended x) noexcept { return std::log(x); }
Extended powLibrary(Extended x, Extended y) noexcept { return std::pow(x, y); }
Extended atan2Library(Extended y, Extended x) noexcept { return std::atan2(y, x); }
Extended nearbyintLibrary(Extended x) noexcept { return std::nearbyint(x); }

}  // namespace kel::xmath_detail
