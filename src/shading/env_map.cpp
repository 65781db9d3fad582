/*
 * Turns a direction into a colour of the environment picture. LoadEnvMap reads the picture and
 * lets UpdateEnvMapAspect choose between panorama and mirror ball and set the disc's scale, which
 * the lookups depend on later. A lookup first computes column and row fractions for the direction,
 * then samples the picture there without changing the map.
 */
#include "shading/env_map.h"

#include "picture/jpeg_file.h"
#include "picture/png_file.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kel {

TEnvPan MakeEnvPan(float panH, float panV) noexcept {
    TEnvPan p;
    p.PanH = std::isfinite(panH) ? panH : 0;
    const double v = std::isfinite(panV) ? panV * std::numbers::pi / 180 : 0;
    p.SinV = static_cast<float>(std::sin(v));
    p.CosV = static_cast<float>(std::cos(v));
    return p;
}

void UpdateEnvMapAspect(TEnvMap& map) noexcept {
    const double w = std::max(map.Picture.Width(), 1), h = std::max(map.Picture.Height(), 1);
    map.Panoramic = w > 1.34 * h;
    if (map.Panoramic) {
        map.Fx = map.Fy = 1;
    } else if (h < w) {
        // A 1200 by 1000 picture gives Fy = 1.1 and Fx = 1000 * 1.1 / 1200 = 0.917, so the disc is
        // 1100 pixels across both ways.
        map.Fy = static_cast<float>(std::min(w / h, 1.1));
        map.Fx = static_cast<float>(h * map.Fy / w);
    } else {
        map.Fx = static_cast<float>(std::min(h / w, 1.1));
        map.Fy = static_cast<float>(w * map.Fx / h);
    }
}

TFileResult LoadEnvMap(const std::filesystem::path& file, TEnvMap& map) {
    TFastBMP picture;
    const TFileResult r = file.extension() == ".png" ? LoadEnvMapPng(picture, file) : LoadEnvMapJpeg(picture, file);
    if (!r) return r;
    if (picture.Width() < 1 || picture.Height() < 1) return TFileResult::failure("The picture is empty.");
    map.Picture = std::move(picture);
    UpdateEnvMapAspect(map);
    return r;
}

void EnvPanoramicPosition(const TEnvPan& pan, float x, float y, float z, double& u, double& v) noexcept {
    const float lambda = std::atan2(x, y * pan.SinV + z * pan.CosV);
    // The factor is about 1/360 and turns degrees into a fraction of the width; without pan, the z
    // direction lands at 0.5. The single wrap below covers pans of up to one turn.
    u = 0.0027777 * pan.PanH + (1 - lambda / std::numbers::pi_v<float>) / 2;
    if (u > 1) u -= 1;
    else if (u < 0) u += 1;
    const float g = y * pan.CosV - z * pan.SinV;
    if (g >= 1) v = 1;
    else if (g <= -1 || !(g == g)) v = 0;
    else v = std::asin(g) / std::numbers::pi_v<float> + 0.5f;
}

void EnvBallPosition(const TEnvMap& map, float x, float y, float z, double& u, double& v) noexcept {
    float b;
    if (z >= 1) b = 0;
    else if (z <= -1) b = 2;
    else if (!(z == z)) b = 0;
    else b = 1 - std::asin(z) * 2 / std::numbers::pi_v<float>;
    // b runs from 0 (towards the viewer) to 2 (away), so rho is 0 at the centre, 0.375 for
    // sideways directions and 0.5 at the rim.
    float rho = b / 2 - b * b / 8;
    const float r2 = x * x + y * y;
    if (r2 > 0) rho /= std::sqrt(r2);
    // With a scale of 1.1 the rim reaches 1.05, which folds back to 0.95 instead of leaving the
    // picture.
    auto fold = [](double t) {
        if (t > 1) t = 2 - t;
        if (t < 0) t = -t;
        return std::clamp(t, 0.0, 1.0);
    };
    u = fold(map.Fx * x * rho + 0.5f);
    v = fold(map.Fy * y * rho + 0.5f);
}

TBGR EnvLookupPanoramic(const TEnvMap& map, const TEnvPan& pan, float x, float y, float z) noexcept {
    double u = 0, v = 0;
    EnvPanoramicPosition(pan, x, y, z, u, v);
    TBGR c;
    map.Picture.SampleBilinear(v, u, c);
    return c;
}

TBGR EnvLookupBall(const TEnvMap& map, float x, float y, float z) noexcept {
    double u = 0, v = 0;
    EnvBallPosition(map, x, y, z, u, v);
    TBGR c;
    map.Picture.SampleBilinear(v, u, c);
    return c;
}

}  // namespace kel
