/*
 * Builds the default gradients that go with the default parameters. Each reset pairs a parameter
 * topic with its gradients, so both return to their defaults together, and the constructor runs
 * all three.
 */
#include "model/document.h"

namespace kel {

TGradientSrc TwoColourGradient(TColorRec atZero, TColorRec atOne) {
    TGradientSrc g;
    g.setTwoColors(atOne, atZero);  // setTwoColors puts its second colour at 0
    return g;
}

TKelDocument::TKelDocument() {
    resetColouring();
    resetLighting();
    resetMaterials();
    // No reset touches these four gradients, so resetColouring on an edited document leaves them
    // as they are.
    ExtGradient = TwoColourGradient(MakeColor(0, 0, 0), MakeColor(255, 0, 0));
    IntGradient = TwoColourGradient(MakeColor(0, 0, 128), MakeColor(153, 255, 255));
    BndGradient = TwoColourGradient(MakeColor(255, 255, 255), MakeColor(0, 0, 0));
    FldGradient = TwoColourGradient(MakeColor(255, 255, 255), MakeColor(0, 0, 0));
}

void TKelDocument::resetColouring() {
    P.resetColouring();
    OTGradient.fill(TwoColourGradient(MakeColor(0, 0, 0), MakeColor(255, 255, 255)));
}

void TKelDocument::resetLighting() {
    P.resetLighting();
    // Equal ends make the fog one flat grey.
    FogGradient = TwoColourGradient(MakeColor(128, 128, 128), MakeColor(128, 128, 128));
}

void TKelDocument::resetMaterials() {
    P.resetMaterials();
    MatDiffGradient.fill(TwoColourGradient(MakeColor(255, 255, 255), MakeColor(255, 255, 255)));
    MatSpecGradient.fill(TwoColourGradient(MakeColor(255, 255, 255), MakeColor(255, 255, 255)));
}

}  // namespace kel
