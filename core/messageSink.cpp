/*
 * Hands each message to one atomically loaded sink, so a concurrent change cannot null it before
 * the call.
 */
#include "core/messageSink.h"

#include "core/log.h"

#include <atomic>

namespace {
std::atomic<MessageSink> g_messageSink{nullptr};
}

void gf_setMessageSink(MessageSink sink)
{
    g_messageSink.store(sink);
}

void gf_reportMessage(std::string_view text)
{
    if (MessageSink sink = g_messageSink.load()) {
        sink(text);
    } else {
        gf_logLine(text);
    }
}
