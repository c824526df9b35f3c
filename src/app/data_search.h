// Where the show's five data files come from: --data DIR, or the first directory of a
// search path that holds tarni.dat. All five are always read from one directory, so a
// set is never mixed from two places.
#pragma once
#include <string>
#include <vector>

namespace vpc {

// The five files of a data set, in the order they are reported.
extern const char* const data_set_files[5];

// What the search depends on, gathered once so tests can give their own.
struct data_search_env {
    std::string tarni_data;     // $TARNI_DATA ("" = unset)
    std::string xdg_data_home;  // $XDG_DATA_HOME ("" = unset)
    std::string xdg_data_dirs;  // $XDG_DATA_DIRS ("" = unset)
    std::string home;           // $HOME ("" = unset)
    std::string cwd;            // the current directory, for messages only
    std::string exe_dir;        // directory of the running program ("" = unknown)
};

// One place the search looks, and why it looks there (for the not-found message).
struct data_place {
    std::string dir;  // "." for the current directory
    std::string why;
};

// The running process's environment, current directory and executable.
data_search_env process_search_env();

// The places, in search order: $TARNI_DATA; the current directory; $XDG_DATA_HOME/tarni
// (default ~/.local/share/tarni); each $XDG_DATA_DIRS entry + /tarni (default
// /usr/local/share:/usr/share); beside the program ../share/tarni, then data/ (a build
// tree). Relative XDG entries are ignored, as the XDG base directory rules say;
// a directory already listed is not listed again.
std::vector<data_place> data_search_places(const data_search_env& env);

struct data_search_result {
    std::string dir;    // the chosen directory ("" = none)
    std::string error;  // "" when dir holds the whole set; otherwise the message
};

// The first place whose directory holds tarni.dat; an error naming every missing file
// if that directory lacks any of the other four, or listing the places if none has it.
data_search_result find_data_set(const std::vector<data_place>& places, const data_search_env& env);
// The files of names missing from dir (anything under the name counts as there).
std::vector<std::string> missing_files(const std::string& dir,
                                       const std::vector<std::string>& names);
// The files of the set missing from dir.
std::vector<std::string> missing_data_files(const std::string& dir);
// The message when no place holds tarni.dat: where it looked and how to get the data.
std::string data_not_found_message(const std::vector<data_place>& places,
                                   const data_search_env& env);

// What is wrong with --data DIR ("" when it holds the whole set): no such directory,
// not a directory, or the files missing from it.
std::string given_data_dir_error(const std::string& given);
// The same for a directory that must hold names; advice follows the missing ones.
std::string given_dir_error(const std::string& given, const std::vector<std::string>& names,
                            const std::string& advice);

// Start-up: checks --data DIR, or searches, and sets the data directory (also as the
// --data option, which the platform start-up reads). On a problem returns false with
// the message in error (the caller reports it and exits with 1).
bool select_data_dir(std::string& error);

}  // namespace vpc
