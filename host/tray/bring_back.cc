/*
 * Brings a labelled window into view: each query precedes its action, and a missing window or any
 * failed step returns false.
 */
#include "bring_back.h"

namespace pell {

bool show_and_unminimize(ShellBackend& shell, const std::string& label) {
  if (!shell.has_window(label)) return false;
  auto visible = shell.is_visible(label);
  if (!visible) return false;
  if (!*visible && !shell.show(label).ok()) return false;
  auto minimized = shell.is_minimized(label);
  if (!minimized) return false;
  return !*minimized || shell.unminimize(label).ok();
}

}  // namespace pell
