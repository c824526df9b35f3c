// --watch: the data files looked at a few times a second from the show's service path;
// once a changed file has stood still for a moment (a pack that writes or renames
// several files is seen once, complete), the reload key is pressed, as F5 would be.
#pragma once
#include <string>
#include <vector>

namespace vpc::detail {

// The files to watch (their state now is the state the show started with).
void data_watch_start(const std::vector<std::string>& paths);
// Called often in real time; looks at the files at most every 50 ms.
void data_watch_poll();

}  // namespace vpc::detail
