/*
 * Holds the one pointer through which the shell reaches its window. It is swapped atomically
 * between an installed port and a static one that does nothing, so callers need no null check.
 */
#include "app/shellPort.h"

#include <atomic>

namespace {

class NoWindowShellPort final : public ShellPort {
public:
    bool isWindow(WindowHandle) override { return false; }
    void comboReset(WindowHandle) override {}
    void comboAdd(WindowHandle, const std::u16string&) override {}
    void comboSetCurSel(WindowHandle, int) override {}
    void comboSelectPrefix(WindowHandle, const std::u16string&) override {}
    void setCheck(WindowHandle, bool) override {}
    void setControlText(std::uint16_t, const std::u16string&) override {}
    void invalidate(Band) override {}
    void enableControl(std::uint16_t, bool) override {}
    bool isControlEnabled(std::uint16_t) override { return false; }
    bool isChecked(std::uint16_t) override { return false; }
    void setChecked(std::uint16_t, bool) override {}
    std::string controlText(std::uint16_t) override { return {}; }
    void setTopmost(bool) override {}
    void postStartWorker() override {}
    void postQuit() override {}
    bool hasWindow() override { return false; }
};

NoWindowShellPort g_noWindowShellPort;
std::atomic<ShellPort*> g_shellPort{&g_noWindowShellPort};

} // namespace

void gf_setShellPort(ShellPort* port)
{
    // Null is replaced here because gf_shellPort() dereferences whatever is stored.
    g_shellPort.store(port != nullptr ? port : &g_noWindowShellPort);
    gf_setControlPort(port);
}

// The reference belongs to the port installed at the time of the call; a later swap does not
// redirect it, so a replaced port must outlive its callers.
ShellPort& gf_shellPort()
{
    return *g_shellPort.load();
}
