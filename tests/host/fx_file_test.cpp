/*
 * Tests reading preset and bank files and applying them to the fake plug-in. FxBytes writes
 * big-endian fields, and the helpers compose four forms from it: chunk program, chunk bank,
 * parameter program and parameter bank. The parse tests check the fields and errors of
 * parseFxFile. The FxFileApply tests load the fake through PluginInstance and read its journal to
 * see which calls applyFxFile made.
 */
#include "host/fx_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "host/plugin_instance.h"
#include "tests/host/fake_plugin_fixture.h"

namespace {

using render::FxFile;
using render::FxFileError;
using render::FxKind;
using Bytes = std::vector<uint8_t>;

// Big-endian writer for preset and bank files.
class FxBytes {
public:
    FxBytes& tag(const char* text) {
        bytes_.insert(bytes_.end(), text, text + 4);
        return *this;
    }
    // Writes the most significant byte first, so 0x01020304 becomes 01 02 03 04. The cast to
    // uint32_t makes -4 come out as FF FF FF FC.
    FxBytes& i32(int32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<uint8_t>(uint32_t(value) >> shift));
        return *this;
    }
    // Writes the float's bit pattern, so each value reads back exactly.
    FxBytes& f32(float value) { return i32(std::bit_cast<int32_t>(value)); }
    // Writes a zero-padded field of exactly width bytes and cuts longer text; a name exactly width
    // bytes long gets no terminator.
    FxBytes& text(const std::string& value, size_t width) {
        Bytes field(width, 0);
        std::memcpy(field.data(), value.data(), std::min(value.size(), width));
        return raw(field);
    }
    FxBytes& zeros(size_t count) { return raw(Bytes(count, 0)); }
    FxBytes& raw(const Bytes& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    // Common header; the size field counts the bytes after it, filled by done().
    FxBytes& header(const char* form, int32_t version, int32_t id) {
        // Six four-byte fields, 24 bytes in all: magic, a size placeholder, form tag, version,
        // plug-in id and a 1.
        return tag("CcnK").i32(0).tag(form).i32(version).i32(id).i32(1);
    }
    // Patches offset 4 with the total minus 8, the bytes of the magic and size fields; a bare
    // header gives 16. It works on a copy, so the builder is unchanged.
    Bytes done() {
        Bytes out = bytes_;
        const auto size = static_cast<uint32_t>(out.size() - 8);
        for (int i = 0; i < 4; ++i) out[4 + size_t(i)] = static_cast<uint8_t>(size >> (24 - 8 * i));
        return out;
    }

private:
    Bytes bytes_;
};

constexpr int32_t kId = fake_plugin::kUniqueId;

// Layout: 24-byte header, count 1, 28-byte name, chunk size, chunk. The size field is at offset
// 56, its low byte at 59, and the chunk starts at 60.
Bytes programChunkFile(const Bytes& chunk, int32_t id = kId) {
    return FxBytes().header("FPCh", 1, id).i32(1).text("Warm Pad", 28).i32(int32_t(chunk.size())).raw(chunk).done();
}

// Layout: 24-byte header, count 4, current program, 124 zero bytes, chunk size, then the chunk,
// which starts at offset 160.
Bytes bankChunkFile(const Bytes& chunk, int32_t current) {
    return FxBytes().header("FBCh", 2, kId).i32(4).i32(current).zeros(124).i32(int32_t(chunk.size())).raw(chunk).done();
}

// Appends a complete program: header, value count, 28-byte name and one float per value. It writes
// into the caller's builder so a bank can nest several; done() patches only the outermost size, so
// nested size fields stay 0.
FxBytes& parameterProgram(FxBytes& out, const std::string& name, std::initializer_list<float> values) {
    out.header("FxCk", 1, kId).i32(int32_t(values.size())).text(name, 28);
    for (const float value : values) out.f32(value);
    return out;
}

Bytes parameterProgramFile(const std::string& name, std::initializer_list<float> values) {
    FxBytes out;
    return parameterProgram(out, name, values).done();
}

// The two programs have different value counts, 2 and 3, and current program 1, so the tests can
// check per-program counts and which program is selected last.
Bytes parameterBankFile() {
    FxBytes out;
    out.header("FxBk", 2, kId).i32(2).i32(1).zeros(124);
    parameterProgram(out, "First", {0.1f, 0.2f});
    parameterProgram(out, "Second", {0.7f, 0.8f, 0.9f});
    return out.done();
}

TEST(FxFile, ReadsChunkForms) {
    const FxFile program = render::parseFxFile(programChunkFile({1, 2, 3, 4, 5}));
    EXPECT_EQ(program.kind, FxKind::ProgramChunk);
    EXPECT_EQ(program.pluginId, kId);
    EXPECT_EQ(program.programName, "Warm Pad");
    EXPECT_EQ(program.chunk, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_FALSE(program.isBank());

    const FxFile bank = render::parseFxFile(bankChunkFile({9, 8, 7}, 3));
    EXPECT_EQ(bank.kind, FxKind::BankChunk);
    EXPECT_EQ(bank.numPrograms, 4);
    EXPECT_EQ(bank.currentProgram, 3);
    EXPECT_EQ(bank.chunk, (Bytes{9, 8, 7}));
    EXPECT_TRUE(bank.isBank());
}

// With empty chunks each file is exactly its header, so the builder's layouts must equal the sizes
// the ABI header declares.
TEST(FxFile, ChunkHeadersHaveTheirFixedSizes) {
    EXPECT_EQ(programChunkFile({}).size(), size_t(vst::kFxProgramChunkHeaderSize));
    EXPECT_EQ(bankChunkFile({}, 0).size(), size_t(vst::kFxBankChunkHeaderSize));
}

TEST(FxFile, ReadsParameterForms) {
    const FxFile program = render::parseFxFile(parameterProgramFile("Bright", {0.25f, 1.0f, 0.0f}));
    EXPECT_EQ(program.kind, FxKind::ProgramParameters);
    ASSERT_EQ(program.programs.size(), 1u);
    EXPECT_EQ(program.programs[0].name, "Bright");
    EXPECT_EQ(program.programs[0].parameters, (std::vector<float>{0.25f, 1.0f, 0.0f}));

    const FxFile bank = render::parseFxFile(parameterBankFile());
    EXPECT_EQ(bank.kind, FxKind::BankParameters);
    EXPECT_EQ(bank.currentProgram, 1);
    ASSERT_EQ(bank.programs.size(), 2u);
    EXPECT_EQ(bank.programs[1].name, "Second");
    EXPECT_EQ(bank.programs[1].parameters, (std::vector<float>{0.7f, 0.8f, 0.9f}));
}

// badMagic changes the last byte of CcnK, and chunkTooLong claims 200 bytes where only 4 follow.
// bankOfChunks nests a chunk program inside a parameter bank. Each case must throw FxFileError
// whose message contains its listed part.
TEST(FxFile, RejectsMalformedFiles) {
    const Bytes good = programChunkFile({1, 2, 3, 4});
    Bytes badMagic = good;
    badMagic[3] = 'X';
    Bytes chunkTooLong = good;
    chunkTooLong[59] = 200;  // low byte of the chunk size
    FxBytes bankOfChunks;
    bankOfChunks.header("FxBk", 1, kId).i32(1).zeros(128).raw(good);
    const struct {
        const char* name;
        Bytes bytes;
        const char* messagePart;
    } cases[] = {
        {"empty", {}, "truncated"},
        {"bad magic", badMagic, "CcnK"},
        {"unknown form", FxBytes().header("ABCD", 1, kId).i32(0).done(), "ABCD"},
        {"header only", Bytes(good.begin(), good.begin() + 30), "truncated"},
        {"chunk past the end", chunkTooLong, "truncated"},
        {"cut parameter list", [] { auto b = parameterProgramFile("x", {0.5f, 0.5f}); b.pop_back(); return b; }(),
         "truncated"},
        {"negative chunk size", FxBytes().header("FPCh", 1, kId).i32(1).zeros(28).i32(-4).done(), "negative"},
        {"bank holding a chunk program", bankOfChunks.done(), "FxCk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            render::parseFxFile(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const FxFileError& error) {
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << error.what();
        }
    }
}

// Printable codes come out as their four characters; any other code as 0x and eight hex digits.
TEST(FxFile, FourCharacterCodesPrintAsTextOrHex) {
    EXPECT_EQ(render::fourCharacterCode(vst::fourCC('O', 'r', 'V', 'l')), "OrVl");
    EXPECT_EQ(render::fourCharacterCode(0x01020304), "0x01020304");
}

class FxFileApply : public FakePluginTest {};

// A program chunk goes to effSetChunk with index 1, a bank chunk with index 0.
TEST_F(FxFileApply, ChunkFormsGoThroughSetChunkWithProgramOrBankIndex) {
    render::PluginInstance plugin(pluginPath());
    render::applyFxFile(plugin, render::parseFxFile(programChunkFile({4, 5, 6})));
    EXPECT_EQ(journal().chunkIndex, 1);
    EXPECT_EQ(journal().chunk, (Bytes{4, 5, 6}));

    render::applyFxFile(plugin, render::parseFxFile(bankChunkFile({7, 7}, 0)));
    EXPECT_EQ(journal().chunkIndex, 0);
    EXPECT_EQ(journal().chunk, (Bytes{7, 7}));
}

TEST_F(FxFileApply, ParameterProgramSetsEachValueAndTheName) {
    render::PluginInstance plugin(pluginPath());
    render::applyFxFile(plugin, render::parseFxFile(parameterProgramFile("Bright", {0.25f, 1.0f, 0.5f})));
    EXPECT_EQ(journal().parameters, (std::vector<float>{0.25f, 1.0f, 0.5f}));
    EXPECT_EQ(journal().programNames, (std::vector<std::string>{"Bright"}));
}

// Five writes: two for First under program 0, then three for Second under program 1. Programs 0
// and 1 are selected for filling, then 1 again as the bank's current program.
TEST_F(FxFileApply, ParameterBankFillsEachProgramThenSelectsTheBanksCurrentOne) {
    render::PluginInstance plugin(pluginPath());
    render::applyFxFile(plugin, render::parseFxFile(parameterBankFile()));
    const auto& writes = journal().parameterWrites;
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0].program, 0);
    EXPECT_FLOAT_EQ(writes[1].value, 0.2f);
    EXPECT_EQ(writes[2].program, 1);
    EXPECT_FLOAT_EQ(writes[4].value, 0.9f);
    EXPECT_EQ(journal().programNames, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(journal().programsSelected, (std::vector<int>{0, 1, 1}));
}

// One file has another plug-in's id; the other has four values for the fake's three parameters.
// Both must throw before any call reaches the plug-in, which the untouched chunkIndex and the
// empty write log show.
TEST_F(FxFileApply, RefusesFilesThatDoNotFitThePlugin) {
    render::PluginInstance plugin(pluginPath());
    const Bytes otherPlugin = programChunkFile({1}, vst::fourCC('O', 't', 'h', 'r'));
    const Bytes tooManyParameters = parameterProgramFile("x", {0, 0, 0, 0});
    for (const Bytes& bytes : {otherPlugin, tooManyParameters}) {
        EXPECT_THROW(render::applyFxFile(plugin, render::parseFxFile(bytes)), FxFileError);
    }
    EXPECT_EQ(journal().chunkIndex, -1);
    EXPECT_TRUE(journal().parameterWrites.empty());
}

}  // namespace
