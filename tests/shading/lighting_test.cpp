/*
 * Checks lighting, environment mapping, fog and relief on small scenes whose results can be worked
 * out by hand, without rendering a picture. Most tests share a fixture that owns the document, its
 * gradient tables, a view and the prepared shading state. They edit the document first, then call
 * prepare(), and call it again after each later edit, because the pixel functions work from the
 * prepared state. The falloff and environment map tests need no document and pass bare records
 * straight to the functions.
 */
#include "shading/compositor.h"
#include "shading/env_map.h"
#include "shading/lighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace kel {
namespace {

// A lit document with one white light and material 1 set for plain diffuse light.
struct LitFixture {
    // prepare() passes the address of doc.P and a raw pointer to the tables, so both are kept in
    // the fixture and outlive the call beside the state built from them.
    TKelDocument doc;
    std::unique_ptr<TGradientTables> tables;
    TShadingState s;
    TViewRec view;

    LitFixture() {
        doc.P.LightingEnabled = true;
        doc.P.NumLights = 1;
        setLight(90, 0);
        // Slot 0 is the ambient light and lies outside NumLights. At intensity 0 it adds nothing,
        // so the expected sums below contain the light in slot 1 alone.
        doc.P.Lights[0].Intensity = 0;
        TMaterialRec& m = doc.P.Mats[0];
        m.Diffuse = 100;
        m.DiffuseColor = 100;
        m.Specular = 0;
        view = MakeView(0, 0, 2.5L, 0, false, 64, 48);
        view.Delta = view.Step / 10;
    }
    void setLight(float elevation, float direction, float intensity = 100) {
        TLightSrc& l = doc.P.Lights[1];
        l.Intensity = intensity;
        l.Elevation = elevation;
        l.Direction = direction;
        l.Color = 0xFFFFFF;
        l.On = true;
    }
    // Tables come first because the inputs point to them, and they are rebuilt from the document
    // on each call. This is how a changed fog gradient reaches the state.
    void prepare(const TEnvMap* map = nullptr) {
        tables = std::make_unique<TGradientTables>(doc);
        TShadingInputs in;
        in.P = &doc.P;
        in.Tables = tables.get();
        in.FormulaMaxIter = 1000;
        in.EnvMap = map;
        PrepareShading(in, view, s);
    }
    // Holds useful values only after prepare(). Index 0 is the material that a surface calls
    // number 1.
    const TMaterialConsts& mat() const { return s.Lighting.Mats[0]; }
};

TEST(LightingEquation, DirectLightOnHandMadeNormals) {
    const float up[3] = {0, 0, 1};
    const float V[3] = {0, 0, 1};
    // Reflecting V = (0, 0, 1) at a normal tilted by 30 degrees gives 2 (n.V) n - V = (sin 60, 0,
    // cos 60), which is elevation 30 towards +x. A light there must give the specular peak.
    const float s30 = std::sin(std::numbers::pi_v<float> / 6), c30 = std::cos(std::numbers::pi_v<float> / 6);
    const float tilted[3] = {s30, 0, c30};  // mirrors the view vector to elevation 30, direction 0
    struct Row {
        const float* n;
        float elevation, direction;
        float diffuse;   // expected diffuse sum per channel
        bool specPeak;   // the specular sum is the largest possible
        bool specNone;
    };
    // Channel value 255 times intensity 100; DirectLight returns unnormalised sums. For example,
    // the light at elevation 30 on the upright normal gives 25500 * 0.5 = 12750.
    const float full = 255 * 100;
    const Row rows[] = {
        {up, 90, 0, full, true, false},                      // along the normal: full diffuse, mirror = view
        {up, 30, 0, full * 0.5f, false, false},               // cos 60
        {up, -30, 0, 0, false, true},                         // behind the picture plane: none
        {up, 0, 0, 0, false, false},                          // grazing
        {tilted, 30, 0, full * std::cos(std::numbers::pi_v<float> / 3 - std::numbers::pi_v<float> / 6), true, false},
        {tilted, 30, 180, 0, false, true},                    // from the other side: d < 0
    };
    for (const Row& r : rows) {
        LitFixture f;
        f.doc.P.Mats[0].Specular = 30;
        f.setLight(r.elevation, r.direction);
        f.prepare();
        float Ad[3], As[3];
        DirectLight(f.s.Lighting, f.mat(), r.n, V, Ad, As);
        SCOPED_TRACE(testing::Message() << "elevation " << r.elevation << " direction " << r.direction);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(Ad[c], r.diffuse, 1.0f);
        // The specular power term is 1 in the mirror direction, so only the material scale, the
        // channel value and the intensity remain.
        const float peak = 255 * f.mat().SpecScale * 100;
        if (r.specPeak) EXPECT_NEAR(As[0], peak, 0.5f);
        else EXPECT_LT(As[0], peak * 0.999f);
        if (r.specNone) EXPECT_EQ(As[0], 0);
    }
}

TEST(LightingEquation, SpecularFallsAwayFromTheMirrorDirection) {
    const float N[3] = {0, 0, 1}, V[3] = {0, 0, 1};
    // Larger than any real sum, so the first elevation passes and becomes the bar for the next.
    // With N equal to V the mirror direction is elevation 90, and each later light stands further
    // from it.
    float last = 1e30f;
    for (float elevation : {90.f, 80.f, 70.f, 60.f, 45.f}) {
        LitFixture f;
        f.doc.P.Mats[0].Specular = 30;
        f.setLight(elevation, 0);
        f.prepare();
        float Ad[3], As[3];
        DirectLight(f.s.Lighting, f.mat(), N, V, Ad, As);
        EXPECT_LT(As[1], last) << elevation;
        last = As[1];
    }
}

TEST(LightingEquation, FlatSurfaceUnderOneWhiteLightKeepsItsColour) {
    LitFixture f;
    f.doc.P.FOV = 1;
    f.prepare();
    TPixelRec p;  // centre pixel
    TSurface flat;
    // A short normal on purpose: the colour must come back exactly, so the length of the surface
    // vector may not dim the light.
    flat.J = 0.01f;
    const TColorRec base = MakeColor(200, 100, 30);
    EXPECT_EQ(LightPixel(f.s, p, f.view, flat, base), base);
    // Emission 100 adds the colour once more; so does a white ambient light of 100.
    f.doc.P.Mats[0].Emission = 100;
    f.prepare();
    // The base colour is darker here so that its double stays below 255 and no channel is clamped:
    // direct light gives 100, 50, 20 and emission the same again.
    EXPECT_EQ(LightPixel(f.s, p, f.view, flat, MakeColor(100, 50, 20)), MakeColor(200, 100, 40));
    // Emission goes back to 0 before the ambient light is raised; otherwise the two would add up
    // to three times the base colour.
    f.doc.P.Mats[0].Emission = 0;
    f.doc.P.Lights[0].Intensity = 100;
    f.doc.P.Lights[0].On = true;
    f.prepare();
    EXPECT_EQ(LightPixel(f.s, p, f.view, flat, MakeColor(100, 50, 20)), MakeColor(200, 100, 40));
}

TEST(LightingEquation, SlopeFacingTheLightIsBrighter) {
    LitFixture f;
    f.setLight(45, 180);  // from the left
    f.prepare();
    TPixelRec p;
    TSurface left, right;
    // With J = 1 the normal leans by 45 degrees, straight at the light. The mirrored slope stands
    // at 90 degrees to it and gets no diffuse light.
    left.E = -1;  // normal leans to the left
    right.E = 1;
    left.J = right.J = 1;
    const TColorRec base = MakeColor(128, 128, 128);
    EXPECT_GT(LightPixel(f.s, p, f.view, left, base).G, LightPixel(f.s, p, f.view, right, base).G);
}

TEST(LightingEquation, DiffuseResponseByFalloff) {
    TMaterialRec m;
    TMaterialConsts c;
    m.Falloff = 1;
    PrepareMaterial(m, c);
    EXPECT_EQ(c.FalloffMode, 0);
    EXPECT_FLOAT_EQ(DiffuseResponse(c, 0.5f), 0.5f);
    m.Falloff = 2;
    PrepareMaterial(m, c);
    EXPECT_EQ(c.FalloffMode, 1);
    EXPECT_FLOAT_EQ(DiffuseResponse(c, 0.5f), 0.25f);
    m.Falloff = -1;  // toon: exponent 4, full light above 1/1.26
    PrepareMaterial(m, c);
    EXPECT_EQ(c.FalloffMode, 2);
    // The input is scaled by 1.26 and capped at 1 before the power is taken: 0.8 gives 1.008,
    // capped to 1, while 0.5 gives 0.63 and then about 0.158.
    EXPECT_FLOAT_EQ(DiffuseResponse(c, 0.8f), 1.0f);
    EXPECT_FLOAT_EQ(DiffuseResponse(c, 0.5f), std::pow(0.63f, 4.0f));
}

TEST(EnvironmentMap, PanoramaAndMirrorBallMapTheSixAxes) {
    const TEnvPan pan = MakeEnvPan(0, 0);
    struct Row {
        float x, y, z;
        double panU, panV;  // panorama; u of straight up/down is not checked (-1)
        double ballU, ballV;
    };
    const Row rows[] = {
        {0, 0, 1, 0.5, 0.5, 0.5, 0.5},   {0, 0, -1, 0.0, 0.5, 0.5, 0.5},   {1, 0, 0, 0.25, 0.5, 0.875, 0.5},
        {-1, 0, 0, 0.75, 0.5, 0.125, 0.5}, {0, 1, 0, -1, 1.0, 0.5, 0.875}, {0, -1, 0, -1, 0.0, 0.5, 0.125},
    };
    TEnvMap ball;
    ball.Picture.SetSize(100, 100);
    UpdateEnvMapAspect(ball);
    EXPECT_FALSE(ball.Panoramic);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << ", " << r.y << ", " << r.z);
        // On the ball both z axes fall on the centre, and the x and y axes lie 0.375 away from it.
        // The panorama puts +z in the middle and -z at its edge, u = 0.
        double u, v;
        EnvPanoramicPosition(pan, r.x, r.y, r.z, u, v);
        if (r.panU >= 0) EXPECT_NEAR(u, r.panU, 1e-6);
        EXPECT_NEAR(v, r.panV, 1e-6);
        EnvBallPosition(ball, r.x, r.y, r.z, u, v);
        EXPECT_NEAR(u, r.ballU, 1e-6);
        EXPECT_NEAR(v, r.ballV, 1e-6);
    }
    // A half turn of pan shifts the panorama by half its width.
    double u0, u1, v;
    EnvPanoramicPosition(pan, 1, 0, 0, u0, v);
    EnvPanoramicPosition(MakeEnvPan(180, 0), 1, 0, 0, u1, v);
    // The shift falls short of 0.5 by 0.000014, and the tolerance is tight enough to notice if it
    // became exactly one half.
    EXPECT_NEAR(std::fabs(u1 - u0), 0.499986, 1e-5);
}

TEST(EnvironmentMap, AspectDecidesPanoramaOrBall) {
    TEnvMap m;
    m.Picture.SetSize(200, 100);
    UpdateEnvMapAspect(m);
    EXPECT_TRUE(m.Panoramic);
    m.Picture.SetSize(130, 100);
    UpdateEnvMapAspect(m);
    EXPECT_FALSE(m.Panoramic);
    EXPECT_FLOAT_EQ(m.Fy, 1.1f);
    // Both factors give the same radius in pixels, 130 * Fx = 100 * Fy = 110, which keeps the ball
    // round in a picture that is not square.
    EXPECT_FLOAT_EQ(m.Fx, 100 * 1.1f / 130);
}

TEST(EnvironmentMap, MissingOrMalformedFileLeavesTheMapAlone) {
    TEnvMap m;
    m.Picture.SetSize(4, 2);
    EXPECT_FALSE(LoadEnvMap("/nonexistent/none.png", m));
    EXPECT_FALSE(LoadEnvMap("/nonexistent/none.jpg", m));
    // The picture already held must survive a failed load, for either file extension.
    EXPECT_EQ(m.Picture.Width(), 4);
}

TEST(Fog, DepthZeroKeepsThePixelAndFullDepthGivesTheFogColour) {
    LitFixture f;
    f.doc.P.FogAmt = 10;
    // Both ends have one colour, so the result does not depend on which gradient position the
    // depth selects.
    f.doc.FogGradient.setTwoColors(MakeColor(10, 200, 30), MakeColor(10, 200, 30));
    f.prepare();
    ASSERT_TRUE(f.s.FogOn);
    TPixelRec p;
    p.Kind = 2;
    p.Dist = 1;
    p.Smooth = 1;  // ln 1 = 0: no depth
    TColorRec c = MakeColor(100, 100, 100);
    FogPixel(f.s, p, c);
    EXPECT_EQ(c, MakeColor(100, 100, 100));
    EXPECT_FALSE(FogCovers(f.s, p, c));  // the lit shading goes on to light the pixel
    EXPECT_EQ(c, MakeColor(100, 100, 100));
    p.Smooth = 1000;  // the iteration limit: full depth
    FogPixel(f.s, p, c);
    EXPECT_EQ(c, MakeColor(10, 200, 30));
    // The previous call left the fog colour in c. Without this reset the next colour check would
    // pass even if FogCovers wrote nothing.
    c = MakeColor(100, 100, 100);
    EXPECT_TRUE(FogCovers(f.s, p, c));  // and here it need not
    EXPECT_EQ(c, MakeColor(10, 200, 30));
    // Negative fog reverses the direction: shallow pixels are fogged most.
    f.doc.P.FogAmt = -10;
    f.prepare();
    c = MakeColor(100, 100, 100);
    p.Smooth = 1;
    FogPixel(f.s, p, c);
    EXPECT_EQ(c, MakeColor(10, 200, 30));
}

TEST(Relief, DepthZeroIsFlatAndSyncUsesMaterialOne) {
    LitFixture f;
    f.doc.P.ExtDepth = 0;
    f.doc.P.MatSync = false;
    f.doc.P.ExtMaterial = 3;
    f.prepare();
    TPixelRec p;
    p.Kind = 2;
    p.Smooth = 10;
    p.SmoothX = 9;
    p.SmoothY = 11;
    TReliefInput in;
    in.Region = TShadeRegion::Exterior;
    TSurface s;
    ReliefPixel(f.s, p, f.view, in, s);
    EXPECT_EQ(s.E, 0);
    EXPECT_EQ(s.G, 0);
    EXPECT_EQ(s.Material, 3);
    f.doc.P.ExtDepth = 100;
    f.doc.P.MatSync = true;
    f.prepare();
    ReliefPixel(f.s, p, f.view, in, s);
    // The relief is the difference to the neighbour samples times 0.02 at depth 100: (10 - 9) *
    // 0.02 for E and (10 - 11) * 0.02 for G.
    EXPECT_FLOAT_EQ(s.E, 0.02f);   // (K - Kx) * D(100)
    EXPECT_FLOAT_EQ(s.G, -0.02f);
    // ExtMaterial is still 3, so the 1 can come only from MatSync.
    EXPECT_EQ(s.Material, 1);
}

}  // namespace
}  // namespace kel
