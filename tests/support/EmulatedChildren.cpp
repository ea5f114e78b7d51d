// Compiled into the test programs of a cross build only, which run under
// user-mode emulation (qemu-user).
//
// QProcess starts a child with clone(CLONE_PIDFD) once it has seen that the
// kernel knows pidfds, which it asks with waitid(P_PIDFD). Under the
// emulator that question reaches the host kernel, which says yes, while the
// emulator itself refuses a clone with CLONE_PIDFD (EINVAL): every
// QProcess::start then fails, and with it every test that starts the
// receiver program, the broker or a helper tool. Answering the question
// with ENOSYS, as an older kernel would, makes QProcess use fork(), which
// the emulator runs. Nothing else is changed: every other system call goes
// to the C library's syscall() as it came.

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

extern "C" long syscall(long number, ...) {
  va_list list;
  va_start(list, number);
  long a[6];
  for (long& argument : a)
    argument = va_arg(list, long);
  va_end(list);
  if (number == SYS_waitid && a[0] == P_PIDFD) {
    errno = ENOSYS;
    return -1;
  }
  // No function-local static: its guard waits on a futex through syscall(),
  // that is through this function again. Two threads that both look the C
  // library's function up store the same address.
  using Syscall = long (*)(long, ...);
  static std::atomic<Syscall> next{nullptr};
  Syscall call = next.load(std::memory_order_acquire);
  if (call == nullptr) {
    call = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
    next.store(call, std::memory_order_release);
  }
  return call(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
