#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property ends the run at once, so that libFuzzer keeps the input and a replay fails.
#define ZARN_FUZZ_CHECK(condition, ...)                                                                      \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #condition);               \
            std::fprintf(stderr, __VA_ARGS__);                                                               \
            std::fputc('\n', stderr);                                                                        \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
