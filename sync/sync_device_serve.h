// A device that stays up and takes commands on standard input, one a line, so
// that a test can drive several devices step by step, run a sync and an edit
// of one device at the same time, and kill a device in the middle of a run.
//
// A command is "TAG VERB [ARG]"; each runs on a thread of its own and, when it
// ends, prints one line of JSON {"tag": TAG, ...} on standard output:
//   edit ID        adds the to-do ID as the page does: {"edited": true}, or {"error"}
//   fill COUNT     adds COUNT filler to-dos of about 2 KB each: {"edited": true}
//   sync OPTIONS   start_sync with the options (JSON): {"answer"} or {"error"}
//   check          {"integrity": <integrity_check>, "edits": [ids of the edits]}
// The end of standard input ends the program once the commands running are
// done, as a quit does: the pools close.
#pragma once

#include "sync/sync_device.h"

namespace pell::sync_testing {

int serve_commands(SyncDevice& device);

}  // namespace pell::sync_testing
