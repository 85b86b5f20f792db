// Default sanitizer options baked into every fuzz target, so a run started by hand behaves like
// the test build: undefined behaviour halts with a stack trace instead of scrolling past.
// The environment (UBSAN_OPTIONS, ASAN_OPTIONS) still overrides these.
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
extern "C" const char* __asan_default_options() { return "abort_on_error=0:strict_string_checks=1"; }
// Targets keep one host (and with it fontconfig's configuration) for the whole process, so the
// library's own caches are still held when the process ends: that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
