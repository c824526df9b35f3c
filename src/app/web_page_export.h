// tarni --export-web from the program shell: the show's stage marks for the page's
// stage bar (from the module's cue timeline), then the folder itself (output/export_web).
#pragma once

namespace vpc {

int export_web_page();

}  // namespace vpc
