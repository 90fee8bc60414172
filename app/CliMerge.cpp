#include "CliOptions.h"

namespace lun7::cli {

void addMergeCommands(CommandTable&) {}

} // namespace lun7::cli
