// Time and peak memory of one contextual menu on the file manager's thread:
// reading the server's description, building its item records and completing
// its submenus. The description holds a number of commands spread evenly over
// a chain of nested submenus.
//   menu_completion_bench [items [levels]]      (default: the most items a menu may
//                                                hold, in 60 levels)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CMHelper.h"
#include "MenuDescription.h"
#include "MenuItems.h"

namespace {

std::string description(int items, int levels) {
    std::string json = R"({"menuItems":[)";
    const int perLevel = items / levels;
    int id = 0;
    for (int level = 0; level < levels; ++level) {
        for (int i = 0; i < perLevel; ++i, ++id) {
            json += R"({"name":"Action number )" + std::to_string(id) + R"(","action":)" +
                    std::to_string(id) + "},";
        }
        json += R"({"name":"More","menuItems":[)";
    }
    json += R"({"name":"Last","action":0})";
    for (int level = 0; level < levels; ++level) json += "]}";
    return json + "]}";
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int items =
        argc > 1 ? std::atoi(argv[1]) : static_cast<int>(mistrane::mostMenuItems) - 60;
    const int levels = argc > 2 ? std::atoi(argv[2]) : 60;
    if (items < 0 || levels < 1) return 2;
    const std::string text = description(items, levels);
    const long baseline = peakKilobytes();

    auto start = std::chrono::steady_clock::now();
    const auto read = mistrane::readMenuDescription(text);
    const double readSeconds = secondsSince(start);
    if (!read) {
        std::fprintf(stderr, "the description was not read\n");
        return 1;
    }

    start = std::chrono::steady_clock::now();
    platform::Descriptor menu;
    CMHelperAECreateMenu(&menu);
    parseItems(*read, &menu);
    const double buildSeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
    CMHelperContext context;
    CMHelperInitialise(&context, "com.mistrane.MistranePlugin");
    const platform::Status status = CMHelperImportAE(&context, &menu);
    const double importSeconds = secondsSince(start);

    std::printf("%d items in %d levels, %zu bytes of description (status %d)\n", items, levels,
                text.size(), status);
    std::printf("  read %.3f s, build %.3f s, complete %.3f s, total %.3f s\n", readSeconds,
                buildSeconds, importSeconds, readSeconds + buildSeconds + importSeconds);
    std::printf("  peak memory above the description: %ld MB\n",
                (peakKilobytes() - baseline) / 1024);
    CMHelperDispose(&context);
    return 0;
}
