// The command bridge in a real window: a page served from our own table
// calls launcher commands and shell operations and reports what came back by
// the exit code it asks for. Runs under a virtual X server.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "commands/dispatch.hpp"
#include "shell/allowed_commands.hpp"
#include "shell/application_context.hpp"
#include "shell/shell_app.hpp"
#include "support/temp_dir.hpp"

namespace launcher::shell {
namespace {

// Each check resolves to true or throws; the page exits with 0 when all pass,
// else with 1 + the index of the first that failed.
constexpr std::array kChecks{
    "the application's name and version",
    "an operation outside the set is refused",
    "the link opener's operation is refused",
    "an unknown command is not found",
    "a granted operation this shell does not offer says so",
    "all 27 window queries and the webview list answer",
    "the window is 1280x720, undecorated and resizable",
    "the four window actions and the drag-region toggle succeed",
    "events come back to every listener in the order sent",
    "get_state answers for the registered base folder",
    "a failed update check and an unknown update are refused with a text",
    "leaving our own origin is blocked",
    "the drag region and new-window links reach the shell through its page scripts",
    "a sandboxed frame of our own page cannot reach the bridge",
};

// Served by our own table but sandboxed by the page that frames it, so its
// origin is opaque: every way it has to post is tried, and it tells its
// parent what each did.
constexpr const char* kFramePage = R"HTML(<!doctype html>
<html><head><meta charset="UTF-8"></head><body><script>
const message = JSON.stringify({ kind: 'invoke', id: 9001, cmd: 'plugin:event|emit',
                                 args: { event: 'from-frame', payload: null } });
const attempt = (post) => { try { post(); return 'posted'; } catch (error) { return 'threw'; } };
parent.postMessage({ frame: [
  attempt(() => window.webkit.messageHandlers.skarnhold.postMessage(message)),
  attempt(() => parent.__SKARNHOLD_IPC__.post(message)),
  attempt(() => parent.postMessage(message, '*')),
] }, '*');
</script></body></html>)HTML";

// The test page, with BASE_DIR and WINDOW_QUERIES filled in before it is compressed. invoke()
// numbers calls from 1 and parks each promise in pending until the reply with that id arrives.
// Replies with negative ids answer the shell's own page scripts and go to others; unmatched ones
// go to stray, where the frame's id 9001 would show up. The checks run one at a time, in the order
// of kChecks, and the first failure ends the run with its index plus 1. Keep both lists in step,
// or a failure is reported under the wrong name.
constexpr const char* kPage = R"HTML(<!doctype html>
<html lang="pt-BR"><head><meta charset="UTF-8"><title>Skarnhold</title></head>
<body><div id="root"></div><script>
const ipc = window.__SKARNHOLD_IPC__;
const pending = new Map();
const heard = [];
const others = [];
const stray = [];
let nextId = 1;
ipc.receive = (text) => {
  const m = JSON.parse(text);
  if (m.kind === 'event') { heard.push(m); return; }
  if (m.kind === 'reply' && m.id < 0) { others.push(m); return; }
  if (m.kind !== 'reply' || !pending.has(m.id)) { stray.push(m); return; }
  const { resolve, reject } = pending.get(m.id);
  pending.delete(m.id);
  m.ok ? resolve(m.value) : reject(m.error);
};
const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
  const id = nextId++;
  pending.set(id, { resolve, reject });
  ipc.post(JSON.stringify({ kind: 'invoke', id, cmd, args }));
});
const expect = (ok, what) => { if (!ok) throw new Error(what); return true; };
const refused = async (cmd, text, args) => {
  try { await invoke(cmd, args); } catch (error) { return expect(error === text, error); }
  throw new Error(cmd + ' succeeded');
};
const queries = WINDOW_QUERIES;
const checks = [
  async () => expect(await invoke('plugin:app|name') === 'Skarnhold' &&
                     await invoke('plugin:app|version') === '0.1.5', 'identity'),
  () => refused('plugin:window|set_title', 'Command plugin:window|set_title not allowed by ACL',
                { title: 'x' }),
  () => refused('plugin:opener|open_url', 'Command plugin:opener|open_url not allowed by ACL',
                { url: 'https://example.com/' }),
  () => refused('no_such_command', 'Command no_such_command not found'),
  () => refused('plugin:menu|new', 'Command plugin:menu|new is not supported by this launcher'),
  async () => {
    const args = { monitor_from_point: { x: 10, y: 10 } };
    await Promise.all(queries.map((q) => invoke('plugin:window|' + q, args[q])));
    return expect(queries.length === 27 &&
                  (await invoke('plugin:webview|list'))[0].label === 'main',
                  queries.length + ' queries');
  },
  async () => {
    const size = await invoke('plugin:window|inner_size');
    return expect(size.width === 1280 && size.height === 720 &&
                  await invoke('plugin:window|title') === 'Skarnhold' &&
                  await invoke('plugin:window|is_decorated') === false &&
                  await invoke('plugin:window|is_resizable') === true, JSON.stringify(size));
  },
  async () => {
    for (const action of ['start_dragging', 'drag_region_toggle_maximize', 'toggle_maximize',
                          'toggle_maximize', 'drag_region_toggle_maximize', 'minimize']) {
      expect(await invoke('plugin:window|' + action) === null, action);
    }
    return true;
  },
  async () => {
    expect(typeof await invoke('plugin:event|listen', { event: 'order-test' }) === 'number', 'id');
    await refused('plugin:event|listen', 'invalid args `event` for command ' +
                  '`plugin:event|listen`: expected a valid event name', { event: 'bad name' });
    for (let i = 0; i < 20; i++) invoke('plugin:event|emit', { event: 'order-test', payload: i });
    await invoke('plugin:event|emit', { event: 'order-done', payload: null });
    await new Promise((r) => setTimeout(r, 200));
    const payloads = heard.filter((e) => e.event === 'order-test').map((e) => e.payload);
    return expect(JSON.stringify(payloads) === JSON.stringify([...Array(20).keys()]),
                  JSON.stringify(payloads));
  },
  async () => {
    const state = await invoke('get_state');
    return expect(state.baseDir === BASE_DIR && state.busy === false, JSON.stringify(state));
  },
  async () => {
    try {
      await invoke('plugin:updater|check');
      throw new Error('the check reached a server');
    } catch (error) { expect(typeof error === 'string' && error.length > 0, String(error)); }
    return refused('plugin:updater|download_and_install', 'invalid args `rid` for command ' +
                   '`plugin:updater|download_and_install`: no update with this resource id',
                   { rid: 7 });
  },
  async () => {
    window.location.href = 'https://example.com/';
    await new Promise((r) => setTimeout(r, 500));
    return expect(window.location.href === 'skarnhold://localhost/index.html',
                  window.location.href);
  },
  async () => {
    const strip = document.createElement('div');
    strip.setAttribute('data-skarnhold-drag-region', '');
    document.body.append(strip);
    strip.dispatchEvent(new MouseEvent('mousedown', { button: 0, detail: 1, bubbles: true }));
    strip.dispatchEvent(new MouseEvent('mousedown', { button: 0, detail: 2, bubbles: true }));
    strip.dispatchEvent(new MouseEvent('mousedown', { button: 2, detail: 1, bubbles: true }));
    const link = document.createElement('a');
    link.href = 'https://example.com/news';
    link.target = '_blank';
    link.textContent = 'news';
    document.body.append(link);
    link.click();
    const mail = document.createElement('a');
    mail.href = 'mailto:team@example.com';
    document.body.append(mail);
    mail.dispatchEvent(new MouseEvent('click', { button: 0, ctrlKey: true, bubbles: true,
                                                 cancelable: true }));
    await invoke('plugin:app|name');  // replies come in order: theirs are in by now
    const summary = JSON.stringify(others.map((m) => [m.ok, m.error ?? m.value]));
    const expected = JSON.stringify([[true, null], [true, null],
      [false, 'Command plugin:opener|open_url not allowed by ACL'],
      [false, 'Command plugin:opener|open_url not allowed by ACL']]);
    return expect(summary === expected &&
                  window.location.href === 'skarnhold://localhost/index.html', summary);
  },
  async () => {
    await invoke('plugin:event|listen', { event: 'from-frame' });
    const reported = new Promise((resolve) => window.addEventListener('message', (event) => {
      if (event.data && event.data.frame) resolve(event.data.frame);
    }));
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.src = '/frame.html';
    document.body.append(frame);
    const attempts = await reported;
    await new Promise((r) => setTimeout(r, 500));
    await invoke('plugin:app|name');  // anything the frame got through is answered by now
    const reached = heard.some((e) => e.event === 'from-frame') ||
                    stray.some((m) => m.id === 9001);
    return expect(!reached, 'the frame reached the bridge: ' + JSON.stringify(attempts));
  },
];
(async () => {
  for (let i = 0; i < checks.length; i++) {
    try { await checks[i](); } catch (error) {
      console.error('check ' + i + ': ' + error);
      await invoke('plugin:process|exit', { code: i + 1 });
      return;
    }
  }
  await invoke('plugin:process|exit', { code: 0 });
})();
</script></body></html>)HTML";

// Produces the stored form of a page, so the table built here goes through the same decoding as
// the built-in one.
std::string compress(const std::string& data) {
  // Passed to the encoder as the room available and set by it to the bytes written, which is why
  // the buffer is cut down to it afterwards.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    data.size(), reinterpret_cast<const std::uint8_t*>(data.data()),
                                    &size, reinterpret_cast<std::uint8_t*>(out.data())));
  // Drops the unused tail, which would otherwise follow the stream as stray zero bytes.
  out.resize(size);
  return out;
}

// The window queries of the shell's own permission set, as a script array:
// every window operation but the four actions and the drag-region toggle.
std::string window_queries_script() {
  constexpr std::string_view prefix = "plugin:window|";
  // These change the window instead of reporting on it, so the page must not fire them in its
  // parallel round of queries.
  constexpr std::array<std::string_view, 5> actions{
      "close", "minimize", "start_dragging", "toggle_maximize", "drag_region_toggle_maximize"};
  std::string script = "[";
  // Taking the names from the permission set means a newly granted query is called by the page
  // too, but the page also expects exactly 27, so its count has to change along with the set.
  for (const GrantedOperation& operation : built_in_allowed_commands().operations()) {
    if (!operation.name.starts_with(prefix))
      continue;
    // For plugin:window|title this leaves title; the page puts the prefix back when it calls.
    const std::string_view query = operation.name.substr(prefix.size());
    if (std::find(actions.begin(), actions.end(), query) != actions.end())
      continue;
    // The script holds just the opening bracket, size 1, until the first name is added, so only
    // later names get a comma: ['title', 'inner_size'].
    script += (script.size() > 1 ? ", '" : "'") + std::string(query) + "'";
  }
  return script + "]";
}

// Carries the temporary folder into register_test_state, whose only parameter is the application.
// It must be assigned before the shell runs.
std::filesystem::path g_base_dir;

// Hands the application a state rooted in the temporary folder. The page's get_state check
// compares the reported baseDir with that same path.
void register_test_state(ShellApplication& app) {
  app.manage(std::make_unique<LauncherState>(g_base_dir));
}

// Fills in and compresses the page, runs the real shell on it until something asks to quit, then
// turns the exit code back into the name of a check. The page does the checking inside the window;
// the assertions here only read its verdict and look at what the run left on disk.
TEST(CommandBridge, AnswersOurPageAsThePermissionSetSays) {
  // Has to outlive the run, and the last assertion still looks for a file in it.
  test::TempDir base;
  g_base_dir = base.path();
  std::string page = kPage;
  const std::string marker = "BASE_DIR";
  // Replaces the first occurrence only, which is enough because the page uses the marker once. The
  // path lands inside a single-quoted script string, so it must hold no quote or backslash.
  page.replace(page.find(marker), marker.size(), "'" + base.path().string() + "'");
  const std::string queries_marker = "WINDOW_QUERIES";
  // Goes in as bare script, since the text is already an array literal.
  page.replace(page.find(queries_marker), queries_marker.size(), window_queries_script());
  const std::string stored = compress(page);
  const std::string frame_page = kFramePage;
  const std::string stored_frame = compress(frame_page);
  // Each entry pairs a path with its compressed bytes and its decoded size. The size is taken
  // after the markers are replaced, because decoding refuses a stream whose length differs from
  // it. The frame page is an entry of its own so that the iframe can load /frame.html from the
  // same origin.
  const std::array<EmbeddedAsset, 2> entries{
      {{"/frame.html", stored_frame, frame_page.size()}, {"/index.html", stored, page.size()}}};
  const EmbeddedAssets assets(entries, {});

  // No network here: the update description is looked for where nothing answers.
  ApplicationContext context = generate_context(assets);
  // The page needs this check to fail with a non-empty text. If it succeeded, the page would throw
  // an Error object, which is not a string, and the check would fail.
  context.updater.endpoints = {"https://127.0.0.1:1/launcher/latest.json"};

  // Ends the window if the page never reports.
  std::mutex mutex;
  // Lets the watchdog stop as soon as the run ends instead of sleeping out its full minute.
  std::condition_variable done;
  // Guarded by mutex. It records that the run is over, so the signal counts even if it comes
  // before the watchdog starts waiting.
  bool finished = false;
  // Needs a thread of its own because this one is busy inside run() while the window is open.
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    // False only when 60 seconds have passed and finished is still unset; the predicate makes a
    // spurious wake-up go back to waiting.
    if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) {
      // The quit is posted to the main thread, not called from the watchdog. 99 lies outside the
      // codes the page uses, 0 to 14, so a timeout cannot be mistaken for a failed check.
      platform::post_to_main_thread([] { platform::quit_window_backend(99); });
    }
  });

  // The page depends on this set-up: the process plugin carries its exit call, the updater plugin
  // its update check, and handle_invoke the launcher commands such as get_state. The opener plugin
  // is registered as well, so the refusal of open_url cannot be put down to a missing plugin.
  auto exit = ShellBuilder::with_default_settings()
                  .plugin(process_plugin())
                  .plugin(updater_plugin())
                  .plugin(opener_plugin())
                  .setup(&register_test_state)
                  .invoke_handler(&handle_invoke)
                  .run(context);
  {
    // Setting the flag under the lock keeps it from slipping in between the watchdog's test of it
    // and its wait, which would lose the notification.
    std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_all();
  // Comes before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable terminates the program. The thread also uses the locals above by
  // reference.
  watchdog.join();

  // The exit value may only be read once the run is known to have succeeded.
  ASSERT_TRUE(exit) << exit.error().text();
  const int code = exit.value().code;
  // Checked first, so a silent page is reported as such and not as an unnamed failed check.
  ASSERT_NE(code, 99) << "the page never reported";
  // Code 3, for example, names kChecks[2], the refused link opener. A code outside 1 to 14 prints
  // a question mark instead of indexing past the array.
  EXPECT_EQ(code, 0) << "failed: "
                     << (code > 0 && code <= static_cast<int>(kChecks.size()) ? kChecks[code - 1]
                                                                              : "?");
  // The page asks for a plain exit, so the shell must not report a wish to start again.
  EXPECT_FALSE(exit.value().restart);
  // Shows that the run kept its configuration in the temporary folder it was given.
  EXPECT_TRUE(std::filesystem::exists(base / "launcher-config.json"));
}

}  // namespace
}  // namespace launcher::shell
