// What the programs need on the router: the C library, libm for the
// inspector, and nothing of the C++ run time.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <set>

#include "harness.h"

namespace {

std::string command_output(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

std::set<std::string> needed(const std::string &program)
{
    std::set<std::string> libraries;
    std::string out = command_output("readelf -d '" + target().bin_dir + "/" + program + "'");
    const std::string marker = "Shared library: [";
    for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
        size_t start = at + marker.size();
        libraries.insert(out.substr(start, out.find(']', start) - start));
    }
    return libraries;
}

bool sanitized() { return getenv("MODSCOPE_SANITIZED") != nullptr; }

TEST(Footprint, OnlyTheCLibraryAtRunTime)
{
    if (sanitized())
        GTEST_SKIP() << "the sanitizer build links its run times";
    // The dynamic loader's name differs between targets; the libraries do
    // not. musl keeps its maths in the C library, which is its loader too.
    if (target().libc == "musl") {
        EXPECT_EQ(needed("modscope-generic"), (std::set<std::string>{"libc.so"}));
        EXPECT_EQ(needed("modreport"), (std::set<std::string>{"libc.so"}));
        EXPECT_EQ(needed("modscope-metrics"), (std::set<std::string>{"libc.so"}));
    } else {
        EXPECT_EQ(needed("modscope-generic"), (std::set<std::string>{"libc.so.6", "libm.so.6"}));
        EXPECT_EQ(needed("modreport"), (std::set<std::string>{"libc.so.6"}));
        EXPECT_EQ(needed("modscope-metrics"), (std::set<std::string>{"libc.so.6"}));
    }
    for (const char *program : {"modscope-generic", "modreport", "modscope-metrics"}) {
        std::string symbols =
            command_output("readelf --dyn-syms -W '" + target().bin_dir + "/" + program + "'");
        EXPECT_FALSE(symbols.empty());
        // Symbol versions of libstdc++ (GLIBCXX_, CXXABI_) and libgcc_s (GCC_).
        for (const char *cxx : {"@GLIBCXX_", "@CXXABI_", "@GCC_", "_Znw", "__gxx_personality"})
            EXPECT_EQ(symbols.find(cxx), std::string::npos) << program << " refers to " << cxx;
    }
}

// What the flash holds of each program, stripped and compressed as
// squashfs keeps it (xz -9e), against its budget, where a budget is set
// (the router builds).
TEST(Footprint, FlashSizeWithinBudget)
{
    const char *strip = getenv("MODSCOPE_STRIP");
    const std::pair<const char *, const char *> budgets[] = {
        {"modscope-generic", "MODSCOPE_MAX_XZ_INSPECTOR"},
        {"modreport", "MODSCOPE_MAX_XZ_REPORTER"},
        {"modscope-metrics", "MODSCOPE_MAX_XZ_METRICS"}};
    if (!strip || sanitized())
        GTEST_SKIP() << "no size budget for this build";
    for (auto [program, variable] : budgets) {
        const char *limit = getenv(variable);
        ASSERT_NE(limit, nullptr) << variable;
        std::string copy = scratch_path(program);
        ASSERT_EQ(system((std::string(strip) + " -o '" + copy + "' '" + target().bin_dir + "/" +
                          program + "'")
                             .c_str()),
                  0);
        struct stat st;
        ASSERT_EQ(stat(copy.c_str(), &st), 0);
        const std::string compressed = command_output("xz -9e -c '" + copy + "' | wc -c");
        ASSERT_FALSE(compressed.empty());
        EXPECT_LE(atol(compressed.c_str()), atol(limit)) << program;
        printf("%s: %ld bytes in flash (xz -9e), %lld stripped (budget %s)\n", program,
               atol(compressed.c_str()), (long long)st.st_size, limit);
    }
}

} // namespace
