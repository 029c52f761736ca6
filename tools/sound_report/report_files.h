// The sound report on disk: report.md (a table and the bank's problems),
// report.csv (the same figures, one row per program) and one spectrogram
// picture per program (NNN.png).
#pragma once

#include <string>

#include "tools/sound_report/bank_analysis.h"

namespace sound_report {

// Creates the folder when needed; throws std::runtime_error when a file
// cannot be written. With wholeBank the problems include the filter types and
// effects that no program uses.
void writeReport(const BankReport& bank, const std::string& folder, bool wholeBank);

std::string markdownReport(const BankReport& bank, bool wholeBank);
std::string csvReport(const BankReport& bank);
void writeSpectrogramPng(const Spectrogram& picture, const std::string& path);

}  // namespace sound_report
