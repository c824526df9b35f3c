// tarni-datagen: makes the show's default data set (tarni.dat, tarni.3d, tarni.ofs,
// tarni.gen) from nothing, the same bytes on every run.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dataset.h"

namespace {

// The stream is a parameter because --help prints to stdout and exits 0, while a bad command line
// prints the same text to stderr and exits 2.
void usage(std::FILE* f) {
    std::fprintf(f,
                 "usage: tarni-datagen --out DIR [--preview DIR]\n"
                 "  --out DIR      write tarni.dat, tarni.3d, tarni.ofs and tarni.gen into DIR\n"
                 "  --preview DIR  also write every picture, texture and map as PNG, and a\n"
                 "                 contact sheet (contact_sheet.png); the objects as the\n"
                 "                 show's engine draws them (objects.png)\n"
                 "  --help         this text\n"
                 "Prints the size and CRC-32 of each file on stdout.\n");
}

// Makes dir unless it exists (its parent must), and says why it cannot be used.
bool make_dir(const std::string& dir) {
    // EEXIST is let through so that a second run can reuse its directory, but mkdir also reports
    // it when a plain file has that name, which is why the stat check below is needed.
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "tarni-datagen: cannot create directory %s: %s\n", dir.c_str(),
                     std::strerror(errno));
        return false;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "tarni-datagen: %s is not a directory\n", dir.c_str());
        return false;
    }
    return true;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Written under a temporary name and renamed, so a failed run never leaves a
    // half-written file that looks complete.
    std::string tmp = path + ".part";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "tarni-datagen: cannot write %s: %s\n", tmp.c_str(),
                     std::strerror(errno));
        return false;
    }
    // A short count from fwrite means that not all bytes were accepted, for instance on a full
    // disk.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose flushes what stdio still buffers, so a write error may first show here. Using &=
    // rather than && closes the file even when fwrite has already failed.
    ok &= std::fclose(f) == 0;
    // The temporary file lies beside its target, so the rename stays within one directory and
    // replaces an earlier file of that name in one step. After a failed write the rename is not
    // tried, and the old file stays as it was.
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "tarni-datagen: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        // Removal comes after the message, since it could change the errno being reported.
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Returns 0 on success or --help, 2 for a bad command line, and 1 when a directory, the generated
// data or an output file fails.
int main(int argc, char** argv) {
    std::string out, preview;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            // An option given last, without its value, fails the i + 1 test and ends in the error
            // branch. If an option is repeated, the later value replaces the earlier one.
            return 0;
        } else if ((a == "--out" || a == "--preview") && i + 1 < argc) {
            (a == "--out" ? out : preview) = argv[++i];
        } else {
            std::fprintf(stderr, "tarni-datagen: unknown or incomplete option '%s'\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "tarni-datagen: --out DIR is required\n");
        usage(stderr);
        return 2;
    }

    // The directories are made before the work, which takes seconds: a bad one fails at once.
    if (!make_dir(out) || (!preview.empty() && !make_dir(preview))) return 1;

    using namespace datagen;
    dataset ds;
    progress("tables");
    make_tables(ds);
    progress("paths");
    make_paths(ds);
    progress("melting sprites");
    make_melting_sprites(ds);
    progress("logos");
    make_logos(ds);
    progress("credits");
    make_credits(ds);
    progress("plasma pictures");
    make_plasma_pictures(ds);
    progress("explosion pictures");
    make_explosion_pictures(ds);
    progress("textures");
    make_textures(ds);
    progress("stills");
    make_stills(ds);
    progress("objects");
    make_objects(ds);

    // The check runs on the data in memory, before anything is serialised, so a set that breaks a
    // rule leaves existing files in the output directory alone.
    std::vector<std::string> problems = check_dataset(ds);
    if (!problems.empty()) {
        for (const std::string& p : problems)
            std::fprintf(stderr, "tarni-datagen: %s\n", p.c_str());
        std::fprintf(stderr,
                     "tarni-datagen: the generated set breaks %zu rule(s); nothing written\n",
                     problems.size());
        return 1;
    }

    // All four byte vectors are built before the first write. If a write then fails, the loop
    // stops, and files already renamed into place remain.
    struct file {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {{"tarni.dat", container_bytes(ds)},
                 {"tarni.3d", object_file_bytes(ds)},
                 {"tarni.ofs", offset_map_bytes(ds)},
                 {"tarni.gen", lookup_bytes(ds)}};
    for (const file& f : files) {
        if (!write_file(out + "/" + f.name, f.bytes)) return 1;
        std::printf("%-10s %8zu bytes  crc32 %08x\n", f.name, f.bytes.size(), crc32(f.bytes));
    }
    if (!preview.empty()) {
        progress("previews");
        // The object previews get the output directory instead of ds, so this step has to follow
        // the loop that writes the files. If it fails the exit status is 1, although the four data
        // files are already in place.
        if (!write_previews(ds, preview) || !write_object_previews(out, preview)) {
            std::fprintf(stderr, "tarni-datagen: cannot write the previews into %s\n",
                         preview.c_str());
            return 1;
        }
    }
    return 0;
}
