// The picture explosion: a picture fades in from white, a second one replaces it with a
// white flash and then bursts into 64,000 particles while its palette fades out.
#pragma once

namespace tarni {

// Part 4: stages 12 to 14; returns at stage 15 or on Escape.
void run_picture_explosion();

}  // namespace tarni
