// A bench for the level, mix, pan and sum modules: the module under test with
// constant buffers or live probes on chosen signal inputs, and a recorder that
// hears the status events of its outputs. Host blocks of 16 frames make the
// buffer length 64 internal samples, so every block is one chunk from
// position 0 and an output buffer then holds exactly that block's samples.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "engine/module_base.h"
#include "support/glue_bench.h"

// A signal rendered by a probe, as a function of absolute engine time.
using LiveSignal = float (*)(EngineTime);

// Never zero, different from sample to sample: 1.25, 1.5, ... 3.0.
inline float rampSignal(EngineTime t) { return static_cast<float>(t % 8 + 5) * 0.25f; }

struct LevelBenchInputs {
    std::map<int, float> constants;  // port -> value held in every sample of a constant buffer
    std::map<int, LiveSignal> live;  // port -> a probe renders this signal into it
    std::vector<int> connected;      // ports that only get a value cell (limit bounds)
};

template <class Kind>
class LevelBench {
public:
    static constexpr int kBufferLength = 64;

    explicit LevelBench(const LevelBenchInputs& inputs, int outputs = 1) : inputs_(inputs) {
        bench.start([this, outputs](Vx_Engine& e) {
            for (auto [port, signal] : inputs_.live) {
                ProbeModule* probe = e.create<ProbeModule>(false);
                probe->fill = signal;
                probes_.emplace_back(port, probe);
            }
            module_ = e.create<Kind>(false);
            recorder_ = e.create<RecorderModule>(false);
            for (int port = 0; port < outputs; ++port) {
                module_->connect(*recorder_, recorder_->index(), port, port, 0, 0, 0);
            }
            for (auto& [port, probe] : probes_) probe->connect(*module_, module_->index(), 0, port, 0, 0, 0);
            for (auto [port, value] : inputs_.constants) {
                std::vector<float>& buffer = buffers_[port];
                buffer.assign(static_cast<std::size_t>(e.bufferLength() + Vx_ModuleBase::kBufferPadding), value);
                module_->setInput(port, buffer.data());
            }
            for (int port : inputs_.connected) module_->setInput(port, &cell_);
        });
    }
    // The engine's build captured this bench.
    LevelBench(const LevelBench&) = delete;
    LevelBench& operator=(const LevelBench&) = delete;

    void send(EngineTime time, int port, int tag = kSignalStatic, int32_t integer = 0, float value = 0.0f) {
        module_->schedule(time, port, tag, integer, value, nullptr);
    }
    void control(EngineTime time, int port, int32_t integer, float value = 0.0f) {
        send(time, port, kSignalStatic, integer, value);
    }
    // Every input tells its activity, as its source would: probes live, constant buffers static.
    void announceInputs(EngineTime time) {
        for (const auto& entry : inputs_.constants) send(time, entry.first, kSignalStatic);
        for (const auto& entry : inputs_.live) send(time, entry.first, kSignalActive);
    }
    // Changes what a constant buffer holds (tell the module with a static event).
    void setConstant(int port, float value) {
        std::vector<float>& buffer = buffers_.at(port);
        buffer.assign(buffer.size(), value);
    }

    void run(int blocks = 1) { bench.runBlocks(blocks); }
    EngineTime now() const { return bench.clock(); }
    bool asleep() const { return bench.asleep(*module_); }
    Kind& module() { return *module_; }

    std::vector<float> output(int port = 0) const {
        const float* samples = module_->outputBuffer(port);
        return {samples, samples + bench.bufferLength()};
    }
    // The tags of the status events that reached the recorder from an output.
    std::vector<int> tags(int port = 0) const {
        std::vector<int> result;
        for (const ReceivedEvent& event : recorder_->received) {
            if (event.port == port) result.push_back(event.tag);
        }
        return result;
    }
    std::vector<ReceivedEvent> announcements() const { return recorder_->received; }

    // What a live formula gives over the block that has just run (it started at `blockStart`).
    template <class Formula>
    static std::vector<float> expected(EngineTime blockStart, Formula formula) {
        std::vector<float> samples;
        for (int n = 0; n < kBufferLength; ++n) samples.push_back(formula(blockStart + static_cast<EngineTime>(n)));
        return samples;
    }
    static std::vector<float> filled(float value) { return std::vector<float>(kBufferLength, value); }

    GlueBench bench;

private:
    LevelBenchInputs inputs_;
    std::map<int, std::vector<float>> buffers_;
    std::vector<std::pair<int, ProbeModule*>> probes_;
    float cell_ = 0.0f;
    Kind* module_ = nullptr;
    RecorderModule* recorder_ = nullptr;
};
