/*
 * Reads little-endian data files in order through a stdio stream, counting the bytes consumed so
 * that a failure can say where the file broke off. Opening a reader drops the stream it held, the
 * read and skip calls move its position forward, and closing can insist that nothing is left.
 * Failures go through data_fail, which throws or ends the program according to the session flag
 * and throw depth kept here for all readers.
 */
#include "data/reader.h"

#include <cerrno>
#include <cstring>

#include "vpc/input_file.h"
#include "vpc/vpc.h"

namespace tarni {

data_reader data_file;

namespace {
bool session = false;
// A depth rather than a flag, so the end of an inner scope leaves an outer one in force.
int throw_depth = 0;
// Counts only what report_record is given; a thrown data_error does not add to it.
int problems = 0;
}  // namespace

data_throw_scope::data_throw_scope() {
    ++throw_depth;
}
data_throw_scope::~data_throw_scope() {
    --throw_depth;
}

bool check_session_active() {
    return session;
}
bool data_throw_active() {
    return throw_depth > 0;
}
void set_check_session(bool active) {
    session = active;
}
int session_problem_count() {
    return problems;
}
void reset_session_problems() {
    problems = 0;
}

void report_record(const std::string& file, const std::string& record, const std::string& size,
                   const std::string& problem) {
    if (!session) return;
    if (!problem.empty()) ++problems;
    std::printf("%s: %s: %s: %s\n", file.c_str(), record.c_str(), size.c_str(),
                problem.empty() ? "OK" : problem.c_str());
}

void data_fail(const std::string& file, const std::string& record, const std::string& problem) {
    const std::string where = record.empty() ? file : file + ": " + record;
    // Either condition is enough to throw. An empty record drops the middle part, giving
    // "tarni.dat: cannot open ...".
    if (session || throw_depth > 0) throw data_error(where + ": " + problem);
    vpc::fatal("%s: %s", where.c_str(), problem.c_str());
}

void data_fail(const data_reader& r, const std::string& record, const std::string& problem) {
    data_fail(r.name, record, problem);
}

void reader_open(data_reader& r, const char* name) {
    reader_abandon(r);
    r.name = name;
    r.pos = 0;
    r.size = 0;
    const std::string path = vpc::data_path(name);
    std::string error;
    r.file = vpc::open_input_file(path, data_file_max_bytes, r.size, error);
    if (!r.file) data_fail(r, "", "cannot open " + path + ": " + error);
}

void reader_open_memory(data_reader& r, const char* name, const void* data, size_t size) {
    reader_abandon(r);
    r.name = name;
    r.pos = 0;
    r.size = size;
    // An empty file has no stream: every read of it fails as at the end of a file.
    r.file = size > 0 ? fmemopen(const_cast<void*>(data), size, "rb") : nullptr;
    if (size > 0 && !r.file)
        data_fail(r, "", std::string("cannot read it: ") + std::strerror(errno));
}

// Leaves name, size and pos as they were; clearing the pointer makes a second call harmless.
void reader_abandon(data_reader& r) {
    if (r.file) std::fclose(r.file);
    r.file = nullptr;
}

void reader_close(data_reader& r, bool expect_end, const std::string& last_record) {
    uint64_t left = reader_remaining(r);
    // The size is only a hint for files that cannot seek; a byte past the end decides.
    if (expect_end && left == 0 && r.file && std::fgetc(r.file) != EOF) left = 1;
    // Closed before the check because data_fail does not return; pos is still valid for the
    // message.
    reader_abandon(r);
    if (expect_end && left > 0) {
        data_fail(r, "",
                  std::to_string(left) + " bytes follow the last record (" + last_record +
                      ") at byte " + std::to_string(r.pos) +
                      "; the file is longer than its records");
    }
}

uint64_t reader_remaining(const data_reader& r) {
    // A stream may deliver more than size promised, and the unsigned subtraction would then wrap.
    return r.size > r.pos ? r.size - r.pos : 0;
}

void read_bytes(data_reader& r, void* dest, uint64_t n, const std::string& record,
                const char* what) {
    if (n == 0) return;
    const uint64_t start = r.pos;
    const size_t got = r.file ? std::fread(dest, 1, n, r.file) : 0;
    // Advanced even on a short read, so the message gives the real end: 64000 bytes wanted at byte
    // 4000 with 300 there reports byte 4300.
    r.pos += got;
    if (got != n) {
        data_fail(r, record,
                  std::string("file ends at byte ") + std::to_string(r.pos) + " inside its " +
                      what + " (" + std::to_string(n) + " bytes from byte " +
                      std::to_string(start) + ", " + std::to_string(got) + " present)");
    }
}

void skip_bytes(data_reader& r, uint64_t n, const std::string& record, const char* what) {
    if (n == 0) return;
    // Checked first because fseek can move past the end of a file without an error.
    if (reader_remaining(r) < n) {
        data_fail(r, record,
                  std::string("file ends at byte ") + std::to_string(r.size) + " inside its " +
                      what + " (" + std::to_string(n) + " bytes from byte " +
                      std::to_string(r.pos) + ", " + std::to_string(reader_remaining(r)) +
                      " present)");
    }
    if (std::fseek(r.file, static_cast<long>(n), SEEK_CUR) != 0) {
        data_fail(r, record, std::string("cannot skip its ") + what);
    }
    r.pos += n;
}

uint16_t read_u16(data_reader& r, const std::string& record, const char* what) {
    uint8_t b[2];
    read_bytes(r, b, 2, record, what);
    // Low byte first: 0x40 0x01 gives 64 + 256 = 320.
    return static_cast<uint16_t>(b[0] + 256 * b[1]);
}

int32_t read_i32(data_reader& r, const std::string& record, const char* what) {
    uint8_t b[4];
    read_bytes(r, b, 4, record, what);
    // Widened to unsigned before shifting, so a top byte of 0x80 or more does not overflow int; FF
    // FF FF FF becomes -1.
    const uint32_t v =
        b[0] | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return static_cast<int32_t>(v);
}

}  // namespace tarni
