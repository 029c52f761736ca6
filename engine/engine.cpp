#include "engine/engine.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Internal rate for a host rate: four times its integer part.
int internalRateFor(double hostRate) {
    if (!(hostRate > 0.0) || hostRate > 1.0e7) return 0;
    return Vx_Engine::kOversampling * static_cast<int>(hostRate);
}

// Buffer length for a host block size: 4n, kept within [4, 512].
int bufferLengthFor(int hostFrames) {
    const int frames = std::clamp(hostFrames, 1, Vx_Engine::kMaxChunk / Vx_Engine::kOversampling);
    return Vx_Engine::kOversampling * frames;
}

void zero(float* samples, int frames) { std::fill(samples, samples + frames, 0.0f); }

}  // namespace

Vx_Engine::Vx_Engine(Vx_EngineClient& client, double hostSampleRate, std::size_t eventPoolSize)
    : client_(client), eventPool_(eventPoolSize) {
    stateWords_.fill(kAsleep | kParked);
    requestedRate_ = internalRateFor(hostSampleRate);
    applyRate(requestedRate_ > 0 ? requestedRate_ : kOversampling * kDefaultHostRate);
    bufferLength_ = requestedLength_;
}

Vx_Engine::~Vx_Engine() { destroyGraph(); }

void Vx_Engine::applyRate(int internalRate) {
    internalRate_ = internalRate;
    if (tables_.builtForRate != internalRate) tables_.build(internalRate);
}

void Vx_Engine::setSampleRate(double hostRate) {
    requestedRate_ = internalRateFor(hostRate);
    // Without a graph nothing reads the tables, so the new rate applies at once.
    if (moduleCount_ == 0 && requestedRate_ >= 200) applyRate(requestedRate_);
}

void Vx_Engine::setBlockSize(int hostFrames) {
    requestedLength_ = bufferLengthFor(hostFrames);
    if (moduleCount_ == 0) bufferLength_ = requestedLength_;
}

void Vx_Engine::suspend() {
    suspended_ = -1;
    for (int i = 0; i < moduleCount_; ++i) modules_[i]->suspend();
    client_.resetKeyboardDisplay();
    // Pending events keep their distance from the clock, so a note-off that
    // was due shortly after the suspend is still due shortly after the resume.
    const EngineTime offset = clock_ - 1;
    for (int i = 0; i < moduleCount_; ++i) modules_[i]->rebasePendingEvents(offset, 0);
    clock_ = 1;
    position_ = 0;
    hostIdle_ = -1;
}

void Vx_Engine::resume() {
    // A host that never told its rate gets 44.1 kHz rather than a rate that
    // would put every pitch and time out of tune.
    const int rate = requestedRate_ >= 200 ? requestedRate_ : kOversampling * kDefaultHostRate;
    const bool changed = moduleCount_ == 0 || rate != builtRate_ || requestedLength_ != builtLength_;
    if (changed) {
        applyRate(rate);
        bufferLength_ = requestedLength_;
        rebuild();
    } else {
        for (int i = 0; i < moduleCount_; ++i) modules_[i]->resume();
    }
    suspended_ = 0;
}

void Vx_Engine::rebuild() {
    builtRate_ = internalRate_;
    builtLength_ = bufferLength_;
    destroyGraph();
    position_ = 0;
    hostIdle_ = 1;
    jumpMarker_ = -1;
    buildAndStartGraph();
}

void Vx_Engine::buildAndStartGraph() {
    if (!client_.buildGraph(*this) || moduleCount_ == 0) {
        // An incomplete graph would leave dangling inputs: run none at all.
        destroyGraph();
        return;
    }
    for (int i = 0; i < moduleCount_; ++i) modules_[i]->start();
    client_.sendAllEngineValues();
}

void Vx_Engine::destroyGraph() {
    for (int i = moduleCount_ - 1; i >= 0; --i) {
        modules_[i]->release();
        delete modules_[i];
        modules_[i] = nullptr;
    }
    moduleCount_ = 0;
    stateWords_.fill(kAsleep | kParked);
    eventTails_.fill(nullptr);
}

void Vx_Engine::processBlock(float* const* outputs, int frames) {
    if (frames <= 0) return;
    float* left = outputs[0];
    float* right = outputs[1];
    if (moduleCount_ == 0) {
        zero(left, frames);
        zero(right, frames);
        return;
    }
    blockStartClock_ = clock_;
    int remaining = frames;
    int out = 0;
    while (remaining > 0) {
        int chunk = std::min(remaining, kMaxChunk / kOversampling) * kOversampling;
        if (position_ + chunk > bufferLength_) chunk = bufferLength_ - position_;
        runChunk(chunk);
        decimateChunk(outputs, out, chunk);
        position_ += chunk;
        clock_ += static_cast<EngineTime>(chunk);
        if (position_ >= bufferLength_) position_ = 0;
        remaining -= chunk / kOversampling;
        out += chunk / kOversampling;
        hostIdle_ = 0;
        jumpMarker_ = 0;
    }
    applyFade(left, right, frames);
    flushMidiOut();
    checkMpeMode();
}

void Vx_Engine::runChunk(int chunk) {
    chunkLength_ = chunk;
    for (int i = 0; i < moduleCount_; ++i) {
        if (stateWords_[i] == 0 || eventTails_[i] != nullptr) modules_[i]->process(position_, chunk);
    }
}

void Vx_Engine::decimateChunk(float* const* outputs, int outOffset, int chunk) {
    Vx_ModuleBase* output = modules_[moduleCount_ - 1];
    for (int ch = 0; ch < 2; ++ch) {
        float* host = outputs[ch] + outOffset;
        const float* source = output->outputBuffer(ch);
        const int frames = chunk / kOversampling;
        if (source == nullptr) {
            zero(host, frames);
            continue;
        }
        source += position_;
        int k = 0;
#if defined(__SSE2__)
        // Four frames at a time: the same pairwise sums, in SSE registers.
        for (; k + 4 <= frames; k += 4, source += 4 * kOversampling) {
            const __m128 f0 = _mm_loadu_ps(source);
            const __m128 f1 = _mm_loadu_ps(source + 4);
            const __m128 f2 = _mm_loadu_ps(source + 8);
            const __m128 f3 = _mm_loadu_ps(source + 12);
            // (s0 + s1, s2 + s3) of frames 0 and 1, then of frames 2 and 3.
            const __m128 pairs01 = _mm_add_ps(_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(2, 0, 2, 0)),
                                              _mm_shuffle_ps(f0, f1, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m128 pairs23 = _mm_add_ps(_mm_shuffle_ps(f2, f3, _MM_SHUFFLE(2, 0, 2, 0)),
                                              _mm_shuffle_ps(f2, f3, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m128 sum = _mm_add_ps(_mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(2, 0, 2, 0)),
                                          _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(3, 1, 3, 1)));
            // x - x is 0 only for a finite x.
            const __m128 finite = _mm_cmpeq_ps(_mm_sub_ps(sum, sum), _mm_setzero_ps());
            _mm_storeu_ps(host + k, _mm_and_ps(finite, _mm_mul_ps(sum, _mm_set1_ps(0.25f))));
        }
#endif
        for (; k < frames; ++k, source += kOversampling) {
            const float sum = (source[0] + source[1]) + (source[2] + source[3]);
            // NaN never leaves the plug-in; a module that went non-finite is heard as silence.
            host[k] = std::isfinite(sum) ? 0.25f * sum : 0.0f;
        }
    }
}

void Vx_Engine::beginProgramChange(int program) {
    if (program < 0 || program >= kProgramCount) return;
    pendingProgram_ = program;
    if (hostIdle_ != 0) {
        loadProgramNow(program);
        return;
    }
    fadeStep_ = 1000.0f / (static_cast<float>(internalRate_) * 21.0f);
    fadeState_ = kFadeOut;
}

void Vx_Engine::loadProgramNow(int program) {
    loading_ = -1;
    jumpMarker_ = -1;
    client_.loadProgram(program);
    loading_ = 0;
}

void Vx_Engine::applyFade(float* left, float* right, int frames) {
    if (fadeState_ == kFadeOut) {
        fadeOut(left, right, frames);
    } else if (fadeState_ == kFadeIn) {
        fadeIn(left, right, frames);
    }
}

void Vx_Engine::fadeOut(float* left, float* right, int frames) {
    if (fadeGain_ == 1.0f) {
        // The block that starts the change plays at full level and silences the notes.
        fadeGain_ = 1.0f - fadeStep_;
        client_.sendAllNotesOff(0);
        client_.resetKeyboardDisplay();
        return;
    }
    float gain = fadeGain_;
    for (int k = 0; k < frames; ++k) {
        if (gain > 0.0f) {
            gain -= fadeStep_;
            if (gain < 0.0f) gain = 0.0f;
        }
        left[k] *= gain;
        right[k] *= gain;
    }
    fadeGain_ = gain;
    if (gain == 0.0f) {
        loadProgramNow(pendingProgram_);
        fadeState_ = kFadeIn;
    }
}

void Vx_Engine::fadeIn(float* left, float* right, int frames) {
    float gain = fadeGain_;
    for (int k = 0; k < frames; ++k) {
        gain += fadeStep_;
        if (gain > 1.0f) gain = 1.0f;
        left[k] *= gain;
        right[k] *= gain;
    }
    fadeGain_ = gain;
    if (gain == 1.0f) fadeState_ = kFadeNone;
}

bool Vx_Engine::queueMidiOut(const Vx_MidiOutEvent& event) {
    if (midiOutCount_ >= kMidiOutCapacity) return false;
    midiOut_[midiOutCount_++] = event;
    return true;
}

void Vx_Engine::flushMidiOut() {
    if (midiOutCount_ == 0) return;
    client_.sendMidiToHost(midiOut_.data(), midiOutCount_);
    midiOutCount_ = 0;
}

void Vx_Engine::checkMpeMode() {
    if (mpeMode_ == lastMpeMode_) return;
    lastMpeMode_ = mpeMode_;
    client_.mpeModeChanged(mpeMode_);
}
