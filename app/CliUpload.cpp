#include "CliOptions.h"

namespace lun7::cli {

void addUploadCommands(CommandTable&) {}

} // namespace lun7::cli
