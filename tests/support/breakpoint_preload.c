/* Loaded into the program by an end-to-end test (LD_PRELOAD): once the file named by
   KOB_TEST_BREAKPOINT_WHEN exists, a thread of its own stops at a breakpoint and the kernel
   raises SIGTRAP. Returning from a handler of that signal carries on past the breakpoint, so
   only a handler that raises it again lets it end the process. */
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void* break_when_asked(void* path)
{
    struct timespec wait = {0, 10000000};
    while (access((const char*)path, F_OK) != 0)
        nanosleep(&wait, NULL);
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("int3");
#elif defined(__aarch64__)
    __asm__ volatile("brk #0");
#else
    __builtin_trap();
#endif
    for (;;)
        pause();
    return NULL;
}

__attribute__((constructor)) static void start(void)
{
    const char* path = getenv("KOB_TEST_BREAKPOINT_WHEN");
    pthread_t thread;
    if (path && *path)
        pthread_create(&thread, NULL, break_when_asked, (void*)path);
}
