#include "render/final_render.h"
#include "render/render_session.h"
#include "render_test_support.h"

#include "shading/compositor.h"
#include "shading/env_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kel {
namespace {

// The Julia set of c = 0 (the unit disc) lit by one white light: its exterior potential
// rises towards the disc on every side alike, so the picture is a round bump.
TKelDocument litDisc(float lightDirection) {
    TKelDocument doc;
    doc.P.Mandelmode = false;
    doc.P.Main.CReal = 0;
    doc.P.Main.CImag = 0;
    doc.P.Main.MaxIterations = 200;
    doc.P.CenterX = 0;
    doc.P.CenterY = 0;
    doc.P.Zoom = -0.2L;
    doc.P.Scale = ScaleOfZoom(doc.P.Zoom);
    doc.P.BndThickness = 0;
    doc.ExtGradient.setTwoColors(MakeColor(160, 160, 160), MakeColor(160, 160, 160));
    doc.P.LightingEnabled = true;
    doc.P.ExtContour = 1;
    doc.P.NumLights = 1;
    TLightSrc& l = doc.P.Lights[1];
    l.Intensity = 100;
    l.Direction = lightDirection;
    l.Elevation = 30;
    l.Color = 0xFFFFFF;
    l.On = true;
    l.computeVector();
    doc.P.Lights[0].Intensity = 0;
    return doc;
}

// Mean green of the left and the right third of the picture.
std::pair<double, double> sideBrightness(const TFastBMP& pic) {
    double left = 0, right = 0;
    int n = 0;
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width() / 3; ++x) {
            left += pic.Pixel(x, y).G;
            right += pic.Pixel(pic.Width() - 1 - x, y).G;
            ++n;
        }
    return {left / n, right / n};
}

TEST(LitRender, MovingTheLightFromLeftToRightSwapsTheBrighterSide) {
    std::pair<double, double> sides[2];
    int i = 0;
    for (float direction : {180.0f, 0.0f}) {
        TPrepareOptions o;
        o.Purpose = TPreparePurpose::Final;
        o.Width = 96;
        o.Height = 72;
        auto fractal = PrepareFractal(litDisc(direction), o);
        ASSERT_TRUE(fractal->Ok);
        ASSERT_EQ(fractal->Loops.Shade, TShadeKind::ShadePixelLit);
        TFinalRender render;
        TRenderOptions options;
        options.AAMode = 0;
        options.Threads = 2;
        ASSERT_TRUE(render.Render(fractal, options));
        render.Wait();
        sides[i++] = sideBrightness(render.Picture);
    }
    // Light from the left: the left-facing slopes (left of the disc) are brighter.
    EXPECT_GT(sides[0].first, sides[0].second + 10);
    EXPECT_GT(sides[1].second, sides[1].first + 10);
    // The picture is symmetric, so the two renders mirror each other's brightness.
    EXPECT_NEAR(sides[0].first, sides[1].second, 2.0);
}

// The Mandelbrot set with one round trap at the origin, all in one grey, lit by one
// white light without highlights: any difference between trapped pixels is relief.
TKelDocument litTrap(float lightDirection, float trapDepth) {
    TKelDocument doc = litDisc(lightDirection);
    doc.P.Mandelmode = true;
    doc.P.Main.MaxIterationsM = 200;
    doc.P.CenterX = -0.5L;
    doc.P.Mats[0].Specular = 0;
    doc.P.OTEnabled = true;
    doc.P.OTNumTraps = 1;
    TOrbitTrapParams& t = doc.P.OT[0];
    t.OTPosX = 0;
    t.OTPosY = 0;
    t.OTScale = 0.5;
    t.OTContour = 1;  // "Cube"
    t.OTDepth = trapDepth;
    doc.OTGradient[0] = TwoColourGradient(MakeColor(150, 150, 150), MakeColor(150, 150, 150));
    return doc;
}

// The lit colours of the trapped pixels of a 96 x 72 picture.
std::vector<TColorRec> trappedColours(const TKelDocument& doc) {
    TPrepareOptions o;
    o.Purpose = TPreparePurpose::Final;
    o.Width = 96;
    o.Height = 72;
    const auto f = PrepareFractal(doc, o);
    EXPECT_TRUE(f->Ok);
    EXPECT_EQ(f->Loops.Shade, TShadeKind::ShadePixelLit);
    auto formula = f->cloneFormula();
    TShadingState shading;
    PrepareShading(f->shadingInputs(), f->View, shading);
    std::vector<TColorRec> colours;
    for (int y = 0; y < o.Height; ++y) {
        for (int x = 0; x < o.Width; ++x) {
            TPixelRec p;
            StartPixel(*f, f->Pass, p, f->View.pixelPoint(x, y), static_cast<float>(x - o.Width / 2),
                       static_cast<float>(y - o.Height / 2));
            TPixelRec* ptr = &p;
            RunLoops(*f, *formula, f->Pass, &ptr, 1);
            if (!isTrapped(p)) continue;
            TColorRec c;
            ShadePixelLit(shading, p, f->View, c);
            colours.push_back(c);
        }
    }
    return colours;
}

TEST(LitRender, TrapSurfacesShowRelief) {
    const std::vector<TColorRec> left = trappedColours(litTrap(180, 100));
    const std::vector<TColorRec> right = trappedColours(litTrap(0, 100));
    const std::vector<TColorRec> flat = trappedColours(litTrap(180, 0));
    ASSERT_GT(left.size(), 500u);
    ASSERT_EQ(left.size(), right.size());
    ASSERT_EQ(left.size(), flat.size());
    // Without depth the trap is a flat grey plate: one colour throughout.
    for (const TColorRec& c : flat) EXPECT_EQ(c, flat.front());
    // With depth its slopes catch the light: a wide range of brightness, and most pixels
    // change when the light moves from the left to the right.
    auto range = [](const std::vector<TColorRec>& cs) {
        int lo = 255, hi = 0;
        for (const TColorRec& c : cs) {
            lo = std::min<int>(lo, c.G);
            hi = std::max<int>(hi, c.G);
        }
        return hi - lo;
    };
    EXPECT_GT(range(left), 60);
    EXPECT_GT(range(right), 60);
    size_t changed = 0;
    for (size_t i = 0; i < left.size(); ++i)
        if (std::abs(left[i].G - right[i].G) > 8) ++changed;
    EXPECT_GT(changed, left.size() / 2);
}

// A depth map with "Normalize" stretches the depth range of the complete preview over
// the grey levels; without a preview it keeps the range up to the iteration limit.
TEST(DepthMap, NormalizeTakesTheRangeOfTheCompletePreview) {
    // The Julia set of c = 1 is dust: every pixel escapes within a few iterations, far
    // below the limit of 1000.
    TKelDocument doc = litDisc(0);
    doc.P.Main.CReal = 1;
    doc.P.Main.MaxIterations = 1000;
    TFinalRenderRequest request;
    request.Width = 96;
    request.Height = 72;
    request.DepthMap = true;
    request.Options.AAMode = 0;
    request.Options.Threads = 2;
    request.Options.IdlePriority = false;
    request.Options.Normalize = true;
    auto greys = [](const TFastBMP& pic) {
        int lo = 255, hi = 0;
        for (int y = 0; y < pic.Height(); ++y)
            for (int x = 0; x < pic.Width(); ++x) {
                const TBGR c = pic.Pixel(x, y);
                EXPECT_TRUE(c.R == c.G && c.G == c.B);
                lo = std::min<int>(lo, c.R);
                hi = std::max<int>(hi, c.R);
            }
        return std::pair{lo, hi};
    };

    TKelDraw withPreview({}, 2), without({}, 2);
    withPreview.setPreviewSize(1);
    withPreview.StartPreview(doc);
    withPreview.waitIdle();
    ASSERT_TRUE(withPreview.previewComplete());
    withPreview.startFinalRender(doc, request);
    withPreview.waitIdle();
    without.startFinalRender(doc, request);
    without.waitIdle();
    const auto [normLo, normHi] = greys(withPreview.finalRender().Picture);
    const auto [plainLo, plainHi] = greys(without.finalRender().Picture);
    // The render samples other points than the preview, so its extremes lie a little
    // inside the preview's; still the normalised map spans far more grey levels.
    EXPECT_LE(normLo, 10);
    EXPECT_GE(normHi, 150);
    EXPECT_LT(plainHi, 120);
    EXPECT_GT(normHi - normLo, 3 * (plainHi - plainLo));
    // "Invert" mirrors the normalised map.
    TFastBMP normalised;
    normalised.CopyFrom(withPreview.finalRender().Picture);
    request.Options.Invert = true;
    withPreview.startFinalRender(doc, request);
    withPreview.waitIdle();
    const TFastBMP& inverted = withPreview.finalRender().Picture;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x) ASSERT_EQ(inverted.Pixel(x, y).R, 255 - normalised.Pixel(x, y).R);
}

TEST(LitRender, RelightFromStoredRecordsEqualsAFreshPreview) {
    TKelDocument before = litDisc(180), after = litDisc(40);
    after.P.Mats[0].Shininess = 70;
    after.P.FogAmt = 20;
    TKelDraw fresh({}, 2), relit({}, 2);
    fresh.setPreviewSize(1);
    relit.setPreviewSize(1);
    fresh.StartPreview(after);
    fresh.waitIdle();
    relit.StartPreview(before);
    relit.waitIdle();
    ASSERT_FALSE(test::samePictures(fresh.previewPicture(), relit.previewPicture()));
    relit.StartRecolour(after);
    relit.waitIdle();
    EXPECT_TRUE(test::samePictures(fresh.previewPicture(), relit.previewPicture()));
}

// A small panorama whose colour changes with both angles, so that every reflected or
// refracted ray reads its own colour.
std::shared_ptr<const TEnvMap> stripedPanorama() {
    auto map = std::make_shared<TEnvMap>();
    map->Picture.SetSize(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            map->Picture.SetPixel(x, y, TBGR{uint8_t(4 * x), uint8_t(8 * y), uint8_t((x * 37 + y * 11) % 256)});
    map->Panoramic = true;
    return map;
}

TEST(LitRender, RelightsFromTheRecordOfTheLastRecolourUntilMoreThanLightingChanges) {
    // A reflecting and refracting disc with a fading band, so that the unlit band, the
    // environment and the fog all go through the record.
    TKelDocument doc = litDisc(180);
    doc.P.BndThickness = 0.4;
    doc.P.BndAlpha = kBndFade;
    doc.P.Mats[0].Reflection = 30;
    doc.P.Mats[0].Refraction = 20;
    doc.P.Mats[0].IOR = 1.5f;
    const std::shared_ptr<const TEnvMap> map = stripedPanorama();

    struct Step {
        const char* change;
        void (*apply)(TKelDocument&);
    };
    const Step steps[] = {
        {"light moved (records)", [](TKelDocument& d) { d.P.Lights[1].Direction = 40; }},
        {"lights, materials, gamma and fog (relights)",
         [](TKelDocument& d) {
             d.P.Lights[1].Direction = 300;
             d.P.Lights[1].Color = 0x40FFA0;
             d.P.Lights[0].Intensity = 20;
             d.P.Mats[0].Shininess = 70;
             d.P.Mats[0].Metallic = 60;
             d.P.Mats[0].Reflection = 80;
             d.P.Mats[0].Refraction = 5;
             d.P.EnvMapGamma = 2.2f;
             d.P.FillLight = 0.3f;
             d.P.FogAmt = 5;
             d.FogGradient.setTwoColors(MakeColor(0, 90, 200), MakeColor(250, 250, 0));
         }},
        {"exterior gradient (records anew)",
         [](TKelDocument& d) { d.ExtGradient.setTwoColors(MakeColor(200, 40, 40), MakeColor(20, 200, 90)); }},
        {"light again (relights)", [](TKelDocument& d) { d.P.Lights[1].Elevation = 60; }},
        {"band colour (records anew)",
         [](TKelDocument& d) { d.BndGradient.setTwoColors(MakeColor(0, 0, 255), MakeColor(255, 255, 0)); }},
        {"material noise (records anew)", [](TKelDocument& d) { d.P.Mats[0].NoiseAmt = 40; }},
        {"index of refraction (records anew)", [](TKelDocument& d) { d.P.Mats[0].IOR = 1.2f; }},
        {"light once more (relights)", [](TKelDocument& d) { d.P.Lights[1].Intensity = 60; }},
        {"fog off (relights)", [](TKelDocument& d) { d.P.FogAmt = 0; }},
        {"light without fog (relights)", [](TKelDocument& d) { d.P.Lights[1].Intensity = 90; }},
        {"fog on again (relights)", [](TKelDocument& d) { d.P.FogAmt = -4; }},
    };

    TKelDraw fresh({}, 2), relit({}, 2);
    for (TKelDraw* s : {&fresh, &relit}) {
        s->setPreviewSize(1);
        s->setEnvMap(map);
    }
    relit.StartPreview(doc);
    relit.waitIdle();
    TFastBMP last;
    last.CopyFrom(relit.previewPicture());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.apply(doc);
        doc.P.Lights[1].computeVector();
        relit.StartRecolour(doc);
        relit.waitIdle();
        fresh.StartPreview(doc);
        fresh.waitIdle();
        ASSERT_TRUE(test::samePictures(fresh.previewPicture(), relit.previewPicture()));
        // Each change shows, so a stale record could not pass unseen.
        ASSERT_FALSE(test::samePictures(last, relit.previewPicture()));
        last.CopyFrom(relit.previewPicture());
    }
    // A new preview's records are new: the record of the old ones is not used.
    doc.P.CenterX = 0.3L;
    relit.StartPreview(doc);
    relit.waitIdle();
    doc.P.Lights[1].Direction = 10;
    doc.P.Lights[1].computeVector();
    relit.StartRecolour(doc);
    relit.waitIdle();
    fresh.StartPreview(doc);
    fresh.waitIdle();
    EXPECT_TRUE(test::samePictures(fresh.previewPicture(), relit.previewPicture()));
}

}  // namespace
}  // namespace kel
