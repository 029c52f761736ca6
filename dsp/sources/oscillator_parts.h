// What the table oscillators with several phases share: the frequency law
// (exponential pitch or a linear frequency scale), the slow pitch drift, and
// wrapping a phase into one cycle.
#pragma once

#include <cmath>
#include <cstdint>

struct Vx_LookupTables;
class Vx_DriftGenerator;

// A phase in [0, 1), taken with a floored modulo so that negative offsets wrap
// forwards. Infinite or NaN phases become 0.
inline double wrapPhase(double phase) {
    const double fraction = phase - std::floor(phase);
    return fraction >= 0.0 && fraction < 1.0 ? fraction : 0.0;
}

// Hard sync: splits a span at every sample where the sync signal crosses zero
// upwards. Each piece is rendered with renderPiece(start, count); at a crossing
// at sample n, restart(n, fraction) gets the fraction of a sample that has
// passed since the crossing, current / (current - previous).
template <class Value, class RenderPiece, class Restart>
void renderInSyncPieces(const float* sync, Value& previous, int position, int count, RenderPiece renderPiece,
                        Restart restart) {
    const int end = position + count;
    int pieceStart = position;
    Value last = previous;
    for (int n = position; n < end; ++n) {
        const Value current = sync[n];
        if (last <= Value{0} && current > Value{0}) {
            if (n > pieceStart) renderPiece(pieceStart, n - pieceStart);
            restart(n, current / (current - last));
            pieceStart = n;
        }
        last = current;
    }
    previous = last;
    renderPiece(pieceStart, end - pieceStart);
}

// How a pitch input becomes a frequency: a pitch value (0 = 13.75 Hz, +0.1 per
// octave), or a linear value of 10 Hz or 10000 Hz per unit.
class Vx_FrequencyLaw {
public:
    enum Mode : int32_t { kExponential = 0, kLinearTenHz = 2 };  // any other mode: 10000 Hz per unit

    void set(int32_t mode, int internalRate);
    // Hz for band limiting; never NaN.
    float hz(float pitch) const;
    // Cycles per internal sample; never NaN.
    double increment(const Vx_LookupTables& tables, float pitch) const;

private:
    bool exponential_ = true;
    float hzPerUnit_ = 10.0f;
    double incrementPerUnit_ = 0.0;
};

// Slow random pitch drift: once per engine buffer the multiplier glides one
// step towards a target 1 + r * depth (r in [-0.5, 0.5)), and every period a
// new target is drawn. With depth 0 the multiplier is exactly 1.
class Vx_OscillatorDrift {
public:
    void reset(int internalRate, int bufferLength);
    void setDepth(float eventValue);
    void setRate(float eventValue, int internalRate, int bufferLength);
    // Steps the drift at the start of each engine buffer (position 0) only.
    void advance(int position, Vx_DriftGenerator& generator);
    double multiplier() const { return value_; }

private:
    float depth_ = 0.0f;
    double value_ = 1.0;
    double step_ = 0.0;
    int period_ = 1;  // in buffers
    int countdown_ = 0;
};
