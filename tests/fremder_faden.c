// Loaded ahead of the program (LD_PRELOAD), this starts a thread as a library may while it loads, before any code
// of the program runs: WebKit's JavaScript engine does so. The thread has SIGINT and SIGTERM unblocked and only
// sleeps, so a signal the kernel hands to it shows what the program does with it.
#include <pthread.h>
#include <unistd.h>

static void *schlafen(void *unbenutzt) {
    (void)unbenutzt;
    for (;;)
        pause();
    return 0;
}

__attribute__((constructor)) static void fremden_faden_starten(void) {
    pthread_t faden;
    if (pthread_create(&faden, 0, schlafen, 0) == 0)
        pthread_detach(faden);
}
