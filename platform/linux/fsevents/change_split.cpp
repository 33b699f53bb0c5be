/*
 * Turns a merged change mask into record types in a fixed order, keeping only the types the reader
 * asked for. kModified has no step here, so it never yields a record.
 */
#include "fsevents/change_split.h"

namespace platform::fsevents::backend {

RecordTypes recordTypes(unsigned changes, bool isDirectory, const ReportFlags& flags) {
    const struct {
        Change change;
        EventType type;
    } order[] = {
        {kCreated, isDirectory ? kCreateDir : kCreateFile},
        {kRenamed, kRename},
        {kWritten, kContentModified},
        {kAttributesChanged, kStatChanged},
        {kDeleted, kDelete},
    };
    RecordTypes result;
    // The five steps match the five slots of types, so count never goes past the array.
    for (const auto& step : order) {
        if ((changes & step.change) && flags[step.type]) result.types[result.count++] = step.type;
    }
    return result;
}

}  // namespace platform::fsevents::backend
