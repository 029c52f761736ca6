// Small banks for tests, written as factory program text on top of the
// factory text's defaults and compiled by the factory bank compiler.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace fixture_bank {

// The factory text up to its first program: the values every program starts from.
inline std::string factoryDefaults(const std::string& factoryProgramsPath) {
    std::ifstream factory(factoryProgramsPath);
    std::string text, line;
    while (std::getline(factory, line) && line.rfind("[program ", 0) != 0) text += line + '\n';
    return text;
}

// Writes programs (text after the defaults) next to bankPath and compiles
// them into bankPath; true when the compiler succeeds.
inline bool compile(const std::string& compilerPath, const std::string& factoryProgramsPath, const std::string& programs,
                    const std::string& bankPath) {
    const std::string textPath = bankPath + ".txt";
    std::ofstream(textPath) << factoryDefaults(factoryProgramsPath) << programs;
    const std::string command = "'" + compilerPath + "' '" + textPath + "' '" + bankPath + "'";
    return std::system(command.c_str()) == 0;
}

}  // namespace fixture_bank
