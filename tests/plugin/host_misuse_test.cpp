// The plug-in as a careless or hostile host drives it, through its own VST 2
// entry point and effect record only: odd block sizes and rates, processing
// before resume, automation from another thread while audio runs, program
// changes and chunks during playback, many instances and cycles, values that
// are not numbers, and every opcode with null and garbage pointers.
// Throughout: no crash, no sample that is not finite, memory that stays flat,
// and silence soon after all notes are switched off.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "platform/vst2_abi.h"

extern "C" vst::AEffect* VSTPluginMain(vst::HostCallback host);
// The sanitizers' allocators answer this; the C library's does not exist then.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int kHostParameters = 385;
constexpr float kSilence = 1e-4f;  // -80 dBFS

intptr_t misuseHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
        case vst::audioMasterVersion: return vst::kVstVersion;
        case vst::audioMasterGetSampleRate: return 44100;
        case vst::audioMasterGetBlockSize: return 512;
        default: return 0;
    }
}

size_t heapInUse() {
    if (__sanitizer_get_current_allocated_bytes != nullptr) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// MIDI messages for one processEvents call.
class Midi {
public:
    Midi& add(int delta, uint8_t status, uint8_t data1, uint8_t data2) {
        vst::VstMidiEvent event{};
        event.type = vst::kVstMidiType;
        event.byteSize = sizeof event;
        event.deltaFrames = delta;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        events_.push_back(event);
        return *this;
    }
    vst::VstEvents* list() {
        storage_.assign(2 + events_.size(), nullptr);  // two header words, then the slots
        auto* list = reinterpret_cast<vst::VstEvents*>(storage_.data());
        list->numEvents = static_cast<int32_t>(events_.size());
        for (size_t i = 0; i < events_.size(); ++i) vst::eventSlots(*list)[i] = reinterpret_cast<vst::VstEvent*>(&events_[i]);
        return list;
    }

private:
    std::vector<vst::VstMidiEvent> events_;
    std::vector<void*> storage_;
};

Midi chord() { return Midi().add(0, 0x90, 48, 110).add(1, 0x90, 55, 100).add(2, 0x90, 64, 90).add(3, 0x90, 71, 120); }
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kAllNotesOff = 123;
Midi allNotesOff(uint8_t controller = kAllNotesOff) { return Midi().add(0, 0xB0, controller, 0); }

// One instance, created through the entry point; closed through the dispatcher.
class Instance {
public:
    Instance() : effect_(VSTPluginMain(misuseHost)) {
        if (effect_ != nullptr) dispatch(vst::effOpen);
    }
    ~Instance() {
        if (effect_ != nullptr) dispatch(vst::effClose);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    vst::AEffect* effect() const { return effect_; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    void start(float rate, int blockSize) {
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
        dispatch(vst::effSetBlockSize, 0, blockSize);
        dispatch(vst::effMainsChanged, 0, 1);
        dispatch(vst::effStartProcess);
        resizeBuffers(blockSize);
    }
    void stop() {
        dispatch(vst::effStopProcess);
        dispatch(vst::effMainsChanged, 0, 0);
    }
    void send(Midi midi) { dispatch(vst::effProcessEvents, 0, 0, midi.list()); }
    void setParameter(int id, float value) { effect_->setParameter(effect_, id, value); }
    float getParameter(int id) { return effect_->getParameter(effect_, id); }

    // Renders `frames` and returns the block's peak; fails on a sample that is not finite.
    float render(int frames) {
        resizeBuffers(frames);
        float* outputs[] = {left_.data(), right_.data()};
        effect_->processReplacing(effect_, nullptr, outputs, frames);
        float peak = 0.0f;
        for (int i = 0; i < frames; ++i) {
            const float l = left_[static_cast<size_t>(i)];
            const float r = right_[static_cast<size_t>(i)];
            if (!std::isfinite(l) || !std::isfinite(r)) {
                ADD_FAILURE() << "sample " << i << " of a block of " << frames << " is " << l << ", " << r;
                return kInfinity;
            }
            peak = std::max({peak, std::fabs(l), std::fabs(r)});
        }
        return peak;
    }
    // Peak over `seconds` of output in blocks of `blockSize`.
    float renderSeconds(double seconds, float rate, int blockSize) {
        float peak = 0.0f;
        for (int64_t done = 0, total = std::llround(seconds * rate); done < total; done += blockSize)
            peak = std::max(peak, render(static_cast<int>(std::min<int64_t>(blockSize, total - done))));
        return peak;
    }

    // After all notes off (or all sound off): 3 s may ring out, then what follows must be silent.
    float peakAfterAllNotesOff(float rate, int blockSize, uint8_t controller = kAllNotesOff) {
        send(allNotesOff(controller));
        renderSeconds(3.0, rate, blockSize);
        return renderSeconds(0.1, rate, blockSize);
    }

private:
    void resizeBuffers(int frames) {
        if (left_.size() < static_cast<size_t>(frames)) {
            left_.resize(static_cast<size_t>(frames));
            right_.resize(static_cast<size_t>(frames));
        }
    }

    vst::AEffect* effect_;
    std::vector<float> left_, right_;
};

TEST(HostMisuse, ProcessingBeforeResumeGivesSilence) {
    Instance plugin;
    ASSERT_NE(plugin.effect(), nullptr);
    plugin.send(chord());
    EXPECT_EQ(plugin.render(512), 0.0f);
    plugin.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    plugin.dispatch(vst::effSetBlockSize, 0, 64);
    EXPECT_EQ(plugin.render(64), 0.0f);
    plugin.start(48000.0f, 64);
    plugin.send(chord());
    EXPECT_GT(plugin.renderSeconds(0.5, 48000.0f, 64), kSilence) << "the plug-in plays once resumed";
}

TEST(HostMisuse, RandomBlockSizesAndRatesChangedWithSuspendAndResume) {
    std::mt19937 random(20);
    std::uniform_int_distribution<int> blockSizes(1, 8192);
    const float rates[] = {22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f};
    Instance plugin;
    for (int round = 0; round < 12; ++round) {
        const float rate = rates[random() % std::size(rates)];
        const int blockSize = blockSizes(random);
        SCOPED_TRACE(std::to_string(rate) + " Hz, blocks of " + std::to_string(blockSize));
        plugin.start(rate, blockSize);
        plugin.send(chord());
        // Hosts hand over fewer frames than announced, down to one.
        for (int b = 0; b < 8; ++b) plugin.render(std::uniform_int_distribution<int>(1, blockSize)(random));
        plugin.renderSeconds(0.2, rate, blockSize);
        EXPECT_LT(plugin.peakAfterAllNotesOff(rate, blockSize), kSilence);
        plugin.stop();
    }
}

// A host thread automates every parameter with random values while the audio
// thread plays; then the host selects program 0 and switches all notes off.
// The last case also hands over blocks of random length up to 8192 frames,
// changes programs while the automation runs and plays on a second channel.
TEST(HostMisuse, AutomationFromASecondThreadWhileRenderingEndsInSilence) {
    struct Case {
        int blockSize;
        bool randomBlocksAndPrograms;
    };
    for (const Case c : {Case{512, false}, Case{37, false}, Case{8192, true}}) {
        SCOPED_TRACE(c.blockSize);
        Instance plugin;
        plugin.start(44100.0f, c.blockSize);
        std::atomic<bool> playing{true};
        std::thread automation([&] {
            std::mt19937 random(static_cast<unsigned>(c.blockSize));
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            while (playing.load()) {
                for (int id = 0; id < kHostParameters; ++id) plugin.setParameter(id, unit(random));
                std::this_thread::yield();
            }
        });
        std::mt19937 random(4);
        const auto play = [&](double seconds) {
            if (!c.randomBlocksAndPrograms) return plugin.renderSeconds(seconds, 44100.0f, c.blockSize);
            for (int64_t done = 0, total = std::llround(seconds * 44100.0); done < total;) {
                const int frames = std::uniform_int_distribution<int>(1, c.blockSize)(random);
                plugin.render(frames);
                done += frames;
            }
            return 0.0f;
        };
        for (int round = 0; round < 6; ++round) {
            plugin.send(chord());
            if (c.randomBlocksAndPrograms) {
                plugin.send(Midi().add(0, 0x91, 60, 100).add(0, 0x91, 67, 100));
                plugin.dispatch(vst::effSetProgram, 0, static_cast<intptr_t>(random() % 128));
            }
            play(0.25);
            plugin.send(allNotesOff());
            play(0.05);
        }
        playing = false;
        automation.join();
        plugin.dispatch(vst::effSetProgram, 0, 0);
        EXPECT_LT(plugin.peakAfterAllNotesOff(44100.0f, c.blockSize), kSilence);
    }
}

TEST(HostMisuse, ProgramChangesAndChunksDuringPlayback) {
    Instance plugin;
    plugin.start(44100.0f, 256);
    void* data = nullptr;
    const auto bankSize = static_cast<int32_t>(plugin.dispatch(vst::effGetChunk, 0, 0, &data));
    ASSERT_GT(bankSize, 0);
    const std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bankSize);
    const auto presetSize = static_cast<int32_t>(plugin.dispatch(vst::effGetChunk, 1, 0, &data));
    const std::vector<uint8_t> preset(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + presetSize);

    for (int round = 0; round < 16; ++round) {
        plugin.send(chord());
        plugin.render(256);
        plugin.dispatch(vst::effSetProgram, 0, (round * 37) % 128);
        plugin.render(100);
        std::vector<uint8_t> chunk = round % 2 == 0 ? preset : bank;
        plugin.dispatch(vst::effSetChunk, round % 2 == 0 ? 1 : 0, static_cast<intptr_t>(chunk.size()), chunk.data());
        plugin.renderSeconds(0.1, 44100.0f, 256);
    }
    plugin.dispatch(vst::effSetProgram, 0, 0);
    EXPECT_LT(plugin.peakAfterAllNotesOff(44100.0f, 256, kAllSoundOff), kSilence);
}

// An echo at full feedback is sound the user set: all notes off lets it ring on,
// all sound off (the panic) ends it too, within its short fade.
TEST(HostMisuse, AllSoundOffEndsEchoesThatAllNotesOffLetRingOn) {
    constexpr int kDelayOn = 237, kDelayLevel = 231, kDelaySpeed = 232, kDelayFeedback = 235;
    const struct {
        uint8_t controller;
        bool echoRingsOn;
    } cases[] = {{kAllNotesOff, true}, {kAllSoundOff, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.controller));
        Instance plugin;
        plugin.start(44100.0f, 256);
        for (const auto& [id, value] : {std::pair{kDelayOn, 1.0f}, {kDelayLevel, 1.0f}, {kDelaySpeed, 0.15f},
                                        {kDelayFeedback, 1.0f}}) {
            plugin.setParameter(id, value);
        }
        plugin.send(chord());
        plugin.renderSeconds(0.5, 44100.0f, 256);
        plugin.send(allNotesOff(c.controller));
        plugin.renderSeconds(1.0, 44100.0f, 256);
        const float peak = plugin.renderSeconds(1.0, 44100.0f, 256);
        if (c.echoRingsOn) {
            EXPECT_GT(peak, kSilence);
        } else {
            EXPECT_LT(peak, kSilence);
        }
    }
}

TEST(HostMisuse, FiftyCreateDestroyCyclesKeepMemoryFlat) {
    const auto cycle = [] {
        Instance plugin;
        plugin.start(48000.0f, 512);
        plugin.send(chord());
        plugin.render(512);
        plugin.render(512);
    };
    for (int warmUp = 0; warmUp < 3; ++warmUp) cycle();
    const size_t before = heapInUse();
    for (int c = 0; c < 50; ++c) cycle();
    const size_t after = heapInUse();
    EXPECT_LT(after, before + (1u << 20)) << "heap grew from " << before << " to " << after << " bytes";
}

TEST(HostMisuse, FourInstancesPlayAtOnceOnThreadsOfTheirOwn) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            const float rate = 44100.0f + 4000.0f * static_cast<float>(t);
            const int blockSize = 128 << t;
            Instance plugin;
            plugin.dispatch(vst::effSetProgram, 0, t * 10);
            plugin.start(rate, blockSize);
            plugin.send(chord());
            if (!std::isfinite(plugin.renderSeconds(0.5, rate, blockSize))) ++failures;
            if (plugin.peakAfterAllNotesOff(rate, blockSize) >= kSilence) ++failures;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(HostMisuse, ValuesThatAreNotNumbersChangeNothingAudible) {
    Instance plugin;
    plugin.start(44100.0f, 512);
    std::vector<float> before(kHostParameters);
    for (int id = 0; id < kHostParameters; ++id) before[static_cast<size_t>(id)] = plugin.getParameter(id);
    for (const float value : {kNaN, kInfinity, -kInfinity, -kNaN}) {
        for (int id = 0; id < kHostParameters; ++id) plugin.setParameter(id, value);
    }
    for (int id = 0; id < kHostParameters; ++id) {
        const float now = plugin.getParameter(id);
        EXPECT_TRUE(now >= 0.0f && now <= 1.0f) << "parameter " << id << " reads " << now;
        EXPECT_EQ(now, before[static_cast<size_t>(id)]) << "parameter " << id;
    }
    plugin.send(chord());
    plugin.renderSeconds(0.5, 44100.0f, 512);
    EXPECT_LT(plugin.peakAfterAllNotesOff(44100.0f, 512), kSilence);
}

// Every opcode the host may send, with arguments at and past their limits,
// a null pointer, and a pointer to writable garbage wherever the opcode's
// pointer is a buffer or record (not a window, an event list or a pointer
// the plug-in follows as a list).
TEST(HostMisuse, EveryOpcodeWithNullAndGarbagePointers) {
    Instance plugin;
    plugin.start(44100.0f, 512);
    // Garbage chunks and texts are taken as the host's word; the bank is put back afterwards.
    void* data = nullptr;
    const auto bankSize = static_cast<int32_t>(plugin.dispatch(vst::effGetChunk, 0, 0, &data));
    std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bankSize);
    std::mt19937 random(89);
    std::vector<uint8_t> garbage(1 << 16);
    const auto refill = [&] {
        for (uint8_t& byte : garbage) byte = static_cast<uint8_t>(random());
        garbage.back() = 0;  // a text must end somewhere
    };
    const int32_t indices[] = {0, 1, -1, 127, 128, 384, 385, 1 << 20, std::numeric_limits<int32_t>::min()};
    const intptr_t values[] = {0, 1, -1, 127, 128, 4096};
    const float opts[] = {0.0f, 44100.0f, kNaN, -1.0f};
    // Where the value is itself a pointer, only null or a real record will do.
    const auto valueIsPointer = [](int32_t opcode) {
        return opcode == vst::effSetSpeakerArrangement || opcode == vst::effGetSpeakerArrangement;
    };
    for (int32_t opcode = 0; opcode < 90; ++opcode) {
        if (opcode == vst::effClose || opcode == vst::effEditOpen) continue;  // closing ends the test; no window here
        SCOPED_TRACE("opcode " + std::to_string(opcode));
        for (const int32_t index : indices) {
            for (const intptr_t value : values) {
                // The sizes and rates are set apart below, with values a host may send.
                if (opcode == vst::effSetBlockSize || opcode == vst::effSetSampleRate) continue;
                if (valueIsPointer(opcode) && value != 0) continue;
                const float opt = opts[random() % std::size(opts)];
                plugin.dispatch(opcode, index, value, nullptr, opt);
                if (opcode == vst::effProcessEvents) continue;  // its pointer is a list the plug-in follows
                refill();
                const intptr_t sizeOrValue = opcode == vst::effSetChunk ? std::min<intptr_t>(std::abs(value), 4096) : value;
                plugin.dispatch(opcode, index, sizeOrValue, garbage.data(), opt);
            }
        }
        // A pointer to garbage as the value, where the value is a pointer.
        if (valueIsPointer(opcode)) {
            refill();
            plugin.dispatch(opcode, 0, reinterpret_cast<intptr_t>(garbage.data()), garbage.data() + 4096);
        }
        plugin.render(512);
    }
    for (const float rate : {0.0f, -44100.0f, kNaN, kInfinity, 1.0f, 22050.0f, 192000.0f}) {
        plugin.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
        for (const intptr_t size : {intptr_t{0}, intptr_t{-1}, intptr_t{1}, intptr_t{8192}}) {
            plugin.dispatch(vst::effSetBlockSize, 0, size);
            plugin.dispatch(vst::effMainsChanged, 0, 1);
            plugin.render(1);
            plugin.dispatch(vst::effMainsChanged, 0, 0);
        }
    }
    // Still an instrument after all that.
    plugin.start(44100.0f, 512);
    plugin.dispatch(vst::effSetChunk, 0, bankSize, bank.data());
    plugin.dispatch(vst::effSetProgram, 0, 0);
    plugin.renderSeconds(0.1, 44100.0f, 512);  // the program change fades in its own time
    plugin.send(chord());
    EXPECT_GT(plugin.renderSeconds(0.5, 44100.0f, 512), kSilence);
    EXPECT_LT(plugin.peakAfterAllNotesOff(44100.0f, 512), kSilence);
}

}  // namespace
