// Entry point of the web build (the page and the node runner): the native program's
// options, less what needs the native machine.
#include <cstdio>
#include <string>

#include "output/export_web.h"
#include "output/video_name.h"
#include "show/startup.h"
#include "vpc/clock.h"
#include "vpc/options.h"

namespace {

int refuse(const char* what) {
    std::fprintf(stderr, "tarni: %s\nTry 'tarni --help' for the options.\n", what);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--render" && i + 1 < argc) {
            const std::string out = argv[i + 1];
            if (vpc::detail::is_video_name(out))
                return refuse("video export needs the native program (tarni --render FILE)");
        } else if (a == "--device" && i + 1 < argc && std::string(argv[i + 1]) == "sdl") {
            return refuse("the web build has no SDL audio (use --device auto or none)");
        } else if (a == "--export-web") {
            return refuse("--export-web is an option of the native program");
        } else if (a == "--start-stage" || a.rfind("--start-stage=", 0) == 0) {
            bool render = false;
            for (int j = 1; j < argc; ++j) render |= std::string(argv[j]) == "--render";
            if (!render) return refuse("--start-stage works only with --render in the web build");
        }
    }
    // The web build always runs the show on the virtual clock, as the offline renderer
    // does: in a page the music kit paces it to the soundtrack being heard.
    vpc::use_virtual_clock(true);
    return tarni::show_main(argc, argv);
}

// The page is exported by the native program; main above refuses the option.
namespace vpc {
int export_web() {
    return 2;
}
}  // namespace vpc
