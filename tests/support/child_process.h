#pragma once
// Starts a helper program (a service, a compositor) that dies with the test. A test that ends
// without running its destructors (an abort, a sanitizer report, a signal) would otherwise leave
// the child running with the test's standard error, and ctest would wait on that pipe until its
// timeout. The child gets SIGKILL when the thread that started it ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace voxalune::testing {

// Runs words[0] (looked up on PATH when it has no slash) with the arguments that follow, its
// standard output on stdout_fd when that is not -1. The child's pid, or -1 with errno set when it
// could not be started.
inline pid_t spawn_tied_to_test(std::vector<std::string> words, int stdout_fd = -1) {
  if (words.empty()) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The child reports a failed exec through this pipe; a successful exec closes it unread.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    errno = error;
    return -1;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec: the test may have other threads.
    ::close(report[0]);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    if (stdout_fd >= 0 && ::dup2(stdout_fd, STDOUT_FILENO) < 0) ::_exit(127);
    ::execvp(argv[0], argv.data());
    const int error = errno;
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t got = 0;
  do got = ::read(report[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == sizeof error) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    errno = error;
    return -1;
  }
  return pid;
}

}  // namespace voxalune::testing
