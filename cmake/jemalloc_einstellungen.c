/* jemalloc's settings, read once at its start from this symbol of the program.
 * background_thread: freed memory goes back to the system from jemalloc's own threads as it ages, never on a
 *   request thread and never all at once after a large answer;
 * dirty_decay_ms: how long freed pages stay for reuse before they go back (the default 10 s kept the memory of
 *   the last certificate runs; one second still spares a page that is rebuilt at once);
 * narenas: as many arenas as glibc gets, instead of four per processor for the hundreds of pool threads. */
const char *malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0,narenas:4";
