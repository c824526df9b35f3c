// Where the program finds its data when --data is not given: the order of the places,
// the first directory holding tarni.dat winning, a partial set being an error rather
// than a mix of directories, and the message when there is nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/data_search.h"
#include "support/data_fixture.h"

namespace {

namespace fs = std::filesystem;
using vpc::data_place;
using vpc::data_search_env;

std::vector<std::string> dirs_of(const std::vector<data_place>& places) {
    std::vector<std::string> dirs;
    for (const auto& p : places) dirs.push_back(p.dir);
    return dirs;
}

TEST(DataSearchPlaces, OrderDefaultsAndIgnoredEntries) {
    struct row {
        const char* what;
        data_search_env env;
        std::vector<std::string> expected;
    };
    const std::vector<row> rows = {
        {"all set",
         {"/d/env", "/d/xdg", "/d/sys1:/d/sys2", "/home/u", "/here", "/p/bin"},
         {"/d/env", ".", "/d/xdg/tarni", "/d/sys1/tarni", "/d/sys2/tarni", "/p/share/tarni",
          "/p/bin/data"}},
        {"nothing set: the XDG defaults",
         {"", "", "", "/home/u", "/here", "/p/bin"},
         {".", "/home/u/.local/share/tarni", "/usr/local/share/tarni", "/usr/share/tarni",
          "/p/share/tarni", "/p/bin/data"}},
        {"no HOME, no executable",
         {"", "", "", "", "/here", ""},
         {".", "/usr/local/share/tarni", "/usr/share/tarni"}},
        {"relative and empty XDG entries are ignored",
         {"", "rel/xdg", "::rel:/d/sys1/:", "/home/u", "/here", ""},
         {".", "/home/u/.local/share/tarni", "/d/sys1/tarni"}},
        {"a place already listed is not listed twice; paths beside the program are tidied",
         {"/usr/share/tarni/", "", "/usr/share:/usr/share", "", "/here", "/usr/games/../bin"},
         {"/usr/share/tarni", ".", "/usr/bin/data"}},
        {"a TARNI_DATA with .. is used as given (a symbolic link's .. is not its parent)",
         {"/a/link/../data", "/x/", "/s//", "/h", "/here", ""},
         {"/a/link/../data", ".", "/x/tarni", "/s/tarni"}},
        {"a relative TARNI_DATA is used as given",
         {"mydata", "", "/s", "", "/here", ""},
         {"mydata", ".", "/s/tarni"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(dirs_of(vpc::data_search_places(r.env)), r.expected);
    }
}

// A scratch tree with one directory per place; each test fills some of them.
class DataSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::path(tarni_test::make_temp_dir("data-search"));
        for (const char* d :
             {"env", "cwd", "xdg", "sys1/tarni", "sys2/tarni", "p/bin/data", "p/share/tarni"})
            fs::create_directories(root / d);
        old_cwd = fs::current_path();
        fs::current_path(root / "cwd");
        env = {path("env"),  path("xdg"), path("sys1") + ":" + path("sys2"),
               path("home"), path("cwd"), path("p/bin")};
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        fs::remove_all(root);
    }
    std::string path(const char* rel) const { return (root / rel).string(); }
    // Writes the named files (empty content: the search looks only at names).
    void put(const char* dir, const std::vector<std::string>& names) {
        for (const auto& n : names) std::ofstream(root / dir / n).put('x');
    }
    void put_all(const char* dir) {
        put(dir, {"tarni.dat", "tarni.3d", "tarni.ofs", "tarni.gen", "tarni.XM"});
    }
    vpc::data_search_result search() const {
        return vpc::find_data_set(vpc::data_search_places(env), env);
    }
    fs::path root, old_cwd;
    data_search_env env;
};

TEST_F(DataSearch, FirstCompleteSetInOrderWins) {
    // Filled one by one from the last place to the first: each time the new one wins.
    struct step {
        const char* dir;
        std::string expected;
    };
    const std::vector<step> steps = {
        {"p/bin/data", path("p/bin/data")},
        {"p/share/tarni", path("p/share/tarni")},
        {"sys2/tarni", path("sys2/tarni")},
        {"sys1/tarni", path("sys1/tarni")},
        {"xdg/tarni", path("xdg/tarni")},
        {"cwd", "."},
        {"env", path("env")},
    };
    for (const auto& s : steps) {
        fs::create_directories(root / s.dir);
        put_all(s.dir);
        auto r = search();
        EXPECT_EQ(r.error, "") << s.dir;
        EXPECT_EQ(r.dir, s.expected) << s.dir;
    }
}

TEST_F(DataSearch, OnlyTarniDatDecidesWhichDirectoryIsTaken) {
    put_all("p/share/tarni");
    // The other four files without tarni.dat, or tarni.dat as a directory: not a set.
    put("cwd", {"tarni.3d", "tarni.ofs", "tarni.gen", "tarni.XM"});
    fs::create_directories(root / "sys1/tarni/tarni.dat");
    auto r = search();
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.dir, path("p/share/tarni"));
}

TEST_F(DataSearch, PartialSetIsAnErrorNamingTheMissingFiles) {
    struct row {
        std::vector<std::string> present;
        std::vector<std::string> missing;
    };
    const std::vector<row> rows = {
        {{"tarni.dat"}, {"tarni.3d", "tarni.ofs", "tarni.gen", "tarni.XM"}},
        {{"tarni.dat", "tarni.3d", "tarni.ofs", "tarni.gen"}, {"tarni.XM"}},
        {{"tarni.dat", "tarni.XM", "tarni.gen"}, {"tarni.3d", "tarni.ofs"}},
    };
    put_all("sys2/tarni");  // a complete set later in the order must not be mixed in
    for (const auto& r : rows) {
        for (const auto& e : fs::directory_iterator(root / "sys1/tarni")) fs::remove(e.path());
        put("sys1/tarni", r.present);
        auto result = search();
        EXPECT_EQ(result.dir, path("sys1/tarni"));
        ASSERT_NE(result.error, "") << "a partial set must not be used";
        EXPECT_NE(result.error.find(path("sys1/tarni")), std::string::npos) << result.error;
        for (const auto& m : r.missing)
            EXPECT_NE(result.error.find(m), std::string::npos) << m << ": " << result.error;
        for (const auto& p : r.present)
            EXPECT_EQ(result.error.find("not " + p), std::string::npos) << result.error;
        EXPECT_EQ(vpc::missing_data_files(path("sys1/tarni")), r.missing);
    }
}

TEST_F(DataSearch, GivenDirectorySaysWhatIsWrongWithIt) {
    put_all("env");
    put("cwd", {"tarni.dat", "tarni.XM"});
    // A loop of symbolic links is no missing directory, and a looping data file is no
    // missing file (its reader says what it is).
    fs::create_directory_symlink(root / "loop", root / "loop");
    fs::create_directories(root / "looped");
    put_all("looped");
    fs::remove(root / "looped/tarni.3d");
    fs::create_symlink(root / "looped/tarni.3d", root / "looped/tarni.3d");
    put("xdg", {"manifest.json", "sprite-07.png", "tarni.XM"});  // tarni-data unpack's
    struct row {
        std::string given, expected;
    };
    const std::vector<row> rows = {
        {path("env"), ""},
        {path("nowhere"), "--data " + path("nowhere") + ": no such directory"},
        {path("env/tarni.dat"), "--data " + path("env/tarni.dat") + ": is not a directory"},
        {path("cwd"), "--data " + path("cwd") + ": no tarni.3d, tarni.ofs, tarni.gen"},
        {path("loop"), "--data " + path("loop") + ": too many levels of symbolic links"},
        {path("looped"), ""},
        {path("xdg"), "--data " + path("xdg") + ": this is an unpacked set: run tarni-data pack " +
                          path("xdg") + " OUT, then tarni --data OUT"},
    };
    for (const auto& r : rows) {
        const std::string e = vpc::given_data_dir_error(r.given);
        if (r.expected.empty())
            EXPECT_EQ(e, "") << r.given;
        else
            EXPECT_EQ(e.rfind(r.expected, 0), 0u) << r.given << ": " << e;
    }
}

TEST_F(DataSearch, NotFoundListsEveryPlaceAndSaysHowToGetTheData) {
    auto r = search();
    EXPECT_EQ(r.dir, "");
    const std::string& m = r.error;
    // Every place, in order, the current directory shown by its full path.
    size_t at = 0;
    for (const char* d :
         {"env", "cwd", "xdg/tarni", "sys1/tarni", "sys2/tarni", "p/share/tarni", "p/bin/data"}) {
        size_t found = m.find(path(d) + " ", at);
        EXPECT_NE(found, std::string::npos) << d << " missing or out of order:\n" << m;
        if (found != std::string::npos) at = found;
    }
    // How to get the data: name it, use a build's, or generate it where it is found.
    const std::string own = path("xdg/tarni");
    for (const std::string& hint :
         {std::string("--data DIR"), std::string("TARNI_DATA"), std::string("data/"),
          "tarni-datagen --out " + own, "tarni-musicgen --out " + own + "/tarni.XM"})
        EXPECT_NE(m.find(hint), std::string::npos) << hint << ":\n" << m;
    // With no data directory of the user's own, the generators write where --data says.
    env.xdg_data_home = env.home = "";
    const std::string plain = search().error;
    EXPECT_NE(plain.find("tarni-datagen --out DIR && tarni-musicgen --out DIR/tarni.XM"),
              std::string::npos)
        << plain;
}

}  // namespace
