// One program as stored in chunks and bank files: 2340 bytes, little-endian.
#pragma once

#include <array>
#include <cstdint>

constexpr int kHostParameterCount = 385;  // ids 0..384
constexpr int kElementIdCount = 492;      // ids 0..491, host parameters and internal channels
constexpr int kProgramCount = 128;
constexpr int kProgramNameLength = 24;

struct ProgramRecord {
    std::array<float, kHostParameterCount> values;             // stored 0..1
    std::array<int16_t, kHostParameterCount> controllerMap;    // -1 none, 0..127 CC, 200+n NRPN n
    uint8_t reserved[4];  // all bits set in the factory bank
    char name[kProgramNameLength + 1];
    char terminator;
};
static_assert(sizeof(ProgramRecord) == 2340, "program records are exchanged as raw bytes");

constexpr int kProgramSize = sizeof(ProgramRecord);
constexpr int kBankSize = kProgramCount * kProgramSize;
static_assert(kBankSize == 299520);
