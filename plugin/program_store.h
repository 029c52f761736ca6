// The bank of 128 program records as every thread sees it. The host's
// threads, the editor and the audio thread (MIDI controllers, program loads,
// modules writing values back) all read and write it at once, so every stored
// value, controller map entry and name character is read and written on its
// own as an atomic; whole records and the bank move through plain copies that
// are filled or emptied that way. Nothing here locks or allocates after
// construction.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "plugin/program_record.h"

class Vx_ProgramStore {
public:
    Vx_ProgramStore();

    static bool isProgram(int program) { return program >= 0 && program < kProgramCount; }

    float value(int program, int id) const;
    void setValue(int program, int id, float value);
    int controller(int program, int id) const;
    void setController(int program, int id, int controller);
    // One controller for the id in every record: the map is kept the same everywhere.
    void assignController(int id, int controller);
    // Record 0's map, each entry repaired, becomes every record's map.
    void repairAndShareFirstControllerMap();

    // At most kProgramNameLength characters and a terminating zero into `name`,
    // which holds at least `capacity` bytes.
    void readName(int program, char* name, std::size_t capacity) const;
    void writeName(int program, const char* name);
    // The name field itself, for the editor, which shows it as it is; null outside 0..127.

    void readRecord(int program, ProgramRecord& record) const;
    void writeRecord(int program, const ProgramRecord& record);
    void readBank(std::span<ProgramRecord> bank) const;
    void writeBank(std::span<const ProgramRecord> bank);

private:
    std::unique_ptr<ProgramRecord[]> records_;
};
