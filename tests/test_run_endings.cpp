// Ways a run can end badly that must not: files that would block or flood a reader,
// a WAV that would outgrow its 32-bit sizes, Escape presses lost between polls or
// during a pause.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "data/checks.h"
#include "data/reader.h"
#include "data/tables.h"
#include "engine3d/model.h"
#include "host/host.h"
#include "musickit/kit.h"
#include "output/wav_writer.h"
#include "show/state.h"
#include "support/data_fixture.h"
#include "support/virtual_pc.h"
#include "vpc/clock.h"
#include "vpc/internal.h"
#include "vpc/vpc.h"

namespace {

// Runs `open` with a deadline: a reader stuck in open() or read() is a failure, and a
// FIFO's reader is then released by opening the FIFO for writing.
std::string message_within_deadline(const std::function<std::string()>& open,
                                    const std::string& fifo_path) {
    auto result = std::async(std::launch::async, open);
    if (result.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return result.get();
    ADD_FAILURE() << "the reader blocked";
    const int fd = ::open(fifo_path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    return result.get();
}

}  // namespace

// Each reader of the show's files (the data reader for tarni.ofs, the object check and
// the object part's loader for tarni.3d, the music kit for tarni.XM) refuses a file
// that is not a regular one, or is far too large, at once and says why.
TEST(BadFiles, EveryReaderRefusesWhatIsNotARegularFile) {
    struct kind {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* message;
        const char* pattern;  // the same as a regular expression
    };
    const kind kinds[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "is not a regular file (a FIFO)", "is not a regular file \\(a FIFO\\)"},
        {"directory", [](const std::string& p) { std::filesystem::create_directory(p); },
         "is a directory", "is a directory"},
        {"device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "is not a regular file (a character device)",
         "is not a regular file \\(a character device\\)"},
        {"huge sparse file",
         [](const std::string& p) {
             const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0600);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(ftruncate(fd, off_t(10) << 30), 0);  // 10 GiB, no blocks used
             ::close(fd);
         },
         "holds 10737418240 bytes, more than the 256 MiB", "holds 10737418240 bytes"},
    };
    struct reader {
        const char* file;
        std::function<std::string()> open;
    };
    const reader readers[] = {
        {"tarni.ofs",
         [] {
             tarni::data_throw_scope throwing;
             try {
                 tarni::load_offset_map();
             } catch (const tarni::data_error& e) {
                 return std::string(e.what());
             }
             return std::string("accepted");
         }},
        {"tarni.3d", [] { return tarni::object_file_problem(); }},
        {"tarni.XM",
         [] {
             tarni::kit_init();
             tarni::kit_module* m = tarni::kit_load_module(0, 0, "tarni.XM");
             tarni::kit_free_module(m);
             return m ? std::string("accepted") : tarni::kit_take_error_message(tarni::kit_error);
         }},
    };
    tarni_test::reset_virtual_pc();
    for (const kind& k : kinds) {
        for (const reader& r : readers) {
            const std::string dir = tarni_test::make_temp_dir("bad-files");
            vpc::set_data_dir(dir);
            const std::string path = dir + "/" + r.file;
            k.make(path);
            const std::string message = message_within_deadline(r.open, path);
            EXPECT_NE(message.find(r.file), std::string::npos) << k.name << ": " << message;
            EXPECT_NE(message.find(k.message), std::string::npos) << k.name << ": " << message;
            std::filesystem::remove_all(dir);
        }
        // The object part's own loader ends the program with the message (an alarm
        // ends a child that blocked).
        const std::string dir = tarni_test::make_temp_dir("bad-files");
        vpc::set_data_dir(dir);
        k.make(dir + "/tarni.3d");
        EXPECT_EXIT(
            {
                alarm(5);
                tarni::load_objects();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(1), std::string("tarni\\.3d: ") + k.pattern)
            << k.name;
        std::filesystem::remove_all(dir);
    }
    vpc::set_data_dir(".");
}

TEST(WavLimit, SizesNeverWrapPast4GiB) {
    vpc::detail::wav_writer w;
    w.channels = 2;
    const uint64_t max = vpc::detail::wav_max_frames(w);
    EXPECT_EQ(max, (0xFFFFFFFFull - 36) / 4);
    EXPECT_LE(36 + max * 4, 0xFFFFFFFFull) << "the RIFF size field holds the whole file";
    EXPECT_EQ(vpc::detail::wav_frames_that_fit(w, 4096), 4096u);
    w.frames = max - 100;
    EXPECT_EQ(vpc::detail::wav_frames_that_fit(w, 4096), 100u);
    w.frames = max;
    EXPECT_EQ(vpc::detail::wav_frames_that_fit(w, 1), 0u);
    w.channels = 1;
    w.frames = 0;
    EXPECT_EQ(vpc::detail::wav_max_frames(w), (0xFFFFFFFFull - 36) / 2);
}

// A tap of Escape (make and break) between two polls is still seen, exactly once.
TEST(KeyboardLatch, EscapeTappedBetweenPollsIsReadOnce) {
    tarni_test::reset_virtual_pc();
    vpc::key_event(0x01);
    vpc::key_event(0x81);
    EXPECT_TRUE(vpc::escape_pending());
    EXPECT_TRUE(tarni::key_escape_pressed());
    EXPECT_FALSE(vpc::escape_pending());
    EXPECT_FALSE(tarni::key_escape_pressed());
    EXPECT_EQ(vpc::port_read(0x60), 0x81);
    // Another key after the tap leaves it readable too; held down it keeps reading 1.
    vpc::key_event(0x01);
    vpc::key_event(0x81);
    vpc::key_event(0x39);
    EXPECT_EQ(vpc::port_read(0x60), 0x01);
    EXPECT_EQ(vpc::port_read(0x60), 0x39);
    vpc::key_event(0x01);
    EXPECT_TRUE(tarni::key_escape_pressed());
    EXPECT_TRUE(tarni::key_escape_pressed());
    vpc::key_event(0x81);
    EXPECT_FALSE(tarni::key_escape_pressed());
}

// Escape pressed (and released) while the viewer is paused resumes the show, whose
// next poll then reads the Escape.
TEST(KeyboardLatch, EscapeWhilePausedEndsThePause) {
    tarni_test::reset_virtual_pc();
    vpc::host_start();  // the host holds the show while paused
    vpc::use_virtual_clock(false);
    vpc::set_paused(true);
    std::atomic<bool> polled{false};
    std::thread user([&polled] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        vpc::key_event(0x01);
        vpc::key_event(0x81);
        // Were Escape ignored, the pause would last until resumed by hand.
        for (int i = 0; i < 300 && !polled; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        vpc::set_paused(false);
    });
    const auto start = std::chrono::steady_clock::now();
    const bool pressed = tarni::key_escape_pressed();  // blocks while paused
    const auto held = std::chrono::steady_clock::now() - start;
    polled = true;
    user.join();
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(vpc::paused());
    EXPECT_LT(held, std::chrono::seconds(2)) << "Escape did not end the pause";
    vpc::use_virtual_clock(true);
}
