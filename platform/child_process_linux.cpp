/*
 * Starts a helper program through posix_spawn with a fixed argument vector and the caller's
 * environment, never a shell. Standard input and error go to /dev/null; standard output goes
 * either to /dev/null or to a pipe whose read end is returned. The child starts with an empty
 * signal mask and default handling for the termination-related signals, whatever the calling
 * thread had. On any failure both ends are closed and the result carries pid -1 and output -1.
 */
#include "platform/child_process_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace platform {

ChildProcess spawnChild(const std::string& path, const std::vector<std::string>& arguments, bool keepOutput) {
    int pipeEnds[2] = {-1, -1};
    // O_CLOEXEC keeps both ends out of any other process spawned later; the dup2 below still gives
    // this child a plain copy on its standard output.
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
    // posix_spawn takes char* const[] but does not write the strings; they stay valid because
    // `arguments` outlives the call. An empty vector gives argv holding only the terminator.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The host's thread may block or ignore signals; the child starts with
    // none blocked and the usual handling, so that ending it works.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawn reports failure through its return value, not errno.
    const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end in every case; otherwise the read end would never see
    // end-of-file once the child exits.
    if (keepOutput) close(pipeEnds[1]);
    if (error != 0) {
        if (keepOutput) close(pipeEnds[0]);
        return {};
    }
    return {pid, keepOutput ? pipeEnds[0] : -1};
}

}  // namespace platform
