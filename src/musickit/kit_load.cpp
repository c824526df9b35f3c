// The music kit's modules: reading a module file (or bytes in memory) into the player,
// what it read of one, and freeing it.
#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "musickit/kit.h"
#include "musickit/kit_internal.h"
#include "musickit/kit_offline.h"
#include "musickit/xm_scan.h"
#include "vpc/input_file.h"
#include "vpc/vpc.h"

namespace tarni {

using namespace kit_detail;

namespace {

constexpr size_t max_module_bytes = 256u << 20;

// The samples the file cuts short, in one phrase ("" when none).
std::string cut_sample_text(const kit_detail::xm_scan& scan) {
    if (scan.cut_samples.empty()) return "";
    std::string s = "the file is cut short: sample data is missing (";
    const size_t shown = std::min<size_t>(scan.cut_samples.size(), 8);
    for (size_t i = 0; i < shown; ++i) s += (i ? "; " : "") + scan.cut_samples[i];
    if (shown < scan.cut_samples.size())
        s += "; and " + std::to_string(scan.cut_samples.size() - shown) + " more";
    s += "), so the music plays quieter or silent there";
    return s;
}

// Loads `bytes` (already read; the sync effects are cleared in them) into a new module.
// Sets kit_error on failure.
kit_module* load_bytes(uint8_t* bytes, size_t size, const std::string& name) {
    kit_state& s = state();
    kit_detail::xm_scan scan = kit_detail::scan_xm_in_place(bytes, size);
    if (scan.old_version) {
        set_failure(kit_error_module, name + ": " + scan.damage);
        return nullptr;
    }
    xmp_context player = xmp_create_context();
    if (!player) {
        set_failure(kit_error_module, name + ": out of memory");
        return nullptr;
    }
    const int r = xmp_load_module_from_memory(player, bytes, long(size));
    if (r != 0) {
        xmp_free_context(player);
        std::string why;
        if (r == -XMP_ERROR_FORMAT)
            why = scan.header_ok || scan.damage.empty() ? "not a module the player can read"
                                                        : scan.damage;
        else if (r == -XMP_ERROR_LOAD)
            why = "damaged or truncated module";
        else if (r == -XMP_ERROR_SYSTEM)
            why = std::string("system error: ") + std::strerror(xmp_syserrno());
        else
            why = "the player refused it (error " + std::to_string(-r) + ")";
        if (!scan.damage.empty() && why != scan.damage) why += " (" + scan.damage + ")";
        set_failure(kit_error_module, name + ": " + why);
        return nullptr;
    }
    // The player accepts a module without channels but then writes outside its buffers
    // on the first frame: such a module cannot be played, so it is refused here.
    xmp_module_info info{};
    xmp_get_module_info(player, &info);
    const int channels = info.mod ? info.mod->chn : 0;
    if (channels < 1 || channels > XMP_MAX_CHANNELS) {
        xmp_release_module(player);
        xmp_free_context(player);
        set_failure(kit_error_module, name + ": the module has " + std::to_string(channels) +
                                          " channels; it needs 1 to " +
                                          std::to_string(XMP_MAX_CHANNELS));
        return nullptr;
    }
    kit_module* m = new kit_module;
    m->name = name;
    m->scan = std::move(scan);
    m->player = player;
    s.modules.insert(m);
    kit_error = kit_ok;
    return m;
}

// What a load says of a module beside its errors.
void print_load_warnings(const kit_module* m, const std::string& path, bool sync_warning) {
    if (!m->scan.damage.empty())
        print_now(path + ": warning: " + m->scan.damage + "; sync commands after it are not seen");
    if (!m->scan.cut_samples.empty()) print_now(path + ": warning: " + cut_sample_text(m->scan));
    if (sync_warning && m->scan.header_ok && m->scan.sync_commands == 0)
        print_now(path +
                  ": warning: the module has no sync commands (W xx or EFx), so the show "
                  "cannot move past its first part");
}

// The parked module when it was read from these very bytes (and under this name), taken
// out of the park; otherwise the parked one is freed and null returned.
kit_module* take_parked(const std::vector<uint8_t>& bytes, const std::string& path) {
    kit_state& s = state();
    kit_module* m = s.parked;
    if (!m) return nullptr;
    s.parked = nullptr;
    if (m->name == path && m->file_bytes == bytes) return m;
    kit_free_module(m);
    return nullptr;
}

}  // namespace

kit_module* kit_load_module(uint32_t /*pan: XM modules keep their own panning*/, int source,
                            const char* name) {
    kit_state& s = state();
    guard g(s.lock);
    const std::string shown = name ? name : "(no name)";
    if (source != 0 || !name) {
        set_failure(kit_error_module, shown + ": only modules in files can be loaded");
        return nullptr;
    }
    // A bare name is looked up in the data directory; a path is used as given.
    const std::string path = std::strchr(name, '/') ? std::string(name) : vpc::data_path(name);
    uint64_t size = 0;
    std::string error;
    std::FILE* f = vpc::open_input_file(path, max_module_bytes, size, error);
    if (!f) {
        set_failure(kit_error_module, path + ": cannot open: " + error);
        return nullptr;
    }
    // Read straight into the module's buffer; one byte more than the size shows a file
    // that grew while being read.
    std::vector<uint8_t> bytes(size_t(size) + 1);
    size_t have = 0;
    bool too_big = false;
    for (;;) {
        have += std::fread(bytes.data() + have, 1, bytes.size() - have, f);
        if (have > max_module_bytes) {
            too_big = true;
            break;
        }
        if (have < bytes.size()) break;  // the end of the file, or an error
        bytes.resize(std::min(bytes.size() * 2, max_module_bytes + 1));
    }
    bytes.resize(have);
    const bool failed = std::ferror(f) != 0;
    const int read_errno = errno;
    std::fclose(f);
    if (failed) {
        set_failure(kit_error_module, path + ": read error: " + std::strerror(read_errno));
        return nullptr;
    }
    if (too_big) {
        set_failure(kit_error_module, path + ": too large for a module (over 256 MiB)");
        return nullptr;
    }
    if (bytes.empty()) {
        set_failure(kit_error_module, path + ": the file is empty");
        return nullptr;
    }
    if (kit_module* kept = take_parked(bytes, path)) {
        print_load_warnings(kept, path, true);
        kit_error = kit_ok;
        return kept;
    }
    std::vector<uint8_t> as_read = bytes;  // the load clears the sync effects in `bytes`
    kit_module* m = load_bytes(bytes.data(), bytes.size(), path);
    if (!m) return nullptr;
    print_load_warnings(m, path, true);
    m->file_bytes = std::move(as_read);
    return m;
}

kit_module* kit_load_module_from_memory(const void* data, size_t size, const char* name) {
    kit_state& s = state();
    guard g(s.lock);
    const std::string shown = name ? name : "(memory)";
    if (!data || size == 0) {
        set_failure(kit_error_module, shown + ": the module is empty");
        return nullptr;
    }
    // The caller's bytes stay as they are: the scan clears the sync effects in a copy.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data),
                               static_cast<const uint8_t*>(data) + size);
    kit_module* m = load_bytes(bytes.data(), bytes.size(), shown);
    if (m) print_load_warnings(m, shown, false);
    return m;
}

void kit_free_parked_module() {
    kit_state& s = state();
    guard g(s.lock);
    kit_module* m = s.parked;
    s.parked = nullptr;
    kit_free_module(m);
}

kit_module_facts kit_describe_module(const kit_module* module) {
    kit_state& s = state();
    guard g(s.lock);
    kit_module_facts f;
    if (!module || !s.modules.count(const_cast<kit_module*>(module))) return f;
    f.bytes = module->scan.bytes;
    f.channels = module->scan.channels;
    f.patterns = module->scan.declared_patterns;
    f.sync_commands = module->scan.sync_commands;
    f.damage = module->scan.damage;
    f.cut_samples = cut_sample_text(module->scan);
    return f;
}

void kit_free_module(kit_module* module) {
    if (!module) return;
    kit_state& s = state();
    bool playing;
    {
        guard g(s.lock);
        if (!s.modules.count(module)) return;  // never loaded here, or freed already
        playing = s.playing == module;
    }
    if (playing) kit_stop();
    guard g(s.lock);
    if (!s.modules.erase(module)) return;
    if (s.parked == module) s.parked = nullptr;
    end_player(module);
    xmp_release_module(module->player);
    xmp_free_context(module->player);
    delete module;
}

}  // namespace tarni
