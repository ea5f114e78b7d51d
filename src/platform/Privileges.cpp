#include "platform/Privileges.h"

#include <dirent.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace platform {
namespace {

// What each entry makes load, so the list can be checked against the
// libraries' own documentation. Not listed, because they only choose among
// what is installed: QT_QPA_PLATFORM, QT_QPA_PLATFORMTHEME,
// QT_QPA_GENERIC_PLUGINS, QT_STYLE_OVERRIDE, QT_IM_MODULE,
// QT_XCB_GL_INTEGRATION, QT_QPA_EGLFS_INTEGRATION, __GLX_VENDOR_LIBRARY_NAME;
// nor LD_*, which the loader already ignores in this mode.
const std::vector<std::string> kCodePathVariables = {
    // Qt: its plugin folders, the platform plugin's folder, QML modules
    // (which bring native plugins) and their compiled cache, the Vulkan
    // library, the testability library, the web engine's helper program.
    "QT_PLUGIN_PATH",
    "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QML_IMPORT_PATH",
    "QML2_IMPORT_PATH",
    "QML_DISK_CACHE_PATH",
    "QT_VULKAN_LIB",
    "QT_LOAD_TESTABILITY",
    "QTWEBENGINEPROCESS_PATH",
    // libproxy, which Qt Network links for the system's proxy settings: its
    // module folder.
    "PX_MODULE_PATH",
    // tslib, used by the linuxfb and eglfs platforms: its module folder and
    // the configuration that names the modules.
    "TSLIB_PLUGINDIR",
    "TSLIB_CONFFILE",
    // Mesa and libglvnd behind the OpenGL and EGL integrations: driver
    // folders and vendor files. Whatever checks of their own these libraries
    // make, none is relied on here.
    "LIBGL_DRIVERS_PATH",
    "LIBGL_DRIVERS_DIR",
    "GBM_BACKENDS_PATH",
    "EGL_DRIVERS_PATH",
    "__EGL_VENDOR_LIBRARY_DIRS",
    "__EGL_VENDOR_LIBRARY_FILENAMES",
    // The Vulkan loader: driver and layer manifests.
    "VK_ICD_FILENAMES",
    "VK_DRIVER_FILES",
    "VK_ADD_DRIVER_FILES",
    "VK_LAYER_PATH",
    "VK_ADD_LAYER_PATH",
    // GLib's GIO and GTK, which a GTK platform theme brings in: module
    // folders and module lists.
    "GIO_EXTRA_MODULES",
    "GIO_MODULE_DIR",
    "GTK_PATH",
    "GTK_MODULES",
    "GTK3_MODULES",
    "GTK_IM_MODULE_FILE",
    "GTK_EXE_PREFIX",
    "GDK_PIXBUF_MODULE_FILE",
    "GDK_PIXBUF_MODULEDIR",
    // OpenSSL (Qt's TLS and the MQTT client): a configuration that can load
    // engines and providers, and their folders. OpenSSL ignores these in
    // this mode itself; they go anyway, so nothing rests on that.
    "OPENSSL_CONF",
    "OPENSSL_ENGINES",
    "OPENSSL_MODULES",
};

// Qt's own command-line option for the platform plugin's folder; Qt takes
// it with one dash or two, followed by the folder.
bool IsPluginPathOption(std::string_view argument) {
  if (argument.substr(0, 2) == "--")
    argument.remove_prefix(1);
  return argument == "-platformpluginpath";
}

constexpr unsigned kPortCapability = CAP_NET_BIND_SERVICE; // below 32: word 0
constexpr std::uint32_t kPortBit = 1u << kPortCapability;

// Clears the port capability in the calling thread; |held| says whether it
// had it. Async-signal-safe.
bool DropInThisThread(bool* held = nullptr) {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0)
    return false;
  const bool has = ((data[0].effective | data[0].permitted | data[0].inheritable) & kPortBit) != 0;
  if (held != nullptr)
    *held = has;
  if (!has)
    return true;
  data[0].effective &= ~kPortBit;
  data[0].permitted &= ~kPortBit;
  data[0].inheritable &= ~kPortBit; // the kernel clears the ambient bit with it
  return syscall(SYS_capset, &header, data) == 0;
}

std::atomic<int> gDropsDone{0};
std::atomic<int> gDropsFailed{0};

void DropOnSignal(int) {
  const int saved = errno;
  if (!DropInThisThread())
    gDropsFailed.fetch_add(1);
  gDropsDone.fetch_add(1);
  errno = saved;
}

// Whether the thread |tid| holds the port capability in any of the three
// sets, as /proc shows it.
bool ThreadHolds(long tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%ld/status", tid);
  FILE* file = std::fopen(path, "re");
  if (file == nullptr)
    return false; // the thread has ended
  bool holds = false;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    for (const char* name : {"CapInh:", "CapPrm:", "CapEff:"}) {
      const std::size_t length = std::strlen(name);
      if (std::strncmp(line, name, length) == 0 &&
          (std::strtoull(line + length, nullptr, 16) & kPortBit) != 0)
        holds = true;
    }
  }
  std::fclose(file);
  return holds;
}

template <typename Visit> void ForEachThread(Visit visit) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr)
    return;
  while (const dirent* entry = readdir(tasks)) {
    char* end = nullptr;
    const long tid = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0')
      visit(tid);
  }
  closedir(tasks);
}

void SleepMs(long ms) {
  timespec pause{0, ms * 1000000L};
  nanosleep(&pause, nullptr);
}

} // namespace

bool SecureExecution() { return getauxval(AT_SECURE) != 0; }

const std::vector<std::string>& CodePathVariables() { return kCodePathVariables; }

void ForgetCodePaths(int& argc, char** argv) {
  for (const std::string& name : kCodePathVariables)
    unsetenv(name.c_str());
  if (argv == nullptr)
    return;
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && argv[i] != nullptr && IsPluginPathOption(argv[i])) {
      if (i + 1 < argc)
        ++i; // and the folder after it
      continue;
    }
    argv[kept++] = argv[i];
  }
  for (int i = kept; i < argc; ++i)
    argv[i] = nullptr;
  argc = kept;
}

void ForgetCodePathsWhenPrivileged(int& argc, char** argv) {
  if (SecureExecution())
    ForgetCodePaths(argc, argv);
}

bool HoldsPortPrivilege() {
  bool holds = false;
  ForEachThread([&holds](long tid) { holds = holds || ThreadHolds(tid); });
  return holds;
}

bool GiveUpPortPrivilege(std::wstring* failure) {
  // Threads started from now on inherit the calling thread's sets, so this
  // thread goes first. When it holds nothing, no thread does: they all
  // descend from it, and the first call reached those it had started.
  bool held = false;
  if (!DropInThisThread(&held)) {
    if (failure != nullptr) {
      const std::string why = std::strerror(errno);
      *failure = L"capset: " + std::wstring(why.begin(), why.end());
    }
    return false;
  }
  if (!held)
    return true;
  // Capabilities belong to each thread. Threads already running (Qt starts
  // some of its own, on some platforms before the listener exists) give
  // theirs up in a signal handler, as the C library does for setuid(). A
  // few rounds catch a thread another one started meanwhile.
  const long self = static_cast<long>(syscall(SYS_gettid));
  const int signal = SIGRTMIN + 4; // the C library keeps the first ones
  // The handler stays: a thread that had the signal blocked may take it
  // later, and must then give the capability up rather than end the process.
  struct sigaction action {};
  action.sa_handler = DropOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  bool installed = false;
  for (int round = 0; round < 5; ++round) {
    int sent = 0;
    ForEachThread([&](long tid) {
      if (tid == self || !ThreadHolds(tid))
        return;
      if (!installed)
        installed = sigaction(signal, &action, nullptr) == 0;
      if (installed && syscall(SYS_tgkill, static_cast<long>(getpid()), tid, signal) == 0)
        ++sent;
    });
    if (sent == 0)
      break;
    // Bounded: a thread that has the signal blocked never answers.
    for (int waited = 0; waited < 200 && gDropsDone.load() < sent; ++waited)
      SleepMs(1);
    gDropsDone.store(0);
  }
  if (HoldsPortPrivilege()) {
    if (failure != nullptr)
      *failure = gDropsFailed.load() > 0 ? L"a thread's capset was refused"
                                         : L"a thread did not answer";
    return false;
  }
  return true;
}

} // namespace platform
