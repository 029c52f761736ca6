#include "platform/child_process_linux.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace platform {

ChildProcess spawnChild(const std::string& path, const std::vector<std::string>& arguments, bool keepOutput) {
    int pipeEnds[2] = {-1, -1};
    if (keepOutput && pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return {};
    // The child's end blocks as usual; only our reading end must not.
    if (keepOutput) fcntl(pipeEnds[1], F_SETFL, fcntl(pipeEnds[1], F_GETFL) & ~O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (keepOutput) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (keepOutput) close(pipeEnds[1]);
    if (error != 0) {
        if (keepOutput) close(pipeEnds[0]);
        return {};
    }
    return {pid, keepOutput ? pipeEnds[0] : -1};
}

}  // namespace platform
