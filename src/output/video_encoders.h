// The video's encoders: the frames are cut into segments of a fixed number of frames,
// each encoded by an ffmpeg of its own into a temporary file, several at once, and
// joined in order by the mux (every segment starts with a key frame). One encoder's
// own thread can take frames only so fast (it copies each frame once more and
// prepares it for the encoder's threads), so one at a time leaves most cores idle.
//
// The show's thread hands over screen images and frame counts; a feeder thread per
// encoder makes each new image into the encoder's pixel format and writes its frames.
// The show may run ahead of the encoders by a bounded number of frames.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/temp_file.h"

namespace vpc::detail {

// One screen image as the capture had it.
struct screen_image {
    int width = 0, height = 0;
    std::vector<uint8_t> indices;  // width * height palette indices
    uint8_t palette[768] = {};     // 8-bit RGB
};

struct encoder_plan {
    std::string dir;  // where the segments' temporary files go
    // The encoder's command for one segment, written to the file `output`.
    std::vector<std::string> (*command)(const std::string& output) = nullptr;
    // Turns an image into the bytes of one frame as the encoder reads them.
    void (*make_frame)(std::vector<uint8_t>& frame, const screen_image& image) = nullptr;
    std::vector<std::string> environment;  // added for each encoder
    int encoders = 1;                      // run at once
    uint64_t segment_frames = 250;
    uint64_t queue_frames = 500;  // the show runs at most this many frames ahead
};

// Starts the feeder threads (no encoder runs before it has frames).
void encoders_start(const encoder_plan& plan);
// The frames added from now on show this image.
void encoders_set_image(std::shared_ptr<const screen_image> image);
enum class add_result { ok, stopped, failed };
// Adds one frame of the current image; waits while the show is too far ahead. stopped:
// stop() turned true while waiting (nothing added); failed: an encoder failed (see
// encoders_error).
add_result encoders_add_frame(bool (*stop)());
// The first failure's text ("ffmpeg stopped taking frames (exit status 1)").
std::string encoders_error();

// What the encoders made: the segments in order, and how many frames they hold.
struct encoded_video {
    std::vector<temp_file*> segments;
    std::vector<uint64_t> frames;  // of each segment
    uint64_t total = 0;
    bool failed = false;  // an encoder failed: error says why
    bool timed_out = false;
    int status = 0;  // the failed encoder's exit status
    std::string error;
};
// Ends the frames and waits for the encoders (interrupted: each gets a few seconds
// for the frames it has, and a segment after an unfinished one is left out).
encoded_video encoders_finish(bool interrupted);
// Stops every feeder and encoder at once and removes the segments' files.
void encoders_abandon();

}  // namespace vpc::detail
