// Watches a program on a real X server (the bench's own Xvfb, from DISPLAY)
// and reports what a person in front of it would wait for.
//
//   tunavel-bench-xwatch paint COMMAND [ARGUMENT...]
//     starts COMMAND and reports "map_ms=… paint_ms=…": from the start of the
//     process to its first top-level window mapped, and to the first image
//     of that window that is not of one colour (its first painted pixels);
//     then ends the command.
//   tunavel-bench-xwatch cancel COMMAND [ARGUMENT...]
//     starts COMMAND; an argument "{url}" is replaced by the address of a
//     server run here that announces 100 MB, sends 1 MB and then stalls.
//     Once the window is painted (and the 1 MB sent, and 200 ms passed with
//     nothing more) and after a random pause of 0-100 ms, the key "0" is
//     pressed through XTEST. Reports "box_map_ms=… box_ms=…" from the key to
//     the next top-level window mapped and painted; with the server, the box
//     is then answered with Return and "answer_close_ms=… key_close_ms=…"
//     say when the server saw the connection end. Then ends the command.
//   tunavel-bench-xwatch capture OUT.ppm COMMAND [ARGUMENT...]
//     starts COMMAND, waits for its first top-level window to be painted and
//     then for the drawing to stop (nothing drawn for half a second), writes
//     the window's image to OUT.ppm (binary PPM) and ends the command.
//   tunavel-bench-xwatch compare A.ppm B.ppm [DIFFERENCE.ppm]
//     reports "pixels=… differing=… differing_pct=…" for two images of the
//     same size; DIFFERENCE.ppm shows B dimmed with the differing pixels red.
//
// The watcher asks the X server (DAMAGE extension) to report every drawing
// into a new top-level window and looks at the window only then, so it does
// not keep the server busy while the program draws. "Painted" is the moment
// the server reported the drawing that left the window not of one colour.
// The image test reads only the top bit of each colour channel (XYPixmap
// with a plane mask), a 24th of the window's bytes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/damagewire.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "tunavel-bench-xwatch: %s\n", what.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

// libXtst's development files are not part of the set-up; its one call
// used here is taken from the run-time library itself.
using FakeKeyEvent = int (*)(Display*, unsigned int, Bool, unsigned long);

template <typename Function>
Function LoadCall(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_NOW);
  if (handle == nullptr) Fail(std::string(library) + " is missing");
  auto call = reinterpret_cast<Function>(dlsym(handle, name));
  if (call == nullptr) Fail(std::string(name) + " is missing");
  return call;
}

FakeKeyEvent LoadFakeKeyEvent() { return LoadCall<FakeKeyEvent>("libXtst.so.6", "XTestFakeKeyEvent"); }

// The same holds for libXdamage: its two calls used here come from the
// run-time library, its protocol numbers from the X protocol headers.
using DamageQueryExtension = Bool (*)(Display*, int*, int*);
using DamageCreate = XID (*)(Display*, Drawable, int);

// Answers one request with a long announced body, sends its first part and
// then nothing, and notes when the client closes.
class StallingServer {
 public:
  static constexpr std::size_t kSent = 1000000;

  StallingServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      Fail(std::string("server: ") + std::strerror(errno));
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Only once the client has gone: its end of the connection is then closed
  // and the serving thread is not held in a read.
  ~StallingServer() {
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stalled.zip"; }
  bool Sent() const { return sent_.load(); }
  std::optional<Clock::time_point> SentAt() const { return Sent() ? std::optional(sentAt_) : std::nullopt; }
  bool Closed() const { return closed_.load(); }
  Clock::time_point ClosedAt() const { return closedAt_; }

 private:
  void Serve() {
    const int peer = accept(listener_, nullptr, nullptr);
    if (peer < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 100000000\r\n\r\n";
    answer.append(kSent, 'x');
    for (std::size_t done = 0; done < answer.size();) {
      const ssize_t n = send(peer, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
    sentAt_ = Clock::now();
    sent_ = true;
    while (recv(peer, buffer, sizeof buffer, 0) > 0) {
    }
    closedAt_ = Clock::now();
    closed_ = true;
    close(peer);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> sent_{false};
  std::atomic<bool> closed_{false};
  Clock::time_point sentAt_;
  Clock::time_point closedAt_;
};

class Watcher {
 public:
  Watcher() : damageCreate_(LoadCall<DamageCreate>("libXdamage.so.1", "XDamageCreate")) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) Fail("cannot open the display");
    int errorBase = 0;
    if (!LoadCall<DamageQueryExtension>("libXdamage.so.1", "XDamageQueryExtension")(display_, &damageEvent_,
                                                                                    &errorBase)) {
      Fail("the X server has no DAMAGE extension");
    }
    damageEvent_ += XDamageNotify;
    root_ = DefaultRootWindow(display_);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~Watcher() { XCloseDisplay(display_); }

  Display* display() const { return display_; }

  struct News {
    std::vector<Window> mapped;              // top-level windows mapped
    std::optional<Clock::time_point> drawn;  // when the server first reported drawing
  };

  // Handles what the server reported and waits up to `wait` for more.
  News Pump(std::chrono::milliseconds wait) {
    News news;
    if (XPending(display_) == 0) {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(wait.count()));
    }
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == damageEvent_) {
        if (!news.drawn) news.drawn = Clock::now();
      } else if (event.type == CreateNotify && event.xcreatewindow.parent == root_ &&
                 !event.xcreatewindow.override_redirect) {
        // Watched from its creation on, so no drawing after the map is missed.
        damageCreate_(display_, event.xcreatewindow.window, XDamageReportRawRectangles);
      } else if (event.type == MapNotify && event.xmap.event == root_ && !event.xmap.override_redirect) {
        news.mapped.push_back(event.xmap.window);
      }
    }
    return news;
  }

  // True once the window holds more than one colour.
  bool Painted(Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0 || attributes.map_state != IsViewable) return false;
    const unsigned long planes = 0x808080;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), planes, XYPixmap);
    if (image == nullptr) return false;
    const bool painted = !Uniform(*image);
    XDestroyImage(image);
    return painted;
  }

  void Focus(Window window) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }

  void Key(FakeKeyEvent fake, KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    if (code == 0) Fail("no key code for a key");
    fake(display_, code, True, CurrentTime);
    fake(display_, code, False, CurrentTime);
    XFlush(display_);
  }

 private:
  // Every bit plane of the image is all set or all clear within the width.
  static bool Uniform(const XImage& image) {
    const int planes = image.depth;
    const int rows = image.height;
    const int fullBytes = image.width / 8;
    const int tailBits = image.width % 8;
    const auto* data = reinterpret_cast<const unsigned char*>(image.data);
    for (int p = 0; p < planes; ++p) {
      const unsigned char* plane = data + static_cast<std::size_t>(p) * image.bytes_per_line * rows;
      std::optional<bool> set;
      for (int y = 0; y < rows; ++y) {
        const unsigned char* line = plane + static_cast<std::size_t>(y) * image.bytes_per_line;
        for (int x = 0; x < fullBytes; ++x) {
          if (line[x] != 0x00 && line[x] != 0xFF) return false;
          if (!set) set = line[x] == 0xFF;
          if ((line[x] == 0xFF) != *set) return false;
        }
        if (tailBits > 0) {
          const unsigned char mask = image.bitmap_bit_order == LSBFirst
                                         ? static_cast<unsigned char>((1u << tailBits) - 1)
                                         : static_cast<unsigned char>(0xFF00u >> tailBits);
          const unsigned char bits = line[fullBytes] & mask;
          if (bits != 0 && bits != mask) return false;
          if (!set) set = bits == mask;
          if ((bits == mask) != *set) return false;
        }
      }
    }
    return true;
  }

  DamageCreate damageCreate_;
  Display* display_ = nullptr;
  int damageEvent_ = 0;
  Window root_ = 0;
};

pid_t Start(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) Fail(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "tunavel-bench-xwatch: %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  return child;
}

void End(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

bool Exited(pid_t child) {
  int status = 0;
  return waitpid(child, &status, WNOHANG) == child;
}

constexpr auto kGiveUp = std::chrono::seconds(20);
constexpr auto kPoll = std::chrono::milliseconds(1);
constexpr auto kLookAnyway = std::chrono::milliseconds(100);

struct SeenWindow {
  Window window = 0;
  Clock::time_point mapped;
  Clock::time_point painted;
};

// Waits for the next top-level window and its first painted pixels.
SeenWindow AwaitWindow(Watcher& watcher, pid_t child, Clock::time_point since, const char* what) {
  SeenWindow result;
  Clock::time_point looked;
  for (;;) {
    const Watcher::News news = watcher.Pump(kPoll);
    if (result.window == 0 && !news.mapped.empty()) {
      result.window = news.mapped.front();
      result.mapped = looked = Clock::now();
    }
    // Reading the window costs the server about a millisecond for a window
    // of this size, so it is read when it was drawn into; now and then
    // besides, should a drawing have gone unreported.
    const bool due = result.window != 0 && Clock::now() - looked > kLookAnyway;
    if (result.window != 0 && (news.drawn || due)) {
      looked = Clock::now();
      if (watcher.Painted(result.window)) {
        result.painted = news.drawn ? *news.drawn : looked;
        return result;
      }
    }
    if (Exited(child)) Fail(std::string("the program ended before ") + what);
    if (Clock::now() - since > kGiveUp) Fail(std::string("gave up waiting for ") + what);
  }
}

int Paint(const std::vector<std::string>& command) {
  Watcher watcher;
  const Clock::time_point start = Clock::now();
  const pid_t child = Start(command);
  const SeenWindow window = AwaitWindow(watcher, child, start, "the window");
  End(child);
  std::printf("map_ms=%.3f paint_ms=%.3f\n", Ms(window.mapped - start), Ms(window.painted - start));
  return 0;
}

int Cancel(std::vector<std::string> command) {
  const FakeKeyEvent fake = LoadFakeKeyEvent();
  std::optional<StallingServer> server;
  for (std::string& word : command) {
    if (word != "{url}") continue;
    if (!server) server.emplace();
    word = server->Url();
  }
  Watcher watcher;
  const Clock::time_point start = Clock::now();
  const pid_t child = Start(command);
  const SeenWindow shown = AwaitWindow(watcher, child, start, "the window");
  // Without a window manager nobody gives the window the focus; a person
  // would have clicked into it.
  watcher.Focus(shown.window);

  constexpr auto kStalledFor = std::chrono::milliseconds(200);
  std::mt19937 random(std::random_device{}());
  const auto pause = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 100000)(random));
  Clock::time_point ready = shown.painted;
  if (server) {
    while (!server->SentAt()) {
      watcher.Pump(kPoll);
      if (Exited(child)) Fail("the program ended before the transfer stalled");
      if (Clock::now() - start > kGiveUp) Fail("the transfer never started");
    }
    ready = *server->SentAt();
  }
  while (Clock::now() < ready + kStalledFor + pause) watcher.Pump(kPoll);

  const Clock::time_point key = Clock::now();
  watcher.Key(fake, XK_0);
  const SeenWindow box = AwaitWindow(watcher, child, key, "the box");
  std::printf("box_map_ms=%.3f box_ms=%.3f", Ms(box.mapped - key), Ms(box.painted - key));
  if (server) {
    if (server->Closed()) Fail("the connection ended before the box was answered");
    watcher.Focus(box.window);
    const Clock::time_point answer = Clock::now();
    watcher.Key(fake, XK_Return);
    while (!server->Closed()) {
      watcher.Pump(kPoll);
      if (Exited(child)) Fail("the program ended before the connection did");
      if (Clock::now() - answer > kGiveUp) Fail("the connection never ended");
    }
    std::printf(" answer_close_ms=%.3f key_close_ms=%.3f", Ms(server->ClosedAt() - answer),
                Ms(server->ClosedAt() - key));
  }
  std::printf("\n");
  End(child);
  return 0;
}

// An image as 8-bit RGB triples, row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

// The channel of a pixel that `mask` selects, scaled to 8 bits.
unsigned char Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long value = (pixel & mask) >> shift;
  const unsigned long top = mask >> shift;
  return static_cast<unsigned char>(value * 255 / top);
}

Picture Grab(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) Fail("the window went away before its capture");
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) Fail("cannot read the window's image");
  Picture picture{attributes.width, attributes.height, {}};
  picture.rgb.reserve(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      picture.rgb.push_back(Channel(pixel, image->red_mask));
      picture.rgb.push_back(Channel(pixel, image->green_mask));
      picture.rgb.push_back(Channel(pixel, image->blue_mask));
    }
  }
  XDestroyImage(image);
  return picture;
}

void Write(const std::string& path, const Picture& picture) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail(path + ": " + std::strerror(errno));
  std::fprintf(file, "P6\n%d %d\n255\n", picture.width, picture.height);
  const bool written = std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), file) == picture.rgb.size();
  if (std::fclose(file) != 0 || !written) Fail(path + ": cannot write the image");
}

Picture Read(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) Fail(path + ": " + std::strerror(errno));
  Picture picture;
  int depth = 0;
  if (std::fscanf(file, "P6 %d %d %d", &picture.width, &picture.height, &depth) != 3 || depth != 255 ||
      std::fgetc(file) == EOF || picture.width <= 0 || picture.height <= 0) {
    Fail(path + ": not a binary PPM image of 8-bit channels");
  }
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
  const bool read = std::fread(picture.rgb.data(), 1, picture.rgb.size(), file) == picture.rgb.size();
  std::fclose(file);
  if (!read) Fail(path + ": the image ends early");
  return picture;
}

int Capture(const std::string& out, const std::vector<std::string>& command) {
  Watcher watcher;
  const Clock::time_point start = Clock::now();
  const pid_t child = Start(command);
  const SeenWindow window = AwaitWindow(watcher, child, start, "the window");
  // The first painted pixels need not be the whole window: it is taken once
  // the program has stopped drawing into it.
  constexpr auto kQuiet = std::chrono::milliseconds(500);
  Clock::time_point drawn = Clock::now();
  while (Clock::now() - drawn < kQuiet) {
    if (watcher.Pump(kPoll).drawn) drawn = Clock::now();
    if (Exited(child)) Fail("the program ended before its window was captured");
    if (Clock::now() - start > kGiveUp) Fail("gave up waiting for the window to stop drawing");
  }
  const Picture picture = Grab(watcher.display(), window.window);
  End(child);
  Write(out, picture);
  std::printf("width=%d height=%d\n", picture.width, picture.height);
  return 0;
}

int Compare(const std::vector<std::string>& paths) {
  const Picture a = Read(paths[0]);
  const Picture b = Read(paths[1]);
  if (a.width != b.width || a.height != b.height) {
    Fail("the images differ in size: " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
         std::to_string(b.width) + "x" + std::to_string(b.height));
  }
  Picture difference = b;
  std::size_t differing = 0;
  const std::size_t pixels = a.rgb.size() / 3;
  for (std::size_t i = 0; i < pixels; ++i) {
    unsigned char* shown = &difference.rgb[i * 3];
    if (std::memcmp(&a.rgb[i * 3], &b.rgb[i * 3], 3) != 0) {
      ++differing;
      shown[0] = 255, shown[1] = 0, shown[2] = 0;
    } else {
      for (int c = 0; c < 3; ++c) shown[c] = static_cast<unsigned char>(128 + shown[c] / 2);
    }
  }
  if (paths.size() > 2) Write(paths[2], difference);
  std::printf("pixels=%zu differing=%zu differing_pct=%.3f\n", pixels, differing,
              100.0 * static_cast<double>(differing) / static_cast<double>(pixels));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::vector<std::string> words(argv + std::min(argc, 2), argv + argc);
  const bool known = ((mode == "paint" || mode == "cancel") && !words.empty()) ||
                     (mode == "capture" && words.size() >= 2) ||
                     (mode == "compare" && (words.size() == 2 || words.size() == 3));
  if (!known) {
    std::fprintf(stderr,
                 "usage: tunavel-bench-xwatch paint COMMAND [ARGUMENT...]\n"
                 "       tunavel-bench-xwatch cancel COMMAND [ARGUMENT...]\n"
                 "       tunavel-bench-xwatch capture OUT.ppm COMMAND [ARGUMENT...]\n"
                 "       tunavel-bench-xwatch compare A.ppm B.ppm [DIFFERENCE.ppm]\n");
    return 2;
  }
  int status = 0;
  if (mode == "paint") {
    status = Paint(words);
  } else if (mode == "cancel") {
    status = Cancel(words);
  } else if (mode == "capture") {
    status = Capture(words[0], {words.begin() + 1, words.end()});
  } else {
    status = Compare(words);
  }
  std::fflush(stdout);
  return status;
}
