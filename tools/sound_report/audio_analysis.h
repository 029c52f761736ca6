// Measurements of a rendered stereo signal: EBU R128 loudness and true peak
// (libebur128), spectral centroid, attack and release times, silence, and a
// spectral envelope for comparing programs.
#pragma once

#include <cstdint>
#include <vector>

namespace sound_report {

struct StereoAudio {
    int sampleRate = 44100;
    std::vector<float> left;
    std::vector<float> right;

    int64_t frames() const { return static_cast<int64_t>(left.size()); }
};

inline constexpr double kSilenceDbfs = -80.0;       // what counts as silent
inline constexpr double kReleaseDropDb = 60.0;      // release ends this far below the peak

// Non-finite samples are counted and then replaced by 0, so the other
// measurements stay meaningful.
int64_t countAndClearNonFinite(StereoAudio& audio);

struct Loudness {
    double integratedLufs = -200.0;  // -200 when the gate lets nothing through
    double truePeakDbtp = -200.0;
    double samplePeak = 0.0;         // linear
};
Loudness measureLoudness(const StereoAudio& audio);

// Mean frequency weighted by magnitude over the frames that sound (within
// 60 dB of the loudest frame), weighted by frame energy.
double spectralCentroidHz(const StereoAudio& audio);

// Short-term level (RMS of 5 ms windows, both channels) in dBFS.
struct Envelope {
    double windowSeconds = 0.005;
    std::vector<double> levelDb;
    double peakDb() const;
};
Envelope levelEnvelope(const StereoAudio& audio);

// Time from noteOn until the level first comes within 3 dB of its highest
// value before noteOff; -1 when nothing sounds there.
double attackSeconds(const Envelope& envelope, double noteOn, double noteOff);
// Time from noteOff until the level stays below the peak less 60 dB (or
// below -80 dBFS, whichever is higher); -1 when it never does.
double releaseSeconds(const Envelope& envelope, double noteOff);
// Whether the last `seconds` of the signal are below -80 dBFS.
bool endsInSilence(const StereoAudio& audio, double seconds);

// Band levels (dB re the signal's loudness) over time: a coarse picture of
// the sound that ignores its overall level.
struct SpectralEnvelope {
    int bands = 0;
    int frames = 0;
    std::vector<float> levelDb;  // frame-major
};
SpectralEnvelope spectralEnvelope(const StereoAudio& audio, double loudnessLufs, double seconds);
// RMS difference in dB over the cells where either envelope sounds; 0 for
// identical sounds.
double spectralDistanceDb(const SpectralEnvelope& a, const SpectralEnvelope& b);

// Magnitudes in dBFS on a log-frequency grid, for a picture.
struct Spectrogram {
    int columns = 0;
    int rows = 0;
    std::vector<float> levelDb;  // column-major: column c, row r (0 = lowest frequency) at c * rows + r
};
Spectrogram spectrogram(const StereoAudio& audio, int columns, int rows);

}  // namespace sound_report
