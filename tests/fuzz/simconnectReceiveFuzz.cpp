// libFuzzer target: the client layer's receive side. The input is the byte
// stream a simulator sends after its OPEN record. An in-process simulator
// answers the open and then hands the input over in a few chunks, one per
// CallDispatch, so that records split across reads must be put together.
//
// The dispatch procedure reads every field of the struct its record id names,
// and walks a data block by the datum types of its definition, as the
// program does; it reads from a copy of exactly `size` bytes, so that
// AddressSanitizer stops on any read the layer's checks should have kept
// inside the record. It also stops on a size other than the record's dwSize
// and on a record of an id the program does not handle.
#include "simconnect/api/SimConnect.h"
#include "simconnect/api/inProcess.h"
#include "simconnect/api/wire.h"
#include "simconnect/simQueues.h"
#include "tools/simstandin/records.h"
#include "tools/simstandin/standIn.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace {

// A definition the program does not make: a number, a STRING256, another
// number, and a STRINGV, which the client layer allows only last.
constexpr std::uint32_t DEF_MIXED = 499;

struct DatumRow {
    std::uint32_t defineId;
    const char* name;
    const char* unit; // nullptr: none
    SIMCONNECT_DATATYPE type;
};

// The seeds (makeSimconnectSeeds.py) send data of these definitions.
constexpr DatumRow DEFINITIONS[] = {
    {simId::DEF_IN_RANGE, "Plane Alt Above Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_IN_RANGE, "Ground Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_IN_RANGE, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64},
    {simId::DEF_IN_RANGE, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32},
    {simId::DEF_STATIC_CG, "Static CG to Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_STATIC_CG, "Static Pitch", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_USER_TITLE, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV},
    {DEF_MIXED, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_MIXED, "ATC MODEL", nullptr, SIMCONNECT_DATATYPE_STRING256},
    {DEF_MIXED, "ZULU YEAR", "Number", SIMCONNECT_DATATYPE_INT64},
    {DEF_MIXED, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV},
};

using DatumTypes = std::map<std::uint32_t, std::vector<std::uint32_t>>;

// The chunks the input is handed over in. Their lengths follow from the
// input's length, so that the fuzzer changes the split by changing the
// length; the last chunk takes what is left.
constexpr std::size_t REST = 0;
constexpr std::size_t CHUNK_BYTES[] = {1, 7, 12, 44, 300, REST};
constexpr std::size_t MAX_CHUNKS = 8;

// Everything read goes in here, so that no read is optimised away.
volatile std::uint64_t g_readSum = 0;

void lf_require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "client layer breaks: %s\n", what);
        std::abort();
    }
}

template <typename T>
void lf_use(T value)
{
    std::uint64_t bits = 0;
    if constexpr (std::is_same_v<T, float>) {
        bits = std::bit_cast<std::uint32_t>(value);
    } else if constexpr (std::is_same_v<T, double>) {
        bits = std::bit_cast<std::uint64_t>(value);
    } else {
        bits = static_cast<std::uint64_t>(value);
    }
    g_readSum = g_readSum * 31u + bits;
}

// The simulator's end: an OPEN record when the client opens, then the input.
class SimulatorPeer final : public scwire::InProcessPeer {
public:
    explicit SimulatorPeer(std::string_view stream)
        : m_stream(stream), m_pattern(stream.size() % std::size(CHUNK_BYTES)),
          m_step(1 + stream.size() % (std::size(CHUNK_BYTES) - 1)), m_closesAtEnd((stream.size() / 6) % 2 == 1)
    {}

    void fromClient(std::string_view bytes) override
    {
        if (m_openAnswered) {
            return; // the definitions: nothing to answer
        }
        const scwire::Call call = scwire::gf_decodeCall(bytes);
        lf_require(std::holds_alternative<scwire::OpenCall>(call.args), "the first call is not the Open");
        // Either size of OPEN, as the input's length has it.
        m_toSend = simstandin::records::open(simstandin::gf_identity(simstandin::SimVersion::Msfs2020),
                                             (m_stream.size() / 12) % 2 == 1 ? simstandin::records::OPEN_BYTES_SHORT
                                                                             : simstandin::records::OPEN_BYTES_FULL);
        m_openAnswered = true;
    }

    std::string toClient() override
    {
        if (!m_toSend.empty()) {
            return std::exchange(m_toSend, std::string());
        }
        if (!m_openAnswered || handedOver()) {
            return {};
        }
        const std::size_t left = m_stream.size() - m_offset;
        std::size_t bytes = CHUNK_BYTES[(m_pattern + m_chunks * m_step) % std::size(CHUNK_BYTES)];
        if (bytes == REST || ++m_chunks >= MAX_CHUNKS) {
            bytes = left;
        }
        bytes = std::min(bytes, left);
        const std::string chunk(m_stream.substr(m_offset, bytes));
        m_offset += bytes;
        return chunk;
    }

    // Some inputs end with the simulator closing the connection, which may
    // leave a record cut off.
    bool open() const override { return !(m_closesAtEnd && handedOver()); }

    bool handedOver() const { return m_openAnswered && m_toSend.empty() && m_offset == m_stream.size(); }

private:
    std::string_view m_stream;
    std::size_t m_pattern;
    std::size_t m_step;
    bool m_closesAtEnd;
    bool m_openAnswered = false;
    std::string m_toSend;
    std::size_t m_offset = 0;
    std::size_t m_chunks = 0;
};

// A copy of a record in a buffer of exactly its size, 8-byte aligned as the
// layer hands records over.
class ExactCopy {
public:
    ExactCopy(const void* bytes, std::size_t size)
        : m_bytes(static_cast<char*>(::operator new (size, std::align_val_t{8})))
    {
        std::memcpy(m_bytes, bytes, size);
    }
    ~ExactCopy() { ::operator delete (m_bytes, std::align_val_t{8}); }
    ExactCopy(const ExactCopy&) = delete;
    ExactCopy& operator=(const ExactCopy&) = delete;

    template <typename T>
    const T& as() const
    {
        return *reinterpret_cast<const T*>(m_bytes);
    }

private:
    char* m_bytes;
};

// A text field of a record, read as the program reads it.
template <std::size_t N>
void lf_readText(const char (&field)[N], const char* what)
{
    const std::size_t length = std::strlen(field);
    lf_require(length < N, what);
    lf_use(length);
}

void lf_readEvent(const SIMCONNECT_RECV_EVENT& event)
{
    lf_use(event.uGroupID);
    lf_use(event.uEventID);
    lf_use(event.dwData);
}

// The block by its definition's datum types: numbers in their type, STRINGn
// as n bytes, STRINGV up to its NUL or the record's end, as gf_readText reads it.
void lf_readBlock(const SIMCONNECT_RECV_SIMOBJECT_DATA& data, std::uint32_t size, const DatumTypes& definitions)
{
    const auto found = definitions.find(data.dwDefineID);
    lf_require(found != definitions.end(), "data of a definition the client never made");
    const char* block = reinterpret_cast<const char*>(&data.dwData);
    std::size_t offset = 0;
    for (const auto type : found->second) {
        switch (type) {
        case SIMCONNECT_DATATYPE_FLOAT64: {
            double value = 0.0;
            std::memcpy(&value, block + offset, sizeof(value));
            lf_use(value);
            offset += sizeof(value);
            break;
        }
        case SIMCONNECT_DATATYPE_INT64: {
            std::int64_t value = 0;
            std::memcpy(&value, block + offset, sizeof(value));
            lf_use(value);
            offset += sizeof(value);
            break;
        }
        case SIMCONNECT_DATATYPE_STRINGV: {
            lf_require(scwire::DATA_BLOCK_OFFSET + offset < size, "a STRINGV without a byte in the record");
            const std::size_t rest = size - scwire::DATA_BLOCK_OFFSET - offset;
            lf_use(strnlen(block + offset, rest));
            offset += rest;
            break;
        }
        default: {
            std::array<char, scwire::PATH_BYTES> text{};
            const std::size_t bytes = scwire::gf_datumBytes(type);
            lf_require(bytes > 0 && bytes <= text.size(), "a datum type this target does not read");
            std::memcpy(text.data(), block + offset, bytes);
            lf_use(std::count(text.begin(), text.end(), '\0'));
            offset += bytes;
            break;
        }
        }
    }
    lf_require(scwire::DATA_BLOCK_OFFSET + offset <= size, "the block runs past the record");
}

void lf_readRecord(const ExactCopy& copy, std::uint32_t size, const DatumTypes& definitions)
{
    const auto& header = copy.as<SIMCONNECT_RECV>();
    lf_use(header.dwVersion);
    switch (header.dwID) {
    case SIMCONNECT_RECV_ID_EXCEPTION: {
        const auto& r = copy.as<SIMCONNECT_RECV_EXCEPTION>();
        lf_use(r.dwException);
        lf_use(r.dwSendID);
        lf_use(r.dwIndex);
        break;
    }
    case SIMCONNECT_RECV_ID_OPEN: {
        const auto& r = copy.as<SIMCONNECT_RECV_OPEN>();
        lf_readText(r.szApplicationName, "szApplicationName without its NUL");
        for (const auto value : {r.dwApplicationVersionMajor, r.dwApplicationVersionMinor, r.dwApplicationBuildMajor,
                                 r.dwApplicationBuildMinor, r.dwSimConnectVersionMajor, r.dwSimConnectVersionMinor,
                                 r.dwSimConnectBuildMajor, r.dwSimConnectBuildMinor}) {
            lf_use(value);
        }
        break;
    }
    case SIMCONNECT_RECV_ID_QUIT: break;
    case SIMCONNECT_RECV_ID_EVENT: lf_readEvent(copy.as<SIMCONNECT_RECV_EVENT>()); break;
    case SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE: {
        const auto& r = copy.as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>();
        lf_readEvent(r);
        lf_use(r.eObjType);
        break;
    }
    case SIMCONNECT_RECV_ID_EVENT_FILENAME: {
        const auto& r = copy.as<SIMCONNECT_RECV_EVENT_FILENAME>();
        lf_readEvent(r);
        lf_readText(r.szFileName, "szFileName without its NUL");
        lf_use(r.dwFlags);
        break;
    }
    case SIMCONNECT_RECV_ID_EVENT_FRAME: {
        const auto& r = copy.as<SIMCONNECT_RECV_EVENT_FRAME>();
        lf_readEvent(r);
        lf_use(r.fFrameRate);
        lf_use(r.fSimSpeed);
        break;
    }
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA:
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE: {
        const auto& r = copy.as<SIMCONNECT_RECV_SIMOBJECT_DATA>();
        for (const auto value :
             {r.dwRequestID, r.dwObjectID, r.dwDefineID, r.dwFlags, r.dwentrynumber, r.dwoutof, r.dwDefineCount}) {
            lf_use(value);
        }
        lf_readBlock(r, size, definitions);
        break;
    }
    case SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID: {
        const auto& r = copy.as<SIMCONNECT_RECV_ASSIGNED_OBJECT_ID>();
        lf_use(r.dwRequestID);
        lf_use(r.dwObjectID);
        break;
    }
    default: lf_require(false, "a handled record id this target does not read");
    }
}

void lf_dispatch(SIMCONNECT_RECV* data, std::uint32_t size, void* context)
{
    lf_require(data != nullptr && size >= sizeof(SIMCONNECT_RECV), "a record shorter than its header");
    const ExactCopy copy(data, size);
    const auto& header = copy.as<SIMCONNECT_RECV>();
    lf_require(header.dwSize == size, "size and dwSize differ");
    lf_require(scwire::gf_isHandledRecord(header.dwID), "a record of an id the program does not handle");
    lf_readRecord(copy, size, *static_cast<const DatumTypes*>(context));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const DatumTypes definitions = [] {
        DatumTypes types;
        for (const auto& row : DEFINITIONS) {
            types[row.defineId].push_back(row.type);
        }
        return types;
    }();

    const auto peer = std::make_shared<SimulatorPeer>(std::string_view(reinterpret_cast<const char*>(data), size));
    scwire::gf_setInProcessConnector([peer] { return peer; });
    SIMCONNECT_HANDLE handle = nullptr;
    const auto opened = SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0);
    // The session keeps its peer; the next input brings its own.
    scwire::gf_setInProcessConnector({});
    lf_require(sc_succeeded(opened) && handle != nullptr, "the open failed");
    for (const auto& row : DEFINITIONS) {
        lf_require(sc_succeeded(SimConnect_AddToDataDefinition(handle, row.defineId, row.name, row.unit, row.type)),
                   "a definition failed");
    }
    // Each dispatch takes one chunk; the one that takes the last hands over
    // everything that is complete.
    auto* context = const_cast<DatumTypes*>(&definitions);
    while (sc_succeeded(SimConnect_CallDispatch(handle, &lf_dispatch, context)) && !peer->handedOver()) {
    }
    lf_require(sc_succeeded(SimConnect_Close(handle)), "the close failed");
    return 0;
}
