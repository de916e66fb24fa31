#include "app/windowPosition.h"

#include "core/fileUtil.h"
#include "core/parameterStore.h"
#include "core/parameters.h"

namespace {

// A minimised window reports a far-off position that clamps to a limit; such
// a value must never be where the window opens next time.
void lf_fixCoordinate(IntParameter& coordinate, int replacement)
{
    const int value = coordinate.value();
    if (value == coordinate.minimum() || value == coordinate.maximum()) {
        coordinate.setClamped(replacement);
        gf_saveIntParameter(coordinate);
    }
}

} // namespace

void gf_loadWindowPosition()
{
    pugi::xml_document document;
    if (!gf_loadXmlFile(document, g_parametersFile)) {
        return;
    }
    gf_readIntParameter(MAIN_WINDOW_X, document, false);
    gf_readIntParameter(MAIN_WINDOW_Y, document, false);
    gf_fixWindowPosition(MAIN_WINDOW_X.defaultValue(), MAIN_WINDOW_Y.defaultValue());
}

void gf_fixWindowPosition(int x, int y)
{
    lf_fixCoordinate(MAIN_WINDOW_X, x);
    lf_fixCoordinate(MAIN_WINDOW_Y, y);
}

void gf_saveWindowPosition(int left, int top)
{
    const int previousX = MAIN_WINDOW_X.value();
    const int previousY = MAIN_WINDOW_Y.value();
    MAIN_WINDOW_X.setClamped(left);
    gf_saveIntParameter(MAIN_WINDOW_X);
    MAIN_WINDOW_Y.setClamped(top);
    gf_saveIntParameter(MAIN_WINDOW_Y);
    gf_fixWindowPosition(previousX, previousY);
}
