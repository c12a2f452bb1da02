/*
 * Implements the shell backend as in-memory records. Each window is an entry in the windows map,
 * keyed by label. Window operations look the label up through find and return "window not found:
 * <label>" when it is absent; most then change the record and append a line to log. Posted work
 * goes into a mutex-guarded queue and runs only inside run or run_pending, on the calling thread.
 * close and destroy go through fire, so listeners added with on_window_event see CloseRequested
 * and Destroyed before the record is erased.
 */
#include "headless_shell.h"

#include <cmath>

namespace pell {

namespace {
Error no_window(const std::string& label) { return make_error("window not found: " + label); }
}  // namespace

// on_ready runs before any posted work. The loop ends when quit_code is set or when a pass runs
// nothing, so with an empty queue run returns 0 at once unless quit was called.
int HeadlessShell::run(std::function<void()> on_ready) {
  if (on_ready) on_ready();
  while (!quit_code) {
    if (run_pending() == 0) break;
  }
  return quit_code.value_or(0);
}

void HeadlessShell::quit(int code) {
  log.push_back("quit " + std::to_string(code));
  quit_code = code;
}

void HeadlessShell::post(std::function<void()> work) {
  std::lock_guard lock(posted_mu_);
  posted_.push_back(std::move(work));
}

// The lock is held only while an item is taken, not while it runs, so work may post more work;
// that new work runs in the same call, because the loop returns only when the queue is empty.
int HeadlessShell::run_pending() {
  int ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(posted_mu_);
      if (posted_.empty()) return ran;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
    ++ran;
  }
}

// Returns a pointer into the map node; it stays valid until destroy erases that entry.
HeadlessShell::Window* HeadlessShell::find(const std::string& label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : &it->second;
}

Status HeadlessShell::create_window(const WindowOptions& options) {
  Window w;
  w.options = options;
  w.visible = options.visible;
  // Logical sizes are multiplied by scale and rounded; for example, width 800 at scale 1.5 gives
  // 1200 physical pixels.
  w.size = {static_cast<uint32_t>(std::lround(options.width * scale)),
            static_cast<uint32_t>(std::lround(options.height * scale))};
  // Centering wins over explicit x and y; for example, a 1200×800 window on the default 1920×1080
  // monitor at (0,0) lands at (360,140). With neither centering on a monitor nor both coordinates,
  // the position keeps its default.
  if (options.center && monitor) {
    w.position = {monitor->position.x + static_cast<int32_t>(monitor->size.width - w.size.width) / 2,
                  monitor->position.y + static_cast<int32_t>(monitor->size.height - w.size.height) / 2};
  } else if (options.x && options.y) {
    w.position = {static_cast<int32_t>(std::lround(*options.x * scale)),
                  static_cast<int32_t>(std::lround(*options.y * scale))};
  }
  // Every flag gets an entry, so window_flag reads each option as it was given; IgnoreCursorEvents
  // always starts off.
  w.flags = {{WindowFlag::Maximized, options.maximized},       {WindowFlag::Fullscreen, options.fullscreen},
             {WindowFlag::Decorated, options.decorations},       {WindowFlag::Resizable, options.resizable},
             {WindowFlag::Maximizable, options.maximizable},     {WindowFlag::Minimizable, options.minimizable},
             {WindowFlag::Closable, options.closable},           {WindowFlag::AlwaysOnTop, options.always_on_top},
             {WindowFlag::AlwaysOnBottom, options.always_on_bottom}, {WindowFlag::SkipTaskbar, options.skip_taskbar},
             {WindowFlag::IgnoreCursorEvents, false}};
  // Reusing a label replaces the whole record, including its listeners and scripts.
  windows[options.label] = std::move(w);
  log.push_back("create " + options.label);
  return {};
}

std::vector<std::string> HeadlessShell::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, w] : windows) labels.push_back(label);
  return labels;
}

bool HeadlessShell::has_window(const std::string& label) const { return windows.count(label) > 0; }

Result<bool> HeadlessShell::is_visible(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  return w->visible;
}

Status HeadlessShell::show(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  w->visible = true;
  log.push_back("show " + label);
  return {};
}

Status HeadlessShell::hide(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  w->visible = false;
  log.push_back("hide " + label);
  return {};
}

Result<bool> HeadlessShell::is_minimized(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  return w->minimized;
}

Status HeadlessShell::minimize(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  w->minimized = true;
  log.push_back("minimize " + label);
  return {};
}

Status HeadlessShell::unminimize(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  w->minimized = false;
  log.push_back("unminimize " + label);
  return {};
}

Result<bool> HeadlessShell::is_focused(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  return w->focused;
}

Status HeadlessShell::set_focus(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  // At most one window is focused: every window is cleared before the target is set.
  for (auto& [other, window] : windows) window.focused = false;
  w->focused = true;
  log.push_back("focus " + label);
  return {};
}

Result<PhysicalSize> HeadlessShell::outer_size(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  return w->size;
}

Result<PhysicalPosition> HeadlessShell::outer_position(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  return w->position;
}

Status HeadlessShell::set_size(const std::string& label, PhysicalSize size) {
  Window* w = find(label);
  if (!w) return no_window(label);
  // Keeps the minimum size, as a window manager would.
  if (w->options.min_width) size.width = std::max<uint32_t>(size.width, std::lround(*w->options.min_width * scale));
  // Heights follow the same rule; the clamped size is the one stored and logged.
  if (w->options.min_height) {
    size.height = std::max<uint32_t>(size.height, std::lround(*w->options.min_height * scale));
  }
  w->size = size;
  log.push_back("set_size " + label + " " + std::to_string(size.width) + " " + std::to_string(size.height));
  return {};
}

Status HeadlessShell::set_position(const std::string& label, PhysicalPosition position) {
  Window* w = find(label);
  if (!w) return no_window(label);
  w->position = position;
  log.push_back("set_position " + label + " " + std::to_string(position.x) + " " + std::to_string(position.y));
  return {};
}

Result<std::optional<Monitor>> HeadlessShell::current_monitor(const std::string& label) {
  if (!find(label)) return no_window(label);
  return monitor;
}

Result<double> HeadlessShell::scale_factor(const std::string& label) {
  if (!find(label)) return no_window(label);
  return scale;
}

Result<uint64_t> HeadlessShell::native_handle(const std::string& label) {
  if (!find(label)) return no_window(label);
  // A window that exists still fails here; a missing label gets the not-found error instead.
  return make_error("no native window in a headless shell");
}

Status HeadlessShell::close(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  WindowEvent event(WindowEventKind::CloseRequested, label);
  fire(label, event);
  // A listener that prevents the close keeps the window, and then nothing is logged.
  if (!event.close_prevented()) return destroy(label);
  return {};
}

Status HeadlessShell::destroy(const std::string& label) {
  if (!find(label)) return no_window(label);
  WindowEvent event(WindowEventKind::Destroyed, label);
  // Destroyed fires while the record still exists; after the erase, fire would find no listeners.
  fire(label, event);
  windows.erase(label);
  log.push_back("destroy " + label);
  return {};
}

void HeadlessShell::on_window_event(const std::string& label, WindowEventListener listener) {
  if (Window* w = find(label)) w->listeners.push_back(std::move(listener));
}

Result<bool> HeadlessShell::window_flag(const std::string& label, WindowFlag flag) {
  Window* w = find(label);
  if (!w) return no_window(label);
  return w->flags[flag];
}

Status HeadlessShell::set_window_flag(const std::string& label, WindowFlag flag, bool on) {
  Window* w = find(label);
  if (!w) return no_window(label);
  w->flags[flag] = on;
  // The flag is logged by its enum number, for example "set_flag main 3 on".
  log.push_back("set_flag " + label + " " + std::to_string(static_cast<int>(flag)) + (on ? " on" : " off"));
  return {};
}

Result<std::string> HeadlessShell::title(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  return w->options.title;
}

std::vector<Monitor> HeadlessShell::available_monitors() {
  if (!monitor) return {};
  return {*monitor};
}

std::optional<Monitor> HeadlessShell::primary_monitor() { return monitor; }

Result<PhysicalPosition> HeadlessShell::cursor_position() { return cursor; }

Status HeadlessShell::start_dragging(const std::string& label) {
  if (!find(label)) return no_window(label);
  log.push_back("start_dragging " + label);
  return {};
}

void HeadlessShell::eval_script(const std::string& label, const std::string& script) {
  if (Window* w = find(label)) w->scripts.push_back(script);
}

Status HeadlessShell::create_tray(TrayOptions options) {
  // Menu texts are recorded by id before options is moved into tray; ids from earlier trays stay
  // known, since tray_texts is not cleared.
  for (const auto& entry : options.menu) tray_texts[entry.id] = entry.text;
  tray = std::move(options);
  log.push_back("tray");
  return {};
}

Status HeadlessShell::set_tray_item_text(const std::string& id, const std::string& text) {
  if (!tray_texts.count(id)) return make_error("menu item not found: " + id);
  tray_texts[id] = text;
  return {};
}

void HeadlessShell::message_box(const std::string& caption, const std::string& text) {
  message_boxes.emplace_back(caption, text);
}

void HeadlessShell::notice_box(const std::string& caption, const std::string& text) {
  notice_boxes.emplace_back(caption, text);
}

int HeadlessShell::choice_box(const std::string& caption, const std::string& text,
                              const std::vector<std::string>& choices) {
  choice_boxes.emplace_back(caption, text);
  // Without choose the answer is -1, and an answer at or past choices.size() also becomes -1; for
  // example, 3 with three choices gives -1.
  int answer = choose ? choose(text) : -1;
  return answer < static_cast<int>(choices.size()) ? answer : -1;
}

void HeadlessShell::fire(const std::string& label, WindowEvent& event) {
  Window* w = find(label);
  if (!w) return;
  // Iterating over a copy lets a listener add listeners; listeners added during delivery get only
  // later events.
  auto listeners = w->listeners;  // a listener may add listeners
  for (auto& listener : listeners) listener(event);
}

}  // namespace pell
