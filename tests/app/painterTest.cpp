// Painting the main window into a bitmap (runs under Wine).
#include "app/win32/painter.h"

#include "app/windowState.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test changes the shared window state, paints it into an off-screen bitmap and checks
// sampled pixels, so no visible window is needed. PaintTarget owns the memory DC and the bitmap;
// its paint() whitens the bitmap before gf_paintWindow draws on it, and at() and pixelsOtherThan()
// read the result back. The state lives in the global g_mainWindowState, which the fixture resets
// around each test. A change of state shows in the pixels only after another paint().
constexpr int WIDTH = 880;
constexpr int HEIGHT = 516;

// A 32-bit bitmap of the window's size selected into a memory DC, so that
// sampled colours are exact whatever the display's depth.
class PaintTarget {
public:
    PaintTarget()
    {
        m_dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = WIDTH;
        info.bmiHeader.biHeight = -HEIGHT; // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // The DC's first bitmap is kept because the destructor must select it back: GDI does not
        // delete a bitmap that is still selected into a DC.
        m_old = SelectObject(m_dc, m_bitmap);
    }
    ~PaintTarget()
    {
        // The order matters: deselect the bitmap, delete it, then delete the DC it was selected
        // into.
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    // A copy would hold the same GDI handles and delete them a second time.
    PaintTarget(const PaintTarget&) = delete;
    PaintTarget& operator=(const PaintTarget&) = delete;

    // The constructor cannot report a failed GDI call, so each test asserts this before it paints.
    bool valid() const { return m_dc != nullptr && m_bitmap != nullptr; }
    void paint()
    {
        RECT all{0, 0, WIDTH, HEIGHT};
        // Some tests paint one target several times; the fill removes what the previous paint
        // left.
        FillRect(m_dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        gf_paintWindow(m_dc);
        // GDI may batch drawing calls; the flush completes them before pixels are read.
        GdiFlush();
    }
    COLORREF at(int x, int y) const { return GetPixel(m_dc, x, y); }
    // Pixels of the rectangle that differ from the colour: text drawn there.
    int pixelsOtherThan(COLORREF colour, int left, int top, int right, int bottom) const
    {
        int count = 0;
        // Right and bottom are exclusive: (3, 7, 120, 24) covers 117 x 17 = 1989 pixels.
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                count += at(x, y) != colour ? 1 : 0;
            }
        }
        return count;
    }

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

// Comparing texts instead of COLORREF numbers lets a failed check print the channels, for example
// RGB(50,205,50) for LIME.
std::string hex(COLORREF c)
{
    char text[16];
    snprintf(text, sizeof text, "RGB(%u,%u,%u)", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

// Every test starts from the model's start values and leaves them behind.
class Painter : public ::testing::Test {
protected:
    void SetUp() override { g_mainWindowState.reset(); }
    void TearDown() override { g_mainWindowState.reset(); }
};

constexpr COLORREF BLACK = RGB(0, 0, 0);
constexpr COLORREF LIME = RGB(50, 205, 50);
constexpr COLORREF RED = RGB(255, 0, 0);
constexpr COLORREF YELLOW = RGB(255, 255, 0);
constexpr COLORREF LIGHT_BLUE = RGB(153, 204, 255);
constexpr COLORREF WHITE = RGB(255, 255, 255);

// Points clear of any text.
constexpr POINT SIM_LAMP{411, 40};
// The lamps share a row, on either side of the divider that is sampled at x 425.
constexpr POINT RT_LAMP{439, 40};
constexpr POINT MESSAGE{870, 470};

TEST_F(Painter, BandsAndLampsInTheirColours)
{
    PaintTarget target;
    ASSERT_TRUE(target.valid());
    target.paint();
    const struct {
        const char* name;
        int x, y;
        COLORREF colour;
    } points[] = {
        {"title band", 860, 14, BLACK},
        {"status band", 860, 50, BLACK},
        {"option panel", 870, 125, LIGHT_BLUE},
        {"option panel bottom", 870, 385, LIGHT_BLUE},
        {"parking band", 870, 440, BLACK},
        {"message band", MESSAGE.x, MESSAGE.y, LIME},
        {"white line under title", 500, 28, WHITE},
        {"simulator lamp", SIM_LAMP.x, SIM_LAMP.y, RED},
        {"RealTraffic lamp while pending", RT_LAMP.x, RT_LAMP.y, BLACK},
        {"lamp divider", 425, 60, BLACK},
        {"vertical separator", 642, 200, BLACK},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(hex(target.at(p.x, p.y)), hex(p.colour));
    }
    EXPECT_GT(target.pixelsOtherThan(BLACK, 3, 7, 120, 24), 0) << "the version text is drawn";
    // All 880 x 26 = 22880 pixels of the band must be LIME, so a single stray pixel fails the
    // check.
    EXPECT_EQ(target.pixelsOtherThan(LIME, 0, 450, WIDTH, 476), 0) << "no message, no text";
}

TEST_F(Painter, SimulatorLampFollowsTheConnection)
{
    struct Case {
        const char* name;
        bool connected, running;
        COLORREF lamp;
    };
    // The connection is judged before the flight: the first case has a running flight but no
    // connection and still expects red.
    const Case cases[] = {
        {"NotConnected", false, true, RED},
        {"ConnectedWithoutFlight", true, false, YELLOW},
        {"FlightRunning", true, true, LIME},
    };
    PaintTarget target;
    ASSERT_TRUE(target.valid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_mainWindowState.update(Band::Status, [&](WindowFields& f) {
            f.simConnected = c.connected;
            f.flightRunning = c.running;
            f.userAircraftText = "A320";
        });
        target.paint();
        EXPECT_EQ(hex(target.at(SIM_LAMP.x, SIM_LAMP.y)), hex(c.lamp));
    }
}

TEST_F(Painter, ErrorTurnsMessageBandRedUntilCleared)
{
    PaintTarget target;
    ASSERT_TRUE(target.valid());
    gf_showMessage("hidden by the error", false);
    // The error is one letter wide, so everything from x 40 on must stay plain red; the longer
    // message would reach past that point if it were drawn too.
    gf_showError("x");
    target.paint();
    EXPECT_EQ(hex(target.at(MESSAGE.x, MESSAGE.y)), hex(RED));
    EXPECT_GT(target.pixelsOtherThan(RED, 3, 455, 20, 475), 0) << "the error text is drawn";
    EXPECT_EQ(target.pixelsOtherThan(RED, 40, 450, WIDTH, 476), 0) << "the message is not";

    g_mainWindowState.clearError();
    target.paint();
    EXPECT_EQ(hex(target.at(MESSAGE.x, MESSAGE.y)), hex(LIME));
}

// A text that is no UTF-8 is logged and left out; the items after it are
// still drawn.
TEST_F(Painter, UnconvertibleTextIsLoggedAndSkipped)
{
    // The capture starts before the paint, because the expected line is logged while painting.
    testFiles::LogCapture log("painter");
    PaintTarget target;
    ASSERT_TRUE(target.valid());
    g_mainWindowState.update(Band::Whole, [](WindowFields& f) {
        f.simConnected = true;
        // The byte 0xFF cannot occur in UTF-8, which forces the conversion to fail.
        f.simulatorText = "bad \xff text";
    });
    gf_showMessage("still drawn", false);
    target.paint();

    const auto lines = log.linesContaining("conversion exception");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("bad \xff text conversion exception"), std::string::npos) << lines[0];
    // 1113 is the Windows error ERROR_NO_UNICODE_TRANSLATION.
    EXPECT_NE(lines[0].find("error code: 1113"), std::string::npos) << lines[0];
    EXPECT_EQ(target.pixelsOtherThan(BLACK, 5, 35, 300, 52), 0) << "nothing drawn for the bad text";
    EXPECT_GT(target.pixelsOtherThan(LIME, 3, 455, 80, 475), 0) << "the message after it is drawn";
}

} // namespace
