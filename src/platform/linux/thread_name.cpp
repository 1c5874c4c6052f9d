/*
 * Passes the name to pthreads; a refusal, as for over-long names, is dropped.
 */
#include "platform/thread_name.h"

#include <pthread.h>

namespace platform {

void nameThisThread(const char* name) { (void)pthread_setname_np(pthread_self(), name); }

}  // namespace platform
