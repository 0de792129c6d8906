// A shared library that loads but exports neither of a module's two functions.

#if defined(_WIN32)
#define TEST_LIBRARY_EXPORT __declspec(dllexport)
#else
#define TEST_LIBRARY_EXPORT __attribute__((visibility("default")))
#endif

extern "C" TEST_LIBRARY_EXPORT int somethingElse() { return 42; }
