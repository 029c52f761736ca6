/*
 * Maps numeric module codes to the kinds that build them. kindOf scans a table of inclusive code
 * ranges in order, each row with a name and a creator, and create, kindName and the range tests
 * all share that table. A creator receives the engine and the build context; most use only its
 * parked flag, while the voice envelope rows also pass the allocator and copy number. A code in no
 * range yields null from both create and kindName.
 */
#include "engine/module_kinds.h"

#include <cstdint>

#include "dsp/effects/AllPass_Cascade.h"
#include "dsp/effects/BandWidth.h"
#include "dsp/effects/BiQuad_Coeff.h"
#include "dsp/effects/BiQuad_Multi_Engine.h"
#include "dsp/effects/Chorus3v.h"
#include "dsp/effects/Delay.h"
#include "dsp/effects/Dly_Bank8.h"
#include "dsp/effects/Dly_Verb_Matrix.h"
#include "dsp/effects/Level_FX_BUS.h"
#include "dsp/effects/Phaser.h"
#include "dsp/effects/PitchShifter.h"
#include "dsp/effects/Rvb_Mix.h"
#include "dsp/effects/ST_Echo.h"
#include "dsp/effects/ST_Level.h"
#include "dsp/effects/Saturation.h"
#include "dsp/filters/Multi_Filter.h"
#include "dsp/modulation/AD_Lev.h"
#include "dsp/modulation/Adder.h"
#include "dsp/modulation/Env_8.h"
#include "dsp/modulation/GUItoV_Glide_Multi.h"
#include "dsp/modulation/Glide_F.h"
#include "dsp/modulation/LFO.h"
#include "dsp/modulation/Level_ABxC.h"
#include "dsp/modulation/Level_AxBxC_D.h"
#include "dsp/modulation/Panner.h"
#include "dsp/modulation/XMixVol.h"
#include "dsp/sources/Noise.h"
#include "dsp/sources/OSC_Flexi.h"
#include "dsp/sources/OSC_Morph.h"
#include "dsp/sources/OSC_Multi_Out_x8.h"
#include "dsp/sources/OSC_Unison.h"
#include "engine/engine.h"
#include "engine/glue/4xChoice_to_1.h"
#include "engine/glue/FixedValueToINT_FLOAT.h"
#include "engine/glue/FixedValueToVolt.h"
#include "engine/glue/Float_Converter_Switch.h"
#include "engine/glue/GUI_Multi_ABxC.h"
#include "engine/glue/GUI_Multi_AxB_C.h"
#include "engine/glue/Midi_To_Host.h"
#include "engine/placeholder.h"
#include "midi/Counter_Indexing.h"
#include "midi/Host_Tempo.h"
#include "midi/MPE_Switch.h"
#include "midi/Midi_Adder.h"
#include "midi/Midi_Sync_Tempo.h"
#include "midi/Midi_Phrase_Arp.h"
#include "midi/Midi_to_Poly_Gen2.h"
#include "midi/Orvalis_Control.h"
#include "midi/Orvalis_Harmonics.h"
#include "midi/Orvalis_Poly.h"
#include "midi/Poly_to_Mono.h"

namespace module_kinds {
namespace {

using Creator = Vx_ModuleBase* (*)(Vx_Engine&, const BuildContext&);

// Builds kind K through the engine, which is handed only the context's parked flag; the other
// context fields do not reach K.
template <class K>
Vx_ModuleBase* make(Vx_Engine& engine, const BuildContext& context) {
    return engine.create<K>(context.parked);
}

// The amplitude envelope ends its voice through the allocator.
Vx_ModuleBase* makeVoiceEnvelope(Vx_Engine& engine, const BuildContext& context) {
    // Codes 6248 and 6249 take this path, while 6244 to 6246 build the same kind through make
    // without the allocator or copy.
    return engine.create<Vx_DSP_Env_8>(context.parked, context.allocator, context.copy);
}

// Ranges are inclusive and found by a linear scan that returns the first match. Codes between
// ranges, such as 6030 after GUItoV_Glide_Multi's 6018 to 6029, belong to no kind. Two rows may
// share a name, as the two Env_8 rows do.
struct Kind {
    int16_t firstCode;
    int16_t lastCode;
    const char* name;
    Creator create;  // null: not built yet, a placeholder stands in
};

// clang-format off
constexpr Kind kKinds[] = {
    {6002, 6002, "Midi_To_Host",          make<Vx_DSP_Midi_To_Host>},
    {6004, 6005, "FixedValueToVolt",      make<Vx_DSP_FixedValueToVolt>},
    {6007, 6008, "FixedValueToINT_FLOAT", make<Vx_DSP_FixedValueToINT_FLOAT>},
    {6018, 6029, "GUItoV_Glide_Multi",    make<Vx_DSP_GUItoV_Glide_Multi>},
    {6031, 6034, "GUI_Multi_ABxC",        make<Vx_DSP_GUI_Multi_ABxC>},
    {6036, 6039, "GUI_Multi_AxB_C",       make<Vx_DSP_GUI_Multi_AxB_C>},
    {6043, 6044, "Glide_F",               make<Vx_DSP_Glide_F>},
    {6057, 6066, "Float_Converter_Switch", make<Vx_DSP_Float_Converter_Switch>},
    {6076, 6103, "Adder",                 make<Vx_DSP_Adder>},
    {6117, 6118, "Level_AxBxC_D",         make<Vx_DSP_Level_AxBxC_D>},
    {6122, 6125, "Level_ABxC",            make<Vx_DSP_Level_ABxC>},
    {6139, 6143, "Level_FX_BUS",          make<Vx_DSP_Level_FX_BUS>},
    {6160, 6162, "4xChoice_to_1",         make<Vx_DSP_4xChoice_to_1>},
    {6187, 6192, "ST_Level",              make<Vx_DSP_ST_Level>},
    {6203, 6207, "XMixVol",               make<Vx_DSP_XMixVol>},
    {6209, 6210, "Panner",                make<Vx_DSP_Panner>},
    {6222, 6223, "Saturation",            make<Vx_DSP_Saturation>},
    {6239, 6242, "Counter_Indexing",      make<Vx_DSP_Counter_Indexing>},
    {6244, 6246, "Env_8",                 make<Vx_DSP_Env_8>},
    {6248, 6249, "Env_8",                 makeVoiceEnvelope},  // with the allocator and the voice number
    {6269, 6271, "AD_Lev",                make<Vx_DSP_AD_Lev>},
    {6307, 6310, "Delay",                 make<Vx_DSP_Delay>},
    {6316, 6317, "OSC_Multi_Out_x8",      make<Vx_DSP_OSC_Multi_Out_x8>},
    {6319, 6321, "OSC_Flexi",             make<Vx_DSP_OSC_Flexi>},
    {6323, 6325, "OSC_Morph",             make<Vx_DSP_OSC_Morph>},
    {6327, 6328, "OSC_Unison",            make<Vx_DSP_OSC_Unison>},
    {6330, 6333, "Noise",                 make<Vx_DSP_Noise>},
    {6335, 6336, "BandWidth",             make<Vx_DSP_BandWidth>},
    {6338, 6345, "LFO",                   make<Vx_DSP_LFO>},
    {6351, 6354, "Chorus3v",              make<Vx_DSP_Chorus3v>},
    {6368, 6369, "ST_Echo",               make<Vx_DSP_ST_Echo>},
    {6373, 6375, "Phaser",                make<Vx_DSP_Phaser>},
    {6379, 6381, "Dly_Bank8",             make<Vx_DSP_Dly_Bank8>},
    {6385, 6386, "Dly_Verb_Matrix",       make<Vx_DSP_Dly_Verb_Matrix>},
    {6390, 6391, "AllPass_Cascade",       make<Vx_DSP_AllPass_Cascade>},
    {6393, 6395, "Rvb_Mix",               make<Vx_DSP_Rvb_Mix>},
    {6413, 6417, "BiQuad_Coeff",          make<Vx_DSP_BiQuad_Coeff>},
    {6423, 6428, "BiQuad_Multi_Engine",   make<Vx_DSP_BiQuad_Multi_Engine>},
    {6430, 6432, "Multi_Filter",          make<Vx_DSP_Multi_Filter>},
    {6444, 6447, "PitchShifter",          make<Vx_DSP_PitchShifter>},
    {6471, 6472, "Midi_Sync_Tempo",       make<Vx_DSP_Midi_Sync_Tempo>},
    {6474, 6475, "Host_Tempo",            make<Vx_DSP_Host_Tempo>},
    {6477, 6479, "Midi_Adder",            make<Vx_DSP_Midi_Adder>},
    {6488, 6489, "Midi_Phrase_Arp",       make<Vx_DSP_Midi_Phrase_Arp>},
    {6498, 6499, "MPE_Switch",            make<Vx_DSP_MPE_Switch>},
    {6501, 6501, "Orvalis_Control",       make<Vx_DSP_Orvalis_Control>},
    {6502, 6502, "Orvalis_Harmonics",     make<Vx_DSP_Orvalis_Harmonics>},
    {6503, 6503, "Orvalis_Poly",          make<Vx_DSP_Orvalis_Poly>},
    {6504, 6505, "Poly_to_Mono",          make<Vx_DSP_Poly_to_Mono>},
    {6515, 6516, "Midi_to_Poly_Gen2",     make<Vx_DSP_Midi_to_Poly_Gen2>},
};
// clang-format on

const Kind* kindOf(int code) {
    // Example: 6020 stops at the GUItoV_Glide_Multi row; 6506 passes every row and ends at null.
    for (const Kind& kind : kKinds) {
        if (code >= kind.firstCode && code <= kind.lastCode) return &kind;
    }
    return nullptr;
}

}  // namespace

// Null for a code with no kind, so callers must check before using the name.
const char* kindName(int code) {
    const Kind* kind = kindOf(code);
    return kind != nullptr ? kind->name : nullptr;
}

// These tests repeat table rows by value: 6515 to 6516 is Midi_to_Poly_Gen2's row and 6504 to 6505
// is Poly_to_Mono's, so changing either row needs the matching test changed too.
bool isAllocator(int code) { return code >= 6515 && code <= 6516; }
bool isVoiceSum(int code) { return code >= 6504 && code <= 6505; }
// Wider than the allocator row: 6507 to 6514 and 6517 pass this test yet have no row, so create
// returns null for them.
bool isAllocatorReference(int code) { return code >= 6507 && code <= 6517; }

// Null only for a code with no row; otherwise the row's creator runs, and the placeholder fallback
// is built with the same parked flag as any real kind.
Vx_ModuleBase* create(Vx_Engine& engine, int code, const BuildContext& context) {
    const Kind* kind = kindOf(code);
    if (kind == nullptr) return nullptr;
    if (kind->create != nullptr) return kind->create(engine, context);
    return engine.create<Vx_DSP_Placeholder>(context.parked);
}

}  // namespace module_kinds
