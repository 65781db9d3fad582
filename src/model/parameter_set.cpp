/*
 * Resets topics of the parameter set by assigning fresh sub-records, sets up the starting lights
 * and turns a light's angles into a direction vector.
 */
#include "model/parameter_set.h"

#include <cmath>
#include <numbers>

namespace kel {

void TLightSrc::computeVector() {
    const double d = Direction * std::numbers::pi / 180.0;
    const double e = Elevation * std::numbers::pi / 180.0;
    // Direction 0 with elevation 90 gives (0, 0, 1), straight towards the viewer; direction 120
    // with elevation 60 gives about (-0.25, 0.43, 0.87).
    X = static_cast<float>(std::cos(e) * std::cos(d));
    Y = static_cast<float>(std::cos(e) * std::sin(d));
    Z = static_cast<float>(std::sin(e));
}

void TKelParams::resetColouring() {
    boundary() = {};
    exterior() = {};
    interior() = {};
    inSet() = {};
    fieldLines() = {};
    turbulence() = {};
    fibers() = {};
    for (auto& t : OT) {
        const TTrapLighting keep = t;  // lighting belongs to resetLighting
        t.resetAll();
        static_cast<TTrapLighting&>(t) = keep;
    }
}

void TKelParams::resetLighting() {
    lighting() = {};
    fog() = {};
    for (auto& t : OT) t.resetLighting();
    // Of the lights only the ambient record is reset; NumLights and the directional lights stay.
    Lights[0].Intensity = 0;
    Lights[0].Color = 0xFFFFFF;
    Lights[0].On = true;
}

void TKelParams::applyStartupLights() {
    auto set = [this](int i, float intensity, float direction, float elevation) {
        TLightSrc& l = Lights[static_cast<size_t>(i)];
        l.Intensity = intensity;
        l.Direction = direction;
        l.Elevation = elevation;
        l.Color = 0xFFFFFF;
        l.On = true;
        // Reads the direction and elevation, so it must follow their assignment.
        l.computeVector();
    };
    set(1, 90, 120, 60);
    set(2, 50, 315, 60);
    NumLights = 2;
}

}  // namespace kel
