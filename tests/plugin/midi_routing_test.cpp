// Host MIDI into engine events: channel filter, MPE member and master
// channels, the controller map with NRPN, and values that count once a block.
#include <gtest/gtest.h>

#include "support/plugin_fixture.h"

namespace {

// Host parameters under test for controller mapping ("LFO2 Active", "LFO3 Active"):
// their engine values equal their normalised values.
constexpr int kMapped = 20;
// Mapped in the test below to controller number 330, which is how NRPN 130 (select bytes 1 and 2,
// so 1*128+2) appears in the controller map.
constexpr int kNrpnMapped = 23;
// Every routed message is recorded under this id: its integer is the packed bytes and its value is
// 0.
constexpr int kMidiIn = param_id::kMidiInput;

// Lists the ids the recording plugin keeps. Ids outside this list leave no event, so the
// expectations below list only these ids.
std::vector<int> watchedIds() {
    std::vector<int> ids = {param_id::kBender, param_id::kModWheel, kMapped, kNrpnMapped, kMidiIn,
                            param_id::kAftertouch};
    // Walks every id from the first MPE bend to the end of the timbre block, so the bend, pressure
    // and timbre ids of every member channel are recorded.
    for (int id = param_id::kMpeBendFirst; id < param_id::kMpeTimbreFirst + param_id::kMpeChannelCount; ++id) {
        ids.push_back(id);
    }
    return ids;
}

// Packs status, data1 and data2 into the low three bytes. For example, packed(0x90, 60, 100) gives
// 0x90 | 0x3C00 | 0x640000 = 0x643C90.
int32_t packed(int status, int data1, int data2) { return status | data1 << 8 | data2 << 16; }

// Each message in input is {frame, status, data1, data2}, and frame counts from the start of the
// block.
struct RoutingCase {
    const char* name;
    int mpe;            // MPE mode
    int channelFilter;  // -1 omni
    bool swap;          // pressure / timbre exchanged
    std::vector<MidiList::Message> input;
    // Expected events, time as host frames after the block start.
    std::vector<std::tuple<int, int, int32_t, float>> expected;  // id, frame, integer, value
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const RoutingCase& c, std::ostream* out) { *out << c.name; }

class MidiRouting : public ::testing::TestWithParam<RoutingCase> {};

// Configures routing, lets any MPE mode switch finish, and clears the recorder. It then routes one
// message list and compares what a single block produces.
TEST_P(MidiRouting, SchedulesExpectedEvents) {
    const RoutingCase& c = GetParam();
    RecordingPlugin plugin(watchedIds());
    // CC74 drives kMapped. The same number is the MPE timbre controller on member channels, which
    // the MPE cases below keep apart.
    plugin->assignController(kMapped, 74);
    plugin->assignController(kNrpnMapped, 200 + 130);
    plugin->setMidiChannelFilter(c.channelFilter);
    plugin->setPressureTimbreSwap(c.swap);
    if (c.mpe != 0) {
        plugin->engine().setMpeMode(c.mpe);
        plugin.runBlock();  // the mode switch resets the MPE channels at block end
    }
    // Discards events from setup, including the MPE reset, so that only the block under test is
    // compared.
    plugin.take();

    // Read before the events go in, because every expected time is an offset from this clock.
    const EngineTime start = plugin->engine().clock();
    MidiList list(c.input);
    // processEvents returns 1 for the list it has taken.
    EXPECT_EQ(plugin->processEvents(list.get()), 1);
    plugin.runBlock();  // events are routed with the block they belong to

    std::vector<ParameterEvent> expected;
    for (const auto& [id, frame, integer, value] : c.expected) {
        // One host frame is four engine ticks, so frame 10 is expected at start + 40.
        expected.push_back({id, start + 4 * static_cast<EngineTime>(frame), integer, value});
    }
    EXPECT_EQ(plugin.take(), expected) << c.name;
}

// CC value 64 normalised is about 0.504. The expected integer throughout is the value times ten,
// rounded: 0.504 gives 5, 0.05 gives 1 and 1.0 gives 10.
const float k64 = 64 / 127.0f;

// The status nibble holds the channel, and these cases trace the routing rules. Bytes 0xBC and
// 0xFF are masked to 0x3C and 0x7F. Frame -5 becomes 0 and frame 9999 becomes 127. A bend MSB of
// 96 gives (96*128 - 8192)/8192 = 0.5. The wheel is routed as a message, but bend and pressure are
// not. NRPN data 10 and 5 give (10*128 + 5)/16383, timed at the CC6. In MPE, member channel n uses
// id offset n-1, and CC7 on a member channel produces nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiRouting,
    ::testing::Values(
        RoutingCase{"omni plays every channel as channel 1", 0, -1, false,
                    {{3, 0x94, 60, 100}},
                    {{kMidiIn, 3, packed(0x90, 60, 100), 0.0f}}},
        RoutingCase{"a filter outside 0..15 is omni too", 0, 200, false,
                    {{0, 0x9F, 61, 1}},
                    {{kMidiIn, 0, packed(0x90, 61, 1), 0.0f}}},
        RoutingCase{"a channel filter drops other channels and keeps its own", 0, 2, false,
                    {{0, 0x93, 60, 100}, {1, 0x92, 62, 90}},
                    {{kMidiIn, 1, packed(0x92, 62, 90), 0.0f}}},
        RoutingCase{"data bytes are masked, stray and system bytes ignored, frames clamped", 0, -1, false,
                    {{-5, 0x90, 0xBC, 0xFF}, {2, 0x40, 1, 2}, {2, 0xF8, 0, 0}, {9999, 0x80, 60, 0}},
                    {{kMidiIn, 0, packed(0x90, 0x3C, 0x7F), 0.0f}, {kMidiIn, 127, packed(0x80, 60, 0), 0.0f}}},
        RoutingCase{"a mapped controller sets its parameter at the event's time", 0, -1, false,
                    {{10, 0xB0, 74, 64}},
                    {{kMidiIn, 10, packed(0xB0, 74, 64), 0.0f}, {kMapped, 10, 5, k64}}},
        RoutingCase{"bend, wheel and pressure: the last of each counts, at block start", 0, -1, false,
                    {{0, 0xE0, 0, 32}, {5, 0xB0, 1, 10}, {6, 0xD0, 20, 0}, {7, 0xE0, 0, 64}, {8, 0xB0, 1, 127},
                     {9, 0xD0, 127, 0}, {10, 0xE0, 0, 96}},
                    {{kMidiIn, 5, packed(0xB0, 1, 10), 0.0f},
                     {kMidiIn, 8, packed(0xB0, 1, 127), 0.0f},
                     {param_id::kBender, 0, 5, 0.5f},
                     {param_id::kModWheel, 0, 10, 1.0f},
                     {param_id::kAftertouch, 0, 10, 1.0f}}},
        RoutingCase{"NRPN 130 data entry reaches entry 330, and later events go on", 0, -1, false,
                    {{0, 0xB0, 99, 1}, {0, 0xB0, 98, 2}, {0, 0xB0, 38, 5}, {1, 0xB0, 6, 10}, {2, 0x90, 64, 80}},
                    {{kMidiIn, 0, packed(0xB0, 99, 1), 0.0f},
                     {kMidiIn, 0, packed(0xB0, 98, 2), 0.0f},
                     {kMidiIn, 0, packed(0xB0, 38, 5), 0.0f},
                     {kMidiIn, 1, packed(0xB0, 6, 10), 0.0f},
                     {kNrpnMapped, 1, 1, 1285 / 16383.0f},
                     {kMidiIn, 2, packed(0x90, 64, 80), 0.0f}}},
        RoutingCase{"MPE: master notes dropped, member notes keep their channel", 1, -1, false,
                    {{0, 0x90, 60, 100}, {1, 0x93, 62, 100}},
                    {{kMidiIn, 1, packed(0x93, 62, 100), 0.0f}}},
        RoutingCase{"MPE: member bend, pressure and timbre go to their channel's ids", 1, -1, false,
                    {{4, 0xE3, 0, 96}, {5, 0xD3, 127, 0}, {6, 0xB3, 74, 64}, {7, 0xB3, 7, 64}},
                    {{param_id::kMpeBendFirst + 2, 4, 1, 0.05f},
                     {param_id::kMpePressureFirst + 2, 5, 1, 0.1f},
                     {param_id::kMpeTimbreFirst + 2, 6, 5, k64}}},
        RoutingCase{"MPE: the swap exchanges pressure and timbre", 1, -1, true,
                    {{0, 0xD1, 127, 0}, {0, 0xB1, 74, 0}},
                    {{param_id::kMpeTimbreFirst, 0, 10, 1.0f}, {param_id::kMpePressureFirst, 0, 0, 0.0f}}},
        RoutingCase{"MPE: the master channel's controllers go through the map", 1, -1, false,
                    {{2, 0xB0, 74, 64}},
                    {{kMidiIn, 2, packed(0xB0, 74, 64), 0.0f}, {kMapped, 2, 5, k64}}}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

// lastController reports the plain controller number after CC74. After a completed NRPN (select 1
// and 2, then data entry) it reports 200 + 130 = 330.
TEST(MidiRoutingState, LastControllerFollowsPlainAndNrpnControllers) {
    RecordingPlugin plugin(watchedIds());
    MidiList plain({{0, 0xB0, 74, 1}});
    plugin->processEvents(plain.get());
    plugin.runBlock();
    EXPECT_EQ(plugin->lastController(), 74);
    MidiList nrpn({{0, 0xB0, 99, 1}, {0, 0xB0, 98, 2}, {0, 0xB0, 6, 10}});
    plugin->processEvents(nrpn.get());
    plugin.runBlock();
    EXPECT_EQ(plugin->lastController(), 330);
}

// Without an NRPN selected first, CC6 is an ordinary controller. It reaches the parameter mapped
// to 6, with 127 giving 1.0 and integer 10.
TEST(MidiRoutingState, DataEntryWithoutNrpnIsAPlainController) {
    RecordingPlugin plugin(watchedIds());
    plugin->assignController(kMapped, 6);
    MidiList list({{0, 0xB0, 6, 127}});
    const EngineTime start = plugin->engine().clock();
    plugin->processEvents(list.get());
    plugin.runBlock();
    EXPECT_EQ(plugin->lastController(), 6);
    const auto events = plugin.take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (ParameterEvent{kMapped, start, 10, 1.0f}));
}

TEST(MidiRoutingState, ProgramChangeWhileRunningGoesThroughTheFade) {
    RecordingPlugin plugin(watchedIds());
    MidiList list({{0, 0xC0, 0x85, 0}});  // data byte masked: program 5
    plugin->processEvents(list.get());
    plugin.runBlock();
    EXPECT_EQ(plugin->getProgram(), 5);
    // The program number reads 5 at once, while the engine has only begun fading out.
    EXPECT_EQ(plugin->engine().fadeState(), Vx_Engine::kFadeOut);
}

// A host announces blocks of 512 and then processes 64: a note timed at frame
// 300 starts within those 64, so the host's all-notes-off of the next block
// comes after it and ends it.
TEST(MidiRoutingState, EventsStayWithinTheBlockBeingProcessed) {
    RecordingPlugin plugin({kMidiIn}, 512);
    // Frame 300 lies past the 64 frames being processed, so it is clamped to the block's last
    // frame, 63. Frame 5 comes later in the list and keeps its own time, so events are not sorted.
    MidiList late({{300, 0x90, 60, 100}, {5, 0x90, 62, 100}});
    MidiList allOff({{0, 0xB0, 123, 0}});
    const EngineTime start = plugin->engine().clock();
    plugin->processEvents(late.get());
    // Only 64 frames run, even though 512 were announced, and the clamp follows the 64.
    plugin.runBlock(64);
    plugin->processEvents(allOff.get());
    plugin.runBlock(64);
    // All-notes-off at frame 0 of the second block lands at start + 256, which is after the
    // clamped note at tick 252.
    const std::vector<ParameterEvent> expected = {
        {kMidiIn, start + 4 * 63, packed(0x90, 60, 100), 0.0f},
        {kMidiIn, start + 4 * 5, packed(0x90, 62, 100), 0.0f},
        {kMidiIn, start + 4 * 64, packed(0xB0, 123, 0), 0.0f},
    };
    EXPECT_EQ(plugin.take(), expected);
}

TEST(MidiRoutingState, SwitchingMpeResetsEveryMemberChannel) {
    RecordingPlugin plugin(watchedIds());
    plugin->engine().setMpeMode(1);
    plugin.runBlock();
    const auto events = plugin.take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().integer, packed(0xB0, 123, 0));  // all notes off first
    int bends = 0;
    for (const auto& e : events) {
        // Bends fill the ids from kMpeBendFirst up to kMpePressureFirst. Every recorded id at or
        // above kMpePressureFirst, whether pressure or timbre, must also be reset to 0.
        if (e.id >= param_id::kMpeBendFirst && e.id < param_id::kMpePressureFirst) {
            ++bends;
            EXPECT_EQ(e.value, 0.0f);  // centred
        } else if (e.id >= param_id::kMpePressureFirst) {
            EXPECT_EQ(e.value, 0.0f);
        }
    }
    // Exactly one bend reset is expected for each member channel.
    EXPECT_EQ(bends, param_id::kMpeChannelCount);
}

}  // namespace
