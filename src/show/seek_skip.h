// Drawing skipped while a seek runs. A seek (--start-stage, a jump) plays the show
// unseen from its start to its stage; only the picture it stands at when the stage
// begins is ever seen. A part whose frame routine redraws its whole picture every
// frame from values its drawing does not change may leave out the drawing of a frame
// that another drawn frame is sure to replace before anything reads it, so the seek
// lands on exactly the picture of a run that drew everything. The values the part
// moves on (angles, paths, random numbers, trails) are always moved on; only pixel
// work is left out, and never where a frame reads an earlier one.
//
// The rule, part by part (the frame routine that asks drawing_unseen()):
//   1, 2 logos                     yes in the unfolding and folding phases: each
//                                  frame is cleared and the logo drawn afresh; the
//                                  phase's last frames are drawn, since after an
//                                  unfold the still logo is drawn onto the last one
//                                  (drawing_unseen_before the cue that ends it)
//   3 picture sprites              yes: each frame is cleared and the stage's pictures
//                                  copied in (and inverted on a flash); the jitter's
//                                  random numbers, the melt marks and the melt, which
//                                  blurs the pictures themselves, run as ever
//   4 picture explosion            yes for the burst: the frame is cleared and every
//                                  particle plotted; unseen, the particles still move
//   5 plasma section               yes (draw_plasma_frame): the pattern and its
//                                  offset-map copy cover the frame, from the phase,
//                                  offsets and bank, which are moved on outside them;
//                                  the shaking pictures are drawn as ever
//   6, 10 stills                   no: drawn once
//   15 closing still               yes: each frame copies the picture and draws the
//                                  credits afresh; the fades and scroll go on as ever
//   7 metaballs, 8 metaball warp   yes: the field (scratch buffer) and the frame are
//                                  computed whole from the balls' paths each frame
//   9 flare tunnel, 14 warped      yes for the grid and the wall (rays, texture,
//     tunnel                       shade, offset map), cast afresh every frame, and
//                                  for the flares' glows and trail, which would land
//                                  on that wall; the camera, the flares and their
//                                  trail (its points age) move on as ever
//   11 light-mapped objects,       yes: the frame and the line layer are cleared and
//   13 bump-mapped objects         drawn whole, the faces' depth order sorted afresh
//                                  from the rotated object each frame; the rotation
//                                  angles, flashes and window moves go on as ever
//   12 ellipsoid                   yes for the grid and the texture map; the camera
//                                  and its path as ever
//
// When: a frame is drawn if the seek may end, or the running part end, within the
// next quarter second: the module's rows in that time are looked at ahead (the
// music kit plays to there anyway) and the stage cue, or the cue that ends the part,
// counted as if every one of them were taken. A part's frames come every refresh or
// two, so the last frames before the stage begins, and before a part ends (the next
// part may start from its picture), are always drawn. Outside a seek, and where the
// rows ahead are not known, everything is drawn.
//
// An unseen frame of these loops is not copied to video memory either (the present's
// waits as ever): each drawn frame of the loop writes the whole screen, and the loop's
// last frames before the seek's stage or the part's end are drawn. A part that shows a
// picture once and then waits always copies it.
#pragma once

#include <cstdint>

namespace tarni {

// True while seeking when the frame about to be drawn cannot be seen: the caller
// then leaves out its pixel work (see the table above) but moves its values on.
bool drawing_unseen();
// drawing_unseen(), and also the count of `cue` cannot reach `count` within the look
// ahead: for a loop that ends on a cue of its own inside the part, whose last frame
// the part draws on.
bool drawing_unseen_before(uint8_t cue, int32_t count);

}  // namespace tarni
