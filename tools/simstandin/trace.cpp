/*
 * Collects timed samples of objects as compact rows in memory and turns them into CSV or JSON text
 * when asked. A sample passes through add(), which drops it when recording is off, when it is an
 * unchanged frame or when the rows are full. Texts are stored once in a shared table and rows hold
 * their indexes, so both dumps look them up there. start() must come before the first add(), or
 * nothing is kept.
 */
#include "tools/simstandin/trace.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>

namespace simstandin {
namespace {

constexpr const char* CSV_HEADER = "time_s,kind,object_id,tail,lat_deg,lon_deg,alt_ft,ground_ft,agl_ft,on_ground,"
                                   "heading_deg,pitch_deg,bank_deg,title,name,value\n";

// A field without a comma, quote or line break goes out as it is. Otherwise it is wrapped in
// quotes and each inner quote doubled, so A"1 becomes "A""1".
std::string lf_csvText(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

} // namespace

const char* gf_traceKindName(TraceKind kind)
{
    switch (kind) {
    case TraceKind::Frame: return "frame";
    case TraceKind::Create: return "create";
    case TraceKind::Remove: return "remove";
    case TraceKind::Event: return "event";
    case TraceKind::Data: return "data";
    }
    // Reached only by a value outside the enum; without a default label, compilers can warn when a
    // new kind has no case.
    return "?";
}

// Puts the empty text at index 0, so intern("") gives 0 and json() can tell an empty text by its
// index alone.
Trace::Trace()
{
    m_texts.emplace_back();
    m_textIndex.emplace("", 0);
}

// The text table is kept: it only grows, and old indexes stay valid. Clearing the last frames
// makes each object's first frame count as new.
void Trace::start(double stillEveryS)
{
    m_rows.clear();
    m_lastFrames.clear();
    m_stillEveryS = stillEveryS;
    m_dropped = 0;
    m_recording = true;
}

// Not a pure test: when it returns false it also remembers the sample as the object's last kept
// frame. With 10 s set and a frame kept at 0 s, identical frames are left out until the one at 10
// s, which is kept and restarts the wait. Values are compared exactly, so the smallest change
// gives a row.
bool Trace::isStill(double timeS, const TraceSample& sample)
{
    LastFrame& last = m_lastFrames[sample.objectId];
    const TraceSample& was = last.sample;
    if (last.seen && timeS - last.timeS < m_stillEveryS && was.latDeg == sample.latDeg && was.lonDeg == sample.lonDeg &&
        was.altitudeFt == sample.altitudeFt && was.groundFt == sample.groundFt && was.headingDeg == sample.headingDeg &&
        was.pitchDeg == sample.pitchDeg && was.bankDeg == sample.bankDeg && was.onGround == sample.onGround) {
        return true;
    }
    last.seen = true;
    last.timeS = timeS;
    last.sample = sample;
    last.sample.tail = {}; // the caller's text, gone after the call
    return false;
}

std::uint32_t Trace::intern(std::string_view text)
{
    // The map's transparent comparison finds a string_view without building a string, so a known
    // text costs no allocation.
    const auto found = m_textIndex.find(text);
    if (found != m_textIndex.end()) {
        return found->second;
    }
    const auto index = static_cast<std::uint32_t>(m_texts.size());
    m_texts.emplace_back(text);
    m_textIndex.emplace(std::string(text), index);
    return index;
}

void Trace::add(TraceKind kind, double timeS, const TraceSample& sample, std::string_view title, std::string_view name,
                double value)
{
    if (!m_recording) {
        return;
    }
    // Tested before the row limit, so an unchanged frame is not counted as dropped.
    if (kind == TraceKind::Frame && m_stillEveryS > 0.0 && isStill(timeS, sample)) {
        return;
    }
    if (m_rows.size() >= MAX_ROWS) {
        ++m_dropped; // the newest go: a checker must see a run from its start
        return;
    }
    TraceRow row;
    row.kind = kind;
    row.onGround = sample.onGround;
    row.objectId = sample.objectId;
    row.tail = intern(sample.tail);
    row.title = intern(title);
    row.name = intern(name);
    row.timeS = timeS;
    row.latDeg = sample.latDeg;
    row.lonDeg = sample.lonDeg;
    row.altitudeFt = sample.altitudeFt;
    row.groundFt = sample.groundFt;
    row.headingDeg = sample.headingDeg;
    row.pitchDeg = sample.pitchDeg;
    row.bankDeg = sample.bankDeg;
    row.value = value;
    m_rows.push_back(row);
}

// The height above ground is taken from the unrounded values, so it can differ in the last digit
// from the printed columns: 100.004 over 50.006 prints as 100.00, 50.01 and 50.00.
std::string Trace::csv() const
{
    std::string text = CSV_HEADER;
    for (const auto& row : m_rows) {
        // Other kinds leave the value column blank, so it can't be mistaken for a real 0.
        const bool valued = row.kind == TraceKind::Event || row.kind == TraceKind::Data;
        text +=
            fmt::format("{:.3f},{},{},{},{:.7f},{:.7f},{:.2f},{:.2f},{:.2f},{},{:.3f},{:.3f},{:.3f},{},{},{}\n",
                        row.timeS, gf_traceKindName(row.kind), row.objectId, lf_csvText(m_texts[row.tail]), row.latDeg,
                        row.lonDeg, row.altitudeFt, row.groundFt, row.altitudeFt - row.groundFt, row.onGround ? 1 : 0,
                        row.headingDeg, row.pitchDeg, row.bankDeg, lf_csvText(m_texts[row.title]),
                        lf_csvText(m_texts[row.name]), valued ? fmt::format("{:g}", row.value) : std::string());
    }
    return text;
}

std::string Trace::json() const
{
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : m_rows) {
        nlohmann::json entry{{"time_s", row.timeS},       {"kind", gf_traceKindName(row.kind)},
                             {"object_id", row.objectId}, {"lat_deg", row.latDeg},
                             {"lon_deg", row.lonDeg},     {"alt_ft", row.altitudeFt},
                             {"ground_ft", row.groundFt}, {"agl_ft", row.altitudeFt - row.groundFt},
                             {"on_ground", row.onGround}, {"heading_deg", row.headingDeg},
                             {"pitch_deg", row.pitchDeg}, {"bank_deg", row.bankDeg}};
        // The first pair fixes the type the other two are built as.
        for (const auto& [key, index] : {std::pair{"tail", row.tail}, {"title", row.title}, {"name", row.name}}) {
            if (index != 0) {
                entry[key] = m_texts[index];
            }
        }
        if (row.kind == TraceKind::Event || row.kind == TraceKind::Data) {
            entry["value"] = row.value;
        }
        rows.push_back(std::move(entry));
    }
    // Text that is not valid UTF-8 gets replacement characters; by default dump() would throw and
    // the whole trace would be lost.
    return rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void gf_writeTraceFile(const Trace& trace, const std::string& path)
{
    // The size test keeps the subtraction from wrapping on a short path. Case matters: "run.JSON"
    // gets CSV.
    const bool json = path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << (json ? trace.json() : trace.csv());
    // Closing first writes out what is buffered, so the one check below covers a failed open,
    // write or flush.
    file.close();
    if (!file) {
        throw std::runtime_error(fmt::format("cannot write the trace {}", path));
    }
}

} // namespace simstandin
