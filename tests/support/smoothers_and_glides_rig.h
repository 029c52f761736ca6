// A two-module engine for the smoothers and glides: the module under test and
// a recorder that receives the events of its outputs. Host blocks of 64
// frames are one chunk of 256 internal samples that always starts at buffer
// position 0, so after each block an output buffer holds exactly that block's
// samples, in time order.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "support/probe_module.h"

// Lets a test act at the moment the engine loads a program.
class LoadWatchingClient : public TestClient {
public:
    void loadProgram(int program) override {
        TestClient::loadProgram(program);
        if (onLoad) onLoad(program);
    }
    std::function<void(int)> onLoad;
};

// Why the engine tells glides to jump to their targets.
enum class JumpCause { kGraphBuilt, kSuspendAndResume, kProgramLoad };
inline const JumpCause kJumpCauses[] = {JumpCause::kGraphBuilt, JumpCause::kSuspendAndResume,
                                        JumpCause::kProgramLoad};
inline const char* describe(JumpCause cause) {
    switch (cause) {
        case JumpCause::kGraphBuilt:
            return "right after the graph was built";
        case JumpCause::kSuspendAndResume:
            return "after suspend and resume";
        case JumpCause::kProgramLoad:
            return "while a program loads";
    }
    return "";
}

template <class Kind>
class GlideRig {
public:
    static constexpr int kHostFrames = 64;
    static constexpr int kChunk = kHostFrames * Vx_Engine::kOversampling;

    // `wire` sets the module's inputs before the graph starts; its outputs
    // 0 .. recordedOutputs - 1 then feed the recorder's ports of the same number.
    explicit GlideRig(std::function<void(Kind&)> wire = {}, int recordedOutputs = 1) {
        client_.build = [this, wire, recordedOutputs](Vx_Engine& engine) {
            module_ = engine.create<Kind>(false);
            recorder_ = engine.create<RecorderModule>(false);
            if (module_ == nullptr || recorder_ == nullptr) return false;
            if (wire) wire(*module_);
            for (int port = 0; port < recordedOutputs; ++port) {
                module_->connect(*recorder_, recorder_->index(), port, port, 0, 0, 0);
            }
            return true;
        };
        engine_ = std::make_unique<Vx_Engine>(client_, 44100.0);
        engine_->setBlockSize(kHostFrames);
        engine_->resume();
    }

    Kind& module() { return *module_; }
    Vx_Engine& engine() { return *engine_; }
    LoadWatchingClient& client() { return client_; }
    double rate() const { return engine_->internalRate(); }
    EngineTime now() const { return engine_->clock(); }
    bool asleep() const { return (engine_->stateWord(module_->index()) & Vx_Engine::kAsleep) != 0; }

    void send(EngineTime time, int port, int32_t integer, float value) {
        module_->schedule(time, port, 0, integer, value, nullptr);
    }
    // A parameter-style event: the integer is the display value (ten times the value) rounded.
    void sendValue(EngineTime time, int port, float value) {
        const double display = 10.0 * value;
        const bool representable = std::isfinite(display) && std::fabs(display) < 1.0e9;
        send(time, port, representable ? static_cast<int32_t>(std::lround(display)) : 0, value);
    }

    void run(int blocks = 1) {
        for (int b = 0; b < blocks; ++b) {
            float* outputs[] = {left_.data(), right_.data()};
            engine_->processBlock(outputs, kHostFrames);
        }
    }

    // Runs `blocks` blocks and returns what output `port` held over them.
    std::vector<float> capture(int port, int blocks) {
        std::vector<float> samples;
        for (int b = 0; b < blocks; ++b) {
            run();
            const float* buffer = module_->outputBuffer(port);
            samples.insert(samples.end(), buffer, buffer + kChunk);
        }
        return samples;
    }

    // The whole circular buffer of an output port as it is now.
    std::vector<float> buffer(int port) const {
        const float* samples = module_->outputBuffer(port);
        return std::vector<float>(samples, samples + engine_->bufferLength());
    }

    // Signal status events that reached the recorder from output `port`.
    std::vector<ReceivedEvent> announcements(int port) const {
        std::vector<ReceivedEvent> events;
        for (const ReceivedEvent& event : recorder_->received) {
            if (event.port == port) events.push_back(event);
        }
        return events;
    }
    void forgetAnnouncements() { recorder_->received.clear(); }

    // Leaves the engine so that its next block runs with a jump marker set.
    void raiseJumpMarker(JumpCause cause) {
        switch (cause) {
            case JumpCause::kGraphBuilt:
                break;  // the state right after construction
            case JumpCause::kSuspendAndResume:
                run();
                engine_->suspend();
                engine_->resume();
                break;
            case JumpCause::kProgramLoad:
                run();
                engine_->beginProgramChange(1);
                for (int guard = 0; client_.loads.empty() && guard < 1000; ++guard) run();
                break;
        }
    }

private:
    LoadWatchingClient client_;
    std::unique_ptr<Vx_Engine> engine_;
    Kind* module_ = nullptr;
    RecorderModule* recorder_ = nullptr;
    std::vector<float> left_ = std::vector<float>(kHostFrames);
    std::vector<float> right_ = std::vector<float>(kHostFrames);
};
