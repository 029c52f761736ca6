// Compiles the factory programs, written as text, into the bank file that is
// built into the plug-in:
//
//   make_factory_bank factory_programs.txt factory.fxb
//
// The text names parameters by their host names and gives values in the units
// the user sees (menu items by their text, switches as "on" or "off"); the
// tool turns them into the stored normalised values, adds the controller map
// every factory program carries and writes a standard bank file. Any line it
// cannot read stops it with the file's line number, so a typo never ships.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "editor/element_table.h"
#include "plugin/fx_format.h"
#include "plugin/parameter_tables.h"
#include "plugin/program_bank.h"

namespace {

// fillProgram writes this into every program's version slot after the source values, so no source
// line can change it.
constexpr float kFactoryVersion = 0.22f;  // format 2200

struct SourceError : std::runtime_error {
    // Prefixes the source line so each error points at the line that caused it.
    SourceError(int line, const std::string& what) : std::runtime_error("line " + std::to_string(line) + ": " + what) {}
};

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Maps host parameter names to ids and turns display-unit text into stored values through the
// shared parameter tables. The tables are held by reference and must outlive this object.
class ParameterNames {
public:
    explicit ParameterNames(const Vx_ParameterTables& tables) : tables_(tables) {
        for (int id = 0; id < kHostParameterCount; ++id) {
            const ElementDescriptor* d = tables.descriptor(id);
            // Ids with no descriptor or an empty name cannot be set from the text.
            if (d == nullptr || d->name[0] == 0) continue;
            auto [it, fresh] = ids_.emplace(d->name, id);
            if (!fresh) it->second = -1;  // a shared name cannot be set by name
        }
    }

    int idOf(const std::string& name, int line) const {
        const auto it = ids_.find(name);
        if (it == ids_.end()) throw SourceError(line, "no parameter is called \"" + name + "\"");
        // A name that two ids share is stored as -1, so it is refused here rather than setting
        // whichever id came first.
        if (it->second < 0) throw SourceError(line, "\"" + name + "\" names more than one parameter");
        return it->second;
    }

    // The stored value for a value written in display units.
    float storedValue(int id, const std::string& text, int line) const {
        // Menu parameters match their item text. Any other text must parse wholly as a number
        // within the display range, and its position in that range goes through the parameter's
        // value curve.
        const ElementDescriptor& d = *tables_.descriptor(id);
        const int items = tables_.optionCount(id);
        if (items > 0) return itemValue(d, items, text, line);
        // For kinds 26 to 28, "on" and "off" give 1 and 0; other text for those kinds is read as a
        // number.
        if (d.kind >= 26 && d.kind <= 28 && (text == "on" || text == "off")) return text == "on" ? 1.0f : 0.0f;
        std::size_t used = 0;
        double number = 0.0;
        try {
            number = std::stod(text, &used);
        } catch (const std::exception&) {
            // A parse failure leaves used at 0, so the check below reports it the same way as
            // trailing text such as "12dB".
            used = 0;
        }
        if (used != text.size()) throw SourceError(line, "\"" + text + "\" is not a number");
        const double span = static_cast<double>(d.displayMax) - d.displayMin;
        // A parameter whose display range has no span takes position 0 for any number.
        const double position = span != 0.0 ? (number - d.displayMin) / span : 0.0;
        // A small tolerance lets the ends of the range through despite rounding, and the clamp
        // then keeps position within 0..1. On a 0..100 range, "25" gives 0.25 before the curve.
        if (position < -1e-6 || position > 1.0 + 1e-6) {
            throw SourceError(line, text + " lies outside " + std::to_string(d.displayMin) + " .. " +
                                        std::to_string(d.displayMax));
        }
        return value_curve::invert(tables_.valueCurve(id), static_cast<float>(std::clamp(position, 0.0, 1.0)));
    }

private:
    static float itemValue(const ElementDescriptor& d, int items, const std::string& text, int line) {
        std::string list = d.options;
        int index = 0;
        for (std::size_t start = 0; start < list.size(); ++index) {
            const std::size_t comma = list.find(',', start);
            if (list.substr(start, comma - start) == text) {
                // Items spread evenly over 0..1: the third of four gives 2/3, and a one-item menu
                // gives 0.
                return items > 1 ? static_cast<float>(index) / static_cast<float>(items - 1) : 0.0f;
            }
            start = comma + 1;
        }
        throw SourceError(line, "\"" + text + "\" is not one of " + list);
    }

    const Vx_ParameterTables& tables_;
    std::map<std::string, int> ids_;
};

struct ProgramSource {
    std::string name;
    // Applied in this order, so a later line for the same parameter wins.
    std::vector<std::pair<int, float>> values;  // in file order
};

struct BankSource {
    std::vector<std::pair<int, float>> defaults;
    std::map<int, ProgramSource> programs;
    std::optional<int> unlistedLike;  // unlisted programs copy this program's settings
    std::string unlistedName;         // "{number}" becomes the program number, from 1
};

// "[program 127] Initialize*", "[defaults]", "[unlisted like 127] Placeholder {number}"
void readHeader(const std::string& header, int line, BankSource& bank, std::vector<std::pair<int, float>>*& target) {
    // Sets target to the list that the following assignment lines append to: the defaults, a
    // program's values, or nothing after an unlisted header, so values there are refused.
    const std::size_t close = header.find(']');
    if (close == std::string::npos) throw SourceError(line, "a section header ends with ']'");
    std::istringstream words(header.substr(1, close - 1));
    const std::string title = trim(header.substr(close + 1));
    std::string kind;
    words >> kind;
    if (kind == "defaults") {
        target = &bank.defaults;
        return;
    }
    if (kind == "unlisted") {
        std::string like;
        int program = -1;
        if (!(words >> like >> program) || like != "like" || program < 0 || program >= kProgramCount) {
            throw SourceError(line, "write [unlisted like N] followed by the name");
        }
        bank.unlistedLike = program;
        bank.unlistedName = title;
        target = nullptr;
        return;
    }
    int program = -1;
    if (kind != "program" || !(words >> program) || program < 0 || program >= kProgramCount) {
        throw SourceError(line, "unknown section [" + header.substr(1, close - 1) + "]");
    }
    if (title.empty() || title.size() > static_cast<std::size_t>(kProgramNameLength)) {
        throw SourceError(line, "a program name has 1 to 24 characters");
    }
    // emplace fails on a second header for the same number, so a program is never silently merged.
    if (!bank.programs.emplace(program, ProgramSource{title, {}}).second) {
        throw SourceError(line, "program " + std::to_string(program) + " is listed twice");
    }
    // Pointers to std::map values stay valid as later programs are inserted, so target can be kept
    // across headers.
    target = &bank.programs[program].values;
}

BankSource readSource(std::istream& in, const ParameterNames& names) {
    BankSource bank;
    std::vector<std::pair<int, float>>* target = nullptr;
    std::string raw;
    for (int line = 1; std::getline(in, raw); ++line) {
        // Text after '#' is a comment, and blank lines are skipped.
        const std::string text = trim(raw.substr(0, raw.find('#')));
        if (text.empty()) continue;
        if (text.front() == '[') {
            readHeader(text, line, bank, target);
            continue;
        }
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) throw SourceError(line, "write: parameter name = value");
        // Also hit before the first header and after an unlisted header.
        if (target == nullptr) throw SourceError(line, "a value outside [defaults] or [program N]");
        const int id = names.idOf(trim(text.substr(0, equals)), line);
        // Values are converted as they are read, so range and spelling errors carry this line's
        // number.
        target->emplace_back(id, names.storedValue(id, trim(text.substr(equals + 1)), line));
    }
    return bank;
}

void fillProgram(ProgramRecord& record, const BankSource& source, const ProgramSource* program,
                 const std::string& name) {
    // Later steps overwrite earlier ones: first the initial record and controller map, then the
    // defaults, then the program's own values, then the version. The name is cut to fit
    // record.name.
    program_record::initialise(record);
    program_record::applyShippedControllerMap(record);
    for (const auto& [id, value] : source.defaults) record.values[id] = value;
    if (program != nullptr) {
        for (const auto& [id, value] : program->values) record.values[id] = value;
    }
    record.values[program_record::kVersionId] = kFactoryVersion;
    std::snprintf(record.name, sizeof record.name, "%s", name.c_str());
}

std::string unlistedName(const std::string& pattern, int program) {
    std::string name = pattern;
    constexpr std::string_view kMark = "{number}";
    const std::size_t mark = name.find(kMark);
    if (mark != std::string::npos) {
        char number[8];
        std::snprintf(number, sizeof number, "%03d", program + 1);
        name.replace(mark, kMark.size(), number);
    }
    return name;
}

std::unique_ptr<ProgramRecord[]> compileBank(const BankSource& source) {
    // Each slot up to kProgramCount takes either its own listed program or, when unlisted, the
    // values of the program named by [unlisted like N] and a name from the unlisted pattern. An
    // unlisted slot without that header, or with a model that is not listed, stops the build.
    std::unique_ptr<ProgramRecord[]> bank(new ProgramRecord[kProgramCount]);
    for (int p = 0; p < kProgramCount; ++p) {
        const auto listed = source.programs.find(p);
        if (listed != source.programs.end()) {
            fillProgram(bank[p], source, &listed->second, listed->second.name);
            continue;
        }
        if (!source.unlistedLike) throw std::runtime_error("program " + std::to_string(p) + " is not listed");
        const auto model = source.programs.find(*source.unlistedLike);
        if (model == source.programs.end()) throw std::runtime_error("[unlisted like N] names a program not listed");
        // With the pattern "Placeholder {number}", slot 5 is named "Placeholder 006".
        fillProgram(bank[p], source, &model->second, unlistedName(source.unlistedName, p));
    }
    return bank;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit status is 2 for wrong usage, 1 for any read, compile or write error, and 0 when the
    // bank is written.
    if (argc != 3) {
        std::cerr << "usage: make_factory_bank programs.txt bank.fxb\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const ParameterNames names(Vx_ParameterTables::shared());
        const BankSource source = readSource(in, names);
        const auto bank = compileBank(source);
        const std::vector<uint8_t> file = fx_format::writeBank(std::span(bank.get(), kProgramCount));
        std::ofstream out(argv[2], std::ios::binary);
        if (!out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()))) {
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
        }
    } catch (const std::exception& error) {
        std::cerr << argv[1] << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
