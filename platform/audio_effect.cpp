/*
 * Connects the plain C function pointers of a VST 2 AEffect to the virtual methods of an
 * AudioEffect object. The constructor fills in the AEffect and stores the object in its object
 * field; each trampoline recovers the object from there and forwards, doing nothing when that
 * field is null. AudioEffect::dispatcher handles the base opcodes and the editor requests.
 * AudioEffectX::dispatcher handles the extended opcodes before falling back to it. callHost
 * carries requests the other way, to the host callback.
 */
#include "platform/audio_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

AudioEffect* objectOf(vst::AEffect* effect) { return AudioEffect::fromEffect(effect); }

intptr_t dispatchTrampoline(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                            float opt) {
    // A null object field means there is no object to call; the host gets 0.
    AudioEffect* object = objectOf(effect);
    if (object == nullptr) return 0;
    // effClose first runs the object's own close handling through the dispatcher, then deletes the
    // object, and answers 1.
    if (opcode == vst::effClose) {
        object->dispatcher(opcode, index, value, ptr, opt);
        delete object;
        return 1;
    }
    return object->dispatcher(opcode, index, value, ptr, opt);
}

void processReplacingTrampoline(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    if (AudioEffect* object = objectOf(effect)) object->processReplacing(inputs, outputs, frames);
}

void setParameterTrampoline(vst::AEffect* effect, int32_t index, float value) {
    if (AudioEffect* object = objectOf(effect)) object->setParameter(index, value);
}

float getParameterTrampoline(vst::AEffect* effect, int32_t index) {
    AudioEffect* object = objectOf(effect);
    return object != nullptr ? object->getParameter(index) : 0.0f;
}

}  // namespace

AudioEffect::AudioEffect(vst::HostCallback host, int32_t numPrograms, int32_t numParams) : host_(host) {
    effect_.magic = vst::kEffectMagic;
    effect_.dispatcher = dispatchTrampoline;
    // Hosts of this interface version no longer use the accumulating call.
    effect_.process = processReplacingTrampoline;
    effect_.setParameter = setParameterTrampoline;
    effect_.getParameter = getParameterTrampoline;
    effect_.numPrograms = numPrograms;
    effect_.numParams = numParams;
    effect_.numInputs = 1;
    effect_.numOutputs = 2;
    effect_.ioRatio = 1.0f;
    // The trampolines find this object again through this field.
    effect_.object = this;
    effect_.version = 1;
    effect_.processReplacing = processReplacingTrampoline;
    // Only single-precision processing is offered.
    effect_.processDoubleReplacing = nullptr;
}

// Clears the back pointer, so fromEffect yields null for this AEffect from here on.
AudioEffect::~AudioEffect() { effect_.object = nullptr; }

AudioEffect* AudioEffect::fromEffect(vst::AEffect* effect) {
    return effect != nullptr ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

void AudioEffect::setFlag(int32_t flag, bool on) {
    if (on) {
        effect_.flags |= flag;
    } else {
        effect_.flags &= ~flag;
    }
}

intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Without a host callback every request answers 0, which getTimeInfo turns into a null
    // pointer.
    return host_ != nullptr ? host_(&effect_, opcode, index, value, ptr, opt) : 0;
}

// The plug-in's own value changes first; then the host is told, with the value carried in the
// float argument.
void AudioEffect::setParameterAutomated(int32_t index, float value) {
    setParameter(index, value);
    callHost(vst::audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::beginEdit(int32_t index) { callHost(vst::audioMasterBeginEdit, index); }
void AudioEffect::endEdit(int32_t index) { callHost(vst::audioMasterEndEdit, index); }

void AudioEffect::updateDisplay() { callHost(vst::audioMasterUpdateDisplay); }

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        case vst::effOpen: open(); return 0;
        case vst::effClose: close(); return 1;
        // The program number and the block size arrive in value, the sample rate in opt.
        case vst::effSetProgram: setProgram(static_cast<int32_t>(value)); return 0;
        case vst::effGetProgram: return getProgram();
        case vst::effSetProgramName: if (ptr) setProgramName(static_cast<const char*>(ptr)); return 0;
        case vst::effGetProgramName: if (ptr) getProgramName(static_cast<char*>(ptr)); return 0;
        case vst::effGetParamLabel: if (ptr) getParameterLabel(index, static_cast<char*>(ptr)); return 0;
        case vst::effGetParamDisplay: if (ptr) getParameterDisplay(index, static_cast<char*>(ptr)); return 0;
        case vst::effGetParamName: if (ptr) getParameterName(index, static_cast<char*>(ptr)); return 0;
        case vst::effSetSampleRate: setSampleRate(opt); return 0;
        case vst::effSetBlockSize: setBlockSize(static_cast<int32_t>(value)); return 0;
        // A nonzero value switches processing on through resume, zero switches it off through
        // suspend.
        case vst::effMainsChanged:
            if (value != 0) {
                resume();
            } else {
                suspend();
            }
            return 0;
        case vst::effEditGetRect:
        case vst::effEditOpen:
        case vst::effEditClose:
        case vst::effEditIdle: return dispatchEditor(opcode, ptr);
        case vst::effGetChunk:
            // A nonzero index asks for the current program's chunk alone, zero for the whole bank;
            // the method's result goes straight back to the host. For effSetChunk, value carries
            // the byte count.
            return ptr != nullptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
        case vst::effSetChunk:
            return ptr != nullptr ? setChunk(ptr, static_cast<int32_t>(value), index != 0) : 0;
        // 0 tells the host the opcode is not handled.
        default: return 0;
    }
}

// Without an editor the rectangle is answered with null rather than left unset.
intptr_t AudioEffect::dispatchEditor(int32_t opcode, void* ptr) {
    switch (opcode) {
        case vst::effEditGetRect: {
            if (ptr == nullptr) return 0;
            auto** rect = static_cast<vst::ERect**>(ptr);
            *rect = nullptr;
            return editor_ != nullptr && editor_->getRect(rect) ? 1 : 0;
        }
        // ptr is the host's parent window, passed to the editor unchanged.
        case vst::effEditOpen: return editor_ != nullptr && editor_->open(ptr) ? 1 : 0;
        case vst::effEditClose:
            if (editor_ != nullptr) editor_->close();
            return 0;
        case vst::effEditIdle:
            if (editor_ != nullptr) editor_->idle();
            return 0;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        // Boolean answers become 1 or 0, and a request with a null pointer answers 0 without
        // calling the method.
        case vst::effProcessEvents:
            return ptr != nullptr ? processEvents(static_cast<vst::VstEvents*>(ptr)) : 0;
        case vst::effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
        case vst::effString2Parameter:
            return ptr != nullptr && string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
        case vst::effGetProgramNameIndexed:
            return ptr != nullptr && getProgramNameIndexed(static_cast<int32_t>(value), index,
                                                           static_cast<char*>(ptr)) ? 1 : 0;
        case vst::effGetInputProperties:
            return ptr != nullptr && getInputProperties(index, static_cast<vst::VstPinProperties*>(ptr)) ? 1 : 0;
        case vst::effGetOutputProperties:
            return ptr != nullptr && getOutputProperties(index, static_cast<vst::VstPinProperties*>(ptr)) ? 1 : 0;
        case vst::effGetPlugCategory: return getPlugCategory();
        // Here value carries the input arrangement pointer and ptr the output one.
        case vst::effSetSpeakerArrangement:
            return setSpeakerArrangement(reinterpret_cast<vst::VstSpeakerArrangement*>(value),
                                         static_cast<vst::VstSpeakerArrangement*>(ptr)) ? 1 : 0;
        case vst::effGetSpeakerArrangement:
            return getSpeakerArrangement(reinterpret_cast<vst::VstSpeakerArrangement**>(value),
                                         static_cast<vst::VstSpeakerArrangement**>(ptr)) ? 1 : 0;
        case vst::effSetBypass: return setBypass(value != 0) ? 1 : 0;
        case vst::effGetEffectName: return ptr != nullptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
        case vst::effGetVendorString: return ptr != nullptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
        case vst::effGetProductString: return ptr != nullptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
        case vst::effGetVendorVersion: return getVendorVersion();
        case vst::effVendorSpecific: return vendorSpecific(index, value, ptr, opt);
        case vst::effCanDo: return ptr != nullptr ? canDo(static_cast<const char*>(ptr)) : 0;
        case vst::effGetTailSize: return getTailSize();
        // Answered from a constant rather than through a virtual method.
        case vst::effGetVstVersion: return vst::kVstVersion;
        case vst::effStartProcess: return startProcess();
        case vst::effStopProcess: return stopProcess();
        case vst::effGetNumMidiInputChannels: return getNumMidiInputChannels();
        case vst::effGetNumMidiOutputChannels: return getNumMidiOutputChannels();
        // Everything not handled here goes to the base dispatcher, which also handles the editor
        // requests.
        default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

vst::VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter) {
    // The host returns the time info pointer as its integer answer; the filter flags travel in
    // value.
    return reinterpret_cast<vst::VstTimeInfo*>(callHost(vst::audioMasterGetTime, 0, filter));
}

bool AudioEffectX::sendVstEventsToHost(vst::VstEvents* events) {
    // The host answers 1 when it has taken the events.
    return callHost(vst::audioMasterProcessEvents, 0, 0, events) == 1;
}

void AudioEffectX::wantEvents(int32_t filter) { callHost(vst::audioMasterWantMidi, 0, filter); }

// Formats into an 8-character field. 3.14159 gives 3.141590, -12.5 gives -12.5000, and 12345678
// gives 12345678 with no decimals. Positive values from 1e8 and negative values from -1e7 show
// Huge!, and non-finite values show NaN, +Inf or -Inf.
void AudioEffectX::float2string(float value, char* text, int32_t maxLength) {
    if (maxLength <= 0) return;
    // Eight characters, sign and point included: as many decimals as fit
    // beside the whole part, none once the whole part fills them.
    constexpr int kWidth = 8;
    char buffer[48];
    const double v = value;
    if (!std::isfinite(v)) {
        std::snprintf(buffer, sizeof buffer, "%s", std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf"));
    } else if (std::fabs(v) >= (v < 0 ? 1.0e7 : 1.0e8)) {
        std::snprintf(buffer, sizeof buffer, "Huge!");
    } else {
        const int sign = v < 0 ? 1 : 0;
        int wholeDigits = 1;
        for (double magnitude = std::fabs(v); magnitude >= 10.0; magnitude /= 10.0) ++wholeDigits;
        int decimals = std::max(0, kWidth - sign - wholeDigits - 1);
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
        // Rounding may carry into one more whole digit.
        if (decimals > 0 && static_cast<int>(std::strlen(buffer)) > kWidth) {
            std::snprintf(buffer, sizeof buffer, "%.*f", decimals - 1, v);
        }
        if (static_cast<int>(std::strlen(buffer)) > kWidth) std::snprintf(buffer, sizeof buffer, "Huge!");
        // A value that rounds to zero shows as zero, without a sign.
        if (buffer[0] == '-' && std::strspn(buffer + 1, "0.") == std::strlen(buffer + 1)) {
            std::snprintf(buffer, sizeof buffer, "%.*f", kWidth - 2, 0.0);
        }
    }
    // Copies at most maxLength - 1 characters and always terminates the text.
    std::snprintf(text, static_cast<std::size_t>(maxLength), "%s", buffer);
}
