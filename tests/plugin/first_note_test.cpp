// A note from MIDI to the plug-in's outputs through the whole graph: the
// pitch and level of one note with "Initialize*", and a chord on all voices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "support/plugin_fixture.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 256;

class FirstNote : public ::testing::Test {
protected:
    void SetUp() override {
        plugin->setSampleRate(static_cast<float>(kRate));
        plugin->setBlockSize(kBlock);
        plugin->setProgram(127);
        plugin->resume();
        render(8);
    }
    void play(std::vector<MidiList::Message> messages) {
        MidiList list(std::move(messages));
        plugin->processEvents(list.get());
    }
    // Renders blocks and returns the left channel.
    std::vector<float> render(int blocks) {
        std::vector<float> left(kBlock), right(kBlock), all;
        float* outputs[] = {left.data(), right.data()};
        for (int b = 0; b < blocks; ++b) {
            plugin->processReplacing(nullptr, outputs, kBlock);
            all.insert(all.end(), left.begin(), left.end());
            for (int i = 0; i < kBlock; ++i) {
                finite = finite && std::isfinite(left[static_cast<std::size_t>(i)]) &&
                         std::isfinite(right[static_cast<std::size_t>(i)]);
                peak = std::max({peak, std::abs(left[static_cast<std::size_t>(i)]),
                                 std::abs(right[static_cast<std::size_t>(i)])});
            }
        }
        return all;
    }

    std::unique_ptr<Vx_DSP_VST> plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);
    bool finite = true;
    float peak = 0.0f;
};

double rms(const std::vector<float>& signal) {
    double sum = 0.0;
    for (float v : signal) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(signal.size()));
}

// The fundamental's frequency near an expected one, from how far the phase of
// that frequency moves between the two halves of the signal (good to within
// half a hertz of the expectation over a two-second signal).
double measuredHz(const std::vector<float>& signal, double expected) {
    const std::size_t half = signal.size() / 2;
    auto phaseAt = [&](std::size_t start) {
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < half; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / half);
            sum += static_cast<double>(signal[start + i]) * window * std::polar(1.0, -2.0 * std::numbers::pi * expected * t);
        }
        return std::arg(sum);
    };
    const double seconds = static_cast<double>(half) / kRate;
    // A tone at exactly the expected frequency advances by 2 pi f T from one half to the next.
    const double advance = phaseAt(half) - phaseAt(0) - 2.0 * std::numbers::pi * expected * seconds;
    const double drift = std::remainder(advance, 2.0 * std::numbers::pi);
    return expected + drift / (2.0 * std::numbers::pi * seconds);
}

TEST_F(FirstNote, A4SoundsAt440Hertz) {
    play({{0, 0x90, 69, 100}});
    render(40);  // past the attack
    const std::vector<float> held = render(2 * kRate / kBlock);
    EXPECT_TRUE(finite);
    EXPECT_GT(rms(held), 0.01);
    EXPECT_LT(rms(held), 1.0);
    EXPECT_NEAR(measuredHz(held, 440.0), 440.0, 0.1);
}

TEST_F(FirstNote, EightNoteChordSoundsOnEightVoicesWithoutNaN) {
    std::vector<MidiList::Message> chord;
    for (int n = 0; n < 8; ++n) chord.push_back({n, 0x90, 48 + 5 * n, 110});
    play(chord);
    const std::vector<float> sound = render(2 * kRate / kBlock);
    EXPECT_TRUE(finite);
    EXPECT_GT(rms(sound), 0.02);
    std::vector<MidiList::Message> release;
    for (int n = 0; n < 8; ++n) release.push_back({0, 0x80, 48 + 5 * n, 0});
    play(release);
    const std::vector<float> tail = render(3 * kRate / kBlock);
    EXPECT_TRUE(finite);
    EXPECT_LT(rms(std::vector<float>(tail.end() - kRate / 2, tail.end())), 1e-4);  // and it stops
}

// The voice amplifier runs at twice unity at default settings, so the
// program's own level has to leave room for eight voices at once.
TEST_F(FirstNote, EightNotesAtFullVelocityStayBelowFullScale) {
    std::vector<MidiList::Message> chord;
    for (const int key : {36, 48, 55, 60, 64, 67, 72, 84}) chord.push_back({0, 0x90, key, 127});
    play(chord);
    render(2 * kRate / kBlock);
    EXPECT_TRUE(finite);
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 1.0f);
}

}  // namespace
