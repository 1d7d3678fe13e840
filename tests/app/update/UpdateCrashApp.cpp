// A program that crashes as soon as it starts: the executable of the broken update in the
// end-to-end update test.
#include <cstdlib>
#include <sys/resource.h>

int main() {
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::abort();
}
