// `single-instance`: one running instance per user. The guard is a flock'd lock
// file "<identifier>-sim.lock"; the running instance listens on the Unix socket
// "<identifier>-sic.<identifier>-siw" beside it. Both live in $XDG_RUNTIME_DIR,
// or, when that is unset, in a private 0700 folder of ours in the temp folder,
// or, when another user holds that name, in one below the user's cache folder.
//
// A second launch sends "cwd|arg|arg..." (executable path first) and ends the
// start with exit code 0 before any later plugin runs. A launch that finds the
// guard taken but no endpoint answering starts fully, holding no guard and
// opening no endpoint. The first instance receives on a thread of its own and
// runs the callback on the main thread (ShellBackend::post). Hand-overs are
// accepted only from processes of the same user.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/plugin.h"
#include "host/core/result.h"

namespace pell {

class App;

using SecondInstanceCallback =
    std::function<void(App& app, const std::vector<std::string>& args, const std::string& cwd)>;

// The folder that holds the lock file and the socket: $XDG_RUNTIME_DIR when set,
// otherwise a folder of ours that only we can enter (created 0700 when missing,
// tightened when ours): "pell-<uid>" in the temp folder, or, when another user
// owns that, "pell-instance" in $XDG_CACHE_HOME (or ~/.cache).
Result<std::filesystem::path> single_instance_dir();

// The hand-over text: the working directory, then each argument, joined by "|".
std::string handover_message(const std::string& cwd, const std::vector<std::string>& args);
// Splits a received text at the first "|" into the working directory and the
// arguments; a trailing NUL is dropped.
void parse_handover_message(std::string text, std::string* cwd, std::vector<std::string>* args);

// What the running instance does for a second launch: show "main" if hidden,
// restore it if minimised; never focus it. Main thread.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback on_second);

}  // namespace pell
