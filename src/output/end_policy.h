// Where a run ends besides Escape and signals: after --until N, and where the module has
// played to its end before the show's last stage (an offline render or seek would
// otherwise hold for ever).
#pragma once
#include <cstdint>
#include <string>

namespace vpc::detail {

// The show's stage now (0 before the show set its reader).
int32_t current_stage();
// Refresh k has been taken: applies the policy (a failure and a quit request when the
// module ended early; the quit request after --until). rendering says whether the
// message waits for the render's last progress line (end_policy_take_message).
void end_policy_refresh(uint64_t k, bool rendering);
// Whether refresh k comes after the run's end (--until, or the early module end): it is
// the shut-down's, not the show's, and nothing of it is written.
bool past_run_end(uint64_t k);
// The early end's message for after the progress line ("" when none), once.
std::string end_policy_take_message();

}  // namespace vpc::detail
