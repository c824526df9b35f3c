// The rules of the data files, checked while they are read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarni {

// Problem of a picture record of w x h pixels drawn at (x, y) (sprites only), or ""
// when the record is within what the parts need.
std::string sprite_picture_problem(int32_t index, int32_t width, int32_t height, int32_t x,
                                   int32_t y);
std::string large_picture_problem(int32_t index, int32_t width, int32_t height);
// What the parts use the picture for ("first still (640x480)"), for reports.
const char* sprite_picture_use(int32_t index);
const char* large_picture_use(int32_t index);
// Problem of a point list of count keys; evaluated lists need at least 4.
std::string point_list_problem(int32_t count, bool evaluated);
// The same for the container's list of that label ("k0.dat"), by the rule table.
std::string point_list_problem(const char* label, int32_t count);
// Whether the show follows the list of that label with path_eval.
bool point_list_followed(const char* label);

// Reads the whole of "tarni.3d" (four object blocks) and checks its counts,
// indices and model radius. Fatal with the file, object and problem (data_error
// within a data_throw_scope); start-up calls it before the first frame.
void check_object_file();
// The same check, returning the problem ("" if none); appends one line per object
// ("tarni.3d: object 0: ...") to report when it is not null.
std::string object_file_problem(std::string* report = nullptr);
// The same check of the bytes of a tarni.3d held in memory (fuzzing, tests).
std::string object_bytes_problem(const uint8_t* data, size_t size);

// tarni --check-data: reads tarni.dat, tarni.ofs, tarni.gen and tarni.3d through
// the show's loaders and checks, prints one line per record (name, size, OK or the
// problem) on stdout and returns 0 if all pass, 1 otherwise. Frees what it loaded.
// `more`, when given, checks further files the same way (the module, through the
// music kit): it prints its own lines and returns the number of problems found.
int check_data_set(int (*more)() = nullptr);
// After check_data_set: how far the credits of the checked tarni.dat scroll in stage
// 31 (credit_scroll_rows), or -1 when its pictures could not be read.
int64_t checked_credit_scroll_rows();

}  // namespace tarni
