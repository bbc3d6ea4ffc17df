// Temporary entry until the command line lands.
#include "app/run.hpp"

#include <cstdio>

namespace telmoro::app {

int run(int, char**) {
    std::fputs("telmoro 0.1.0 (dirty)\n", stdout);
    return 0;
}

}  // namespace telmoro::app
