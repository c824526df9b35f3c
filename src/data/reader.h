// Checked sequential reading of the show's data files (internal to src/data).
// Every read names the file and the record it belongs to, so a short or damaged
// file ends the program with a message such as
//   tarni: tarni.dat: sprite picture 12: file ends at byte 4100, 300 of 64000 pixel bytes read
#pragma once
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace tarni {

// A problem found in a data file. Thrown only while a check session runs
// (check_data_set); otherwise the problem is fatal at once.
struct data_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct data_reader {
    std::FILE* file = nullptr;
    std::string name;   // the bare file name, for messages
    uint64_t size = 0;  // bytes in the file
    uint64_t pos = 0;   // bytes consumed
};

// The container stream tarni.dat while start-up reads it.
extern data_reader data_file;

// Fails with "<file>: <record>: <problem>": fatal, or data_error in a check session.
[[noreturn]] void data_fail(const data_reader& r, const std::string& record,
                            const std::string& problem);
[[noreturn]] void data_fail(const std::string& file, const std::string& record,
                            const std::string& problem);

// In a check session, a record that breaks a size rule is reported and skipped
// instead of failing (its bytes are still present, so reading can go on).
bool check_session_active();
// While one lives, data_fail throws data_error instead of ending the program.
struct data_throw_scope {
    data_throw_scope();
    ~data_throw_scope();
    data_throw_scope(const data_throw_scope&) = delete;
    data_throw_scope& operator=(const data_throw_scope&) = delete;
};
void set_check_session(bool active);
// True while a data_throw_scope lives.
bool data_throw_active();
// Prints one check line "<file>: <record>: <size>: <OK or problem>" in a session.
void report_record(const std::string& file, const std::string& record, const std::string& size,
                   const std::string& problem);
// Number of problems reported in the current session.
int session_problem_count();
void reset_session_problems();

// The most a data file may hold: far above any set the show's records allow in
// practice, and a bound on what a wrong file (a disk image, /dev/zero) can cost.
constexpr uint64_t data_file_max_bytes = uint64_t(256) << 20;

// Opens a data file by bare name through the data directory; fails if it is missing,
// not a regular file or larger than data_file_max_bytes. Never blocks.
void reader_open(data_reader& r, const char* name);
// Closes; with expect_end, bytes left over are a failure naming the last record.
void reader_close(data_reader& r, bool expect_end, const std::string& last_record);
// Reads `size` bytes at `data` (kept alive by the caller) as the file `name`.
void reader_open_memory(data_reader& r, const char* name, const void* data, size_t size);
void reader_abandon(data_reader& r);  // closes without any check

uint64_t reader_remaining(const data_reader& r);
// Reads exactly n bytes of the named record's field what (fails when short).
void read_bytes(data_reader& r, void* dest, uint64_t n, const std::string& record,
                const char* what);
void skip_bytes(data_reader& r, uint64_t n, const std::string& record, const char* what);
uint16_t read_u16(data_reader& r, const std::string& record, const char* what);
int32_t read_i32(data_reader& r, const std::string& record, const char* what);

}  // namespace tarni
