// GLib, GIO and libsecret are not built with ThreadSanitizer: their own atomics and per-thread
// allocator hand memory between the caller and the D-Bus worker thread in ways the sanitizer
// cannot see, so it reports races inside them that are not there. Reports with a frame in those
// libraries are left out; races in this program's own code are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgobject-2.0.so\n"
         "race:libgio-2.0.so\n"
         "race:libsecret-1.so\n";
}
