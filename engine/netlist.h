// The synthesizer's signal flow as data: fixed-size records that list every
// module instance in processing order with its inputs and settings, and the
// constant cells that records can wire to inputs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One entry of a record (4 bytes, little-endian as stored).
struct NetlistEntry {
    uint8_t port;        // 255 ends the entries; 200..254 are settings
    uint8_t sourcePort;  // output port of the source, or the setting byte
    int16_t reference;   // instance code, constant cell (5500 + n) or parameter id
};

// One record: an instance code and up to 64 entries (258 bytes).
struct NetlistRecord {
    int16_t code;
    NetlistEntry entries[64];
};
static_assert(sizeof(NetlistRecord) == 258, "netlist records keep their stored layout");

namespace netlist {
constexpr int kEntryCount = 64;
constexpr uint8_t kEndOfEntries = 255;
constexpr int kFirstSettingPort = 200;
constexpr int kFirstInstanceCode = 6000;
constexpr int kFirstConstantReference = 5500;
constexpr int kVoiceBlockBegin = 6519;  // the byte at record offset 2 holds the copy count
constexpr int kVoiceBlockEnd = 6520;
constexpr int kReopen = 6521;           // the next record's entries go to an existing module
constexpr int kEndOfNetlist = 6522;
constexpr int kInstanceTableSize = kReopen - kFirstInstanceCode + 1;
constexpr int kConstantCellCount = 256;

using ConstantCells = std::array<float, kConstantCellCount>;

// A record written the way people read it: "p=code:q" wires input p to
// output q of an instance, "p=Pn" to parameter n, "p=#x" to a constant x,
// and "sN=v/b" sets setting N to value v with byte b. A voice-block record
// gives its copy count alone ("8").
struct RecordText {
    int16_t code;
    const char* wiring;
};

struct Netlist {
    std::vector<NetlistRecord> records;
    ConstantCells constants{};
};

// Turns readable records into stored ones; constants get cells as they first
// appear (0..50 are reserved for the whole numbers they hold). Throws
// std::invalid_argument naming the record when the text cannot be read.
Netlist compile(std::span<const RecordText> rows);

// The built-in netlist, compiled once per process.
const Netlist& builtIn();

// Number of entries in use (up to the terminator, at most 64).
int entryCount(const NetlistRecord& record);
}  // namespace netlist
