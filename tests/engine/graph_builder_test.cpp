// The netlist as stored records, and the graph the builder makes of it: the
// voice block's copies, connections to shared and voice modules, parameter
// links that reach every copy once, and the built-in 348-module graph.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/engine.h"
#include "engine/graph_builder.h"
#include "engine/module_kinds.h"
#include "plugin/parameters.h"
#include "support/probe_module.h"

namespace {

// Builds a netlist written in the readable record form into a fresh engine,
// with real parameter links so that parameter events can be followed.
class BuiltGraph {
public:
    // Compiles the readable rows, hands their constants to the builder, and builds straight into
    // the engine. moduleCount_ holds the builder's return value.
    explicit BuiltGraph(std::initializer_list<netlist::RecordText> rows)
        : netlist_(netlist::compile(std::span(rows.begin(), rows.size()))),
          builder_(netlist_.constants) {
        moduleCount_ = builder_.build(engine_, parameters_, netlist_.records);
    }
    BuiltGraph() : netlist_(netlist::builtIn()), builder_(netlist_.constants) {
        moduleCount_ = builder_.build(engine_, parameters_, netlist_.records);
    }

    int moduleCount() const { return moduleCount_; }
    Vx_ModuleBase& module(int index) { return *engine_.module(index); }
    // Looks up a module by instance code. For a voice module this is copy 0, as the voice block
    // tests expect.
    Vx_ModuleBase& instance(int code) { return module(builder_.instanceIndex(code)); }
    int indexOf(int code) const { return builder_.instanceIndex(code); }
    Vx_Engine& engine() { return engine_; }
    Vx_Parameters& parameters() { return parameters_; }

    // (module index, port) of every input a parameter event of `id` reaches, with repeats.
    std::multiset<std::pair<int, int>> receiversOf(int id) const {
        std::multiset<std::pair<int, int>> receivers;
        for (const Vx_Parameters::Link& link : parameters_.links(id)) {
            // A count of 0 means a single receiver. For example, moduleIndex 2 with count 4 and
            // stride 2 yields modules 2, 4, 6 and 8 on the same port.
            const int count = link.count == 0 ? 1 : link.count;
            for (int k = 0; k < count; ++k) receivers.insert({link.moduleIndex + k * link.stride, link.port});
        }
        return receivers;
    }

private:
    // Members are initialised in declaration order. The engine needs the client, the parameters
    // need the engine, and the builder reads netlist_.constants, so this order must be kept.
    TestClient client_;
    Vx_Engine engine_{client_, 44100.0};
    Vx_Parameters parameters_{engine_};
    netlist::Netlist netlist_;
    Vx_GraphBuilder builder_;
    int moduleCount_ = 0;
};

// Returns the record only when the port has exactly one connection. Both "none" and "several" give
// nullptr, so one ASSERT_NE catches both cases.
const Vx_Connection* onlyConnection(Vx_ModuleBase& source, int port) {
    const Vx_Connection* c = source.connections(port);
    return c != nullptr && c->next == nullptr ? c : nullptr;
}

// --- records

TEST(Netlist, ReadableRecordsBecomeStoredRecords) {
    // The forms used are "port=#constant", "port=code:output" for a wire, "port=Pid" for a
    // parameter, and "sN=reference/port" for a setting.
    const netlist::Netlist n = netlist::compile(std::initializer_list<netlist::RecordText>{
        {6005, "3=#0.5 7=#7 8=#39 9=#0.5 s2=400/9"},
        {6084, "0=6005:3 20=P311"},
        {6519, "8"},
    });
    ASSERT_EQ(n.records.size(), 3u);
    const NetlistRecord& constants = n.records[0];
    EXPECT_EQ(constants.code, 6005);
    // Five items of text give five entries. A constant's reference minus 5500 indexes n.constants.
    EXPECT_EQ(netlist::entryCount(constants), 5);
    const NetlistEntry& half = constants.entries[0];
    EXPECT_EQ(half.port, 3);
    EXPECT_EQ(n.constants[half.reference - 5500], 0.5f);
    EXPECT_EQ(constants.entries[1].reference, 5507);                         // whole numbers use their own cell
    EXPECT_EQ(n.constants[constants.entries[2].reference - 5500], 39.0f);   // but cell 39 holds 38
    EXPECT_NE(constants.entries[2].reference, 5539);
    EXPECT_EQ(constants.entries[3].reference, half.reference);              // equal constants share a cell
    const NetlistEntry& setting = constants.entries[4];
    // The setting written as s2 is stored as port 202, with 400 as its reference and 9 as its
    // source port.
    EXPECT_EQ(setting.port, 202);
    EXPECT_EQ(setting.reference, 400);
    EXPECT_EQ(setting.sourcePort, 9);

    // A wire stores the source's instance code as its reference and the source output as
    // sourcePort. "P311" stores 311 as its reference.
    const NetlistEntry& wire = n.records[1].entries[0];
    EXPECT_EQ(wire.reference, 6005);
    EXPECT_EQ(wire.sourcePort, 3);
    EXPECT_EQ(n.records[1].entries[1].reference, 311);
    // The copy count sits at record offset 2.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&n.records[2])[2], 8);
}

TEST(Netlist, UnreadableTextIsRefused) {
    // Each text must throw std::invalid_argument. The streamed text names the failing case.
    for (const char* text : {"3=", "x=#1", "3=#one", "3=6005", "s1=400", "300=P1"}) {
        const netlist::RecordText row{6005, text};
        EXPECT_THROW(netlist::compile(std::span(&row, 1)), std::invalid_argument) << text;
    }
}

TEST(Netlist, BuiltInTableHasItsShape) {
    const netlist::Netlist& n = netlist::builtIn();
    // Records 43 to 76 lie between the voice block markers, which makes 34 voice records. The
    // constant cells 0 to 50 hold their own index, except cell 39.
    ASSERT_EQ(n.records.size(), 113u);
    EXPECT_EQ(n.records.front().code, 6005);
    EXPECT_EQ(n.records[42].code, netlist::kVoiceBlockBegin);
    EXPECT_EQ(n.records[77].code, netlist::kVoiceBlockEnd);
    EXPECT_EQ(n.records.back().code, netlist::kEndOfNetlist);
    for (int cell = 0; cell <= 50; ++cell) EXPECT_EQ(n.constants[cell], cell == 39 ? 38.0f : cell);
    std::set<int> codes;
    for (const NetlistRecord& record : n.records) {
        // Only codes below kVoiceBlockBegin must be unique.
        if (record.code < netlist::kVoiceBlockBegin) {
            EXPECT_TRUE(codes.insert(record.code).second) << record.code;
        }
        // Inputs beyond the module ports would be dropped without a word.
        for (int e = 0; e < netlist::entryCount(record); ++e) {
            const NetlistEntry& entry = record.entries[e];
            if (entry.port < netlist::kFirstSettingPort) {
                EXPECT_LT(entry.port, Vx_ModuleBase::kMaxPorts) << record.code;
            }
        }
    }
}

// --- the builder on small netlists

TEST(GraphBuilder, CodeWithoutKindCreatesNothingAndShiftsNothing) {
    // Code 6001 has no kind, so two modules result and 6008 takes index 1. Port 0 of 6005, which
    // fed only 6001, has no connection.
    BuiltGraph graph{{6005, ""}, {6001, "0=6005:0"}, {6008, "0=6005:1"}, {6522, ""}};
    ASSERT_EQ(graph.moduleCount(), 2);
    EXPECT_EQ(graph.module(1).instanceCode(), 6008);
    EXPECT_EQ(graph.indexOf(6008), 1);
    EXPECT_EQ(graph.module(1).inputSource(0), &graph.module(0));
    EXPECT_EQ(graph.module(0).connections(0), nullptr);  // the skipped record wired nothing
}

TEST(GraphBuilder, RecordOfSixtyFourEntriesEndsWithoutTerminator) {
    std::string wiring;
    // Ports 0 to 63 get constants 100 to 163. A record filled with 64 entries has no terminator,
    // and all 64 must still be read.
    for (int port = 0; port < 64; ++port) wiring += std::to_string(port) + "=#" + std::to_string(port + 100) + " ";
    // `text` holds the string so that its c_str() stays valid while the graph is built.
    const std::string text = wiring;
    BuiltGraph graph{{6005, text.c_str()}, {6522, ""}};
    ASSERT_EQ(graph.moduleCount(), 1);
    for (int port = 0; port < 64; ++port) {
        ASSERT_NE(graph.module(0).input(port), nullptr) << port;
        EXPECT_EQ(*graph.module(0).input(port), port + 100.0f);
    }
}

TEST(GraphBuilder, ReopenedRecordWiresAnExistingModule) {
    // As the expectations show, the entries of the code-0 record land on 6084, the module the 6521
    // record names. Neither the 6521 nor the code-0 record adds a module, which gives three
    // modules.
    BuiltGraph graph{{6005, ""}, {6084, "0=6005:0"}, {6521, "0=6084:0"}, {0, "5=P12 6=6005:2"}, {6008, ""}, {6522, ""}};
    ASSERT_EQ(graph.moduleCount(), 3);
    Vx_ModuleBase& adder = graph.instance(6084);
    EXPECT_EQ(adder.input(5), &graph.parameters().cell(12));
    EXPECT_EQ(adder.inputSource(6), &graph.instance(6005));
    EXPECT_EQ(graph.module(2).instanceCode(), 6008);
}

// A shared source, an allocator, a voice block of two modules copied four
// times and a voice sum after it.
class SmallVoiceBlock : public ::testing::Test {
protected:
    // Four copies, from the record with count 4; two voice modules per copy, 6084 and 6091; and
    // two shared modules, 6005 and 6516, before the block.
    static constexpr int kCopies = 4;
    static constexpr int kStride = 2;
    static constexpr int kFirstVoice = 2;
    BuiltGraph graph{{6005, "0=#1"},
                     {6516, ""},
                     {6519, "4"},
                     {6084, "0=6005:0 1=P9 3=6516:3"},
                     {6091, "0=6084:0 1=6005:2"},
                     {6520, ""},
                     {6505, "0=6091:0"},
                     {6522, ""}};
    // For example, copy 3 and module 1 give 2 + 2*3 + 1 = 9, the last voice module. The voice sum
    // 6505 follows at 10, for 11 modules in all.
    int voiceModule(int copy, int m) const { return kFirstVoice + kStride * copy + m; }
};

TEST_F(SmallVoiceBlock, CopiesAreContiguousParkedAndNumbered) {
    ASSERT_EQ(graph.moduleCount(), 2 + kCopies * kStride + 1);
    for (int copy = 0; copy < kCopies; ++copy) {
        for (int m = 0; m < kStride; ++m) {
            Vx_ModuleBase& module = graph.module(voiceModule(copy, m));
            EXPECT_EQ(module.instanceCode(), m == 0 ? 6084 : 6091);
            EXPECT_EQ(module.voiceNumber(), copy);
            EXPECT_TRUE(graph.engine().stateWord(module.index()) & Vx_Engine::kParked);
        }
    }
    EXPECT_EQ(graph.indexOf(6084), voiceModule(0, 0));  // instances name copy 0
    EXPECT_FALSE(graph.engine().stateWord(graph.indexOf(6516)) & Vx_Engine::kParked);
    EXPECT_FALSE(graph.engine().stateWord(graph.indexOf(6505)) & Vx_Engine::kParked);
}

TEST_F(SmallVoiceBlock, VoiceInputInCopyThreeComesFromCopyThree) {
    Vx_ModuleBase& sink = graph.module(voiceModule(3, 1));
    Vx_ModuleBase& source = graph.module(voiceModule(3, 0));
    // Copy 3 of 6084 sits 3*2 = 6 after copy 0, at index 8. Its single record has count 0, so it
    // reaches only the sink in the same copy.
    EXPECT_EQ(source.index(), graph.indexOf(6084) + 3 * kStride);
    EXPECT_EQ(sink.inputSource(0), &source);
    EXPECT_EQ(sink.input(0), source.outputBuffer(0));
    const Vx_Connection* c = onlyConnection(source, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->targetIndex, sink.index());
    EXPECT_EQ(c->count, 0);
}

TEST_F(SmallVoiceBlock, SharedSourceIsRecordedOnceForAllCopies) {
    Vx_ModuleBase& shared = graph.instance(6005);
    for (int port : {0, 2}) {
        const Vx_Connection* c = onlyConnection(shared, port);
        ASSERT_NE(c, nullptr) << port;
        // One record per port covers all four copies, starting at copy 0 with stride 2.
        EXPECT_EQ(c->count, kCopies);
        EXPECT_EQ(c->stride, kStride);
    }
    EXPECT_EQ(onlyConnection(shared, 0)->targetIndex, voiceModule(0, 0));
    for (int copy = 0; copy < kCopies; ++copy) {
        EXPECT_EQ(graph.module(voiceModule(copy, 0)).input(0), shared.outputBuffer(0));  // every copy gets the buffer
        EXPECT_EQ(graph.module(voiceModule(copy, 1)).inputSource(1), &shared);
    }
}

TEST_F(SmallVoiceBlock, AllocatorOutputReachesEveryCopyThroughOneRecord) {
    const Vx_Connection* c = onlyConnection(graph.instance(6516), 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->targetIndex, voiceModule(0, 0));
    EXPECT_EQ(c->targetPort, 3);
    EXPECT_EQ(c->count, kCopies);
    EXPECT_EQ(c->stride, kStride);
}

// P9 feeds port 1 of 6084. The single link with count 4 and stride 2 must queue exactly one event
// per copy.
TEST_F(SmallVoiceBlock, ParameterLinkedInsideTheBlockReachesEachCopyOnce) {
    ASSERT_EQ(graph.parameters().links(9).size(), 1u);
    const Vx_Parameters::Link link = graph.parameters().links(9).front();
    EXPECT_EQ(link.count, kCopies);
    EXPECT_EQ(link.stride, kStride);

    graph.parameters().sendParameterEvent(graph.engine().clock(), 9, 0, 4, 0.4f);
    for (int copy = 0; copy < kCopies; ++copy) {
        Vx_ModuleBase& module = graph.module(voiceModule(copy, 0));
        EXPECT_EQ(module.input(1), &graph.parameters().cell(9));
        const Vx_Event* event = graph.engine().eventTail(module.index());
        ASSERT_NE(event, nullptr) << copy;
        EXPECT_EQ(event->port, 1);
        EXPECT_EQ(event->value, 0.4f);
        EXPECT_EQ(event->later, nullptr);  // exactly one
    }
}

TEST_F(SmallVoiceBlock, VoiceSumRemembersItsSourceInstance) {
    // 6505 lies outside the block but reads 6091, and its recorded source is copy 0 of 6091 (index
    // 3).
    EXPECT_EQ(graph.instance(6505).inputSource(0), &graph.module(voiceModule(0, 1)));
}

// --- the built-in graph

class BuiltInGraph : public ::testing::Test {
protected:
    // 42 shared modules come before the block, 34 per voice from records 43 to 76, and 8 copies.
    // 42 + 34*8 = 314, leaving indices 314 to 347 for the modules after the voices.
    static constexpr int kShared = 42;
    static constexpr int kPerVoice = 34;
    static constexpr int kVoices = 8;
    BuiltGraph graph;
};

TEST_F(BuiltInGraph, HasItsModulesWhereTheVoiceArithmeticPutsThem) {
    ASSERT_EQ(graph.moduleCount(), 348);
    EXPECT_EQ(graph.indexOf(6516), kShared - 1);
    EXPECT_EQ(graph.module(347).instanceCode(), 6142);
    const auto& records = netlist::builtIn().records;
    for (int v = 0; v < kVoices; ++v) {
        for (int m = 0; m < kPerVoice; ++m) {
            Vx_ModuleBase& module = graph.module(kShared + kPerVoice * v + m);
            // Module m of voice v matches record 43+m only if every voice record creates exactly
            // one module.
            EXPECT_EQ(module.instanceCode(), records[43 + m].code) << "voice " << v << " module " << m;
            EXPECT_EQ(module.voiceNumber(), v);
        }
    }
    for (int index = kShared + kPerVoice * kVoices; index < 348; ++index) {
        EXPECT_NE(module_kinds::kindName(graph.module(index).instanceCode()), nullptr);
    }
}

TEST_F(BuiltInGraph, EveryLinkedParameterReachesEachVoiceCopyExactlyOnce) {
    const int firstVoice = kShared;
    const int afterVoices = kShared + kPerVoice * kVoices;
    int linkedVoiceInputs = 0;
    for (int id = 0; id < kElementIdCount; ++id) {
        const auto receivers = graph.receiversOf(id);
        for (const auto& [index, port] : receivers) {
            // No receiver may appear twice for one id. A voice receiver must be matched by the
            // same module m on the same port in all 8 copies.
            EXPECT_EQ(receivers.count({index, port}), 1u) << "id " << id << " module " << index;
            EXPECT_EQ(graph.module(index).input(port), &graph.parameters().cell(id));
            if (index < firstVoice || index >= afterVoices) continue;
            const int m = (index - firstVoice) % kPerVoice;
            for (int v = 0; v < kVoices; ++v) {
                EXPECT_EQ(receivers.count({firstVoice + kPerVoice * v + m, port}), 1u) << "id " << id;
            }
            ++linkedVoiceInputs;
        }
    }
    // Checks that the voice branch above ran at least once, so the per-copy checks were not
    // skipped by every id.
    EXPECT_GT(linkedVoiceInputs, 0);
}

TEST_F(BuiltInGraph, ControlHubFeedsTheVoicesThroughOneRecord) {
    // 6501's output 19 drives the amplifier envelope (6246) in every voice.
    Vx_ModuleBase& hub = graph.instance(6501);
    bool found = false;
    // Output 19 may have other connections, so the list is walked to find the one aimed at copy 0
    // of 6246.
    for (const Vx_Connection* c = hub.connections(19); c != nullptr; c = c->next) {
        if (c->targetIndex == graph.indexOf(6246)) {
            EXPECT_EQ(c->count, kVoices);
            EXPECT_EQ(c->stride, kPerVoice);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    for (int v = 0; v < kVoices; ++v) {
        EXPECT_EQ(graph.module(graph.indexOf(6246) + kPerVoice * v).inputSource(19), &hub);
    }
}

}  // namespace
