// Parameter values on their way into the engine: the engine value cell of
// every element id, and the module inputs linked to each id.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/event_pool.h"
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

class Vx_Parameters {
public:
    struct Link {
        int16_t moduleIndex;
        uint16_t port;
        int16_t count;
        int16_t stride;
    };

    explicit Vx_Parameters(Vx_Engine& engine);

    static bool isElementId(int id) { return id >= 0 && id < kElementIdCount; }

    // Engine value (tenths of the display unit) for a normalised value.
    float engineValueOf(int id, float normalised) const;
    // Stores the engine value and schedules it on every linked input at `time`.
    void send(EngineTime time, int id, float engineValue);
    void sendParameterEvent(EngineTime time, int id, int tag, int32_t integer, float value);
    void addParameterLink(Vx_ModuleBase& module, int moduleIndex, int id, int port, int count, int stride,
                          int copy);
    // Every cell once to its linked inputs, at the current clock (after a graph build).
    void sendAllEngineValues();
    // Links point into a graph: they go when it goes.
    void clearLinks();

    float& cell(int id) { return cells_[id]; }
    const std::vector<Link>& links(int id) const { return links_[id]; }

    // Display rounding: halves upwards for values above -1000.
    static int32_t roundForDisplay(float tenfold);

private:
    Vx_Engine& engine_;
    std::array<float, kElementIdCount> cells_{};
    std::array<std::vector<Link>, kElementIdCount> links_;
};
