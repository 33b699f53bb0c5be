// Process lookup by name: each call copies and walks the whole process table
// afresh. Prints the table's size and the time of one lookup.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "GetPID.h"
#include "platform/process_table.h"

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    std::size_t room = 0;
    platform::processTableSize(room);
    std::vector<platform::ProcessRecord> table(room);
    std::size_t records = 0;
    platform::copyProcessTable(table, records);
    const auto start = std::chrono::steady_clock::now();
    int found = 0;
    for (int i = 0; i < calls; ++i) found += GetPIDForProcessName("init") > 0;
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - start;
    std::printf("processes: %zu\nlookups: %d, %.0f us each (%d found)\n", records, calls,
                elapsed.count() / calls, found);
    return 0;
}
