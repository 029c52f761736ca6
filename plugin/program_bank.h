// Operations on program records that do not need the engine: initial state,
// the shipped controller map, repairing values and names read from outside,
// the controller-map rules and the upgrade of records written by older versions.
#pragma once

#include <cstdint>
#include <span>

#include "plugin/program_record.h"

namespace program_record {

constexpr int kVersionId = 303;       // "Version": format version / 10000
constexpr int kCurrentVersion = 2110;
constexpr float kCurrentVersionValue = 0.211f;

// Values 0, no controllers, reserved bytes set, empty name.
void initialise(ProgramRecord& record);

// The controller assignments every factory program carries.
void applyShippedControllerMap(ProgramRecord& record);

// Controller map entries: -1 none, 0..127 a MIDI controller, 200 + n NRPN n.
bool isValidControllerEntry(int entry);
// Entries outside the valid ranges become -1; valid ones stay.
void repairControllerMap(ProgramRecord& record);
// Record 0's map becomes every record's map.
void shareFirstControllerMap(std::span<ProgramRecord> bank);

// The name and the byte after it end with a zero byte within their field.
void terminateName(ProgramRecord& record);
// A stored value limited to 0..1; NaN becomes 0.
float limitStoredValue(float value);
// What every record read from outside gets before it is used: NaN values
// become 0 and the name ends within its field.
void sanitise(ProgramRecord& record);

// The record's format version (2000, 2200, ...), rounded to a whole number
// so that a value written as 0.211 reads as 2110 again.
int versionOf(const ProgramRecord& record);
// Brings an older record to the current format; returns true when it changed
// anything. A record that is already current is left alone, so a second
// upgrade never changes it again.
bool upgrade(ProgramRecord& record);

}  // namespace program_record
