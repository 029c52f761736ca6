// Host chunks: whatever a host hands to setChunk (a program or a whole bank,
// ours or the predecessor's tagged format) must load or be refused without
// harm, and the plug-in must go on playing.
#include <cstring>
#include <span>
#include <vector>

#include "plugin/predecessor_import.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

enum Route : uint8_t { kPresetChunk, kBankChunk, kPredecessorPreset, kPredecessorBank, kRouteCount };

}  // namespace

// The first byte chooses the route; the rest is the chunk.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::RunningPlugin plugin;
    static std::vector<ProgramRecord> records(kProgramCount);
    if (size == 0) return 0;
    const auto route = static_cast<Route>(data[0] % kRouteCount);
    // A copy the size of the chunk, so a read past its end is seen.
    std::vector<uint8_t> chunk(data + 1, data + size);
    switch (route) {
        case kPresetChunk:
        case kBankChunk:
            plugin->setChunk(chunk.empty() ? nullptr : chunk.data(), static_cast<int32_t>(chunk.size()),
                             route == kPresetChunk);
            plugin.render(fuzz::kBlockSize);
            break;
        case kPredecessorPreset:
            predecessor::importChunk(chunk, std::span(records.data(), 1), false);
            break;
        case kPredecessorBank:
            predecessor::importChunk(chunk, records, true);
            break;
        case kRouteCount: break;
    }
    return 0;
}
