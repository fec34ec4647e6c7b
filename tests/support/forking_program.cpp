// Stands in for the status program under its name: it forks a child that stays in this
// program's name and arguments until the program has ended, as a library of the real program
// does for a moment when it starts a helper, then becomes the real program with the same
// arguments. A watch of the exchange directory must count one program, not two.

#include <unistd.h>

#include <chrono>
#include <thread>

int main(int, char** argv) {
  const pid_t program = ::getpid();
  if (::fork() == 0) {
    while (::getppid() == program) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::_exit(0);
  }
  argv[0] = const_cast<char*>(ORVANDALE_PROGRAM);
  ::execv(ORVANDALE_PROGRAM, argv);
  return 127;
}
