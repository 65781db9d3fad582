#pragma once

// The environment map that lit surfaces reflect and refract: a picture treated as a
// panorama (longitude across, latitude up) or as a mirror ball (a disc showing every
// direction), and the lookups from a direction to its colour.
//
//   auto map = std::make_shared<TEnvMap>();
//   if (TFileResult r = LoadEnvMap(path, *map); !r) report(path, r.text());
//   TBGR c = EnvLookup(*map, pan, x, y, z);   // per pixel, any thread, read only

#include "base/file_result.h"
#include "picture/fast_bmp.h"

#include <filesystem>

namespace kel {

struct TEnvMap {
    TFastBMP Picture;
    bool Panoramic = false;
    // Scale of the mirror-ball disc across and up (1 for a square picture).
    float Fx = 1, Fy = 1;
};

// The pan of a panorama: its horizontal shift in degrees and the sine and cosine of its
// vertical tilt.
struct TEnvPan {
    float PanH = 0;
    float SinV = 0, CosV = 1;
};

TEnvPan MakeEnvPan(float panH, float panV) noexcept;

// A picture wider than 1.34 times its height is a panorama; otherwise a mirror ball whose
// disc is round in pixels, as wide as the longer side but at most 1.1 times the shorter.
void UpdateEnvMapAspect(TEnvMap& map) noexcept;

// Loads `file` into `map` (PNG when the extension is exactly ".png", else JPEG) and sets
// its aspect. A failure leaves `map` as it was.
TFileResult LoadEnvMap(const std::filesystem::path& file, TEnvMap& map);

// Colour of the direction (x right, y up, z towards the viewer).
TBGR EnvLookupPanoramic(const TEnvMap& map, const TEnvPan& pan, float x, float y, float z) noexcept;
TBGR EnvLookupBall(const TEnvMap& map, float x, float y, float z) noexcept;

// The picture positions the lookups sample (column and row fractions, row 0 at the
// bottom), for tests and the map chooser's preview.
void EnvPanoramicPosition(const TEnvPan& pan, float x, float y, float z, double& u, double& v) noexcept;
void EnvBallPosition(const TEnvMap& map, float x, float y, float z, double& u, double& v) noexcept;

}  // namespace kel
