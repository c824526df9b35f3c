#include "host/common/viewer.h"

#include "vpc/vpc.h"

namespace vpc {
namespace viewer {

std::atomic<bool> paused{false};
std::string (*overlay_source)() = nullptr;
void (*pause_hook)(bool) = nullptr;

}  // namespace viewer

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
