/*
 * Links the shell to the RealTraffic connection in both directions. RealTrafficPart forwards the
 * shell's calls to the link functions and to the shared reader state, and WindowLinkSink writes
 * what the link reports into the window's display model. The traffic reader is started with the
 * same feed queue that setAcceptFeed switches. Opening the server, connecting and starting the QNH
 * reader first publish where RealTraffic runs, because the link depends on it.
 */
#include "app/parts/realTrafficPart.h"

#include "app/shellState.h"
#include "app/windowState.h"
#include "realtraffic/feedQueue.h"
#include "realtraffic/readerState.h"
#include "realtraffic/tcpServer.h"
#include "realtraffic/trafficReaders.h"

namespace {

// Where RealTraffic runs is known from the start-up; the link reads it at
// each step that depends on it.
void lf_publishWhereRealTrafficRuns()
{
    // Repeated by each of the three callers, so the link finds the current value whichever of them
    // runs first.
    g_rtOnThisPc.store(g_realTrafficLocal.load());
}

} // namespace

void RealTrafficPart::openTcpServer(const std::string& port)
{
    lf_publishWhereRealTrafficRuns();
    gf_openTcpServer(port);
}

void RealTrafficPart::connect(bool /*waitForClient*/)
{
    // The link waits for the client only when RealTraffic runs on this PC.
    lf_publishWhereRealTrafficRuns();
    gf_connectRealTraffic();
}

void RealTrafficPart::sendQs123(std::int64_t unixSeconds)
{
    gf_sendQs123(unixSeconds);
}

void RealTrafficPart::requestTraffic(const UserSnapshot& user)
{
    gf_requestTraffic(user);
}

void RealTrafficPart::startQnhReader()
{
    lf_publishWhereRealTrafficRuns();
    gf_startQnhReader();
}

void RealTrafficPart::startTrafficReader()
{
    gf_startTrafficReader(m_feedQueue);
}

void RealTrafficPart::stopReaders()
{
    gf_stopReaders();
}

void RealTrafficPart::joinReaders()
{
    gf_joinReaders();
}

void RealTrafficPart::sendExit()
{
    gf_sendExit();
}

void RealTrafficPart::closeSockets()
{
    gf_closeSockets();
}

void RealTrafficPart::setAcceptFeed(bool accept)
{
    m_feedQueue.setAccepting(accept);
}

void RealTrafficPart::setReferencePosition(const LatLon& position)
{
    g_trafficReaderState.setReference(position);
}

double RealTrafficPart::lastRecordTimestamp()
{
    return g_trafficReaderState.timestamp.load();
}

void RealTrafficPart::restartCallsignCollection()
{
    // Cleared before collecting is switched on: in the opposite order a callsign collected in
    // between would be lost.
    g_trafficReaderState.clearCallsigns();
    g_trafficReaderState.collectCallsigns.store(true);
}

void RealTrafficPart::checkWatchdog()
{
    // The watchdog gets the connection state from the display model, the field that
    // WindowLinkSink::realTrafficConnected writes, so that field is more than display.
    gf_checkFeedWatchdog(g_mainWindowState.snapshot().realTrafficConnected);
}

bool RealTrafficPart::awaitingRealTraffic()
{
    return g_awaitingRealTraffic.load();
}

void RealTrafficPart::reset()
{
    gf_resetReaderLinkState();
    // A new start waits for RealTraffic again, whatever the previous one had reached.
    g_awaitingRealTraffic.store(true);
}

void WindowLinkSink::trafficLinkStatus(LinkStatus status)
{
    // The display model keeps the status as a plain number, so renumbering LinkStatus also changes
    // what readers of this field see.
    g_mainWindowState.update(Band::Status,
                             [&](WindowFields& f) { f.trafficLinkStatus = static_cast<std::int32_t>(status); });
}

void WindowLinkSink::qnhLinkStatus(LinkStatus status)
{
    g_mainWindowState.update(Band::Status,
                             [&](WindowFields& f) { f.qnhLinkStatus = static_cast<std::int32_t>(status); });
}

void WindowLinkSink::qnhShown(int hpa)
{
    g_mainWindowState.update(Band::Status, [&](WindowFields& f) { f.qnh = hpa; });
}

void WindowLinkSink::realTrafficConnected(bool connected)
{
    g_mainWindowState.update(Band::Status, [&](WindowFields& f) { f.realTrafficConnected = connected; });
}

void WindowLinkSink::editionText(const std::string& text)
{
    g_mainWindowState.update(Band::Status, [&](WindowFields& f) { f.realTrafficEditionText = text; });
}

void WindowLinkSink::clearMessage()
{
    gf_clearMessage();
}
