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
    makeBanks();
    client_.sendAllEngineValues();
}

void Vx_Engine::setVoiceLayout(int firstIndex, int copies, int modulesPerCopy) {
    voiceLayout_ = {firstIndex, copies, modulesPerCopy};
}

// Every voice's module m is a copy of voice 0's: same kind, own voice number.
bool Vx_Engine::voiceLayoutHolds() const {
    const VoiceLayout& layout = voiceLayout_;
    if (layout.copies < 2 || layout.modulesPerCopy < 1 || layout.firstIndex < 0) return false;
    if (layout.firstIndex + layout.copies * layout.modulesPerCopy > moduleCount_) return false;
    for (int v = 0; v < layout.copies; ++v) {
        for (int m = 0; m < layout.modulesPerCopy; ++m) {
            const Vx_ModuleBase* copy = modules_[layout.firstIndex + layout.modulesPerCopy * v + m];
            if (copy->voiceNumber() != v || copy->instanceCode() != modules_[layout.firstIndex + m]->instanceCode()) {
                return false;
            }
        }
    }
    return true;
}

// Runs on the host's main thread with the graph build: banks allocate here.
void Vx_Engine::makeBanks() {
    if (!voiceLayoutHolds()) return;
    const VoiceLayout& layout = voiceLayout_;
    std::array<Vx_ModuleBase*, kMaxModules> copies{};
    for (int m = 0; m < layout.modulesPerCopy && bankCount_ < kMaxBanks; ++m) {
        for (int v = 0; v < layout.copies; ++v) copies[v] = modules_[layout.firstIndex + layout.modulesPerCopy * v + m];
        std::unique_ptr<Vx_ModuleBank> bank =
            modules_[layout.firstIndex + m]->makeBank({copies.data(), static_cast<std::size_t>(layout.copies)});
        if (bank != nullptr) banks_[bankCount_++] = {m, std::move(bank)};
    }
}

void Vx_Engine::destroyGraph() {
    for (int i = moduleCount_ - 1; i >= 0; --i) {
        modules_[i]->release();
        delete modules_[i];
        modules_[i] = nullptr;
    }
    for (int b = 0; b < bankCount_; ++b) banks_[b] = {};
    bankCount_ = 0;
    voiceLayout_ = {};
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
    if (bankCount_ == 0) {
        runModules(0, moduleCount_);
        return;
    }
    // With banks the voice block runs in bands: every voice's modules before
    // a banked column (in voice order), then the bank, then the next band.
    // Within a band the order is the one the table gives, so the voices'
    // oscillators still draw from the shared drift and random generators in
    // the same order; a kind offers a bank only where what follows its column
    // shares nothing between voices.
    const VoiceLayout& layout = voiceLayout_;
    runModules(0, layout.firstIndex);
    int column = 0;
    for (int b = 0; b < bankCount_; ++b) {
        runVoiceBand(column, banks_[b].column);
        banks_[b].bank->processChunk(position_, chunk);
        column = banks_[b].column + 1;
    }
    runVoiceBand(column, layout.modulesPerCopy);
    runModules(layout.firstIndex + layout.copies * layout.modulesPerCopy, moduleCount_);
}

inline void Vx_Engine::runModules(int first, int end) {
    for (int i = first; i < end; ++i) {
        if (stateWords_[i] == 0 || eventTails_[i] != nullptr) modules_[i]->process(position_, chunkLength_);
    }
}

void Vx_Engine::runVoiceBand(int firstColumn, int endColumn) {
    if (firstColumn >= endColumn) return;
    const VoiceLayout& layout = voiceLayout_;
    for (int v = 0; v < layout.copies; ++v) {
        const int base = layout.firstIndex + layout.modulesPerCopy * v;
        runModules(base + firstColumn, base + endColumn);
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
