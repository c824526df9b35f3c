// tarni --export-web DIR: a folder that any static web server can host and that plays
// the show in a browser: the web build's page, the data set, the soundtrack baked by
// this program and its row timeline.
#pragma once

namespace vpc {

// Writes the folder named by --export-web from the data set of --data. Returns the
// exit status (1 with a message when the web build is missing or a file fails).
int export_web();

}  // namespace vpc
