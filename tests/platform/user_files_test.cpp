// The user folder's paths and whole-file writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/user_folder.h"
#include "support/temp_user_folder.h"

namespace {

// Exercises two helpers: rerootPath, which moves a stored path under a new base by cutting it
// after the first folder of a fixed name, turning backslashes into slashes; and
// writeFileAtomically, which replaces a file's whole content. Paths without that folder and empty
// paths come back unchanged, and a base without a trailing slash gains one. Writes keep the file's
// permission bits, accept empty data, and on a missing folder or a folder path fail with an error
// text.
TEST(UserFolder, StoredPathsAreRerootedIntoTheUserFolder) {
    struct Case {
        const char* stored;
        const char* used;
    };
    const Case cases[] = {
        {"D:/Users/old/Documents/Orvalis/Banks/Pads.fxb", "/home/u/Documents/Orvalis/Banks/Pads.fxb"},
        {"C:\\Users\\Public\\Documents\\Orvalis\\Presets\\Lead.fxp", "/home/u/Documents/Orvalis/Presets/Lead.fxp"},
        {"/media/disk/Orvalis/Orvalis/x.fxp", "/home/u/Documents/Orvalis/Orvalis/x.fxp"},  // the first one counts
        {"/elsewhere/Pads.fxb", "/elsewhere/Pads.fxb"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::rerootPath(c.stored, "/home/u/Documents/Orvalis/"), c.used) << c.stored;
    EXPECT_EQ(platform::rerootPath("D:/x/Orvalis/Banks/a.fxb", "/tmp/mine"), "/tmp/mine/Banks/a.fxb");
}

TEST(AtomicFile, ReplacesWholeFilesAndKeepsTheirPermissions) {
    TempUserFolder folder;
    const std::string path = folder.path() + "a.bin";
    std::string error;
    const std::vector<uint8_t> first(10000, 1), second = {2, 3};
    ASSERT_TRUE(platform::writeFileAtomically(path, first, error)) << error;
    EXPECT_EQ(TempUserFolder::read(path), first);
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(platform::writeFileAtomically(path, second, error)) << error;
    EXPECT_EQ(TempUserFolder::read(path), second);
    struct stat status {};
    ::stat(path.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(platform::writeFileAtomically(folder.path() + "empty.bin", {}, error));

    EXPECT_FALSE(platform::writeFileAtomically(folder.path() + "no/such/folder/a.bin", first, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::writeFileAtomically(folder.path(), first, error));  // a folder, no file name
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path())) ++entries;
    // Only a.bin and empty.bin remain: the failed writes left no temporary files in the folder.
    EXPECT_EQ(entries, 2);
}

}  // namespace
