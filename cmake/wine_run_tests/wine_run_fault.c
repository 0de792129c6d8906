/* One way for a Windows program to end, chosen by the first argument: those that wine reports
   with status 139, which the test runner must fail, and the ends of a test program that the
   runner judges by its GoogleTest result. Some first write such a result to the file GTEST_OUTPUT
   names, as a test program does before it exits, so that the runner's reading of it is tested. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char passed[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<testsuites tests=\"1\" failures=\"0\" disabled=\"0\" errors=\"0\" time=\"0\" name=\"AllTests\">\n"
    "  <testsuite name=\"Runner\" tests=\"1\" failures=\"0\" disabled=\"0\" skipped=\"0\" errors=\"0\">\n"
    "    <testcase name=\"Passes\" status=\"run\" result=\"completed\" classname=\"Runner\" />\n"
    "  </testsuite>\n"
    "</testsuites>\n";

/* Writes `text` (up to `length` bytes of it) where GTEST_OUTPUT ("xml:PATH") asks. */
static void writeResult(const char* text, size_t length) {
  const char* output = getenv("GTEST_OUTPUT");
  if (output == NULL || strncmp(output, "xml:", 4) != 0) return;
  FILE* file = fopen(output + 4, "wb");
  if (file == NULL) return;
  fwrite(text, 1, length, file);
  fclose(file);
}

static void writeFailedResult(void) {
  char text[sizeof passed];
  char* failures;
  memcpy(text, passed, sizeof passed);
  failures = strstr(text, "failures=\"0\"");
  failures[10] = '1';
  writeResult(text, strlen(text));
}

int main(int argc, char** argv) {
  const char* how = argc > 1 ? argv[1] : "";
  fflush(stdout);
  if (strcmp(how, "exit-139") == 0) exit(139);
  if (strcmp(how, "exit-process") == 0) ExitProcess(0xC000008Bu);
  if (strcmp(how, "raise-exception") == 0) RaiseException(0xE000008Bu, 0, 0, NULL);
  if (strcmp(how, "fault-on-moved-stack") == 0) {
    /* The stack pointer moved to an address with nothing behind it, then used: no handler of the
       program can run, since the exception has no stack to be delivered on. */
    __asm__ volatile("movl $0x1000, %%esp\n\tpushl $0" ::: "memory");
  }
  if (strcmp(how, "empty-result-then-139") == 0) {
    writeResult("", 0);
    exit(139);
  }
  if (strcmp(how, "cut-result-then-139") == 0) {
    writeResult(passed, sizeof passed / 2);
    exit(139);
  }
  if (strcmp(how, "failed-result-then-139") == 0) {
    writeFailedResult();
    exit(139);
  }
  if (strcmp(how, "passed-result-then-exit-1") == 0) {
    writeResult(passed, strlen(passed));
    exit(1);
  }
  if (strcmp(how, "exit-0") == 0) exit(0);
  if (strcmp(how, "passed-result-then-exit-0") == 0) {
    writeResult(passed, strlen(passed));
    exit(0);
  }
  if (strcmp(how, "passed-result-then-139") == 0) {
    /* As wine dying after a passed run looks to the runner. */
    writeResult(passed, strlen(passed));
    exit(139);
  }
  fprintf(stderr, "unknown way to end: %s\n", how);
  return 2;
}
