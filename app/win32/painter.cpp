#include "app/win32/painter.h"

#include "app/displayList.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/textConvert.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

COLORREF lf_colorRef(Rgb colour)
{
    return RGB(colour.r, colour.g, colour.b);
}

// Brushes and pens of the few colours the window uses. Made on first use and
// kept for the life of the process, so painting creates no GDI objects.
template <class Handle, Handle (*make)(COLORREF)>
class GdiCache {
public:
    Handle get(Rgb colour)
    {
        const COLORREF key = lf_colorRef(colour);
        for (const auto& [k, handle] : m_entries) {
            if (k == key) {
                return handle;
            }
        }
        const Handle handle = make(key);
        m_entries.push_back({key, handle});
        return handle;
    }

private:
    std::vector<std::pair<COLORREF, Handle>> m_entries;
};

HBRUSH lf_makeBrush(COLORREF colour)
{
    return CreateSolidBrush(colour);
}

HPEN lf_makePen(COLORREF colour)
{
    return CreatePen(PS_SOLID, 1, colour);
}

// Only the GUI thread paints.
GdiCache<HBRUSH, lf_makeBrush>& lf_brushes()
{
    static GdiCache<HBRUSH, lf_makeBrush> brushes;
    return brushes;
}

GdiCache<HPEN, lf_makePen>& lf_pens()
{
    static GdiCache<HPEN, lf_makePen> pens;
    return pens;
}

// A text that cannot be converted is logged and left out; the rest is drawn.
void lf_drawText(HDC dc, const DrawOp& op)
{
    std::wstring wide;
    try {
        wide = gf_utf8ToWide(op.text);
    } catch (const win32::Utf8ConversionException& e) {
        gf_logWhileRunning(fmt::format("{} conversion exception {}, error code: {}", op.text, e.what(), e.errorCode()));
        return;
    } catch (const std::overflow_error& e) {
        gf_logWhileRunning(fmt::format("{} {}", op.text, e.what()));
        return;
    }
    SetTextColor(dc, lf_colorRef(op.colour));
    TextOutW(dc, op.x1, op.y1, wide.c_str(), static_cast<int>(wide.size()));
}

void lf_execute(HDC dc, const DrawOp& op)
{
    switch (op.kind) {
    case DrawOp::Kind::FillRect: {
        const RECT rect{op.x1, op.y1, op.x2, op.y2};
        FillRect(dc, &rect, lf_brushes().get(op.colour));
        break;
    }
    case DrawOp::Kind::Line:
        SelectObject(dc, lf_pens().get(op.colour));
        MoveToEx(dc, op.x1, op.y1, nullptr);
        LineTo(dc, op.x2, op.y2);
        break;
    case DrawOp::Kind::Text: lf_drawText(dc, op); break;
    }
}

} // namespace

void gf_paintWindow(HDC dc)
{
    const std::vector<DrawOp> ops = gf_buildDisplayList(g_mainWindowState.snapshot(), gf_currentDisplayInputs());
    // The context may be a memory DC that outlives this paint: give back the
    // pen and the text settings it came with.
    const HGDIOBJ oldPen = GetCurrentObject(dc, OBJ_PEN);
    const int oldBkMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldTextColour = GetTextColor(dc);
    for (const DrawOp& op : ops) {
        lf_execute(dc, op);
    }
    SetTextColor(dc, oldTextColour);
    SetBkMode(dc, oldBkMode);
    SelectObject(dc, oldPen);
}
