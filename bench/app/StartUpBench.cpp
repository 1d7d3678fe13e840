// The program's start-up against the smallest Qt Quick window, against the same window with
// the shared OpenGL context the program asks for before its application object, and against
// Qt's own `qml` tool showing that window from a file (MinimalWindow.qml) and showing a window
// that draws what the program's first screens draw (SignInLikeWindow.qml), in one run: the
// time from exec to the window's first frame on the X server (the centre of the screen
// changing from what it showed before the start) and the resident memory of the process and
// its children 10 s after exec. The program starts as a new user meets it: an empty data
// home and an account service that does not answer. Each program runs twice: with a cache
// folder (XDG_CACHE_HOME: Mesa's compiled shaders, Qt's pipeline and QML caches) left by an
// unmeasured start of the same program, as every start after a user's first finds it
// ("warm"), and with an empty one, the first start ("cold"); the minimal window draws no
// shader, so of those only the program pays a cold cache. Without DISPLAY the benchmark starts
// its own Xvfb. Interleaved: --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true.
// ZORVY_START_UP_BASELINE=<another build of the program> adds its warm and cold cases to the
// same run, so a change is measured against the program before it, interleaved.
#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kMemoryAt = std::chrono::seconds(10);
constexpr auto kFrameGuard = std::chrono::minutes(2);

// An X server of the benchmark alone when DISPLAY is unset (displays :151–:154).
struct XServer {
    pid_t pid = 0;
    XServer() {
        if (const char* display = std::getenv("DISPLAY"); display && *display) return;
        for (int n = 151; n <= 154; ++n) {
            const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists(socket)) continue;
            const std::string name = ":" + std::to_string(n);
            pid = ::fork();
            if (pid == 0) {
                ::execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-br",
                         static_cast<char*>(nullptr));
                ::_exit(127);
            }
            const auto deadline = Clock::now() + kFrameGuard;
            while (!fs::exists(socket) && ::waitpid(pid, nullptr, WNOHANG) == 0 && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (fs::exists(socket)) {
                ::setenv("DISPLAY", name.c_str(), 1);
                return;
            }
            pid = 0;
        }
    }
    ~XServer() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// The 4 × 4 pixels at the centre of the screen.
std::optional<std::string> centre(xcb_connection_t* connection, xcb_screen_t* screen) {
    const auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                      static_cast<int16_t>(screen->width_in_pixels / 2),
                                      static_cast<int16_t>(screen->height_in_pixels / 2), 4, 4, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, nullptr);
    if (!reply) return std::nullopt;
    std::string pixels(reinterpret_cast<const char*>(xcb_get_image_data(reply)), xcb_get_image_data_length(reply));
    std::free(reply);
    return pixels;
}

// Resident kibibytes of `pid` and of every process below it.
long residentTree(pid_t pid) {
    long total = 0;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) total += std::stol(line.substr(6));
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; children >> child;) total += residentTree(child);
    return total;
}

struct Launch {
    double firstFrameSeconds = 0;
    double residentMiB = 0;
};

// The benchmark's one connection to the X server, held for the whole run: an X server whose
// last client leaves resets, and refuses connections while it does.
struct XConnection {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    XConnection() {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) return;
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }
    ~XConnection() { xcb_disconnect(connection); }
};

// What one case starts: an executable and, for the `qml` tool, the file it shows.
struct Program {
    const char* executable = nullptr;
    const char* argument = nullptr;
    std::string key() const { return std::string(executable) + (argument ? std::string(" ") + argument : ""); }
};

// Starts `program` in a fresh home, waits for its first frame and for kMemoryAt, then ends it.
// `cache` is the cache folder to use; empty: a new one inside the home.
std::optional<Launch> launch(const Program& program, const XConnection& x, const fs::path& cache = {}) {
    xcb_connection_t* connection = x.connection;
    xcb_screen_t* screen = x.screen;
    if (!screen) return std::nullopt;
    const auto before = centre(connection, screen);
    if (!before) return std::nullopt;

    char pattern[] = "/tmp/zorvy-start-up-XXXXXX";
    const fs::path home = ::mkdtemp(pattern);
    std::vector<std::string> variables = {
        "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_CACHE_HOME=" + (cache.empty() ? home / "cache" : cache).string(),
        "RERIZ_ODODI_STATE_DIR=" + (home / "state").string(),
        // Nothing listens there: the sign-in screen stays without an answer.
        "ZORVY_WEBSITE_URL=http://127.0.0.1:9", "QT_QPA_PLATFORM=xcb",
        "DISPLAY=" + std::string(std::getenv("DISPLAY")), "PATH=" + std::string(std::getenv("PATH"))};
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) variables.push_back("XDG_RUNTIME_DIR=" + std::string(runtime));
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);

    std::vector<char*> arguments{const_cast<char*>(program.executable)};
    if (program.argument) arguments.push_back(const_cast<char*>(program.argument));
    arguments.push_back(nullptr);

    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execve(program.executable, arguments.data(), environment.data());
        ::_exit(127);
    }
    std::optional<Launch> result;
    bool drawn = false;
    int status = 0;
    pid_t ended = 0;
    while (Clock::now() - start < kFrameGuard && (ended = ::waitpid(pid, &status, WNOHANG)) == 0) {
        const auto now = centre(connection, screen);
        if (now && *now != *before) {
            drawn = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (drawn) {
        Launch found;
        found.firstFrameSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_until(start + kMemoryAt);
        found.residentMiB = double(residentTree(pid)) / 1024.0;
        result = found;
    } else if (ended == pid) {
        std::fprintf(stderr, "%s ended before its first frame (status %d)\n", program.key().c_str(), status);
    }
    if (ended != pid) {
        ::kill(pid, SIGTERM);
        if (::waitpid(pid, nullptr, 0) != pid) ::kill(pid, SIGKILL);
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return result;
}

// One cache folder per program, filled by its first start and kept for the whole run.
struct WarmCaches {
    std::map<std::string, fs::path> folders;
    ~WarmCaches() {
        std::error_code ignored;
        for (const auto& [program, folder] : folders) fs::remove_all(folder, ignored);
    }
};

void startUp(benchmark::State& state, Program program, bool warm) {
    if (!program.executable) {
        state.SkipWithError("not installed");
        return;
    }
    static XServer server;
    static XConnection connection;
    static WarmCaches caches;
    fs::path cache;
    if (warm) {
        auto found = caches.folders.find(program.key());
        if (found == caches.folders.end()) {
            char pattern[] = "/tmp/zorvy-start-up-cache-XXXXXX";
            found = caches.folders.emplace(program.key(), fs::path(::mkdtemp(pattern))).first;
            if (!launch(program, connection, found->second)) {
                state.SkipWithError("no first frame");
                return;
            }
        }
        cache = found->second;
    }
    double resident = 0;
    for (auto _ : state) {
        const auto found = launch(program, connection, cache);
        if (!found) {
            state.SkipWithError("no first frame");
            return;
        }
        state.SetIterationTime(found->firstFrameSeconds);
        resident += found->residentMiB;
    }
    state.counters["rss_at_10s_MiB"] = benchmark::Counter(resident, benchmark::Counter::kAvgIterations);
}

#ifdef ZORVY_QML_TOOL
constexpr Program kQmlTool{ZORVY_QML_TOOL, ZORVY_MINIMAL_WINDOW_QML};
constexpr Program kQmlToolSignInLike{ZORVY_QML_TOOL, ZORVY_SIGN_IN_LIKE_WINDOW_QML};
#else
constexpr Program kQmlTool{};
constexpr Program kQmlToolSignInLike{};
#endif
constexpr Program kMinimalWindow{ZORVY_MINIMAL_WINDOW};
constexpr Program kMinimalWindowSharedGl{ZORVY_MINIMAL_WINDOW_SHARED_GL};
constexpr Program kProgram{ZORVY_PROGRAM};

}  // namespace

BENCHMARK_CAPTURE(startUp, warm_qml_tool_minimal_window, kQmlTool, true)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(startUp, warm_minimal_qt_quick_window, kMinimalWindow, true)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(startUp, warm_minimal_window_shared_gl_context, kMinimalWindowSharedGl, true)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(startUp, warm_qml_tool_sign_in_like_window, kQmlToolSignInLike, true)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(startUp, warm_zorvy_ai, kProgram, true)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(startUp, cold_qml_tool_minimal_window, kQmlTool, false)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(startUp, cold_minimal_qt_quick_window, kMinimalWindow, false)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(startUp, cold_qml_tool_sign_in_like_window, kQmlToolSignInLike, false)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(startUp, cold_zorvy_ai, kProgram, false)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // A path to the program of another build: kept for the whole run.
    static const std::string baseline = std::getenv("ZORVY_START_UP_BASELINE") ? std::getenv("ZORVY_START_UP_BASELINE") : "";
    if (!baseline.empty()) {
        for (const bool warm : {true, false})
            benchmark::RegisterBenchmark(warm ? "startUp/warm_baseline_zorvy_ai" : "startUp/cold_baseline_zorvy_ai",
                                         [warm](benchmark::State& state) { startUp(state, Program{baseline.c_str()}, warm); })
                ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
