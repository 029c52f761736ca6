/*
 * Events update the selection, the settings and the candidates. Most of them re-arm a render
 * routine that computes one result, sends it on output 0 through valueEventFor and puts the module
 * back to sleep. start arms computeAndEmit, so the first render emits the result of the initial
 * settings. The enable setting decides whether the full formula or only the offset goes out.
 */
#include "engine/glue/Float_Converter_Switch.h"

#include <cmath>

#include "engine/glue/FixedValueToINT_FLOAT.h"

namespace {
constexpr float kDisplayUnits = 10.0f;  // engine values are a tenth of the display value
constexpr float kSemitone = 1.0f / 12.0f;
}  // namespace

Vx_DSP_Float_Converter_Switch::Vx_DSP_Float_Converter_Switch(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock) {}

void Vx_DSP_Float_Converter_Switch::setInput(int port, float* pointer) {
    Vx_ModuleBase::setInput(port, pointer);
    // Connecting the semitone port sets the 1/12 step before any event arrives on it.
    if (port == kSemitoneStepPort) step_ = kSemitone;
}

void Vx_DSP_Float_Converter_Switch::start() {
    changeOnly_ = 0;
    setRender(&Vx_DSP_Float_Converter_Switch::computeAndEmit);
}

void Vx_DSP_Float_Converter_Switch::handleEvent(const Vx_Event& event, int /*position*/) {
    switch (event.port) {
        case kSelectPort:
            // The index reads an array: anything outside it selects nothing.
            selected_ = event.integer >= 0 && event.integer < kCandidates ? event.integer : kNoSelection;
            break;
        case kScalePort: scale_ = event.value * kDisplayUnits; break;
        case kOffsetPort: offset_ = event.value * kDisplayUnits; break;
        case kEnablePort: enable_ = event.integer; break;
        case kStepPort: step_ = event.value; break;
        case kSemitoneStepPort: step_ = kSemitone; break;
        // Returns without re-arming: changing this setting emits nothing.
        case kChangeOnlyPort: changeOnly_ = event.integer; return;
        default:
            // Ports that are neither settings nor candidates are ignored.
            if (event.port < kFirstCandidatePort || event.port >= kEndCandidatePort) return;
            if (!storeCandidate(event.port - kFirstCandidatePort, event.value)) return;
            break;
    }
    armOutput();
}

bool Vx_DSP_Float_Converter_Switch::storeCandidate(int index, float value) {
    // The value is always stored, even when nothing is emitted, so a later selection reads the
    // newest value.
    const bool unchanged = candidates_[index] == value;
    candidates_[index] = value;
    // Example: with change-only on and candidate 3 selected, 0.5 arriving again on candidate 3
    // returns false. Any candidate that is not selected also returns false.
    return index == selected_ && !(changeOnly_ != 0 && unchanged);
}

void Vx_DSP_Float_Converter_Switch::armOutput() {
    if (enable_ != 0) {
        // enable_ starts at -1, so the full formula is used until an event sets enable to 0.
        setRender(&Vx_DSP_Float_Converter_Switch::computeAndEmit);
    } else {
        setRender(&Vx_DSP_Float_Converter_Switch::emitOffset);
    }
}

void Vx_DSP_Float_Converter_Switch::computeAndEmit(int position, int count) {
    if (selected_ == kNoSelection) {
        emitAndSleep(0.0f, position, count);
        return;
    }
    float value = candidates_[selected_];
    // Example: 0.30 with step 1/12 gives 0.30 / 0.0833 = 3.6, truncated to 3, so the result is
    // 0.25. Truncation goes toward zero, so -0.30 gives -0.25. A step of 0 skips quantising.
    if (step_ != 0.0f) value = std::trunc(value / step_) * step_;
    emitAndSleep(value * scale_ + offset_, position, count);
}

void Vx_DSP_Float_Converter_Switch::emitOffset(int position, int count) { emitAndSleep(offset_, position, count); }

void Vx_DSP_Float_Converter_Switch::emitAndSleep(float result, int position, int count) {
    const Vx_ValueEvent event = valueEventFor(result);
    emit(cursor(), 0, 0, event.integer, event.value, nullptr);
    // Sleeps until an event re-arms a render routine through armOutput.
    setRender(&Vx_ModuleBase::sleep);
    sleep(position, count);
}
