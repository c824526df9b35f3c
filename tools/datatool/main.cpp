// tarni-data: the show's data files as ordinary files and back.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cues.h"
#include "data/checks.h"
#include "datatool.h"
#include "preview.h"
#include "show/startup.h"
#include "temp_guard.h"
#include "vpc/vpc.h"

namespace {

// Printed on two paths: --help sends it to standard output and ends with 0, bad_usage sends it to
// standard error after the reason. Nothing ties it to run, so a new option or command has to be
// entered in both.
const char* const usage_text =
    "usage: tarni-data unpack DATADIR OUTDIR [--force]\n"
    "       tarni-data pack INDIR DATADIR [--snap-palette]\n"
    "       tarni-data info DATADIR\n"
    "       tarni-data cues DATADIR\n"
    "       tarni-data preview SETDIR OUT.png\n"
    "\n"
    "  unpack  write every record of DATADIR's tarni.dat, tarni.3d, tarni.ofs and\n"
    "          tarni.gen as ordinary files into OUTDIR (new or empty; --force writes\n"
    "          over an earlier unpack), with manifest.json listing them in file order,\n"
    "          and copy tarni.XM: pictures as indexed PNG, point lists as JSON, objects\n"
    "          as OBJ with PNG maps and a JSON palette, the tables as greyscale PNG\n"
    "  pack    read INDIR/manifest.json and the files it names, check every value as\n"
    "          the show does and write the data files into DATADIR; on any problem\n"
    "          nothing is written. Every bad record is reported in one run; an\n"
    "          accepted edit the show cannot show (a part it does not use, pixels\n"
    "          past the indices a picture is shown with) gets a warning\n"
    "  info    check DATADIR as the show's loaders do, one line per record (the\n"
    "          report of tarni --check-data)\n"
    "  cues    play DATADIR's tarni.XM through the show's cue rules without drawing:\n"
    "          per stage its start, the cue that ends it and the parts it shows, then\n"
    "          warnings; exit 1 when the show cannot reach its end\n"
    "  preview render the show of SETDIR (packed, or unpacked: packed first into a\n"
    "          temporary directory) offline and write OUT.png: the middle refresh of\n"
    "          each of the 34 stages, labelled with its stage, part and refresh\n"
    "\n"
    "  --force         unpack: write over an earlier unpack in OUTDIR\n"
    "  --snap-palette  pack: take PNG palette components that are not a 6-bit DAC\n"
    "                  value's form (v*4 + v/16, as unpack writes them), such as an\n"
    "                  8-bit paint program's, to the nearest level, and list them\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "  --              what follows are operands, even when they start with '-'\n"
    "\n"
    "Problems are printed as \"file: record: problem\". Exit status: 0 done, 1 a\n"
    "problem (a lost write too, standard output's included), 2 a bad command line,\n"
    "128 + N ended by signal N (no half-written file is left; an unpack that fails\n"
    "leaves OUTDIR as it was).\n";

// Returns the status 2 instead of exiting, so that run can pass it on in one return statement and
// main still closes standard output.
int bad_usage(const std::string& why) {
    std::fprintf(stderr, "tarni-data: %s\n%s", why.c_str(), usage_text);
    return 2;
}

// The last word on standard output: what was written to it must have arrived (a full
// disk, a closed pipe), else the run failed, though its work may be done.
int close_stdout(int status) {
    // The flush brings out a write error that buffering has hidden so far; ferror catches an
    // earlier one when this flush itself succeeds. Both have to come before fclose, after which
    // the stream may not be used.
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    // Kept now because fclose may change errno before the message is built.
    const int error = errno;
    // fclose stands first in the condition so that it runs even when the output is already known
    // to be lost.
    if (std::fclose(stdout) != 0 || lost) {
        std::fprintf(stderr, "tarni-data: standard output: cannot write: %s\n",
                     std::strerror(lost ? error : errno));
        // Only a success turns into 1: a status of 2 from a bad command line stays 2.
        return status == 0 ? 1 : status;
    }
    return status;
}

// Notes go to standard output, warnings and problems to standard error, so the two can be
// redirected apart. The status comes back unchanged: warnings do not make a run fail.
int finish(int status, const datatool::report& r) {
    for (const std::string& n : r.notes) std::printf("%s\n", n.c_str());
    for (const std::string& w : r.warnings)
        std::fprintf(stderr, "tarni-data: warning: %s\n", w.c_str());
    for (const std::string& p : r.problems) std::fprintf(stderr, "tarni-data: %s\n", p.c_str());
    if (status != 0 && r.problems.size() > 1) {
        std::fprintf(stderr, "tarni-data: %zu problems; nothing was written\n", r.problems.size());
    }
    return status;
}

}  // namespace

// Reads the whole command line first, so options may stand before or after the command and its
// operands, then hands over to one command.
int run(int argc, char** argv) {
    std::vector<std::string> args;
    bool force = false, snap = false, operands_only = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Tested before the option names: after "--" even "--help" is an operand, so "info -- -x"
        // checks the directory -x.
        if (operands_only) {
            args.push_back(a);
        } else if (a == "--") {
            operands_only = true;  // a directory whose name starts with '-' follows
        } else if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("tarni-data %s\n", TARNI_VERSION);
            return 0;
        } else if (a == "--force") {
            force = true;
        } else if (a == "--snap-palette") {
            snap = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" has size 1 and does not come here; it counts as an operand.
            return bad_usage("unknown option " + a);
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) return bad_usage("no command given");
    const std::string& cmd = args[0];
    const size_t operands = args.size() - 1;
    // Gives 0 for the right count and otherwise prints the usage and gives 2, so a command can
    // return a nonzero result directly. With "info a b", operands is 2 and n is 1: "info takes 1
    // operand: tarni-data info DATADIR".
    auto want = [&](size_t n, const char* form) {
        return operands == n ? 0
                             : bad_usage(cmd + " takes " + std::to_string(n) + " operand" +
                                         (n == 1 ? "" : "s") + ": tarni-data " + form);
    };
    if (force && cmd != "unpack") return bad_usage("--force belongs to unpack");
    if (snap && cmd != "pack") return bad_usage("--snap-palette belongs to pack");
    datatool::install_temp_cleanup();
    datatool::report r;
    if (cmd == "unpack") {
        if (int s = want(2, "unpack DATADIR OUTDIR")) return s;
        return finish(datatool::unpack(args[1], args[2], force, r), r);
    }
    if (cmd == "pack") {
        if (int s = want(2, "pack INDIR DATADIR")) return s;
        datatool::pack_options options;
        options.snap_palette = snap;
        return finish(datatool::pack(args[1], args[2], r, options), r);
    }
    if (cmd == "info") {
        if (int s = want(1, "info DATADIR")) return s;
        // check_data_set is given no directory, so it has to be set before the call.
        vpc::set_data_dir(args[1]);
        return tarni::check_data_set(tarni::check_module_file);
    }
    if (cmd == "cues") {
        if (int s = want(1, "cues DATADIR")) return s;
        return datatool::cues(args[1]);
    }
    if (cmd == "preview") {
        if (int s = want(2, "preview SETDIR OUT.png")) return s;
        // The size test comes first because size() - 4 would wrap round for a shorter name.
        // "a.png" has 5 characters and passes, ".png" alone has 4 and is refused; the comparison
        // is case-sensitive, so "a.PNG" is refused too.
        if (args[2].size() < 5 || args[2].compare(args[2].size() - 4, 4, ".png") != 0)
            return bad_usage("preview writes a PNG file: name it OUT.png");
        return finish(datatool::preview(args[1], args[2], r), r);
    }
    return bad_usage("unknown command " + cmd);
}

int main(int argc, char** argv) {
    return close_stdout(run(argc, argv));
}
