// Memory GLib allocates once in its library constructor, which the leak checker would otherwise
// pin on the decoder tests. Anything that leaks from our own calls still shows, with our frames
// on it. The libraries have no frame pointers, so the stacks are unwound the slow way, or the
// constructor would not be seen on them.

extern "C" const char* __asan_default_options();
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
