// The user's default bank is read while the host waits for the plug-in to be
// created: whatever sits at its path must neither block nor flood that read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "platform/user_folder.h"
#include "support/plugin_fixture.h"

namespace {

namespace fs = std::filesystem;

// Reads program 0's name through the indexed call with category -1, so a freshly built plug-in can
// be compared with one built after a file was planted at the bank path.
std::string firstProgramName(Vx_DSP_VST& plugin) {
    char text[64] = {};
    plugin.getProgramNameIndexed(-1, 0, text);
    return text;
}

// Points ORVALIS_USER_DIR at a per-process temporary folder with an empty Banks subfolder, so each
// case controls what sits at Banks/Default.fxb; TearDown puts the variable back as it was, or
// removes it if it was unset.
class UserBankPath : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart, and removing first clears anything a previous
        // run of the same process id left behind.
        folder = fs::temp_directory_path() / ("orvalis-user-bank-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "Banks");
        // savedFolder stays empty when the variable was unset, and TearDown uses that to choose
        // between restoring and unsetting.
        if (const char* saved = std::getenv("ORVALIS_USER_DIR")) savedFolder = saved;
        setenv("ORVALIS_USER_DIR", folder.string().c_str(), 1);
    }
    void TearDown() override {
        if (savedFolder) setenv("ORVALIS_USER_DIR", savedFolder->c_str(), 1);
        else unsetenv("ORVALIS_USER_DIR");
        fs::remove_all(folder);
    }
    fs::path bankPath() const { return folder / "Banks" / "Default.fxb"; }

    fs::path folder;
    std::optional<std::string> savedFolder;
};

TEST_F(UserBankPath, WhatIsNotARegularBankFileLeavesTheFactoryBankAtOnce) {
    // Taken after SetUp, while Banks holds no Default.fxb, so this name is what a plug-in shows
    // with nothing to read.
    const std::string factoryName = firstProgramName(*std::make_unique<Vx_DSP_VST>(testHostCallback));
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a FIFO nobody writes to", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(bankPath());
        c.make(bankPath());
        // Construction runs on its own thread so that an open or read that never returns shows up
        // as a timeout instead of hanging the whole test.
        auto created = std::async(std::launch::async, [] { return std::make_unique<Vx_DSP_VST>(testHostCallback); });
        if (created.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let a construction blocked on the FIFO go, so the test can end.
            const int writer = ::open(bankPath().c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            ADD_FAILURE() << "creating the plug-in is still waiting for the file";
        }
        // get() waits for construction to finish, so this also covers a construction that the
        // writer above released late.
        EXPECT_EQ(firstProgramName(*created.get()), factoryName);
    }
}

// A 12-byte file read with a 12-byte limit returns all of it; a limit of 11 returns nothing
// instead of a truncated result, and a path below a regular file cannot exist.
TEST(ReadFile, ReadsARegularFileUpToItsLimit) {
    const fs::path path = fs::temp_directory_path() / ("orvalis-read-file-" + std::to_string(::getpid()));
    {
        std::ofstream out(path, std::ios::binary);
        out << "twelve bytes";
    }
    const auto whole = platform::readFile(path.string(), 12);
    ASSERT_TRUE(whole);
    EXPECT_EQ(std::string(whole->begin(), whole->end()), "twelve bytes");
    EXPECT_FALSE(platform::readFile(path.string(), 11));
    EXPECT_FALSE(platform::readFile((path / "missing").string(), 100));
    fs::remove(path);
}

}  // namespace
