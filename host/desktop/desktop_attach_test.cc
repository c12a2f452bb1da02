// The desktop lookup and the owner it sets, on the real X server of the test
// run (skipped without one). Lookups run under a private parent window standing
// in for the root, so parallel tests cannot see each other's windows.
#include "desktop_attach.h"

#include <gtest/gtest.h>

#include "host/core/app.h"
#include "host/core/headless_shell.h"

// Xlib after our headers: it defines Status as a macro.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace pell {
namespace {

// Each test gets its own display connection and a private child of the real root as fake_root, so
// lookups see only the windows this test made. Every window made through window() is recorded and
// destroyed in reverse creation order before the connection closes.
struct XTest : ::testing::Test {
  void SetUp() override {
    // Skipping here leaves display null, so TearDown returns without touching X.
    if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    // Xvfb turns a new connection away now and then.
    for (int attempt = 0; display == nullptr && attempt < 5; ++attempt) display = XOpenDisplay(nullptr);
    // With DISPLAY set, five refused connections fail the test instead of skipping it.
    ASSERT_NE(display, nullptr);
    fake_root = window(DefaultRootWindow(display));
  }
  void TearDown() override {
    if (display == nullptr) return;
    for (auto it = created.rbegin(); it != created.rend(); ++it) XDestroyWindow(display, *it);
    XCloseDisplay(display);
  }
  // Makes a 10x10 window under parent. With desktop true it sets _NET_WM_WINDOW_TYPE to two atoms,
  // NORMAL first and DESKTOP second, so the desktop type is not the first entry of the list.
  Window window(Window parent, bool desktop = false) {
    Window w = XCreateSimpleWindow(display, parent, 0, 0, 10, 10, 0, 0, 0);
    if (desktop) {
      Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
      Atom values[] = {XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False),
                       XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False)};
      // Format 32 with a count of 2 elements: Xlib takes format-32 data as an array of long-sized
      // values, which is what Atom is.
      XChangeProperty(display, w, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values), 2);
    }
    // Waits until the server has handled the window and its property, so the next lookup sees
    // them.
    XSync(display, False);
    created.push_back(w);
    return w;
  }
  // Gives 0 when the window has no WM_TRANSIENT_FOR hint. The sync first makes sure the server has
  // handled the requests sent before the hint is read.
  Window owner_of(Window w) {
    Window owner = 0;
    XSync(display, False);
    if (!XGetTransientForHint(display, w, &owner)) return 0;
    return owner;
  }
  Display* display = nullptr;
  Window fake_root = 0;
  std::vector<Window> created;
};

// Trace: an empty fake_root gives no value. One plain window plus one desktop window gives that
// desktop window. A frame whose child is a desktop window, followed by one more plain window,
// gives the framed child: a later hit replaces an earlier one even one level down, and the
// trailing non-desktop window does not clear it.
TEST_F(XTest, FindsTheLastDesktopWindowDirectOrOneLevelDown) {
  auto none = find_desktop_window(display, fake_root);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value()) << "no windows at all";

  window(fake_root);
  Window first = window(fake_root, true);
  auto one = find_desktop_window(display, fake_root);
  ASSERT_TRUE(one.ok() && one->has_value());
  EXPECT_EQ(**one, first);

  Window frame = window(fake_root);
  Window framed = window(frame, true);
  window(fake_root);
  auto last = find_desktop_window(display, fake_root);
  ASSERT_TRUE(last.ok() && last->has_value());
  EXPECT_EQ(**last, framed) << "found later wins, inside a frame too";
}

// A desktop window two levels below the root is not searched, so the lookup comes back ok and
// empty.
TEST_F(XTest, TwoLevelsDownIsNotTopLevel) {
  Window frame = window(fake_root);
  Window inner = window(frame);
  window(inner, true);
  auto found = find_desktop_window(display, fake_root);
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found->has_value());
}

// The target lives under the real root, but both lookups are pointed at fake_root. The failed
// attempt must leave the target with no owner at all.
TEST_F(XTest, AttachSetsTheOwnerOrSaysWhyNot) {
  Window target = window(DefaultRootWindow(display));
  Status missing = attach_to_desktop(display, target, fake_root);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no desktop window found to attach to");
  EXPECT_EQ(owner_of(target), 0u);

  Window desktop = window(fake_root, true);
  ASSERT_TRUE(attach_to_desktop(display, target, fake_root).ok());
  EXPECT_EQ(owner_of(target), desktop);
}

// A headless shell that hands out real X windows as the windows' native ids.
struct XShell : HeadlessShell {
  // Label to X window id; labels not in the map fall back to the headless shell's own answer.
  std::map<std::string, uint64_t> ids;
  Result<uint64_t> native_handle(const std::string& label) override {
    auto it = ids.find(label);
    if (it == ids.end()) return HeadlessShell::native_handle(label);
    return it->second;
  }
};

// The desktop window goes under the real root, because the hook gets no fake root to search. Each
// label gets its own real X window before its create_window call, and only overview and mini may
// end up owned by the desktop.
TEST_F(XTest, HookActsOnOverviewAndMiniOnly) {
  Window desktop = window(DefaultRootWindow(display), true);
  XShell shell;
  AppConfig config;
  config.identifier = "com.norvak.pell";
  App app(config, {"pell"}, &shell);
  app.register_plugin(make_attach_to_desktop_plugin());
  for (const char* label : {"main", "mask", "draft", "setting", "ai", "overview", "mini"}) {
    shell.ids[label] = window(DefaultRootWindow(display));
    WindowOptions options;
    options.label = label;
    ASSERT_TRUE(app.create_window(options).ok());
    bool attached = std::string(label) == "overview" || std::string(label) == "mini";
    EXPECT_EQ(owner_of(shell.ids[label]), attached ? desktop : 0u) << label;
  }
}

// Plain TEST without the X fixture, so it runs with no display. The headless shell has no native
// window for mini: the hook must print exactly this one line, and create_window still succeeds.
TEST(DesktopHook, MissingNativeHandleIsOneLineOnStandardError) {
  HeadlessShell shell;
  AppConfig config;
  App app(config, {"pell"}, &shell);
  app.register_plugin(make_attach_to_desktop_plugin());
  WindowOptions mini;
  mini.label = "mini";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(app.create_window(mini).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to get hwnd: no native window in a headless shell\n");
}

}  // namespace
}  // namespace pell
