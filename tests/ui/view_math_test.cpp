// The arithmetic behind the gestures and overlays, with the cases a user meets.

#include "model/view.h"
#include "ui/view_math.h"

#include <QTest>

#include <cmath>

using namespace kel;

class ViewMathTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void zoomRectangleScale_data() {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<double>("zoomRise");
        // 800 x 600: 100 right and 10 down is wider than the preview, so the width rules.
        QTest::newRow("wide") << 100 << 10 << std::log10(4.0);
        // 10 right and 150 down is taller: 2 * 150 / 600 of the height.
        QTest::newRow("tall") << 10 << 150 << std::log10(2.0);
        QTest::newRow("exactly proportional") << 200 << 150 << std::log10(2.0);
    }
    void zoomRectangleScale() {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(double, zoomRise);
        TViewParams v;
        v.Zoom = 1;
        v.Scale = ScaleOfZoom(v.Zoom);
        const TViewChange c = ZoomRectView(v, 800, 600, 400, 300, 400 + dx, 300 + dy);
        QVERIFY(std::fabs(double(c.Zoom - v.Zoom) - zoomRise) < 1e-12);
        QCOMPARE(double(c.CenterX), 0.0);
    }

    void planePointFollowsRotationAndRowsUp() {
        TViewParams v;
        v.CenterX = 1;
        v.CenterY = -1;
        v.Scale = 6;  // 0.01 per pixel on a 600-pixel preview
        const TComplex right = PreviewPlanePoint(v, 800, 600, 500, 300);
        QVERIFY(std::fabs(double(right.Re) - 2.0) < 1e-15);
        const TComplex up = PreviewPlanePoint(v, 800, 600, 400, 200);
        QVERIFY(std::fabs(double(up.Im) - 0.0) < 1e-15);
        v.ViewAngle = 90;
        const TComplex turned = PreviewPlanePoint(v, 800, 600, 500, 300);
        QVERIFY(std::fabs(double(turned.Re) - 1.0) < 1e-12);
        QVERIFY(std::fabs(std::fabs(double(turned.Im) + 1.0) - 1.0) < 1e-12);
    }

    void proportionedRectangle() {
        int rx = 100, ry = 10;
        ProportionedHalfSizes(800, 600, rx, ry);
        QCOMPARE(rx, 100);
        QCOMPARE(ry, 75);
        rx = 10;
        ry = 90;
        ProportionedHalfSizes(800, 600, rx, ry);
        QCOMPARE(rx, 120);
        QCOMPARE(ry, 90);
    }

    void autoLowBail() {
        QCOMPARE(AutoLowBail(false, 0, 2.5L), 1.0);
        QVERIFY(std::fabs(AutoLowBail(false, 3, ScaleOfZoom(3)) - (0.8 * std::log(1000.0) + 1)) < 1e-9);
        QCOMPARE(AutoLowBail(true, 3, ScaleOfZoom(3)), 5.0);
        QCOMPARE(AutoLowBail(true, 50, ScaleOfZoom(50)), 40.0);
        QCOMPARE(AutoLowBail(false, -30, ScaleOfZoom(-30)), -8.0);
        // Zoomed out beyond the whole set: 1 - 0.6 * log10(0.4 * scale).
        QVERIFY(std::fabs(AutoLowBail(false, -1, 25) - 0.4) < 1e-9);
    }

    void explorerScale() {
        const TExplorerScale m = ExplorerScale(true, 4, 2);
        QVERIFY(std::fabs(double(m.Scale) - 0.025) < 1e-15);
        QVERIFY(std::fabs(m.IterFactor - (0.85 * std::log(40.0) + 1)) < 1e-9);
        QCOMPARE(ExplorerScale(true, 0, 2).IterFactor, 1.0);
        const TExplorerScale j = ExplorerScale(false, 2, 3);
        QVERIFY(std::fabs(double(j.Scale) - 0.025) < 1e-15);
        QCOMPARE(j.IterFactor, 1.0);
        QCOMPARE(JuliaZoomFromExplorer(6, 3.2), 2.0);
        QCOMPARE(JuliaZoomFromExplorer(6, 1.5), 3.0);
    }

    // Grid lines: symmetric about the centre, a centre line only for an even number of
    // divisions, majors every Mn lines.
    void gridLines() {
        TGridSettings g;  // 4 x 2: eight cells across the full 800 x 600 region
        const TRegionBox r{0, 0, 799, 599};
        std::vector<TGridLine> lines = GridLines(g, r, 800, 600, 4, 3);
        int vertical = 0, centre = 0, major = 0;
        for (const TGridLine& l : lines) {
            if (l.Vertical) ++vertical;
            if (l.ColourRole == 0) ++centre;
            if (l.ColourRole == 1) ++major;
            QVERIFY(l.Pos >= 0);
        }
        QCOMPARE(vertical, 7);   // 400 and 400 +- 100k for k = 1..3; 800 lies beyond the region
        QCOMPARE(centre, 2);     // one vertical, one horizontal
        QVERIFY(major > 0);
        g.MajorDivs = 3;
        g.MinorDivs = 1;          // odd: no line through the centre
        lines = GridLines(g, r, 800, 600, 4, 3);
        for (const TGridLine& l : lines) {
            QVERIFY(l.ColourRole == 1);
            QVERIFY(!(l.Vertical && l.Pos == 400));
        }
    }

    // Each thumbnail pixel is the mean of five pixels of its 4 x 4 block; beyond a quarter
    // of the preview it is the background.
    void thumbnail() {
        TFastBMP preview(640, 480), thumb(200, 150);
        preview.Fill(0);
        // Window pixel (x, y) of the preview is storage row 479 - y.
        auto set = [&](int x, int y, uint8_t v) {
            uint8_t* p = preview.ScanLine(479 - y) + 3 * x;
            p[0] = p[1] = p[2] = v;
        };
        set(4, 0, 50);  // block (1, 0): (4,0) counts
        set(5, 0, 250); // ... (5,0) does not
        set(6, 2, 200); // ... (6,2) counts
        BuildThumbnail(preview, thumb, 0x102030);
        const TBGR t = thumb.Pixel(1, 149);
        QCOMPARE(int(t.R), (50 + 200) / 5);
        const TBGR beyond = thumb.Pixel(199, 0);
        QCOMPARE(BGRToColor(beyond), 0x102030u);
    }
};

QTEST_MAIN(ViewMathTest)
#include "view_math_test.moc"
