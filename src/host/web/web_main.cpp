// Entry point of the web build (the page and the node runner): the native program's
// options and order of work, less what needs the native machine, over the data set
// that tarni --export-web writes.
#include <cstdio>
#include <string>

#include "app/data_search.h"
#include "app/program.h"
#include "output/video_name.h"
#include "vpc/clock.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace {

int refuse(const char* what) {
    std::fprintf(stderr, "tarni: %s\nTry 'tarni --help' for the options.\n", what);
    return 2;
}

// The exported folder's data/ directory: the soundtrack's baked timeline stands in for
// the module.
bool select_web_data_dir(std::string& error) {
    const vpc::options& o = vpc::current_options();
    const std::string dir = o.data_dir.empty() ? "." : o.data_dir;
    error = vpc::given_dir_error(
        dir, {"tarni.dat", "tarni.3d", "tarni.ofs", "tarni.gen", "tarni.timeline"},
        "The web build plays a data set exported by the native program: "
        "tarni --export-web OUT\nwrites it to OUT/data.");
    if (!error.empty()) return false;
    if (o.check_data) std::printf("data set: %s (--data)\n", dir.c_str());
    vpc::set_data_dir(dir);
    return true;
}

// A page shows its failures in the page (the runner prints them); no message box.
void print_failure(const std::string& text) {
    std::fprintf(stderr, "tarni: %s\n", text.c_str());
}

std::string web_host_version() {
    return "no SDL (web build: canvas and Web Audio)";
}

const vpc::shell web_shell = {select_web_data_dir, print_failure, nullptr, web_host_version,
                              nullptr};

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
        }
    }
    // The web build always runs the show on the virtual clock, as the offline renderer
    // does: in a page the music kit paces it to the soundtrack being heard, and a seek
    // (--start-stage, a jump) keeps it.
    vpc::use_virtual_clock(true);
    return vpc::program_main(argc, argv, web_shell);
}
