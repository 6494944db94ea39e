// The peer benchmark (tools/peer-bench.sh runs it inside a Wine session on a 1920x1080x24 Xvfb
// display): the engine sharing the whole desktop, x11vnc and TigerVNC's x0vncserver serving the
// same display, each change made once by the change maker and seen by all three viewers at the
// same time. Typing comes two ways: as WM_CHAR messages sent to notepad's edit control (the
// change maker holds the focus, no caret shows), and as real key events of the X server
// (xdotool) with notepad focused, as a person types (see x_typing.h). Prints the markdown table
// and leaves the raw figures in the output folder.
//
// Order: the peers' CPU alone (the engine not yet running), then the engine at 24 bits in 32 KB
// messages (its CPU alone, then the changes with every viewer connected), then the engine at 8
// bits in 4 KB messages (the changes again).
#include <unistd.h>

#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>

#include "change_run.h"
#include "learnt_colours.h"
#include "processes.h"
#include "report.h"
#include "rfb_watch.h"
#include "screen_grab.h"
#include "vgp_watch.h"
#include "wine_programs.h"
#include "x_typing.h"

namespace {

// Filled by parse(); a count keeps its default when its option is not given. xvfb starts at -1 so
// that a missing --xvfb-pid can be told. eightBit has no option of its own: it follows from the
// two 8-bit counts.
struct Options {
  std::string out, prefix, wineExec, bin, web, changeMaker;
  int xvfb = -1;  // the X server's process
  int runs = 30, fillRuns = 20, idleSeconds = 60, busySeconds = 20;
  int eightBitRuns = 10, eightBitFillRuns = 6;
  bool eightBit = true;
};

const char kCharacter[] = "one typed character";
const char kLine[] = "a typed line";
// Typed through the X server (xdotool) into focused notepad, as a person types.
const char kKey[] = "one key typed (X key event)";
const char kWord[] = "a word typed a key every 40 ms (X key events; exact from its last key)";
constexpr int kKeyGapMs = 40;
const char kMove[] = "notepad moved by 40 px";
const char kFill[] = "maximized notepad repainted (90 lines x 260 chars)";
const char* const kWords[] = {"quick", "brown",  "fox",    "jumps", "over",   "the",
                              "lazy",  "dog",    "pack",   "my",    "box",    "with",
                              "five",  "dozen",  "liquor", "jugs",  "sphinx", "of",
                              "black", "quartz", "judge",  "vow",   "42",     "1987"};
// Notepad's place between the maximized runs: clear of the focus pixel at (0, 0).
const char kPlace[] = "200 150 1000 700";

// Ends the benchmark; the servers and programs it started end as the stack unwinds.
[[noreturn]] void fail(const std::string& why) {
  // An exception and not exit(): exit() would skip the destructors of local objects such as Child
  // and leave their processes running.
  throw std::runtime_error(why);
}

// Reads the arguments as pairs of name and value through two tables, so a new option needs a field
// and a row. An unknown name fails the whole parse; a name given twice keeps its last value.
bool parse(int argc, char** argv, Options* o) {
  const std::pair<const char*, std::string*> texts[] = {
      {"--out", &o->out}, {"--prefix", &o->prefix}, {"--wine-exec", &o->wineExec},
      {"--bin", &o->bin}, {"--web", &o->web},       {"--change-maker", &o->changeMaker}};
  const std::pair<const char*, int*> numbers[] = {{"--xvfb-pid", &o->xvfb},
                                                  {"--runs", &o->runs},
                                                  {"--fill-runs", &o->fillRuns},
                                                  {"--idle-seconds", &o->idleSeconds},
                                                  {"--busy-seconds", &o->busySeconds},
                                                  {"--eight-bit-runs", &o->eightBitRuns},
                                                  {"--eight-bit-fill-runs", &o->eightBitFillRuns}};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    bool known = false;
    for (const auto& [option, text] : texts) {
      if (name == option) *text = value, known = true;
    }
    for (const auto& [option, number] : numbers) {
      // atoi() makes 0 of a text that does not start with a number; for the process id and the two
      // 24-bit counts the final check turns that into a usage error.
      if (name == option) *number = atoi(value.c_str()), known = true;
    }
    if (!known) return false;
  }
  // Either count at 0 switches the whole pass off: --eight-bit-runs 0 leaves only the 24-bit
  // figures.
  o->eightBit = o->eightBitRuns > 0 && o->eightBitFillRuns > 0;
  return !o->out.empty() && !o->prefix.empty() && !o->wineExec.empty() && !o->bin.empty() &&
         !o->changeMaker.empty() && o->xvfb > 0 && o->runs > 0 && o->fillRuns > 0;
}

class Bench {
 public:
  // runner_ is built from screen_, and members are built in the order of their declaration, so
  // screen_ has to stay above runner_.
  explicit Bench(const Options& o) : o_(o), runner_(screen_, 5000, 20000, 300) {}

  void run();

 private:
  void command(const std::string& text) {
    const ChangeReply r = maker_.command(text);
    if (!r.ok) fail("change maker: " + r.text);
    if (!r.focus) printf("  note: the change maker lost the focus after \"%s\"\n", text.c_str());
  }
  // Every viewer connected at the moment; the one with a palette held to its learnt colours.
  std::vector<FollowedViewer> followed() const {
    std::vector<FollowedViewer> viewers;
    for (PictureWatch* w : watches_) {
      viewers.push_back({w, w == palette_ ? learnt_.map() : ColourMap{}});
    }
    return viewers;
  }
  void settle(const char* when) {
    Picture screen;
    const std::string problems = runner_.settle(followed(), 30000, &screen);
    if (!problems.empty()) printf("  note: after %s: %s\n", when, problems.c_str());
    if (palette_) learnt_.learn(palette_->picture(), screen);
  }
  void checkClock();
  CpuUse measureCpu(const std::vector<pid_t>& server, int seconds, bool typing);
  std::vector<ChangeOutcome> changes(int runs, int fillRuns);
  void measure(std::vector<ChangeOutcome>* outcomes, const std::string& change, int index,
               const std::string& commandText);
  void measureTyped(std::vector<ChangeOutcome>* outcomes, const std::string& change, int index,
                    const std::string& keys);
  void focusNotepad(const char* when) {
    const ChangeReply r = maker_.command("focus");
    if (!r.ok) fail("change maker: " + r.text);
    if (!r.focus) fail("notepad did not take the focus " + std::string(when));
    notepad_ = r.window;
    settle(when);
  }

  const Options& o_;
  ScreenGrab screen_;
  ChangeRunner runner_;
  ChangeMakerLink maker_;
  XTyping typing_;
  Rect notepad_;  // notepad's window while it has the focus
  // Between the key presses of typed words, as the X server delivered them.
  std::vector<double> keyGaps_;
  WineSetup wine_;
  pid_t wineserver_ = -1;
  std::vector<PictureWatch*> watches_;  // connected, the engine first
  // Set only during the 8-bit pass, where it also switches on the learning in settle() and picks
  // the name of the time-out files.
  PictureWatch* palette_ = nullptr;     // the engine at 8 bits
  LearntColours learnt_;
  // The seed is fixed, so the waits and the words follow the same sequence each time the program
  // is run.
  std::mt19937 random_{20240611};
  // Goes on counting from one CPU measurement to the next, so the letters continue where the last
  // one stopped.
  int typed_ = 0;
};

void Bench::checkClock() {
  // The change maker's stamps must fall between the moments asked and answered.
  double worst = 0;
  for (int i = 0; i < 5; ++i) {
    // A stamp inside this bracket means that the two clocks differ by no more than the round trip.
    // Asked at 100.0 ms and answered at 100.8 ms, a stamp of 100.5 ms passes and one of 101.0 ms
    // ends the benchmark.
    const int64_t asked = nowNs();
    const ChangeReply r = maker_.command("clock");
    const int64_t answered = nowNs();
    if (!r.ok || r.at < asked || r.at > answered) {
      fail("the change maker's clock is not this clock (asked " + std::to_string(asked) +
           ", stamp " + std::to_string(r.at) + ", answered " + std::to_string(answered) + ")");
    }
    worst = std::max(worst, (answered - asked) / 1e6);
  }
  printf("clock: the change maker's stamps lie within this program's (round trip <= %.1f ms)\n",
         worst);
}

// Reads the CPU counters before and after the wait and turns the difference into CPU seconds per
// minute, so that phases of different length compare. An empty server list leaves the server's
// share at 0, which is how the load with nobody connected is taken.
CpuUse Bench::measureCpu(const std::vector<pid_t>& server, int seconds, bool typing) {
  auto sample = [&](CpuUse* use) {
    *use = {};
    for (pid_t p : server) use->server += cpuSeconds(p);
    use->wineserver = cpuSeconds(wineserver_);
    use->xserver = cpuSeconds(o_.xvfb);
  };
  CpuUse start, end;
  sample(&start);
  const int64_t began = nowNs();
  const int64_t until = began + int64_t{seconds} * 1000000000;
  while (nowNs() < until) {
    // Busy: a character typed every 250 ms, a person typing steadily.
    if (typing) command("char " + std::string(1, static_cast<char>('a' + typed_++ % 26)));
    // The pause comes on top of the time the command takes, so typing stays a little under four
    // characters a second.
    sleepMs(typing ? 250 : 200);
  }
  sample(&end);
  // The time really spent, since the last pause can run past the end. With 2 s of CPU over 20 s,
  // minutes is 0.333 and the rate 6 s/min.
  const double minutes = (nowNs() - began) / 60e9;
  CpuUse use;
  use.server = (end.server - start.server) / minutes;
  use.wineserver = (end.wineserver - start.wineserver) / minutes;
  use.xserver = (end.xserver - start.xserver) / minutes;
  // Sent after the closing sample, so that clearing the text is not part of the figures.
  if (typing) command("reset");
  return use;
}

// Makes one timed change and stores its outcome even when the change was not made, so each call
// that returns adds exactly one entry.
void Bench::measure(std::vector<ChangeOutcome>* outcomes, const std::string& change, int index,
                    const std::string& commandText) {
  // In the 24-bit pass the repaint of the maximized notepad gives
  // timed-out-24-bit-maximized_notepad_repainted: the sizes in brackets are cut off and spaces
  // become underscores.
  std::string prefix = o_.out + "/timed-out-" + (palette_ ? "8-bit" : "24-bit") + "-" + change;
  prefix = prefix.substr(0, prefix.find(" ("));
  // Starts behind the folder's name, whose own spaces must stay for the path to be found.
  for (size_t i = o_.out.size(); i < prefix.size(); ++i) {
    if (prefix[i] == ' ') prefix[i] = '_';
  }
  runner_.dumpTimeOutsTo(prefix);
  // Changes land at different points of each server's polling and the engine's tick.
  sleepMs(std::uniform_int_distribution<int>(0, 250)(random_));
  // Declared outside the callback, through which the runner makes the change, so that the focus
  // can be checked once the run is over.
  ChangeReply reply;
  ChangeOutcome o = runner_.run(change, index, followed(), [&] {
    reply = maker_.command(commandText);
    return reply;
  });
  if (!o.made) printf("  %s run %d: %s\n", change.c_str(), index, o.problem.c_str());
  if (reply.ok && !reply.focus) {
    printf("  note: %s run %d: the change maker had lost the focus\n", change.c_str(), index);
  }
  outcomes->push_back(std::move(o));
}

void Bench::measureTyped(std::vector<ChangeOutcome>* outcomes, const std::string& change, int index,
                         const std::string& keys) {
  sleepMs(std::uniform_int_distribution<int>(0, 250)(random_));
  ChangeOutcome o = runner_.run(change, index, followed(), [&] {
    ChangeReply reply;
    std::vector<int64_t> pressed;
    const int64_t started = nowNs();
    reply.ok = typing_.type(keys, kKeyGapMs, &pressed, &reply.text);
    reply.tookUs = (nowNs() - started) / 1000;
    if (reply.ok) {
      reply.at = pressed.front();
      reply.lastAt = pressed.back();
      reply.window = notepad_;
      reply.focus = true;
      for (size_t k = 1; k < pressed.size(); ++k)
        keyGaps_.push_back((pressed[k] - pressed[k - 1]) / 1e6);
    }
    return reply;
  });
  if (!o.made) printf("  %s run %d: %s\n", change.c_str(), index, o.problem.c_str());
  outcomes->push_back(std::move(o));
}

std::vector<ChangeOutcome> Bench::changes(int runs, int fillRuns) {
  std::vector<ChangeOutcome> outcomes;
  auto done = [&](const char* change) {
    std::string line = "  " + std::string(change) + ":";
    for (PictureWatch* w : watches_) {
      const Figures f = figuresOf(outcomes, change, w->name(), Measure::kExact);
      char text[160];
      snprintf(text, sizeof(text), " %s %.0f/%.0f ms%s", w->name().c_str(), f.median, f.p95,
               f.timeouts ? " (time-outs)" : "");
      line += text;
    }
    printf("%s\n", line.c_str());
    fflush(stdout);
  };
  command(std::string("setup ") + kPlace);
  settle("setting notepad up");
  for (int i = 0; i < runs; ++i) {
    measure(&outcomes, kCharacter, i, "char " + std::string(1, static_cast<char>('a' + i % 26)));
  }
  done(kCharacter);
  for (int i = 0; i < runs; ++i) {
    // A fresh text every ten lines: notepad never scrolls.
    if (i % 10 == 0) {
      command("reset");
      settle("a fresh text");
    }
    // Different words every time, as typing is: no two lines compress alike.
    std::string text = "Line " + std::to_string(i) + ":";
    while (text.size() < 60) {
      text += ' ';
      text += kWords[std::uniform_int_distribution<size_t>(0, std::size(kWords) - 1)(random_)];
    }
    measure(&outcomes, kLine, i, "line " + text);
  }
  done(kLine);
  command("reset");
  focusNotepad("giving notepad the focus");
  for (int i = 0; i < runs; ++i) {
    measureTyped(&outcomes, kKey, i, std::string(1, static_cast<char>('a' + i % 26)));
  }
  done(kKey);
  for (int i = 0; i < runs; ++i) {
    // A fresh text every ten words: notepad never scrolls sideways.
    if (i % 10 == 0) {
      command("reset");
      focusNotepad("a fresh text");
    }
    const char* word =
        kWords[std::uniform_int_distribution<size_t>(0, std::size(kWords) - 1)(random_)];
    measureTyped(&outcomes, kWord, i, std::string(word) + " ");
  }
  done(kWord);
  const Figures gaps = figuresOf(keyGaps_);
  printf("  key press to key press in the words: median %.1f ms, p95 %.1f ms\n", gaps.median,
         gaps.p95);
  keyGaps_.clear();
  command(std::string("setup ") + kPlace);  // the focus back to the change maker
  settle("a fresh text");
  for (int i = 0; i < runs; ++i) measure(&outcomes, kMove, i, i % 2 ? "move -40" : "move 40");
  done(kMove);
  command("maximize");
  command("fill 1");
  settle("maximizing notepad");
  // Both screenfuls once, so that the engine at 8 bits has shown their colours.
  command("fill 2");
  settle("the second screenful");
  for (int i = 0; i < fillRuns; ++i)
    measure(&outcomes, kFill, i, "fill " + std::to_string(1 + i % 2));
  done(kFill);
  command(std::string("setup ") + kPlace);
  settle("restoring notepad");
  return outcomes;
}

void Bench::run() {
  std::string error;
  if (!screen_.open(&error) || !typing_.open(&error)) fail(error);
  char load[128] = {};
  if (FILE* f = fopen("/proc/loadavg", "r")) {
    if (!fgets(load, sizeof(load), f)) load[0] = 0;
    fclose(f);
  }
  load[strcspn(load, "\n")] = 0;
  printf("machine: %ld cores, load average %s; display %dx%d\n", sysconf(_SC_NPROCESSORS_ONLN),
         load, screen_.width(), screen_.height());
  wine_ = {o_.wineExec, o_.prefix};
  wineserver_ = findWineserver(o_.prefix);
  if (wineserver_ <= 0) fail("no wineserver serves " + o_.prefix);
  const char* display = getenv("DISPLAY");
  if (!display) fail("DISPLAY is not set");

  // The peers: loopback only, no password.
  const int x11Port = freePort();
  int x0Port = freePort();
  while (x0Port == x11Port) x0Port = freePort();
  Child x11vnc, x0vnc;
  // Debian's x0vncserver is a Perl wrapper around X0tigervnc: the server itself is started, so
  // that its own CPU time is the one read.
  if (!x11vnc.start({"x11vnc", "-display", display, "-localhost", "-nopw", "-forever", "-shared",
                     "-rfbport", std::to_string(x11Port)},
                    o_.out, o_.out + "/x11vnc.log", false, &error) ||
      !x0vnc.start({"X0tigervnc", "-display", display, "-SecurityTypes", "None", "-localhost",
                    "-rfbport", std::to_string(x0Port)},
                   o_.out, o_.out + "/x0vncserver.log", false, &error)) {
    fail(error);
  }
  if (!waitForPort(x11Port, 15000)) fail("x11vnc does not listen (see x11vnc.log)");
  if (!waitForPort(x0Port, 15000)) fail("x0vncserver does not listen (see x0vncserver.log)");

  if (!maker_.start(wine_, o_.changeMaker, o_.out + "/change-maker.log", &error)) fail(error);
  checkClock();
  command(std::string("start ") + kPlace);
  sleepMs(3000);  // Wine's own services settle after a program's first start

  // ---- CPU of the peers alone: the engine is not running yet ----
  const char* busyLabel = "a character typed every 250 ms";
  printf("== CPU with nobody connected: still (%d s), typing (%d s)\n", o_.idleSeconds / 2,
         o_.busySeconds);
  fflush(stdout);
  const CpuUse stillAlone = measureCpu({}, o_.idleSeconds / 2, false);
  const CpuUse typingAlone = measureCpu({}, o_.busySeconds, true);
  CpuUse idle[3], busy[3];
  const std::pair<Child*, int> peers[] = {{&x11vnc, x11Port}, {&x0vnc, x0Port}};
  const char* peerNames[] = {"x11vnc", "x0vncserver"};
  for (int i = 0; i < 2; ++i) {
    printf("== %s alone: still (%d s), typing (%d s)\n", peerNames[i], o_.idleSeconds,
           o_.busySeconds);
    fflush(stdout);
    RfbWatch watch(peerNames[i], peers[i].second);
    if (!watch.start(&error)) fail(error);
    watches_ = {&watch};
    settle("connecting");
    idle[i + 1] = measureCpu({peers[i].first->pid()}, o_.idleSeconds, false);
    busy[i + 1] = measureCpu({peers[i].first->pid()}, o_.busySeconds, true);
    watches_.clear();
    watch.stop();
  }

  // ---- the engine at 24 bits in 32 KB messages ----
  printf("== engine, 24-bit output in 32 KB messages: still (%d s), typing (%d s)\n",
         o_.idleSeconds, o_.busySeconds);
  fflush(stdout);
  std::vector<ChangeOutcome> outcomes24, outcomes8;
  {
    EngineRun engine;
    if (!engine.start(wine_, o_.bin, o_.web, 24, 20000, o_.out + "/engine-24.log", &error)) {
      fail(error);
    }
    command(std::string("setup ") + kPlace);  // in front again, the focus taken back
    printf("  engine process %d (%s)\n", engine.pid(), processName(engine.pid()).c_str());
    VgpWatch watch("engine", engine.relayPort());
    if (!watch.start(&error)) fail(error);
    watches_ = {&watch};
    settle("connecting");
    idle[0] = measureCpu({engine.pid()}, o_.idleSeconds, false);
    busy[0] = measureCpu({engine.pid()}, o_.busySeconds, true);
    RfbWatch x11Watch("x11vnc", x11Port), x0Watch("x0vncserver", x0Port);
    if (!x11Watch.start(&error) || !x0Watch.start(&error)) fail(error);
    printf("== the changes, every viewer connected\n");
    fflush(stdout);
    watches_ = {&watch, &x11Watch, &x0Watch};
    settle("connecting");
    outcomes24 = changes(o_.runs, o_.fillRuns);
    printf("  engine: %llu messages, %llu VGP bytes, %llu refused by the viewer\n",
           static_cast<unsigned long long>(watch.messages()),
           static_cast<unsigned long long>(watch.messageBytes()),
           static_cast<unsigned long long>(watch.refused()));
    watches_.clear();
    watch.stop();
    engine.end();

    // ---- the engine at 8 bits in 4 KB messages ----
    if (o_.eightBit) {
      printf("== engine, 8-bit output in 4 KB messages: the changes, every viewer connected\n");
      fflush(stdout);
      EngineRun engine8;
      if (!engine8.start(wine_, o_.bin, o_.web, 8, 3000, o_.out + "/engine-8.log", &error)) {
        fail(error);
      }
      command(std::string("setup ") + kPlace);
      VgpWatch watch8("engine 8-bit", engine8.relayPort());
      if (!watch8.start(&error)) fail(error);
      watches_ = {&watch8, &x11Watch, &x0Watch};
      palette_ = &watch8;
      settle("connecting");
      outcomes8 = changes(o_.eightBitRuns, o_.eightBitFillRuns);
      watches_.clear();
      palette_ = nullptr;
      watch8.stop();
      engine8.end();
    }
    x11Watch.stop();
    x0Watch.stop();
  }
  maker_.command("quit");
  maker_.end();
  x11vnc.end(3000);
  x0vnc.end(3000);

  // ---- the figures ----
  const std::vector<std::string> changeNames = {kCharacter, kLine, kKey, kWord, kMove, kFill};
  std::vector<CpuRow> cpu = {
      {"CPU s/min, screen still: server's own processes", {}},
      {"CPU s/min, screen still: with the Wine and X server work it causes", {}},
      {std::string("CPU s/min, busy (") + busyLabel + "): server's own", {}},
      {"CPU s/min, busy: with the Wine and X server work it causes", {}}};
  for (int i = 0; i < 3; ++i) {
    cpu[0].values.push_back(idle[i].server);
    // The Wine and X servers' work beyond what they do with nobody connected.
    cpu[1].values.push_back(
        std::max(0.0, idle[i].server + idle[i].platform() - stillAlone.platform()));
    cpu[2].values.push_back(busy[i].server);
    cpu[3].values.push_back(
        std::max(0.0, busy[i].server + busy[i].platform() - typingAlone.platform()));
  }
  std::string text =
      "\n## 24-bit output in 32 KB messages\n\n" +
      markdownTable(outcomes24, changeNames, {"engine", "x11vnc", "x0vncserver"}, cpu);
  if (o_.eightBit) {
    text += "\n## 8-bit output in 4 KB messages (the peers measured again in the same pass)\n\n" +
            markdownTable(outcomes8, changeNames, {"engine 8-bit", "x11vnc", "x0vncserver"}, {});
  }
  char typing[256];
  snprintf(typing, sizeof(typing),
           "\nWith nobody connected: Wine server %.2f s/min, X server %.2f s/min with the screen "
           "still; %.2f and %.2f while typing.\n",
           stillAlone.wineserver, stillAlone.xserver, typingAlone.wineserver, typingAlone.xserver);
  text += typing;
  printf("%s", text.c_str());
  std::ofstream(o_.out + "/table.md") << text;
  std::ofstream raw(o_.out + "/runs.csv");
  raw << rawLines("24-bit", outcomes24, true) << rawLines("8-bit", outcomes8, false);
  std::ofstream(o_.out + "/timeline.csv")
      << timelineLines("24-bit", outcomes24, true) << timelineLines("8-bit", outcomes8, false);
  std::ofstream cpuFile(o_.out + "/cpu.csv");
  cpuFile << "viewer,state,server_s_per_min,wineserver_s_per_min,xserver_s_per_min\n";
  const char* names[] = {"engine", "x11vnc", "x0vncserver"};
  for (int i = 0; i < 3; ++i) {
    cpuFile << names[i] << ",still," << idle[i].server << "," << idle[i].wineserver << ","
            << idle[i].xserver << "\n";
    cpuFile << names[i] << ",busy," << busy[i].server << "," << busy[i].wineserver << ","
            << busy[i].xserver << "\n";
  }
  cpuFile << "nobody,still,0," << stillAlone.wineserver << "," << stillAlone.xserver << "\n";
  cpuFile << "nobody,busy,0," << typingAlone.wineserver << "," << typingAlone.xserver << "\n";
}

}  // namespace

// Returns 2 for wrong arguments, 1 when the benchmark fails with an exception and 0 when it ran to
// its end.
int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, &options)) {
    fprintf(stderr,
            "usage: peer_bench --out DIR --prefix WINEPREFIX --wine-exec tools/wine-exec --bin "
            "build/x64/bin --web FOLDER --change-maker EXE --xvfb-pid PID [--runs 30] "
            "[--fill-runs 20] [--idle-seconds 60] [--busy-seconds 20] [--eight-bit-runs 10] "
            "[--eight-bit-fill-runs 6]\n");
    return 2;
  }
  mkdir(options.out.c_str(), 0755);
  // Has to come before the first output. Progress lines then appear at once even when stdout is a
  // file or a pipe.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    // Built inside the try block, so the Bench and what it started are gone by the time the error
    // is printed.
    Bench bench(options);
    bench.run();
  } catch (const std::exception& e) {
    fprintf(stderr, "peer_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
