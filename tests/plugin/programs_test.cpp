// Programs and banks: the factory bank built into the plug-in, host chunks,
// loading with its repairs and upgrade, the controller map across programs,
// and bank and preset files, including ones that are cut short or corrupt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/resources.h"
#include "plugin/fx_format.h"
#include "plugin/program_bank.h"
#include "plugin/program_files.h"
#include "support/plugin_fixture.h"

namespace {

constexpr int kVersion = program_record::kVersionId;
constexpr int kFilterType = 55;

std::vector<uint8_t> chunkOf(Vx_DSP_VST& plugin, bool preset) {
    void* data = nullptr;
    const int32_t size = plugin.getChunk(&data, preset);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return {bytes, bytes + size};
}

std::vector<ProgramRecord> recordsOf(Vx_DSP_VST& plugin) {
    const std::vector<uint8_t> bytes = chunkOf(plugin, false);
    std::vector<ProgramRecord> bank(kProgramCount);
    std::memcpy(bank.data(), bytes.data(), bytes.size());
    return bank;
}

std::string programName(Vx_DSP_VST& plugin, int index) {
    char text[64] = {};
    plugin.getProgramNameIndexed(-1, index, text);
    return text;
}

class Programs : public ::testing::Test {
protected:
    std::unique_ptr<Vx_DSP_VST> plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);

    void setRecord(int program, const ProgramRecord& record) {
        plugin->setProgram(program);
        plugin->setChunk(const_cast<ProgramRecord*>(&record), sizeof record, true);
    }
};

TEST_F(Programs, FactoryBankIsBuiltIn) {
    EXPECT_EQ(platform::dataResource("VST_PatchMemoryBanks.mem").size(), fx_format::kBankFileSize);
    EXPECT_TRUE(platform::dataResource("Other.mem").empty());
    const std::vector<ProgramRecord> bank = recordsOf(*plugin);
    EXPECT_EQ(programName(*plugin, 127), "Initialize*");
    std::set<std::string> names;
    for (int p = 0; p < kProgramCount; ++p) {
        const ProgramRecord& record = bank[static_cast<std::size_t>(p)];
        names.insert(record.name);
        EXPECT_EQ(program_record::versionOf(record), 2200) << p;
        EXPECT_EQ(record.controllerMap[4], 7) << p;    // "Master Volume" on the volume controller
        EXPECT_EQ(record.controllerMap[5], -1) << p;
        EXPECT_EQ(record.reserved[0], 0xFF);
        for (float value : record.values) ASSERT_TRUE(value >= 0.0f && value <= 1.0f) << p;
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kProgramCount));  // every program can be told apart
    for (const std::string& name : names) EXPECT_EQ(name.find("Placeholder"), std::string::npos) << name;
}

TEST_F(Programs, InitializeIsAPlainPlayableSound) {
    plugin->setProgram(127);
    char text[16];
    const struct {
        int id;
        const char* shown;
    } expected[] = {{38, "1.000000"}, {52, "50.00000"}, {57, "100.0000"}, {71, "100.0000"},
                    {37, "0.000000"},
                    {222, "0.000000"}, {237, "0.000000"}, {238, "0.000000"}, {282, "0.000000"}};
    for (const auto& e : expected) {
        plugin->getParameterDisplay(e.id, text);
        EXPECT_STREQ(text, e.shown) << "id " << e.id;
    }
}

TEST_F(Programs, ChunksAreTheRecordAndTheBank) {
    EXPECT_EQ(chunkOf(*plugin, true).size(), 2340u);
    EXPECT_EQ(chunkOf(*plugin, false).size(), 299520u);
    plugin->setProgram(5);
    const std::vector<uint8_t> bank = chunkOf(*plugin, false);
    const std::vector<uint8_t> preset = chunkOf(*plugin, true);
    EXPECT_TRUE(std::equal(preset.begin(), preset.end(), bank.begin() + 5 * 2340));
    plugin->setProgram(130);
    EXPECT_EQ(plugin->getProgram(), 5);
}

TEST_F(Programs, BankChunkSetAndReadBackIsIdentical) {
    std::vector<ProgramRecord> bank = recordsOf(*plugin);
    for (int p = 0; p < kProgramCount; ++p) {
        bank[static_cast<std::size_t>(p)].values[57] = static_cast<float>(p) / 127.0f;
        std::snprintf(bank[static_cast<std::size_t>(p)].name, 25, "Sound %d", p);
    }
    const int32_t size = static_cast<int32_t>(bank.size() * sizeof(ProgramRecord));
    EXPECT_EQ(plugin->setChunk(bank.data(), size, false), size);
    const std::vector<uint8_t> back = chunkOf(*plugin, false);
    EXPECT_EQ(std::memcmp(back.data(), bank.data(), back.size()), 0);
}

TEST_F(Programs, ShortChunkReplacesOnlyItsBytesAndSharesTheMap) {
    std::vector<uint8_t> before = chunkOf(*plugin, false);
    // Every value 0: the first item of every menu, which loading keeps as it is.
    const std::vector<uint8_t> chunk(1000, 0);
    plugin->setChunk(const_cast<uint8_t*>(chunk.data()), 1000, false);
    const std::vector<uint8_t> after = chunkOf(*plugin, false);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 1000, before.end(), after.begin() + 1000));

    for (int bad : {0, -1}) EXPECT_EQ(plugin->setChunk(const_cast<uint8_t*>(chunk.data()), bad, false), 0);
    EXPECT_EQ(plugin->setChunk(nullptr, 1000, false), 0);
    EXPECT_EQ(chunkOf(*plugin, false), after);
}

TEST_F(Programs, ChunkValuesAreRepairedBeforeUse) {
    ProgramRecord record = recordsOf(*plugin)[3];
    record.values[9] = NAN;
    record.values[10] = 7.0f;
    std::memset(record.name, 'A', sizeof record.name);
    record.terminator = 'B';
    setRecord(3, record);
    EXPECT_EQ(plugin->getParameter(9), 0.0f);
    EXPECT_EQ(plugin->getParameter(10), 1.0f);
    char name[64];
    plugin->getProgramName(name);
    EXPECT_EQ(std::string(name), std::string(24, 'A'));
    const std::vector<uint8_t> stored = chunkOf(*plugin, true);
    EXPECT_EQ(stored[2314 + 24], 0);
    EXPECT_EQ(stored[2339], 0);
}

struct UpgradeCase {
    const char* name;
    float version;
    float filterType;
    float expectedFilterType;
    bool upgraded;
};

class ProgramUpgrade : public Programs, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(ProgramUpgrade, OlderRecordsComeBackCurrentAndStayThatWay) {
    const UpgradeCase& c = GetParam();
    ProgramRecord record = recordsOf(*plugin)[2];
    record.values[kVersion] = c.version;
    record.values[kFilterType] = c.filterType;
    record.values[153] = 0.6f;  // "Wheel Target"
    record.values[146] = 0.5f;  // "Bend Range"
    record.values[308] = 0.7f;
    setRecord(2, record);

    const std::vector<uint8_t> first = chunkOf(*plugin, true);
    EXPECT_FLOAT_EQ(plugin->getParameter(kFilterType), c.expectedFilterType);
    if (c.upgraded) {
        EXPECT_FLOAT_EQ(plugin->getParameter(kVersion), 0.211f);
        // Upgraded values are snapped as setParameter snaps them: 0.305 is "Filter", 0.2525 "5th".
        EXPECT_EQ(plugin->getParameter(153), 0.5f);
        EXPECT_EQ(plugin->getParameter(146), 0.25f);
        EXPECT_EQ(plugin->getParameter(308), 0.0f);
        EXPECT_EQ(plugin->getParameter(312), 1.0f);
        EXPECT_EQ(plugin->getParameter(314), 1.0f);
    } else {
        ProgramRecord loaded = record;
        loaded.values[153] = 0.5f;  // only snapped: 0.6 lies nearest "Filter"
        EXPECT_EQ(std::memcmp(first.data(), &loaded, sizeof loaded), 0);
    }
    plugin->setProgram(7);
    plugin->setProgram(2);  // loading again changes nothing
    EXPECT_EQ(chunkOf(*plugin, true), first);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ProgramUpgrade,
    ::testing::Values(UpgradeCase{"v2000: 16 filter types become 19", 0.2f, 1.0f, 15 / 18.0f, true},
                      UpgradeCase{"v2000: first type stays first", 0.2f, 0.0f, 0.0f, true},
                      UpgradeCase{"v2100: filter list already long", 0.21f, 5 / 18.0f, 5 / 18.0f, true},
                      UpgradeCase{"v2110 as written by the upgrade", 0.211f, 5 / 18.0f, 5 / 18.0f, false},
                      UpgradeCase{"v2200: current", 0.22f, 7 / 18.0f, 7 / 18.0f, false}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

// A stored value between two menu items plays, shows and reads back as the
// same item: loading snaps it and stores the snapped value.
TEST_F(Programs, LoadingSnapsWhatItStores) {
    constexpr int kWheelTarget = 153;  // "LFO,Filter,Chorus,"
    ProgramRecord record = recordsOf(*plugin)[4];
    record.values[kWheelTarget] = 0.49f;
    setRecord(4, record);
    plugin->resume();
    EXPECT_EQ(plugin->getParameter(kWheelTarget), 0.5f);
    char text[16];
    plugin->getParameterDisplay(kWheelTarget, text);
    EXPECT_STREQ(text, "Filter");
    EXPECT_EQ(plugin->parameters().cell(kWheelTarget), plugin->parameters().engineValueOf(kWheelTarget, 0.5f));
    EXPECT_EQ(recordsOf(*plugin)[4].values[kWheelTarget], 0.5f);
}

TEST_F(Programs, LearnedNrpnSurvivesProgramChanges) {
    plugin->assignController(20, 200 + 130);
    plugin->assignController(21, 5);
    ProgramRecord record = recordsOf(*plugin)[4];
    record.controllerMap[30] = 150;  // no such controller
    plugin->setProgram(0);
    plugin->setChunk(&record, sizeof record, true);  // into program 0: its map is everybody's
    plugin->setProgram(4);
    plugin->setProgram(9);
    EXPECT_EQ(plugin->controllerOf(20), 330);
    EXPECT_EQ(plugin->controllerOf(21), 5);
    EXPECT_EQ(plugin->controllerOf(30), -1);
    for (const ProgramRecord& r : recordsOf(*plugin)) {
        ASSERT_EQ(r.controllerMap[20], 330);
        ASSERT_EQ(r.controllerMap[30], -1);
    }
}

TEST_F(Programs, GlobalValuesAreLimitedWhereTheyAreStored) {
    std::vector<ProgramRecord> bank = recordsOf(*plugin);
    bank[0].values[304] = 3.0f;   // "MPE Active", global
    bank[6].values[304] = 0.25f;  // ignored: not the global record
    plugin->setChunk(bank.data(), static_cast<int32_t>(bank.size() * sizeof bank[0]), false);
    plugin->setProgram(6);
    EXPECT_EQ(plugin->getParameter(304), 1.0f);
    EXPECT_EQ(recordsOf(*plugin)[0].values[304], 1.0f);
}

// --- files

std::vector<uint8_t> bankFileOf(Vx_DSP_VST& plugin) {
    const std::vector<ProgramRecord> bank = recordsOf(plugin);
    return fx_format::writeBank(bank);
}

TEST(ProgramFiles, EveryCutOfAFileChangesNothing) {
    auto plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);
    std::vector<ProgramRecord> bank = recordsOf(*plugin);
    const std::vector<ProgramRecord> original = bank;
    std::vector<ProgramRecord> changed = bank;
    changed[1].values[57] = 0.123f;
    const std::vector<uint8_t> file = fx_format::writeBank(changed);

    auto cuts = [&] {
        std::vector<std::size_t> lengths;
        for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
        for (std::size_t n = 200; n < file.size(); n += 997) lengths.push_back(n);
        lengths.push_back(file.size() - 1);
        return lengths;
    }();
    for (std::size_t n : cuts) {
        ASSERT_FALSE(program_files::loadBank(std::span(file.data(), n), bank)) << n;
        ASSERT_EQ(std::memcmp(bank.data(), original.data(), sizeof(ProgramRecord) * bank.size()), 0) << n;
    }
    std::vector<uint8_t> otherId = file;
    fx_format::writeBigEndian(otherId.data() + 16, vst::fourCC('X', 'y', 'z', 'w'));
    EXPECT_FALSE(program_files::loadBank(otherId, bank));
    EXPECT_TRUE(program_files::loadBank(file, bank));
    EXPECT_EQ(bank[1].values[57], 0.123f);

    ProgramRecord record = original[2];
    const std::vector<uint8_t> preset = fx_format::writePreset(changed[1]);
    for (std::size_t n = 0; n < preset.size(); ++n) {
        ASSERT_FALSE(program_files::loadPreset(std::span(preset.data(), n), record)) << n;
        ASSERT_EQ(std::memcmp(&record, &original[2], sizeof record), 0) << n;
    }
    EXPECT_FALSE(program_files::loadBank(preset, bank));  // a preset is not a bank
    EXPECT_TRUE(program_files::loadPreset(preset, record));
    EXPECT_EQ(record.values[57], 0.123f);
}

// The user's default bank is read at construction from the folder the
// environment names; a corrupt one leaves the factory bank in place.
class UserDefaultBank : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("orvalis-user-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder / "Banks");
        if (const char* saved = std::getenv("ORVALIS_USER_DIR")) savedFolder = saved;
        setenv("ORVALIS_USER_DIR", folder.string().c_str(), 1);
    }
    void TearDown() override {
        if (savedFolder) {
            setenv("ORVALIS_USER_DIR", savedFolder->c_str(), 1);
        } else {
            unsetenv("ORVALIS_USER_DIR");
        }
        std::filesystem::remove_all(folder);
    }
    void writeDefaultBank(const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder / "Banks" / "Default.fxb", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path folder;
    std::optional<std::string> savedFolder;
};

TEST_F(UserDefaultBank, ReplacesTheFactoryBank) {
    auto factory = std::make_unique<Vx_DSP_VST>(testHostCallback);
    std::vector<ProgramRecord> bank = recordsOf(*factory);
    std::snprintf(bank[0].name, 25, "My Lead");
    writeDefaultBank(fx_format::writeBank(bank));
    auto plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);
    EXPECT_EQ(programName(*plugin, 0), "My Lead");
}

TEST_F(UserDefaultBank, CorruptFileLeavesTheFactoryBank) {
    auto factory = std::make_unique<Vx_DSP_VST>(testHostCallback);
    std::vector<uint8_t> file = bankFileOf(*factory);
    file.resize(5000);
    writeDefaultBank(file);
    auto plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);
    EXPECT_EQ(chunkOf(*plugin, false), chunkOf(*factory, false));
}

}  // namespace
