#pragma once
// The position trace: where every object was at every frame, and what was
// done to it (creations, removals, client events, data blocks other than
// positions), for a checker to compare with the recorded flights and for
// the picture. Recorded only between start() and stop().
//
// CSV dump: a header line, then one row each, in time order:
//   time_s,kind,object_id,tail,lat_deg,lon_deg,alt_ft,ground_ft,agl_ft,
//   on_ground,heading_deg,pitch_deg,bank_deg,title,name,value
// time_s: seconds of stand-in time since it started. kind:
//   frame   one row per object and frame; on_ground 1 when AGL <= static CG + 0.5 ft
//   create  the creation request: initial position, on_ground = its OnGround
//           flag, title; the placed altitude shows in the next frame row
//   remove  the object's last position
//   event   a client event sent to the object: name = event, value = its data
//   data    one row per datum of a written block that holds no position (the
//           spoilers and throttles): name = datum, value in the client's unit
// Texts with a comma or a quote are quoted, quotes doubled. The JSON dump is
// an array of objects with the same keys, empty texts left out.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace simstandin {

enum class TraceKind { Frame, Create, Remove, Event, Data };
const char* gf_traceKindName(TraceKind kind);

// An object's state as the trace keeps it.
struct TraceSample {
    std::uint32_t objectId = 0;
    std::string_view tail;
    double latDeg = 0.0;
    double lonDeg = 0.0;
    double altitudeFt = 0.0;
    double groundFt = 0.0;
    bool onGround = false;
    double headingDeg = 0.0;
    double pitchDeg = 0.0;
    double bankDeg = 0.0;
};

struct TraceRow {
    TraceKind kind = TraceKind::Frame;
    bool onGround = false;
    std::uint32_t objectId = 0;
    std::uint32_t tail = 0;  // in texts()
    std::uint32_t title = 0; // in texts()
    std::uint32_t name = 0;  // in texts()
    double timeS = 0.0;
    double latDeg = 0.0;
    double lonDeg = 0.0;
    double altitudeFt = 0.0;
    double groundFt = 0.0;
    double headingDeg = 0.0;
    double pitchDeg = 0.0;
    double bankDeg = 0.0;
    double value = 0.0;
};

class Trace {
public:
    // 96 bytes a row, so at most about 600 MB: an hour of 50 objects at 30 fps.
    static constexpr std::size_t MAX_ROWS = 6'000'000;

    Trace();
    // Starts afresh (earlier rows are dropped). With stillEveryS, an object
    // whose frame is the same as its last row's is kept once in that time.
    void start(double stillEveryS = 0.0);
    void stop() { m_recording = false; }
    bool recording() const { return m_recording; }

    void add(TraceKind kind, double timeS, const TraceSample& sample, std::string_view title = {},
             std::string_view name = {}, double value = 0.0);

    const std::deque<TraceRow>& rows() const { return m_rows; }
    const std::string& text(std::uint32_t index) const { return m_texts[index]; }
    // Rows not kept because the trace was full.
    std::uint64_t dropped() const { return m_dropped; }

    std::string csv() const;
    std::string json() const;

private:
    std::uint32_t intern(std::string_view text);

    // The unchanged frame is left out.
    bool isStill(double timeS, const TraceSample& sample);
    struct LastFrame {
        bool seen = false;
        double timeS = 0.0;
        TraceSample sample;
    };

    bool m_recording = false;
    double m_stillEveryS = 0.0;
    std::unordered_map<std::uint32_t, LastFrame> m_lastFrames; // by object, with stillEveryS
    std::deque<TraceRow> m_rows;
    std::vector<std::string> m_texts; // index 0: empty
    std::map<std::string, std::uint32_t, std::less<>> m_textIndex;
    std::uint64_t m_dropped = 0;
};

// JSON when the path ends in ".json", else CSV. Throws std::runtime_error
// when the file cannot be written.
void gf_writeTraceFile(const Trace& trace, const std::string& path);

} // namespace simstandin
