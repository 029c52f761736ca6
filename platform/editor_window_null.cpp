// Until the native windows exist: no window can be made, so the editor runs
// without one (as it does in tests and screenshots).
#include "platform/editor_window.h"

namespace platform {

std::unique_ptr<EditorWindow> EditorWindow::createChild(void* /*parent*/, int /*width*/, int /*height*/,
                                                        EditorWindowListener& /*listener*/) {
    return nullptr;
}

std::unique_ptr<EditorWindow> EditorWindow::createTopLevel(const char* /*title*/, int /*width*/, int /*height*/,
                                                           EditorWindowListener& /*listener*/) {
    return nullptr;
}

}  // namespace platform
