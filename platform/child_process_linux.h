// Starting a helper program with an argument vector, never through a shell,
// with its standard output readable without blocking.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct ChildProcess {
    pid_t pid = -1;
    int output = -1;  // non-blocking read end of the child's standard output; -1 when not kept
};

// Starts `path` with `arguments` (the program's name first) and the caller's
// environment; standard input and error go to /dev/null, standard output to a
// pipe when `keepOutput`, else to /dev/null too. pid -1 when it could not start.
ChildProcess spawnChild(const std::string& path, const std::vector<std::string>& arguments, bool keepOutput);

}  // namespace platform
