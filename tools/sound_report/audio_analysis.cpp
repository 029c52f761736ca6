#include "tools/sound_report/audio_analysis.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <ebur128.h>
#include <fftw3.h>

namespace sound_report {

namespace {

constexpr double kTiny = 1e-30;

double toDb(double power) { return 10.0 * std::log10(power + kTiny); }

std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

// Power spectra of Hann-windowed frames of the mono sum. FFTW plans are made
// under a lock (its planner is not thread-safe); executing them is.
class FrameSpectra {
public:
    explicit FrameSpectra(int size) : size_(size), window_(static_cast<size_t>(size)) {
        for (int i = 0; i < size; ++i) window_[static_cast<size_t>(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / size));
        input_.reset(fftwf_alloc_real(static_cast<size_t>(size)));
        output_.reset(fftwf_alloc_complex(static_cast<size_t>(size / 2 + 1)));
        const std::lock_guard lock(plannerLock());
        plan_ = fftwf_plan_dft_r2c_1d(size, input_.get(), output_.get(), FFTW_ESTIMATE);
        if (plan_ == nullptr) throw std::runtime_error("FFTW could not plan a transform");
    }
    ~FrameSpectra() {
        const std::lock_guard lock(plannerLock());
        fftwf_destroy_plan(plan_);
    }
    FrameSpectra(const FrameSpectra&) = delete;
    FrameSpectra& operator=(const FrameSpectra&) = delete;

    int size() const { return size_; }
    int bins() const { return size_ / 2 + 1; }
    double binHz(int sampleRate) const { return double(sampleRate) / size_; }

    // Power of each bin for the frame starting at `start`, scaled so that a
    // full-scale sine reads 1.0 at its bin.
    const std::vector<float>& power(const StereoAudio& audio, int64_t start) {
        for (int i = 0; i < size_; ++i) {
            const int64_t at = start + i;
            const float x = at >= 0 && at < audio.frames()
                                ? 0.5f * (audio.left[static_cast<size_t>(at)] + audio.right[static_cast<size_t>(at)])
                                : 0.0f;
            input_.get()[i] = x * window_[static_cast<size_t>(i)];
        }
        fftwf_execute(plan_);
        power_.resize(static_cast<size_t>(bins()));
        const double scale = 4.0 / size_;  // Hann: a full-scale sine peaks at size / 4
        for (int k = 0; k < bins(); ++k) {
            const double re = output_.get()[k][0] * scale, im = output_.get()[k][1] * scale;
            power_[static_cast<size_t>(k)] = float(re * re + im * im);
        }
        return power_;
    }

private:
    struct FftwFree {
        void operator()(void* p) const { fftwf_free(p); }
    };
    int size_;
    std::vector<float> window_;
    std::unique_ptr<float, FftwFree> input_;
    std::unique_ptr<fftwf_complex, FftwFree> output_;
    fftwf_plan plan_ = nullptr;
    std::vector<float> power_;
};

// Mean power of the bins whose centres lie in [low, high); the nearest bin when none does.
double bandPower(const std::vector<float>& power, double binHz, double low, double high) {
    const int first = static_cast<int>(std::ceil(low / binHz));
    const int last = std::min(static_cast<int>(std::ceil(high / binHz)), static_cast<int>(power.size()));
    if (first >= last) {
        const int nearest = std::clamp(static_cast<int>(std::lround(std::sqrt(low * high) / binHz)), 0,
                                       static_cast<int>(power.size()) - 1);
        return power[static_cast<size_t>(nearest)];
    }
    double sum = 0.0;
    for (int k = first; k < last; ++k) sum += power[static_cast<size_t>(k)];
    return sum / (last - first);
}

}  // namespace

int64_t countAndClearNonFinite(StereoAudio& audio) {
    int64_t count = 0;
    for (auto* channel : {&audio.left, &audio.right})
        for (float& sample : *channel)
            if (!std::isfinite(sample)) {
                sample = 0.0f;
                ++count;
            }
    return count;
}

Loudness measureLoudness(const StereoAudio& audio) {
    ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(audio.sampleRate),
                                        EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);
    if (state == nullptr) throw std::runtime_error("libebur128 could not start");
    std::vector<float> interleaved(static_cast<size_t>(2 * audio.frames()));
    for (size_t i = 0; i < audio.left.size(); ++i) {
        interleaved[2 * i] = audio.left[i];
        interleaved[2 * i + 1] = audio.right[i];
    }
    ebur128_add_frames_float(state, interleaved.data(), static_cast<size_t>(audio.frames()));
    Loudness result;
    double value = 0.0;
    if (ebur128_loudness_global(state, &value) == EBUR128_SUCCESS && std::isfinite(value)) result.integratedLufs = value;
    double truePeak = 0.0, samplePeak = 0.0;
    for (unsigned channel = 0; channel < 2; ++channel) {
        if (ebur128_true_peak(state, channel, &value) == EBUR128_SUCCESS) truePeak = std::max(truePeak, value);
        if (ebur128_sample_peak(state, channel, &value) == EBUR128_SUCCESS) samplePeak = std::max(samplePeak, value);
    }
    ebur128_destroy(&state);
    result.truePeakDbtp = truePeak > 0.0 ? 20.0 * std::log10(truePeak) : -200.0;
    result.samplePeak = samplePeak;
    return result;
}

double spectralCentroidHz(const StereoAudio& audio) {
    FrameSpectra spectra(2048);
    const int hop = spectra.size() / 2;
    struct FrameFacts {
        double energy, centroid;
    };
    std::vector<FrameFacts> frames;
    for (int64_t start = 0; start + spectra.size() <= audio.frames(); start += hop) {
        const auto& power = spectra.power(audio, start);
        double energy = 0.0, weighted = 0.0, magnitudeSum = 0.0;
        for (size_t k = 1; k < power.size(); ++k) {
            const double magnitude = std::sqrt(double(power[k]));
            energy += power[k];
            magnitudeSum += magnitude;
            weighted += magnitude * double(k) * spectra.binHz(audio.sampleRate);
        }
        frames.push_back({energy, magnitudeSum > 0.0 ? weighted / magnitudeSum : 0.0});
    }
    double loudest = 0.0;
    for (const auto& frame : frames) loudest = std::max(loudest, frame.energy);
    double sum = 0.0, weights = 0.0;
    for (const auto& frame : frames) {
        if (frame.energy < loudest * 1e-6 || frame.energy <= 0.0) continue;
        sum += frame.energy * frame.centroid;
        weights += frame.energy;
    }
    return weights > 0.0 ? sum / weights : 0.0;
}

double Envelope::peakDb() const {
    return levelDb.empty() ? toDb(0.0) : *std::max_element(levelDb.begin(), levelDb.end());
}

Envelope levelEnvelope(const StereoAudio& audio) {
    Envelope envelope;
    const auto window = static_cast<int64_t>(std::lround(envelope.windowSeconds * audio.sampleRate));
    for (int64_t start = 0; start < audio.frames(); start += window) {
        const int64_t end = std::min(start + window, audio.frames());
        double sum = 0.0;
        for (int64_t i = start; i < end; ++i) {
            const double l = audio.left[static_cast<size_t>(i)], r = audio.right[static_cast<size_t>(i)];
            sum += 0.5 * (l * l + r * r);
        }
        envelope.levelDb.push_back(toDb(sum / double(end - start)));
    }
    return envelope;
}

double attackSeconds(const Envelope& envelope, double noteOn, double noteOff) {
    const auto size = static_cast<int64_t>(envelope.levelDb.size());
    const int64_t first = std::clamp<int64_t>(static_cast<int64_t>(noteOn / envelope.windowSeconds), 0, size);
    const int64_t last = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(noteOff / envelope.windowSeconds)), first, size);
    if (first == last) return -1.0;
    const auto begin = envelope.levelDb.begin() + first, end = envelope.levelDb.begin() + last;
    const double highest = *std::max_element(begin, end);
    if (highest < kSilenceDbfs) return -1.0;
    const auto reached = std::find_if(begin, end, [highest](double level) { return level >= highest - 3.0; });
    return std::max(0.0, double(reached - envelope.levelDb.begin() + 1) * envelope.windowSeconds - noteOn);
}

double releaseSeconds(const Envelope& envelope, double noteOff) {
    const double threshold = std::max(envelope.peakDb() - kReleaseDropDb, kSilenceDbfs);
    const auto lastLoud = std::find_if(envelope.levelDb.rbegin(), envelope.levelDb.rend(),
                                       [threshold](double level) { return level > threshold; });
    if (lastLoud == envelope.levelDb.rend()) return 0.0;
    if (lastLoud == envelope.levelDb.rbegin()) return -1.0;  // still sounding at the end
    const double endOfSound = double(envelope.levelDb.rend() - lastLoud) * envelope.windowSeconds;
    return std::max(0.0, endOfSound - noteOff);
}

bool endsInSilence(const StereoAudio& audio, double seconds) {
    const double limit = std::pow(10.0, kSilenceDbfs / 20.0);
    const auto count = std::min<int64_t>(audio.frames(), std::llround(seconds * audio.sampleRate));
    for (int64_t i = audio.frames() - count; i < audio.frames(); ++i)
        if (std::abs(audio.left[static_cast<size_t>(i)]) >= limit || std::abs(audio.right[static_cast<size_t>(i)]) >= limit)
            return false;
    return true;
}

SpectralEnvelope spectralEnvelope(const StereoAudio& audio, double loudnessLufs, double seconds) {
    constexpr int kBands = 20;
    constexpr double kLowHz = 80.0, kHighHz = 16000.0;
    FrameSpectra spectra(2048);
    SpectralEnvelope result;
    result.bands = kBands;
    result.frames = static_cast<int>(seconds * audio.sampleRate / spectra.size());
    const double reference = std::isfinite(loudnessLufs) && loudnessLufs > -100.0 ? loudnessLufs : 0.0;
    for (int f = 0; f < result.frames; ++f) {
        const auto& power = spectra.power(audio, int64_t(f) * spectra.size());
        for (int b = 0; b < kBands; ++b) {
            const double low = kLowHz * std::pow(kHighHz / kLowHz, double(b) / kBands);
            const double high = kLowHz * std::pow(kHighHz / kLowHz, double(b + 1) / kBands);
            result.levelDb.push_back(float(toDb(bandPower(power, spectra.binHz(audio.sampleRate), low, high)) - reference));
        }
    }
    return result;
}

double spectralDistanceDb(const SpectralEnvelope& a, const SpectralEnvelope& b) {
    constexpr float kRangeDb = 60.0f;  // cells further below the loudest cell count as silent
    if (a.levelDb.size() != b.levelDb.size() || a.levelDb.empty()) return INFINITY;
    const float floorA = *std::max_element(a.levelDb.begin(), a.levelDb.end()) - kRangeDb;
    const float floorB = *std::max_element(b.levelDb.begin(), b.levelDb.end()) - kRangeDb;
    double sum = 0.0;
    int64_t cells = 0;
    for (size_t i = 0; i < a.levelDb.size(); ++i) {
        const float x = std::max(a.levelDb[i], floorA), y = std::max(b.levelDb[i], floorB);
        if (x <= floorA && y <= floorB) continue;
        sum += double(x - y) * double(x - y);
        ++cells;
    }
    return cells > 0 ? std::sqrt(sum / double(cells)) : 0.0;
}

Spectrogram spectrogram(const StereoAudio& audio, int columns, int rows) {
    constexpr double kLowHz = 30.0, kHighHz = 20000.0;
    FrameSpectra spectra(2048);
    Spectrogram picture;
    picture.columns = columns;
    picture.rows = rows;
    picture.levelDb.reserve(static_cast<size_t>(columns * rows));
    const double binHz = spectra.binHz(audio.sampleRate);
    for (int c = 0; c < columns; ++c) {
        const auto centre = static_cast<int64_t>(double(c) / columns * double(audio.frames()));
        const auto& power = spectra.power(audio, centre - spectra.size() / 2);
        for (int r = 0; r < rows; ++r) {
            const double low = kLowHz * std::pow(kHighHz / kLowHz, double(r) / rows);
            const double high = kLowHz * std::pow(kHighHz / kLowHz, double(r + 1) / rows);
            picture.levelDb.push_back(float(toDb(bandPower(power, binHz, low, high))));
        }
    }
    return picture;
}

}  // namespace sound_report
