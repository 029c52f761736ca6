// Our VST 2.4 plug-in base: fills the effect record the host sees, turns the
// host's dispatcher requests into virtual operations, and wraps the host
// callback. AudioEffect holds the 1.0 core, AudioEffectX the 2.x additions.
#pragma once

#include <cstdint>

#include "platform/aeff_editor.h"
#include "platform/vst2_abi.h"

// Base of every effect: the 1.0 request handlers below are virtual with do-nothing or empty-string
// defaults, and processReplacing is the only one a concrete effect is forced to implement.
class AudioEffect {
public:
    AudioEffect(vst::HostCallback host, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // The record is a member, so the pointer stays valid exactly as long as this object and is the
    // same address on every call.
    vst::AEffect* getAeffect() { return &effect_; }
    static AudioEffect* fromEffect(vst::AEffect* effect);

    // AudioEffectX overrides this, so requests reaching an AudioEffectX go through its version
    // first.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    // The base setters only store the value; an override that does not call them leaves
    // sampleRate() and blockSize() at their previous value.
    virtual void setSampleRate(float rate) { sampleRate_ = rate; }
    virtual void setBlockSize(int32_t size) { blockSize_ = size; }
    virtual void processReplacing(float** inputs, float** outputs, int32_t frames) = 0;
    // The default writes nothing to the outputs.
    virtual void processDoubleReplacing(double**, double**, int32_t) {}
    virtual void setParameter(int32_t, float) {}
    virtual float getParameter(int32_t) { return 0.0f; }
    virtual void setParameterAutomated(int32_t index, float value);
    // Default program handling is only this stored index; getProgram returns whatever was last
    // set, starting from 0.
    virtual void setProgram(int32_t program) { currentProgram_ = program; }
    virtual int32_t getProgram() { return currentProgram_; }
    virtual void setProgramName(const char*) {}
    // The name, label, display and text defaults write just a terminator, so the caller's buffer
    // must hold at least one byte.
    virtual void getProgramName(char* name) { name[0] = 0; }
    virtual void getParameterLabel(int32_t, char* label) { label[0] = 0; }
    virtual void getParameterDisplay(int32_t, char* text) { text[0] = 0; }
    virtual void getParameterName(int32_t, char* text) { text[0] = 0; }
    // Returning 0 from either chunk call reports no chunk data.
    virtual int32_t getChunk(void**, bool) { return 0; }
    virtual int32_t setChunk(void*, int32_t, bool) { return 0; }

    // The editor the dispatcher's editor requests go to; not owned.
    void setEditor(AEffEditor* editor) { editor_ = editor; }
    AEffEditor* getEditor() const { return editor_; }

    // Host services.
    void beginEdit(int32_t index);
    void endEdit(int32_t index);
    // Asks the host to read the parameter and program display again.
    void updateDisplay();

    float sampleRate() const { return sampleRate_; }
    int32_t blockSize() const { return blockSize_; }

protected:
    // The defaults let callers pass only the opcode, with index, value and opt zero and ptr null.
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    // host_ holds whatever callback the constructor was given, which may be null; this reports
    // which.
    bool hasHost() const { return host_ != nullptr; }
    // These setters write straight into effect_, the record getAeffect exposes, so the host sees
    // the new field value whenever it next reads it.
    void setNumInputs(int32_t count) { effect_.numInputs = count; }
    void setNumOutputs(int32_t count) { effect_.numOutputs = count; }
    void setUniqueID(int32_t id) { effect_.uniqueID = id; }
    void setFlag(int32_t flag, bool on);
    void setEffectVersion(int32_t version) { effect_.version = version; }

    // Values in force until the host supplies its own through setSampleRate and setBlockSize:
    // 44100 Hz and 1024 frames.
    float sampleRate_ = 44100.0f;
    int32_t blockSize_ = 1024;
    int32_t currentProgram_ = 0;

private:
    // Takes only opcode and ptr; index, value and opt of an editor request are not passed on.
    intptr_t dispatchEditor(int32_t opcode, void* ptr);

    vst::HostCallback host_;
    vst::AEffect effect_{};
    // Null until setEditor; never deleted here.
    AEffEditor* editor_ = nullptr;
};

// Adds the 2.x handlers, again with defaults that decline: false, 0 or an unknown category; the
// constructor is inherited unchanged.
class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    virtual int32_t processEvents(vst::VstEvents*) { return 0; }
    // By default every parameter index is reported as automatable.
    virtual bool canParameterBeAutomated(int32_t) { return true; }
    virtual bool string2parameter(int32_t, char*) { return false; }
    virtual bool getProgramNameIndexed(int32_t, int32_t, char*) { return false; }
    virtual bool getInputProperties(int32_t, vst::VstPinProperties*) { return false; }
    virtual bool getOutputProperties(int32_t, vst::VstPinProperties*) { return false; }
    virtual int32_t getPlugCategory() { return vst::kPlugCategUnknown; }
    virtual bool setSpeakerArrangement(vst::VstSpeakerArrangement*, vst::VstSpeakerArrangement*) { return false; }
    virtual bool getSpeakerArrangement(vst::VstSpeakerArrangement**, vst::VstSpeakerArrangement**) { return false; }
    virtual bool setBypass(bool) { return false; }
    virtual bool getEffectName(char*) { return false; }
    virtual bool getVendorString(char*) { return false; }
    virtual bool getProductString(char*) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t, intptr_t, void*, float) { return 0; }
    virtual int32_t canDo(const char*) { return 0; }
    virtual int32_t getTailSize() { return 0; }
    virtual int32_t getNumMidiInputChannels() { return 0; }
    virtual int32_t getNumMidiOutputChannels() { return 0; }
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }

    // Host services of the 2.x interface.
    vst::VstTimeInfo* getTimeInfo(int32_t filter);
    bool sendVstEventsToHost(vst::VstEvents* events);
    // With no argument the filter passed is 1.
    void wantEvents(int32_t filter = 1);

    // The host-facing number format: at most 8 characters, always terminated.
    static void float2string(float value, char* text, int32_t maxLength);
};
