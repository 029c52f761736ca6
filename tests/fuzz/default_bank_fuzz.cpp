// The user's default bank, read while the plug-in is created: any bytes
// saved as Banks/Default.fxb must leave a plug-in that plays.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugin/vx_dsp_vst.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

std::filesystem::path bankPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto folder = std::filesystem::temp_directory_path() / ("orvalis-fuzz-user-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "Banks");
    bankPath = folder / Vx_DSP_VST::kDefaultBankFile;
    setenv("ORVALIS_USER_DIR", folder.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(bankPath.parent_path().parent_path(), ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(bankPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fuzz::RunningPlugin plugin;
    plugin.render(fuzz::kBlockSize);
    return 0;
}
