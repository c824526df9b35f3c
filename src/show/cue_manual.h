// The creator's manual's two cue tables (docs/CREATING.md), made from the cue rules
// the show runs, so the manual cannot drift from the show: a test compares them.
#pragma once
#include <string>

namespace tarni {

// Markdown: the fifteen parts, the stages each runs in, the cue that ends it and what
// it does with the other cues.
std::string part_table_markdown();
// Markdown: the 34 stages, the part or parts that show each and the cue that ends it.
std::string stage_table_markdown();

}  // namespace tarni
