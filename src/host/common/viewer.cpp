#include "host/common/viewer.h"

#include "vpc/jump.h"
#include "vpc/vpc.h"

namespace vpc {
namespace viewer {

std::atomic<bool> paused{false};
std::string (*overlay_source)() = nullptr;
void (*pause_hook)(bool) = nullptr;

}  // namespace viewer

namespace {
// The jump keys read and set the pause through the virtual PC, which names no host.
const bool g_pause_handed = (detail::set_pause_access(paused, set_paused), true);
}  // namespace

void set_paused(bool p) {
    viewer::paused = p;
}
bool paused() {
    return viewer::paused.load();
}
void set_overlay_source(std::string (*source)()) {
    viewer::overlay_source = source;
}
void set_pause_hook(void (*hook)(bool paused)) {
    viewer::pause_hook = hook;
}

}  // namespace vpc
