// Parameter values on their way into the engine: snapping to option steps,
// value curves and engine ranges, the engine value cell of every element id,
// the module inputs linked to each id, and the texts shown to the host.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/event_pool.h"
#include "engine/graph_builder.h"
#include "plugin/parameter_tables.h"
#include "plugin/program_record.h"

class Vx_Engine;
class Vx_ModuleBase;

namespace param_id {
constexpr int kBender = 7;
constexpr int kModWheel = 8;
constexpr int kLastAutomatable = 315;
constexpr int kKeyboardNotes = 386;
constexpr int kMidiInput = 387;
constexpr int kAftertouch = 411;
constexpr int kProgramNameField = 435;
constexpr int kMpeBendFirst = 445;      // member channels 2..16
constexpr int kMpePressureFirst = 460;
constexpr int kMpeTimbreFirst = 475;
constexpr int kMpeChannelCount = 15;
constexpr int kNullPointerFlag = 0x8000;  // in an id: the event carries no cell pointer
}  // namespace param_id

class Vx_Parameters : public Vx_ParameterLinker {
public:
    struct Link {
        int16_t moduleIndex;
        uint16_t port;
        int16_t count;
        int16_t stride;
    };

    static constexpr int kNameLength = 20;
    static constexpr int kDisplayLength = 8;

    explicit Vx_Parameters(Vx_Engine& engine);

    static bool isElementId(int id) { return id >= 0 && id < kElementIdCount; }
    static bool isHostParameter(int id) { return id >= 0 && id < kHostParameterCount; }

    // --- what the element table says about an id
    const ElementDescriptor* descriptor(int id) const { return tables_.descriptor(id); }
    bool isGlobal(int id) const;
    // Snaps to the nearest of the option list's equal steps (halves upwards); 0 for a single item.
    float snap(int id, float normalised) const;
    static float snapToItems(int items, float normalised);
    // Engine value (tenths of the display unit) for a normalised value: engine range through the curve.
    float engineValueOf(int id, float normalised) const;
    // The normalised value whose engine value is `engineValue`, limited to 0..1.
    float normalisedOf(int id, float engineValue) const;
    // Host parameter name, at most kNameLength characters.
    void nameOf(int id, char* text) const;
    // Display text of a stored value, at most kDisplayLength characters; empty when none.
    void displayOf(int id, float stored, char* text) const;

    // --- engine side
    // Stores the engine value and schedules it on every linked input at `time`.
    void send(EngineTime time, int id, float engineValue);
    void sendParameterEvent(EngineTime time, int id, int tag, int32_t integer, float value);
    void addParameterLink(Vx_ModuleBase& module, int moduleIndex, int id, int port, int count, int stride,
                          int copy) override;
    // Every cell once to its linked inputs, at the current clock (after a graph build).
    void sendAllEngineValues();
    // Links point into a graph: they go when it goes.
    void clearLinks() override;

    float& cell(int id) { return cells_[id]; }
    const std::vector<Link>& links(int id) const { return links_[id]; }

    // Event integer of an engine value: tenfold, halves upwards for values above -1000.
    static int32_t roundForDisplay(float tenfold);
    // Item text of a comma-terminated list, at most `capacity` - 1 characters; false when out of range.
    static bool optionItem(const char* options, int item, char* text, int capacity);

private:
    Vx_Engine& engine_;
    const Vx_ParameterTables& tables_;
    std::array<float, kElementIdCount> cells_{};
    std::array<std::vector<Link>, kElementIdCount> links_;
};
