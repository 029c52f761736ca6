#include <sys/wait.h>

#include <array>
#include <mutex>
#include <string>

#include "platform/child_process_linux.h"
#include "platform/file_dialog.h"
#include "platform/links.h"

namespace platform {

namespace {

// The opener may run as long as the browser it starts; it is not waited for,
// but reaped when it has ended, at the next link. A host that reaps every
// child takes it first, which is as good.
class Openers {
public:
    void add(pid_t pid) {
        std::lock_guard<std::mutex> lock(mutex_);
        reapEnded();
        for (pid_t& slot : running_) {
            if (slot <= 0) {
                slot = pid;
                return;
            }
        }
    }

private:
    void reapEnded() {
        for (pid_t& slot : running_) {
            if (slot > 0 && waitpid(slot, nullptr, WNOHANG) != 0) slot = 0;
        }
    }
    std::mutex mutex_;
    std::array<pid_t, 16> running_{};
};

Openers& openers() {
    static Openers instance;
    return instance;
}

}  // namespace

bool openLink(std::string_view target) {
    if (!isOpenableLink(target)) return false;
    const std::string opener = findProgram("xdg-open");
    if (opener.empty()) return false;
    const ChildProcess child = spawnChild(opener, {"xdg-open", std::string(target)}, false);
    if (child.pid <= 0) return false;
    openers().add(child.pid);
    return true;
}

}  // namespace platform
