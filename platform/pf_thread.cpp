// Thread names, the same call on the board and on the host.
#include "pf.h"

#include <pthread.h>

#include <cstring>

namespace pf {

void nameThread(const char* name) {
    char shortName[16] = {};
    std::strncpy(shortName, name ? name : "", sizeof shortName - 1);
    pthread_setname_np(pthread_self(), shortName);
}

}  // namespace pf
