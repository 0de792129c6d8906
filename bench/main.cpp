// Adds what the library's own context leaves out: the compiler, and the target the arithmetic
// was compiled for, which decides what the numbers mean for the shipped DLL.

#include <benchmark/benchmark.h>

#include <string>

int main(int argc, char** argv) {
  benchmark::AddCustomContext("compiler", std::string("g++ ") + __VERSION__);
#if defined(__i386__)
  benchmark::AddCustomContext("target", "i686, SSE2 arithmetic (the shipped arithmetic)");
#else
  benchmark::AddCustomContext("target", "x86-64");
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
