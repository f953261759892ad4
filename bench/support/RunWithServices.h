#pragma once
// Benchmarks that need a keyring, a sound server or an X display re-run
// themselves inside tests/support/run-with-services, so that they never touch
// the desktop they are started from and find the same services on any machine.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include <unistd.h>

namespace wendle::bench {

// True in the re-run process, where the services are up. Otherwise the process
// is replaced by the re-run and this returns false only when that failed.
inline bool insideServices(int argc, char** argv, std::initializer_list<const char*> services)
{
    if (std::getenv("WENDLE_BENCH_IN_SERVICES"))
        return true;
    setenv("WENDLE_BENCH_IN_SERVICES", "1", 1);
    std::vector<char*> args{const_cast<char*>(WENDLE_RUN_WITH_SERVICES)};
    for (const char* service : services)
        args.push_back(const_cast<char*>(service));
    args.push_back(const_cast<char*>("--"));
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(WENDLE_RUN_WITH_SERVICES, args.data());
    std::perror("cannot start tests/support/run-with-services");
    return false;
}

}  // namespace wendle::bench
