#pragma once
// The RealTraffic link as the shell sees it, and what the link shows in the
// window.
#include "app/seams.h"
#include "realtraffic/feedQueue.h"
#include "realtraffic/udpReceiver.h"

class RealTrafficPart final : public RealTrafficSeam {
public:
    // The reader queues the records it accepts in feedQueue.
    explicit RealTrafficPart(FeedQueue& feedQueue) : m_feedQueue(feedQueue) {}

    void openTcpServer(const std::string& port) override;
    void connect(bool waitForClient) override;
    void sendQs123(std::int64_t unixSeconds) override;
    void requestTraffic(const UserSnapshot& user) override;
    void startQnhReader() override;
    void startTrafficReader() override;
    void stopReaders() override;
    void joinReaders() override;
    void sendExit() override;
    void closeSockets() override;
    void setAcceptFeed(bool accept) override;
    void setReferencePosition(const LatLon& position) override;
    double lastRecordTimestamp() override;
    void restartCallsignCollection() override;
    void checkWatchdog() override;
    bool awaitingRealTraffic() override;
    void reset() override;

private:
    FeedQueue& m_feedQueue;
};

// Turns the link's states into the window's display model.
class WindowLinkSink final : public LinkStatusSink {
public:
    void trafficLinkStatus(LinkStatus status) override;
    void qnhLinkStatus(LinkStatus status) override;
    void qnhShown(int hpa) override;
    void realTrafficConnected(bool connected) override;
    void editionText(const std::string& text) override;
    void clearMessage() override;
};
