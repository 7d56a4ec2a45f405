// The test executables' entry point. Once the tests have run and their output
// is out, the process ends at once: the system libraries some tests load (the
// browser control above all) sometimes take their time unloading under Wine, and
// a test that has finished must not wait for them.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), UINT(result));
    return result;
}
