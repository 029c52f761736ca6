// An X server of the test's own: Xvfb on a display number that the server
// picks itself (-displayfd), so parallel tests never collide. Ends with the
// object.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

class XvfbServer {
public:
    static std::string program() {
        const char* path = std::getenv("PATH");
        std::string folders = path != nullptr ? path : "/usr/bin:/bin";
        for (size_t start = 0; start <= folders.size();) {
            const size_t end = std::min(folders.find(':', start), folders.size());
            const std::string candidate = folders.substr(start, end - start) + "/Xvfb";
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
        return {};
    }

    // `arguments` come after the display options, for example
    // {"-screen", "0", "640x480x16"} or {"-extension", "MIT-SHM"}.
    explicit XvfbServer(const std::vector<std::string>& arguments = {}) {
        const std::string xvfb = program();
        int channel[2];
        if (xvfb.empty() || pipe(channel) != 0) return;
        std::vector<std::string> words = {xvfb, "-displayfd", std::to_string(channel[1]), "-nolisten", "tcp",
                                          "-noreset", "-screen", "0", "3200x1800x24"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        pid_ = fork();
        if (pid_ == 0) {
            close(channel[0]);
            // Its notes about display numbers already taken are no test output.
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            std::vector<char*> argv;
            for (auto& word : words) argv.push_back(word.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(channel[1]);
        if (pid_ > 0) display_ = readDisplayNumber(channel[0]);
        close(channel[0]);
    }

    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return pid_ > 0 && !display_.empty(); }
    // ":N", for XOpenDisplay or DISPLAY.
    const std::string& display() const { return display_; }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // The server writes its display number once it accepts connections.
    static std::string readDisplayNumber(int fd) {
        std::string number;
        for (;;) {
            pollfd ready{fd, POLLIN, 0};
            char c = 0;
            if (poll(&ready, 1, 20000) <= 0 || read(fd, &c, 1) != 1) return {};
            if (c == '\n') return number.empty() ? std::string() : ":" + number;
            number += c;
        }
    }

    pid_t pid_ = -1;
    std::string display_;
};
