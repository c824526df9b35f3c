// The show's loaders as the judge of a data set: what they accept is what the
// show plays, so unpack and pack ask them rather than keeping rules of their own.
#include <string>
#include <vector>

#include "data/checks.h"
#include "data/pictures.h"
#include "data/reader.h"
#include "data/tables.h"
#include "datatool.h"
#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "musickit/xm_scan.h"
#include "show/startup.h"
#include "vpc/vpc.h"

namespace datatool {

std::string show_problem(const std::string& dir) {
    vpc::set_data_dir(dir);
    std::string problem;
    {
        tarni::data_throw_scope throwing;
        try {
            tarni::load_graphics();
            tarni::load_point_lists();
            tarni::load_offset_map();
            tarni::load_lookup_table();
        } catch (const tarni::data_error& e) {
            tarni::reader_abandon(tarni::data_file);
            problem = e.what();
        }
        tarni::free_pictures();
    }
    if (problem.empty()) problem = tarni::object_file_problem();
    return problem;
}

std::string module_problem(const std::vector<uint8_t>& bytes) {
    // Damaged pattern data is refused before the kit loads the module, which would
    // only warn about it.
    const tarni::kit_detail::xm_scan scan = tarni::kit_detail::scan_xm(bytes.data(), bytes.size());
    if (scan.header_ok && !scan.damage.empty()) {
        tarni::kit_module_facts f;
        f.damage = scan.damage;
        return tarni::module_play_problem(f);
    }
    tarni::kit_init();
    tarni::kit_module* m = tarni::kit_load_module_from_memory(bytes.data(), bytes.size(), "");
    if (!m) {
        std::string message = tarni::kit_take_error_message(tarni::kit_error);
        if (message.rfind(": ", 0) == 0) message.erase(0, 2);  // the kit's "name: " prefix
        return message;
    }
    const tarni::kit_module_facts f = tarni::kit_describe_module(m);
    tarni::kit_free_module(m);
    return tarni::module_play_problem(f);
}

std::string file_name_problem(const std::string& name) {
    if (name.empty()) return "the file name is empty";
    if (name[0] == '/') return "'" + name + "' is not a name inside the manifest's directory";
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
            return "'" + name + "' leads out of the manifest's directory";
        }
        start = end + 1;
    }
    return "";
}

}  // namespace datatool
